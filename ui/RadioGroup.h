#pragma once

#include <QGroupBox>
#include <QStringList>

class QButtonGroup;
class QRadioButton;

// A titled frame of radio items in one column, with an item index, that
// reports only changes the user makes: a click on another item, or the arrow
// keys, which move the choice and wrap at either end. Choosing the item that
// is already chosen, or setting the index in code, reports nothing. The group
// is one tab stop, entered at its chosen item. The items are kept exclusive by
// a QButtonGroup, so styles and screen readers know them as radio buttons.
class RadioGroup : public QGroupBox {
    Q_OBJECT
    // Both are set once, by the form; changes the user makes are reported by
    // selectionChanged, which by design says nothing of changes made in code.
    // clazy:excludeall=qproperty-without-notify
    Q_PROPERTY(QStringList items READ items WRITE setItems)
    Q_PROPERTY(int itemIndex READ itemIndex WRITE setItemIndex)

public:
    explicit RadioGroup(QWidget* parent = nullptr);

    QStringList items() const;
    void setItems(const QStringList& texts);

    // -1 when no item is chosen.
    int itemIndex() const { return index_; }
    void setItemIndex(int index);

    QRadioButton* item(int index) const;

signals:
    // The user chose a different item; itemIndex() already holds it.
    void selectionChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int count() const;
    void choose(int index, bool byUser);
    void placeItems();

    QButtonGroup* group_;
    int index_ = -1;
};
