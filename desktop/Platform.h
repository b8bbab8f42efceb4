#pragma once

#include <QPoint>
#include <QString>

#include <atomic>
#include <mutex>
#include <vector>

// Orders Qt's platform fallback list (QT_QPA_PLATFORM) before Qt starts,
// unless the user has chosen (QT_QPA_PLATFORM, or Qt's own -platform, which
// comes first anyway). Where a session offers both X11 and Wayland (XWayland),
// X11 comes first only where it draws as sharp as Wayland, every Wayland
// output being at scale 1: there the window can stand at its place, which a
// Wayland compositor decides itself. On a scaled Wayland desktop Wayland
// comes first. Returns false, having said why on standard error, when there
// is no display at all.
bool ChoosePlatform(const char* program);

// Held while Qt opens its platform (QApplication's constructor). Where no
// platform opens, Qt ends in an abort (exit 134) with the advice to reinstall
// the program, which is wrong; instead the program says in one line which
// display did not answer and exits 1. Qt's messages meanwhile are held back,
// and passed on once a platform has opened: a fallback that opened is worth
// knowing of, a display that did not is said in that one line. Nothing is
// tried beforehand, so a display that opens costs nothing more.
class PlatformOpening {
public:
    explicit PlatformOpening(const char* program);
    ~PlatformOpening();
    PlatformOpening(const PlatformOpening&) = delete;
    PlatformOpening& operator=(const PlatformOpening&) = delete;
    PlatformOpening(PlatformOpening&&) = delete;
    PlatformOpening& operator=(PlatformOpening&&) = delete;

    // The platform has opened: Qt's messages go out as usual again.
    void opened();

private:
    struct Message {
        QtMsgType type;
        QByteArray category;
        QString text;
    };
    static QtMessageHandler Install(PlatformOpening* opening);
    static void Hold(QtMsgType type, const QMessageLogContext& context, const QString& text);
    [[noreturn]] void fail(const QString& qtMessage);

    // Qt's message handler is a plain function: it finds the one opening here.
    static std::atomic<PlatformOpening*> active_;
    QByteArray program_;
    bool chosenByUser_;
    QtMessageHandler previous_ = nullptr;
    std::mutex mutex_;
    std::vector<Message> held_;
};

// Says once, on a Wayland session, that the compositor places the window
// rather than at place.
void NoteWindowPlacement(QPoint place);
