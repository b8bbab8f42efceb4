#include "FaultReport.h"

#include <QApplication>
#include <QMessageBox>

#include <exception>

namespace {

FaultPresenter& Presenter() {
    static FaultPresenter presenter;
    return presenter;
}

void ShowMessageBox(const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok,
                    QApplication::activeWindow());
    // The message comes from the device library: never read it as markup.
    box.setTextFormat(Qt::PlainText);
    // So the user can copy the message into a bug report.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box.exec();
}

} // namespace

QString FaultText(const QString& message) {
    if (!message.isEmpty() && message.back() > QChar(u'.'))
        return message + u'.';
    return message;
}

void ReportFault(const QString& message) {
    const QString title = QCoreApplication::applicationName();
    const QString text = FaultText(message);
    if (Presenter())
        Presenter()(title, text);
    else
        ShowMessageBox(title, text);
}

bool RunGuarded(const std::function<void()>& work) noexcept {
    try {
        try {
            work();
            return true;
        } catch (const std::exception& e) {
            ReportFault(QString::fromUtf8(e.what()));
        } catch (...) {
            ReportFault(QStringLiteral("The device library raised a fault it did not describe"));
        }
    } catch (...) {
        // Showing the report itself failed (out of memory); the handler still
        // must not throw into the event loop.
    }
    return false;
}

void SetFaultPresenter(FaultPresenter presenter) {
    Presenter() = std::move(presenter);
}
