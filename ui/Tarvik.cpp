#include "Tarvik.h"

#include "FaultReport.h"
#include "FormFont.h"
#include "FrameExtents.h"
#include "GainSelect.h"
#include "MemoSink.h"
#include "ReadSamples.h"
#include "RecordLed.h"
#include "tarvikd.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QTextDocument>
#include <QWindow>

#include <algorithm>

TForm1* Form1 = nullptr;

namespace {

// The window's place and outer size, frame included.
constexpr QPoint FramePlace{282, 158};
constexpr QSize FrameSize{543, 464};

// Puts the text's left edge close to the box's left side, so that the columns,
// with tab stops every 48 px, stand under their headings.
constexpr int MemoDocumentMargin = 1;

} // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent), Ui_TForm1() {
    // The window manager is asked for its frame first, so that it answers
    // while the form is built.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        // Created at its place, where managers that place a window once,
        // when it is created, keep it.
        setGeometry(QRect(FramePlace, FrameSize));
        create();
        AskX11Frame(*windowHandle());
    }
    // Registered before the form's font is first resolved.
    const QFont font = FormFont(screen()->devicePixelRatio());
    setupUi(this);
    for (QLabel* label : findChildren<QLabel*>())
        labelWidths_.append({label, label->width()});
    setFormFont(font);
    Memo1->document()->setDocumentMargin(MemoDocumentMargin);
    move(FramePlace);
    frameMoves_ = std::make_unique<FrameMoves>([this] { fitFrameToLayout(); });

    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(CheckBox1, &QCheckBox::clicked, this, &TForm1::CheckBox1Click);
    connect(RadioGroup1, &RadioGroup::selectionChanged, this, &TForm1::RadioGroup1Click);
    connect(RadioGroup2, &RadioGroup::selectionChanged, this, &TForm1::RadioGroup2Click);
    connect(RadioGroup3, &RadioGroup::selectionChanged, this, &TForm1::RadioGroup3Click);
    connect(RadioGroup4, &RadioGroup::selectionChanged, this, &TForm1::RadioGroup4Click);
    Button1->installEventFilter(this);
    Button1->setFocus();

    FormCreate();
}

void TForm1::FormCreate() {
    RunGuarded(StartDevice);
}

bool TForm1::FormClose() {
    return RunGuarded(StopDevice);
}

void TForm1::Button1Click() {
    RunGuarded([this] {
        MemoSink sink(*Memo1);
        ReadSamples(sink);
    });
}

void TForm1::CheckBox1Click() {
    RunGuarded([this] { SwitchRecordLed(CheckBox1->isChecked()); });
}

void TForm1::RadioGroup1Click() {
    RunGuarded([this] { SelectGain(1, RadioGroup1->itemIndex()); });
}

void TForm1::RadioGroup2Click() {
    RunGuarded([this] { SelectGain(2, RadioGroup2->itemIndex()); });
}

void TForm1::RadioGroup3Click() {
    RunGuarded([this] { SelectGain(3, RadioGroup3->itemIndex()); });
}

void TForm1::RadioGroup4Click() {
    RunGuarded([this] { SelectGain(4, RadioGroup4->itemIndex()); });
}

// Labels keep their place and grow to the right to show their text whole
// whatever face was found, but never get narrower than laid out.
void TForm1::setFormFont(const QFont& font) {
    setFont(font);
    for (const auto& [label, width] : labelWidths_)
        label->resize(std::max(width, label->sizeHint().width()), label->height());
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (!FormClose()) {
        event->ignore();
        return;
    }
    event->accept();
    emit closed();
}

// Return and Enter press the focused Read Data, as Space does. The button is
// kept from being a default button, whose look and dialog role it should not
// take; only the key is added.
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Button1 && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && !key->isAutoRepeat()) {
            Button1->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The layout gives the outer frame's size, but Qt sizes the client area, and
// the window manager's frame is known only once the window is mapped. The
// first time the frame shows up, the client area is shrunk by it.
bool TForm1::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // Dragged to a screen of another scale: the font follows.
    if (event->type() == QEvent::ScreenChangeInternal) {
        const QFont font = FormFont(screen()->devicePixelRatio());
        if (font != this->font())
            setFormFont(font);
    }
    if (frameFitted_)
        return handled;
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
        fitFrameToLayout();
        break;
    case QEvent::Paint:
        // A manager that does not report its frame may send no move once it
        // has framed the window; it has by the first paint. The frame is
        // looked at once that paint is done, so that its frame still shows;
        // from then on the frame window's own moves are watched (FrameMoves),
        // so later paints cost nothing.
        if (!framePaintSeen_) {
            framePaintSeen_ = true;
            QMetaObject::invokeMethod(this, "fitFrameToLayout", Qt::QueuedConnection);
        }
        break;
    default:
        break;
    }
    return handled;
}

void TForm1::fitFrameToLayout() {
    if (frameFitted_ || !windowHandle())
        return;
    // On X11 the frame is taken in screen pixels, so that on a scaled screen
    // the client area's size is rounded once, not each side of the frame.
    const qreal ratio = windowHandle()->devicePixelRatio();
    QMarginsF frame = windowHandle()->frameMargins();
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        const auto screenFrame = X11Frame(*windowHandle(), (QPointF(FramePlace) * ratio).toPoint());
        if (!screenFrame)
            return;
        frame = QMarginsF(*screenFrame) / ratio;
    }
    if (frame.isNull())
        return;
    frameFitted_ = true;
    frameMoves_.reset();
    // The client area is placed inside the frame (setGeometry), rather than
    // the frame placed (move), since Qt may not know the frame yet: it can be
    // asked for before the window is mapped.
    setGeometry(QRect((QPointF(FramePlace) + QPointF(frame.left(), frame.top())).toPoint(),
                      QSizeF(FrameSize).shrunkBy(frame).toSize()));
}
