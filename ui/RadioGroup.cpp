#include "RadioGroup.h"

#include <QButtonGroup>
#include <QKeyEvent>
#include <QRadioButton>

RadioGroup::RadioGroup(QWidget* parent) : QGroupBox(parent), group_(new QButtonGroup(this)) {
    // idClicked comes from the user only, never from setChecked().
    connect(group_, &QButtonGroup::idClicked, this, [this](int id) { choose(id, true); });
}

int RadioGroup::count() const {
    return static_cast<int>(group_->buttons().size());
}

QRadioButton* RadioGroup::item(int index) const {
    return static_cast<QRadioButton*>(group_->button(index));
}

QStringList RadioGroup::items() const {
    QStringList texts;
    for (int i = 0; i < count(); ++i)
        texts << item(i)->text();
    return texts;
}

void RadioGroup::setItems(const QStringList& texts) {
    qDeleteAll(group_->buttons());
    for (int i = 0; i < texts.size(); ++i) {
        auto* b = new QRadioButton(texts[i], this);
        b->installEventFilter(this);
        group_->addButton(b, i);
    }
    choose(-1, false);
    placeItems();
}

void RadioGroup::setItemIndex(int index) {
    choose(index, false);
}

void RadioGroup::choose(int index, bool byUser) {
    if (index < 0 || index >= count())
        index = -1;
    // A click has already checked the item, so compare with the last choice.
    const bool changed = index != index_;
    index_ = index;
    if (index < 0) {
        // An exclusive group keeps one item checked; lift that to show none.
        group_->setExclusive(false);
        if (QAbstractButton* checked = group_->checkedButton())
            checked->setChecked(false);
        group_->setExclusive(true);
    } else {
        item(index)->setChecked(true);
    }
    for (int i = 0; i < count(); ++i) {
        // Only the chosen item (or the first, when none is) takes Tab focus.
        const bool tabStop = i == (index < 0 ? 0 : index);
        item(i)->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
    }
    if (byUser && changed)
        emit selectionChanged();
}

bool RadioGroup::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QGroupBox::eventFilter(watched, event);
    const int from = group_->id(static_cast<QAbstractButton*>(watched));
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
    // Qt's own arrow handling stops at the ends; these items wrap.
    const int to = (from + step + count()) % count();
    item(to)->setFocus(Qt::OtherFocusReason);
    choose(to, true);
    return true;
}

void RadioGroup::resizeEvent(QResizeEvent* event) {
    QGroupBox::resizeEvent(event);
    placeItems();
}

// Items share the room below the title evenly, one per row, each as tall as
// its row. The title's height is the laid-out text height, not the font's, so
// that no item moves when another scale brings another face.
void RadioGroup::placeItems() {
    if (count() == 0)
        return;
    constexpr int titleHeight = 13;
    constexpr int left = 8;
    const int rowHeight = (height() - titleHeight - 4) / count();
    for (int i = 0; i < count(); ++i)
        item(i)->setGeometry(left, titleHeight + i * rowHeight, width() - left - 2, rowHeight);
}
