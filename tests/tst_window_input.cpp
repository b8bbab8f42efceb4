// What the gain groups and the LED box send, by mouse and by keyboard.
#include "WindowFixture.h"

#include <QCheckBox>
#include <QRadioButton>
#include <QTest>

using Calls = std::vector<std::string>;
using Step = std::pair<int, int>; // (channel, item) clicked
// Registers the type with Qt's meta-object system, through which QTest stores a row's values and
// QFETCH reads them back.
Q_DECLARE_METATYPE(std::vector<Step>)

class TestWindowInput : public QObject {
    Q_OBJECT
    WindowFixture fx;

    // Finds a group by object name, so channel 1 is "RadioGroup1". The channel must be 1 to 4: the
    // result is used without a null check.
    RadioGroup* group(int channel) {
        return fx.form->findChild<RadioGroup*>(QString("RadioGroup%1").arg(channel));
    }

    // Calls after the start.
    static Calls Sent() {
        // Works on its own copy, so the log itself keeps its first entry. That entry is the
        // StartDevice sent by init's open(); the log must hold at least one call for erase() to be
        // valid. For example, StartDevice, LEDon gives just LEDon.
        Calls calls = WindowFixture::Calls();
        calls.erase(calls.begin());
        return calls;
    }

private slots:
    // Waits for the window to be active, not merely exposed: QApplication::focusWidget() and the
    // keyboard tests depend on it holding the focus.
    void init() {
        fx.open();
        fx.form->show();
        QVERIFY(QTest::qWaitForWindowActive(fx.form.get()));
    }
    // QTest runs this after each data row as well, and after a failure, so one row's window and
    // reports do not reach the next.
    void cleanup() { fx.close(); }

    // Lets queued events run first, so that a SetGain posted while the groups took their initial
    // choice would show up here too.
    void nothingIsSentUntilTheUserActs() {
        QCoreApplication::processEvents();
        QCOMPARE(WindowFixture::Calls(), Calls{"StartDevice"});
    }

    // A step's second number is an item index, not a gain: the items are 1, 2, 5 and 10, so {3, 3}
    // sends SetGain(3, 10).
    void clickingItems_data() {
        QTest::addColumn<std::vector<Step>>("clicks");
        QTest::addColumn<Calls>("sent");
        QTest::newRow("10 under CH3") << std::vector<Step>{{3, 3}} << Calls{"SetGain(3, 10)"};
        // The second click on the same item changes nothing, so one call is expected for two
        // clicks.
        QTest::newRow("5 under CH1 twice")
            << std::vector<Step>{{1, 2}, {1, 2}} << Calls{"SetGain(1, 5)"};
        QTest::newRow("2 then back 1 under CH2")
            << std::vector<Step>{{2, 1}, {2, 0}} << Calls{"SetGain(2, 2)", "SetGain(2, 1)"};
        // Item 0 is chosen from the start, so clicking it is no change and nothing is sent.
        QTest::newRow("the initial 1 again") << std::vector<Step>{{4, 0}} << Calls{};
        QTest::newRow("every channel")
            << std::vector<Step>{{1, 1}, {2, 2}, {3, 3}, {4, 1}}
            << Calls{"SetGain(1, 2)", "SetGain(2, 5)", "SetGain(3, 10)", "SetGain(4, 2)"};
    }
    void clickingItems() {
        QFETCH(std::vector<Step>, clicks);
        QFETCH(Calls, sent);
        // The choice is checked after each click, the calls once at the end, so their order across
        // channels counts too.
        for (const auto& [channel, item] : clicks) {
            QTest::mouseClick(group(channel)->item(item), Qt::LeftButton);
            QCOMPARE(group(channel)->itemIndex(), item);
        }
        QCOMPARE(Sent(), sent);
    }

    void arrowKeysMoveAndWrap_data() {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<Calls>("sent");
        QTest::newRow("down") << QList<int>{Qt::Key_Down} << Calls{"SetGain(2, 2)"};
        // From item 0, Up wraps to item 3 (10) and Left then steps back to item 2 (5). Left and Up
        // move alike, as do Right and Down.
        QTest::newRow("up wraps to 10")
            << QList<int>{Qt::Key_Up, Qt::Key_Left} << Calls{"SetGain(2, 10)", "SetGain(2, 5)"};
        QTest::newRow("down past 10 wraps to 1")
            << QList<int>{Qt::Key_Up, Qt::Key_Right} << Calls{"SetGain(2, 10)", "SetGain(2, 1)"};
    }
    void arrowKeysMoveAndWrap() {
        QFETCH(QList<int>, keys);
        QFETCH(Calls, sent);
        // Focus goes to the initially chosen item; setting it sends nothing, so the expected lists
        // hold only what the keys cause.
        group(2)->item(0)->setFocus();
        for (int key : keys)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QCOMPARE(Sent(), sent);
        // The focus follows the choice, so the next key starts from there.
        QCOMPARE(QApplication::focusWidget(), group(2)->item(group(2)->itemIndex()));
    }

