// A window moved between a plain screen and one scaled to 200 % follows the
// scale: the font, and the labels' widths with it; every place stays, and so
// does its logical size, so that the whole form shows on each screen.
#include "WindowFixture.h"

#include <QLabel>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QWindow>

// Each test begins with a newly opened form shown at ratio 1, moves its QWindow to the ratio 2
// screen and back, and compares against values taken before the first move.
class TestWindowScreens : public QObject {
    Q_OBJECT
    WindowFixture fx;

    // The exact comparison is enough for 1 and 2, which a qreal holds without rounding. The first
    // match wins; null means no such screen.
    static QScreen* screenWith(qreal ratio) {
        for (QScreen* s : QGuiApplication::screens())
            if (s->devicePixelRatio() == ratio)
                return s;
        return nullptr;
    }

    // Positions are relative to each widget's parent. Two snapshots differ also when a child was
    // created or destroyed between them, since the keys are the widgets themselves.
    QHash<QWidget*, QPoint> places() const {
        QHash<QWidget*, QPoint> at;
        for (auto* w : fx.form->findChildren<QWidget*>())
            at[w] = w->pos();
        return at;
    }

private slots:
    void initTestCase() {
        // A skip here skips the whole class, so the tests below use screenWith's result without
        // checking for null.
        if (!screenWith(1) || !screenWith(2))
            QSKIP("needs the offscreen platform's two-screen configuration");
    }
    void init() {
        fx.open();
        fx.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(fx.form.get()));
    }
    void cleanup() { fx.close(); }

    void fontFollowsTheScreen() {
        QWindow* window = fx.form->windowHandle();
        QCOMPARE(window->screen(), screenWith(1));
        QCOMPARE(fx.form->font().family(), QString("MS Sans Serif"));
        const auto before = places();
        const int memoWidth = fx.form->Label1->width();

        window->setScreen(screenWith(2));
        // Polls while events run, because the font may change only after setScreen has returned.
        // The plain comparisons below rely on that wait.
        QTRY_COMPARE(fx.form->font().family(), QString("Tahoma"));
        QCOMPARE(fx.form->Label4->font().family(), QString("Tahoma"));
        QCOMPARE(fx.form->RadioGroup1->item(3)->font().family(), QString("Tahoma"));
        QCOMPARE(fx.form->Label4->grab().devicePixelRatio(), 2.0);
        for (auto* label : fx.form->findChildren<QLabel*>())
            QVERIFY(label->width() >= label->sizeHint().width());
        QCOMPARE(places(), before);

        window->setScreen(screenWith(1));
        QTRY_COMPARE(fx.form->font().family(), QString("MS Sans Serif"));
        // An exact match, so a width that grew at 200 % must shrink back fully.
        QCOMPARE(fx.form->Label1->width(), memoWidth);
        QCOMPARE(places(), before);
    }

    void sizeFollowsTheScreen() {
        QWindow* window = fx.form->windowHandle();
        auto moveTo = [&](QScreen* screen) { window->setScreen(screen); };
        const QSize size = fx.form->size();
        auto readDataShows = [&] { return fx.form->rect().contains(fx.form->Button1->geometry()); };
        // A grabbed pixmap's size counts device pixels, so an unchanged logical size gives twice
        // the width and height at ratio 2.
        auto devicePixels = [&] { return fx.form->grab().size(); };
        QVERIFY(readDataShows());
        QCOMPARE(devicePixels(), size);
        const QPoint place = window->position();
        moveTo(screenWith(2));
        QTRY_COMPARE(fx.form->devicePixelRatio(), 2);
        // Runs events still queued when the ratio changed, so the sizes are compared after them.
        QCoreApplication::processEvents();
        QCOMPARE(fx.form->size(), size);
        QCOMPARE(devicePixels(), size * 2);
        QVERIFY(readDataShows());
        qInfo("there: %dx%d logical, %dx%d device pixels", fx.form->width(), fx.form->height(),
              devicePixels().width(), devicePixels().height());

        moveTo(screenWith(1));
        QTRY_COMPARE(fx.form->devicePixelRatio(), 1);
        QCoreApplication::processEvents();
        QCOMPARE(fx.form->size(), size);
        QCOMPARE(devicePixels(), size);
        QVERIFY(readDataShows());
        QCOMPARE(window->position(), place);
        qInfo("back: %dx%d logical, %dx%d device pixels", fx.form->width(), fx.form->height(),
              devicePixels().width(), devicePixels().height());
    }
};

QTEST_MAIN(TestWindowScreens)
#include "tst_window_screens.moc"
