// Long use: ten thousand presses of Read Data leave twenty lines in the box
// and the memory where it was.
#include "WindowFixture.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>

#include <unistd.h>

namespace {

long ResidentKiB() {
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLong() * (sysconf(_SC_PAGESIZE) / 1024);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool Sanitized = true; // freed memory sits in quarantine
#else
constexpr bool Sanitized = false;
#endif

} // namespace

class TestWindowSoak : public QObject {
    Q_OBJECT
    WindowFixture fx;

private slots:
    void cleanup() { fx.close(); }

    void tenThousandPresses() {
        fx.open();
        fx.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(fx.form.get()));
        QPushButton* button = fx.form->Button1;
        long settled = 0;
        for (int press = 1; press <= 10000; ++press) {
            button->click();
            if (press % 100 == 0) {
                QCoreApplication::processEvents(); // let it repaint, as a user's session would
                recording::Reset(); // the double's own call log must not count as growth
            }
            if (press == 100)
                settled = ResidentKiB();
        }
        QCoreApplication::processEvents();
        const long grown = ResidentKiB() - settled;
        qInfo("resident memory after 100 presses: %ld KiB; grown by %ld KiB after 10000", settled,
              grown);

        const QString text = fx.form->Memo1->toPlainText();
        QCOMPARE(text.count('\n'), 20);
        QVERIFY(text.endsWith('\n'));
        QVERIFY(text.startsWith(QString::number(recording::DefaultValue(100 * 20 - 19, 0)) + '\t'));
        QVERIFY(fx.reports.isEmpty());
        if (!Sanitized)
            QVERIFY2(grown < 2048, qPrintable(QString("grew by %1 KiB").arg(grown)));
    }
};

QTEST_MAIN(TestWindowSoak)
#include "tst_window_soak.moc"
