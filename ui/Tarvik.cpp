#include "Tarvik.h"

#include "FaultReport.h"
#include "FormFont.h"
#include "GainSelect.h"
#include "GroupFrameStyle.h"
#include "MemoSink.h"
#include "ReadSamples.h"
#include "RecordLed.h"
#include "tarvikd.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QTextDocument>

#include <algorithm>

TForm1* Form1 = nullptr;

namespace {

// Puts the text's left edge close to the box's left side, so that the columns,
// with tab stops every 48 px, stand under their headings.
constexpr int MemoDocumentMargin = 1;

} // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent), Ui_TForm1(), placement_(*this, QRect(FramePlace, FrameSize)) {
    // Registered before the form's font is first resolved.
    const QFont font = FormFont(screen()->devicePixelRatio());
    setupUi(this);
    for (QLabel* label : findChildren<QLabel*>())
        labelWidths_.append({label, label->width()});
    setFormFont(font);
    Memo1->document()->setDocumentMargin(MemoDocumentMargin);
    // Owned by the form, whose children, the group boxes, go first.
    auto* groupStyle = new GroupFrameStyle;
    groupStyle->setParent(this);
    for (QGroupBox* box : findChildren<QGroupBox*>())
        box->setStyle(groupStyle);
    // Dragged to a screen of another scale: the font follows.
    connect(&placement_, &WindowPlacement::scaleChanged, this,
            [this](qreal ratio) { setFormFont(FormFont(ratio)); });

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

// Shown once the window manager has told its frame, so that the window
// shows at its size from its first frame.
void TForm1::setVisible(bool visible) {
    if (placement_.holdsShow(visible))
        return;
    QWidget::setVisible(visible);
}
