#include "RadioGroup.h"

#include <QKeyEvent>
#include <QRadioButton>

RadioGroup::RadioGroup(QWidget* parent) : QGroupBox(parent) {}

QStringList RadioGroup::items() const {
    QStringList texts;
    for (const auto* b : buttons_)
        texts << b->text();
    return texts;
}

void RadioGroup::setItems(const QStringList& texts) {
    qDeleteAll(buttons_);
    buttons_.clear();
    for (int i = 0; i < texts.size(); ++i) {
        auto* b = new QRadioButton(texts[i], this);
        // Exclusivity is kept here, so that "nothing chosen" can be shown too.
        b->setAutoExclusive(false);
        b->installEventFilter(this);
        connect(b, &QRadioButton::clicked, this, [this, i] { choose(i, true); });
        buttons_ << b;
    }
    choose(-1, false);
    placeItems();
}

void RadioGroup::setItemIndex(int index) {
    choose(index, false);
}

void RadioGroup::choose(int index, bool byUser) {
    if (index < 0 || index >= buttons_.size())
        index = -1;
    const bool changed = index != index_;
    index_ = index;
    for (int i = 0; i < buttons_.size(); ++i) {
        buttons_[i]->setChecked(i == index_);
        // Only the chosen item (or the first, when none is) takes Tab focus.
        const bool tabStop = i == (index_ < 0 ? 0 : index_);
        buttons_[i]->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
    }
    if (byUser && changed)
        emit selectionChanged();
}

bool RadioGroup::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QGroupBox::eventFilter(watched, event);
    const int from = buttons_.indexOf(static_cast<QRadioButton*>(watched));
    const int n = static_cast<int>(buttons_.size());
    int step = 0;
    switch (static_cast<QKeyEvent*>(event)->key()) {
    case Qt::Key_Up:
    case Qt::Key_Left:
        step = -1;
        break;
    case Qt::Key_Down:
    case Qt::Key_Right:
        step = 1;
        break;
    default:
        return QGroupBox::eventFilter(watched, event);
    }
    if (from < 0)
        return false;
    const int to = (from + step + n) % n;
    buttons_[to]->setFocus(Qt::OtherFocusReason);
    choose(to, true);
    return true;
}

void RadioGroup::resizeEvent(QResizeEvent* event) {
    QGroupBox::resizeEvent(event);
    placeItems();
}

// Items share the room below the title evenly, one per row.
void RadioGroup::placeItems() {
    if (buttons_.isEmpty())
        return;
    const int top = fontMetrics().height();
    const int left = 8;
    const int rowHeight = (height() - top - 4) / static_cast<int>(buttons_.size());
    for (int i = 0; i < buttons_.size(); ++i) {
        QRadioButton* b = buttons_[i];
        const int h = b->sizeHint().height();
        b->setGeometry(left, top + i * rowHeight + (rowHeight - h) / 2, width() - left - 2, h);
    }
}