    // A group can show that nothing is chosen, though its items are kept
    // exclusive; the next choice is then a change, and is sent.
    void nothingChosenIsShownAndTheNextChoiceSent() {
        RadioGroup* g = group(3);
        g->setItemIndex(-1);
        QCOMPARE(g->itemIndex(), -1);
        for (int i = 0; i < 4; ++i)
            QVERIFY(!g->item(i)->isChecked());
        fx.form->RadioGroup3Click(); // a click with nothing chosen sends nothing
        QCOMPARE(Sent(), Calls{});
        // Item 0 was also the choice at the start. Its call is expected now only because the group
        // was cleared in between.
        QTest::mouseClick(g->item(0), Qt::LeftButton);
        QVERIFY(g->item(0)->isChecked());
        // Clearing must not leave the group unable to exclude: choosing item 1 has to uncheck item
        // 0 again.
        QTest::mouseClick(g->item(1), Qt::LeftButton);
        QVERIFY(!g->item(0)->isChecked());
        QCOMPARE(Sent(), (Calls{"SetGain(3, 1)", "SetGain(3, 2)"}));
    }

    // Read Data, focused, is pressed by Space, Return or Enter: once per key,
    // twenty reads. Return elsewhere presses nothing.
    void keysOnTheFocusedControl_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<Calls>("sent");
        // One press makes twenty ReadData calls, so a key that pressed the button twice would give
        // forty.
        const Calls twenty(20, "ReadData");
        QTest::newRow("Space on Read Data") << "Button1" << int(Qt::Key_Space) << 0 << twenty;
        QTest::newRow("Return on Read Data") << "Button1" << int(Qt::Key_Return) << 0 << twenty;
        // Enter on the number pad is a key of its own in Qt and arrives with KeypadModifier; the
        // button must accept it in spite of that modifier.
        QTest::newRow("Enter on Read Data")
            << "Button1" << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << twenty;
        // Control held down turns the same key into no press at all.
        QTest::newRow("Ctrl+Return on Read Data")
            << "Button1" << int(Qt::Key_Return) << int(Qt::ControlModifier) << Calls{};
        QTest::newRow("Return on the LED box")
            << "CheckBox1" << int(Qt::Key_Return) << 0 << Calls{};
    }
    void keysOnTheFocusedControl() {
        QFETCH(QString, control);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(Calls, sent);
        auto* widget = fx.form->findChild<QWidget*>(control);
        widget->setFocus();
        QTest::keyClick(widget, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(Sent(), sent);
        QCOMPARE(QApplication::focusWidget(), widget);
        // An empty document still has one block. Twenty lines, each ended by a break, make twenty
        // blocks and an empty last one, hence 21.
        QCOMPARE(fx.form->Memo1->document()->blockCount(), sent.empty() ? 1 : 21);
    }

    void gainFaultIsReportedAndTheChoiceStays() {
        // The 1 makes the first SetGain fail. The report is expected with a full stop added to the
        // message.
        recording::InjectFault("SetGain", 1, recording::FaultKind::Std, "Gain relay stuck");
        QTest::mouseClick(group(4)->item(2), Qt::LeftButton);
        QCOMPARE(fx.reports, QStringList{"Gain relay stuck."});
        QCOMPARE(group(4)->itemIndex(), 2);
    }

    void ledBox_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("mouse on the box") << "box";
        QTest::newRow("mouse on the text") << "text";
        QTest::newRow("space bar") << "space";
    }
    void ledBox() {
        QFETCH(QString, how);
        QCheckBox* box = fx.form->CheckBox1;
        auto toggle = [&] {
            if (how == "space") {
                box->setFocus();
                QTest::keyClick(box, Qt::Key_Space);
            } else {
                // x = 6 lands on the check mark's square and x = 60 on the caption, both at
                // mid-height; either must toggle the box.
                QTest::mouseClick(box, Qt::LeftButton, {},
                                  QPoint(how == "box" ? 6 : 60, box->height() / 2));
            }
        };
        toggle();
        QVERIFY(box->isChecked());
        toggle();
        QVERIFY(!box->isChecked());
        QCOMPARE(Sent(), (Calls{"LEDon", "LEDoff"}));
    }

    void ledFaultIsReportedAndTheBoxKeepsItsState() {
        // The fault is not a std::exception and carries no text to compare, so only the number of
        // reports is checked.
        recording::InjectFault("LEDon", 1, recording::FaultKind::NonStd);
        QTest::mouseClick(fx.form->CheckBox1, Qt::LeftButton);
        QCOMPARE(fx.reports.size(), 1);
        QVERIFY(fx.form->CheckBox1->isChecked());
    }

    // The log goes from LEDon straight to StopDevice: no LEDoff is sent on closing, even with the
    // box checked.
    void closingLeavesTheLedAlone() {
        QTest::mouseClick(fx.form->CheckBox1, Qt::LeftButton);
        fx.form->close();
        QCOMPARE(Sent(), (Calls{"LEDon", "StopDevice"}));
    }
};

// Supplies main() with a QApplication. The moc output is included below because the Q_OBJECT class
// is defined in this source file.
QTEST_MAIN(TestWindowInput)
#include "tst_window_input.moc"
