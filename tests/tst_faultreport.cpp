// The fault report: the text shown, and the box it is shown in.
#include "FaultReport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <stdexcept>

// Three things are checked here: the rule that ends a fault's message with a full stop, the guard
// that turns an exception into one report, and the message box a report opens. The first two
// compare strings; for the guard, a lambda set with SetFaultPresenter collects the reports instead
// of a box. The last test opens the real box, which blocks, so a timer armed beforehand reads it
// and clicks OK.
class TestFaultReport : public QObject {
    Q_OBJECT

private slots:
    void fullStopRule_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("letter") << "Device not found"
                                << "Device not found.";
        QTest::newRow("digit") << "Error 5"
                               << "Error 5.";
        QTest::newRow("question mark") << "Is it plugged in?"
                                       << "Is it plugged in?.";
        QTest::newRow("full stop") << "Stopped."
                                   << "Stopped.";
        QTest::newRow("exclamation mark") << "Overrun!"
                                          << "Overrun!";
        QTest::newRow("closing parenthesis") << "Fault (code 7)"
                                             << "Fault (code 7)";
        QTest::newRow("space") << "Fault "
                               << "Fault ";
        QTest::newRow("hyphen") << "Fault -"
                                << "Fault -";
        QTest::newRow("slash") << "I/O"
                               << "I/O.";
        QTest::newRow("non-ASCII letter")
            << QString::fromUtf8("Überlauf") << QString::fromUtf8("Überlauf.");
    }
    // Only the last character counts: "Error 5" and "Is it plugged in?" gain a full stop, while an
    // ending of '.', '!', ')', '-' or a space is left alone, and an empty message stays empty.
    void fullStopRule() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(FaultText(message), shown);
    }

    void guardedWorkReportsEveryFaultOnce_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("shown");
        QTest::newRow("runtime_error") << 0 << "Device unplugged.";
        QTest::newRow("empty what()") << 1 << "";
        // The star stands for a text this test does not fix. The dash in the next row is never
        // compared, as no report is due there.
        QTest::newRow("not a std::exception") << 2 << "*";
        QTest::newRow("no fault") << 3 << "-";
    }
    void guardedWorkReportsEveryFaultOnce() {
        QFETCH(int, kind);
        QFETCH(QString, shown);
        QStringList reports;
        QString title;
        SetFaultPresenter([&](const QString& t, const QString& text) {
            title = t;
            reports << text;
        });
        const bool ok = RunGuarded([kind] {
            if (kind == 0)
                throw std::runtime_error("Device unplugged");
            if (kind == 1)
                throw std::runtime_error("");
            if (kind == 2)
                throw 42;
        });
        // Reset before the first check, because a failing QCOMPARE returns at once and would leave
        // the presenter holding references to this frame's locals.
        SetFaultPresenter({});
        QCOMPARE(ok, kind == 3);
        if (kind == 3) {
            QVERIFY(reports.isEmpty());
            return;
        }
        QCOMPARE(reports.size(), 1);
        QCOMPARE(title, QCoreApplication::applicationName());
        // The size check rules out a report that is nothing but a full stop.
        if (shown == "*")
            QVERIFY(reports.front().endsWith('.') && reports.front().size() > 1);
        else
            QCOMPARE(reports.front(), shown);
    }

    // The message comes from outside the program: markup in it is shown as is.
    void theBoxShowsPlainTextWithAnErrorIconAndOk() {
        QString seenText;
        // Start values differ from the expected ones, so the checks fail if the lambda never reads
        // the box.
        Qt::TextFormat seenFormat = Qt::RichText;
        QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons seenButtons;
        QString seenTitle;
        Qt::TextInteractionFlags seenFlags;
        // The lambda uses this frame's locals, so the timer is this frame's
        // too, and cannot fire after it.
        QTimer answer;
        answer.setSingleShot(true);
        connect(&answer, &QTimer::timeout, &answer, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            seenText = box->text();
            seenFormat = box->textFormat();
            seenIcon = box->icon();
            seenButtons = box->standardButtons();
            seenTitle = box->windowTitle();
            seenFlags = box->textInteractionFlags();
            box->button(QMessageBox::Ok)->click();
        });
        // Started before ReportFault, which does not return until the box closes; the timer fires
        // in the box's own event loop.
        answer.start(0);
        ReportFault("<b>bold</b> & <i>x</i>");
        QCOMPARE(seenText, QString("<b>bold</b> & <i>x</i>."));
        // The text alone would compare equal in a rich text box too; this format is what keeps the
        // tags from being rendered.
        QCOMPARE(seenFormat, Qt::PlainText);
        QCOMPARE(seenIcon, QMessageBox::Critical);
        QCOMPARE(seenButtons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(seenTitle, QCoreApplication::applicationName());
        QVERIFY(seenFlags.testFlag(Qt::TextSelectableByMouse)); // can be copied
    }
};

QTEST_MAIN(TestFaultReport)
#include "tst_faultreport.moc"
