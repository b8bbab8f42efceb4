// What a screen reader is told of each control (role, name, checked state,
// where it sits), as Qt's accessibility layer serves it to AT-SPI; and that
// every action can be done from the keyboard alone.
#include "WindowFixture.h"

#include <QAccessible>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>

using Calls = std::vector<std::string>;

// Checks the form through the interfaces Qt hands to assistive technology, and through key presses
// alone. QTest runs init and cleanup around each test function and each data row, so a row starts
// with a newly opened window and leaves nothing for the next. The table in controls_data feeds
// controls, which looks a control up by object name and compares what its interface reports. The
// last test instead follows focus from control to control and compares the device calls that
// result.
class TestAccessibility : public QObject {
    Q_OBJECT
    WindowFixture fx;

    // The interface belongs to Qt's accessibility cache, so callers must not delete it.
    static QAccessibleInterface* of(QObject* o) { return QAccessible::queryAccessibleInterface(o); }

private slots:
    void init() {
        fx.open();
        fx.form->show();
        // Key presses go to QApplication::focusWidget(), which is null until a window is active;
        // without this wait the keyboard tests could start too early.
        QVERIFY(QTest::qWaitForWindowActive(fx.form.get()));
    }
    void cleanup() { fx.close(); }

    void controls_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("container");
        // The role is stored as an int because the column type must match the type QFETCH names in
        // controls.
        auto row = [](const char* control, QAccessible::Role role, const char* name,
                      const char* container) {
            QTest::newRow(control) << control << int(role) << name << container;
        };
        row("Label1", QAccessible::StaticText, "LSB         MSB", "Form1");
        row("Label2", QAccessible::StaticText, "Time ", "Form1");
        row("Label3", QAccessible::StaticText, "Data", "Form1");
        row("Label4", QAccessible::StaticText, "CH1", "Form1");
        row("Label5", QAccessible::StaticText, "CH2", "Form1");
        row("Label6", QAccessible::StaticText, "CH3", "Form1");
        row("Label7", QAccessible::StaticText, "CH4", "Form1");
        row("Button1", QAccessible::Button, "Read Data", "Form1");
        row("CheckBox1", QAccessible::CheckBox, "Record LED On", "Form1");
        row("GroupBox1", QAccessible::Grouping, "Amplifier Gain", "Form1");
        // "CH1" is also the name of Label4; the row is keyed by object name, and the container,
        // GroupBox1 instead of Form1, tells the two apart.
        row("RadioGroup1", QAccessible::Grouping, "CH1", "GroupBox1");
        row("RadioGroup2", QAccessible::Grouping, "CH2", "GroupBox1");
        row("RadioGroup3", QAccessible::Grouping, "CH3", "GroupBox1");
        row("RadioGroup4", QAccessible::Grouping, "CH4", "GroupBox1");
        row("Memo1", QAccessible::EditableText, "Time LSB MSB, Data CH1 CH2 CH3 CH4", "Form1");
    }
    void controls() {
        QFETCH(QString, control);
        QFETCH(int, role);
        QFETCH(QString, name);
        QFETCH(QString, container);
        QWidget* w = fx.form->findChild<QWidget*>(control);
        // A failed QVERIFY returns from the function, so a misspelt control name ends the row
        // here, before the null pointer is used.
        QVERIFY(w);
        QAccessibleInterface* a = of(w);
        QVERIFY(a && a->isValid());
        QCOMPARE(int(a->role()), role);
        QCOMPARE(a->text(QAccessible::Name), name);
        QVERIFY(a->parent());
        // Compares the immediate parent only: a radio group must report GroupBox1, though that box
        // itself sits in Form1.
        QCOMPARE(a->parent()->object()->objectName(), container);
        QVERIFY(!a->state().invisible);
        QVERIFY(!a->state().disabled);
        if (role == QAccessible::CheckBox) {
            QVERIFY(a->state().checkable);
            QVERIFY(!a->state().checked);
        }
    }

    // Each gain group offers four radio buttons, "1" checked, and a screen
    // reader hears the choice move with the keyboard.
    void gainItemsAreRadioButtons_data() {
        QTest::addColumn<int>("channel");
        for (int channel = 1; channel <= 4; ++channel)
            QTest::addRow("CH%d", channel) << channel;
    }
    void gainItemsAreRadioButtons() {
        QFETCH(int, channel);
        auto* group = fx.form->findChild<RadioGroup*>(QString("RadioGroup%1").arg(channel));
        QAccessibleInterface* g = of(group);
        // Reads the checked names afresh on each call, so the same lambda serves before and after
        // the key press. It returns a list, so two items checked at once would fail the
        // comparison, as would none.
        auto checkedItems = [&] {
            QStringList names;
            for (int i = 0; i < g->childCount(); ++i) {
                QAccessibleInterface* item = g->child(i);
                if (item->role() != QAccessible::RadioButton)
                    continue;
                if (item->state().checked)
                    names << item->text(QAccessible::Name);
            }
            return names;
        };
        QStringList names;
        for (int i = 0; i < g->childCount(); ++i) {
            QAccessibleInterface* item = g->child(i);
            QCOMPARE(item->role(), QAccessible::RadioButton);
            QVERIFY(item->state().checkable);
            names << item->text(QAccessible::Name);
        }
        QCOMPARE(names, QStringList({"1", "2", "5", "10"}));
        QCOMPARE(checkedItems(), QStringList{"1"});

        group->item(0)->setFocus();
        // Up from the first item wraps round to the last, so "1" gives way to "10".
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        QCOMPARE(checkedItems(), QStringList{"10"});
        // Focus must move together with the check mark, since a screen reader announces the
        // focused item.
        QVERIFY(of(QApplication::focusWidget())->state().focused);
        QCOMPARE(of(QApplication::focusWidget())->text(QAccessible::Name), QString("10"));
    }

    // From the first focus on, with the keyboard only: read, switch the LED,
    // choose a gain, and type into the text box.
    void everyActionFromTheKeyboard() {
        TForm1& f = *fx.form;
        QCOMPARE(QApplication::focusWidget(), f.Button1);
        auto press = [](Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); };
        press(Qt::Key_Space);
        QCOMPARE(f.Memo1->document()->blockCount(), 21); // twenty lines, then the empty last
        press(Qt::Key_Tab);
        press(Qt::Key_Space);
        QVERIFY(f.CheckBox1->isChecked());
        press(Qt::Key_Tab);
        press(Qt::Key_Down);
        // Three Tabs go from group 1 past groups 2 and 3 to group 4: a group is a single Tab stop,
        // and passing through must not change its gain.
        press(Qt::Key_Tab);
        press(Qt::Key_Tab);
        press(Qt::Key_Tab);
        // Each Down selects the next item and sets the gain at once, so two presses from "1" give
        // 2 and then 5, both of which appear in the expected calls.
        press(Qt::Key_Down);
        press(Qt::Key_Down);
        press(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), f.Memo1);
        QTest::keyClicks(f.Memo1, "note");
        QVERIFY(f.Memo1->toPlainText().contains("note"));
        Calls expected{"StartDevice"};
        // One press of the button starts the device once and then reads twenty times, matching the
        // twenty lines counted above.
        expected.insert(expected.end(), 20, "ReadData");
        expected.insert(expected.end(),
                        {"LEDon", "SetGain(1, 2)", "SetGain(4, 2)", "SetGain(4, 5)"});
        // The whole list is compared in order, so an extra call from tabbing or typing would fail
        // too.
        QCOMPARE(WindowFixture::Calls(), expected);
    }
};

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
