// The window as laid out: every control's kind, parent, place, size, text and
// initial state; tab order; the text box's settings and column alignment.
#include "WindowFixture.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>

// Compares a newly opened window with a fixed table of controls, then with what it really draws.
// The init and cleanup slots give each test and data row its own window, left hidden; tests that
// depend on painting, focus or resizing show it and wait first. Controls are reached through the
// form's members or by object name, and expected positions are in logical pixels, so tests that
// look at grabbed images convert by the screen's scale.
class TestWindowLayout : public QObject {
    Q_OBJECT
    WindowFixture fx;

    // Gives 1.0 on an unscaled screen. The font expected, the tests skipped and the size of the
    // drawn glyphs all depend on it.
    static qreal scale() { return qApp->devicePixelRatio(); }

    // Searches at any depth, so the radio groups inside GroupBox1 are found as well. A missing
    // name gives null, which controls() checks before using the result.
    QWidget* control(const QString& name) { return fx.form->findChild<QWidget*>(name); }

    // Tries each kind of control in turn, because Qt has no common text property for them.
    // QAbstractButton covers both the push button and the check box, and the radio groups are read
    // by their title as group boxes.
    static QString textOf(QWidget* w) {
        if (auto* l = qobject_cast<QLabel*>(w))
            return l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            return b->text();
        if (auto* g = qobject_cast<QGroupBox*>(w))
            return g->title();
        if (auto* m = qobject_cast<QPlainTextEdit*>(w))
            return m->toPlainText();
        return {};
    }

private slots:
    void init() { fx.open(); }
    void cleanup() { fx.close(); }

    void window() {
        QCOMPARE(fx.form->objectName(), QString("Form1"));
        QCOMPARE(fx.form->windowTitle(), QString("Form1"));
        QCOMPARE(fx.form->pos(), QPoint(282, 158));
        QCOMPARE(fx.form->size(), QSize(543, 464)); // no frame here, so all client area
        // The bitmap face fits only an unscaled screen; scaled ones get the
        // scalable look-alike.
        QCOMPARE(fx.form->font().family(), QString(scale() == 1.0 ? "MS Sans Serif" : "Tahoma"));
        QCOMPARE(fx.form->font().pointSize(), 8);
        // Adds up 7 labels, 2 buttons, 5 group boxes (the outer one and four radio groups) and 1
        // text box. Only direct children count as buttons, which leaves out the radio buttons
        // inside the groups. The total catches an extra control that no row of controls_data()
        // names.
        QCOMPARE(fx.form->findChildren<QLabel*>().size() +
                     fx.form->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly).size() +
                     fx.form->findChildren<QGroupBox*>().size() +
                     fx.form->findChildren<QPlainTextEdit*>().size(),
                 qsizetype(15));
    }

    void controls_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("place");
        QTest::addColumn<QString>("text");
        // The name serves twice: as the row's tag in the test output and as the object name to
        // look up.
        auto row = [](const char* name, const char* kind, const char* parent, QRect place,
                      const char* text) {
            QTest::newRow(name) << name << kind << parent << place << text;
        };
        row("Label1", "QLabel", "Form1", {248, 28, 70, 13}, "LSB         MSB");
        row("Label2", "QLabel", "Form1", {268, 12, 26, 13}, "Time ");
        row("Label3", "QLabel", "Form1", {408, 12, 23, 13}, "Data");
        row("Label4", "QLabel", "Form1", {344, 28, 21, 13}, "CH1");
        row("Label5", "QLabel", "Form1", {392, 28, 21, 13}, "CH2");
        row("Label6", "QLabel", "Form1", {440, 28, 21, 13}, "CH3");
        row("Label7", "QLabel", "Form1", {488, 28, 21, 13}, "CH4");
        row("Button1", "QPushButton", "Form1", {148, 396, 93, 33}, "Read Data");
        row("CheckBox1", "QCheckBox", "Form1", {8, 156, 125, 17}, "Record LED On");
        row("GroupBox1", "QGroupBox", "Form1", {8, 8, 233, 137}, "Amplifier Gain");
        // Places are relative to the parent. This group's (8, 20) inside GroupBox1 at (8, 8) is
        // (16, 28) in the window.
        row("RadioGroup1", "RadioGroup", "GroupBox1", {8, 20, 49, 105}, "CH1");
        row("RadioGroup2", "RadioGroup", "GroupBox1", {64, 20, 49, 105}, "CH2");
        row("RadioGroup3", "RadioGroup", "GroupBox1", {120, 20, 49, 105}, "CH3");
        row("RadioGroup4", "RadioGroup", "GroupBox1", {176, 20, 49, 105}, "CH4");
        row("Memo1", "QPlainTextEdit", "Form1", {248, 44, 281, 385}, "");
    }
    void controls() {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QString, parent);
        QFETCH(QRect, place);
        QFETCH(QString, text);
        QWidget* w = control(name);
        QVERIFY(w);
        // Compares the exact class name, so a plain QGroupBox in place of a RadioGroup fails
        // although it would pass a cast.
        QCOMPARE(QString(w->metaObject()->className()), kind);
        QCOMPARE(w->parentWidget()->objectName(), parent);
        QCOMPARE(w->pos(), place.topLeft());
        QCOMPARE(w->height(), place.height());
        QCOMPARE(textOf(w), text);
        QVERIFY(w->isEnabled());
        if (auto* label = qobject_cast<QLabel*>(w)) {
            // A label may only grow to the right, and only to show its text whole.
            QCOMPARE(w->width(), std::max(place.width(), label->sizeHint().width()));
            QCOMPARE(label->focusPolicy(), Qt::NoFocus);
        } else {
            // Everything but a label must have exactly the width laid out, whatever its text
            // needs.
            QCOMPARE(w->width(), place.width());
        }
    }

    // With the shipped font every heading fits the box the layout gives it.
    void headingsFitTheirBoxes() {
        if (scale() != 1.0)
            QSKIP("the scaled face may be a pixel wider; such labels grow to the right");
        // QFontInfo tells which font Qt really found, while font() repeats the one asked for. A
        // substitute has other widths, so measuring it would say nothing about the layout.
        if (QFontInfo(fx.form->font()).family() != "MS Sans Serif")
            QSKIP("the window font (Debian's fonts-wine) is not installed");
        for (auto* label : fx.form->findChildren<QLabel*>())
            QVERIFY2(label->sizeHint().width() <= label->width(), qPrintable(label->text()));
    }

    // On a scaled screen the glyphs grow with the scale, rather than being
    // drawn at their unscaled size and spread apart.
    void headingInkGrowsWithTheScale() {
        // Here either face will do, as long as the one asked for at this scale is the one in use.
        if (QFontInfo(fx.form->font()).family() != fx.form->font().family())
            QSKIP("the window fonts (Debian's fonts-wine) are not installed");
        fx.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(fx.form.get()));
        // The grabbed image is in device pixels: at scale 2 it is twice the label's width and
        // height, and the loops below run over all of them.
        const QImage image = fx.form->Label4->grab().toImage();
        QCOMPARE(image.devicePixelRatio(), scale());
        // Starts as a null rectangle, which uniting ignores, so the result is the bounding box of
        // the dark pixels alone. Pixels of gray 128 or lighter, such as faint edges, are left out.
        QRect ink;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 128)
                    ink |= QRect(x, y, 1, 1);
        // "CH1" is 18 x 9 device pixels unscaled.
        const QString seen =
            QString("%1 x %2 at %3").arg(ink.width()).arg(ink.height()).arg(scale());
        // The limits leave room for rounding and for the two faces. At scale 1 the height may be 7
        // to 11 pixels; at scale 2 it must be 15 to 21, so glyphs still drawn 9 pixels tall fail.
        QVERIFY2(ink.height() >= 8 * scale() - 1 && ink.height() <= 10 * scale() + 1,
                 qPrintable(seen));
        // At scale 2 this allows 34 to 42 pixels. Width alone would not expose small glyphs spread
        // apart, which is why the height is checked too.
        QVERIFY2(ink.width() >= 17 * scale() && ink.width() <= 21 * scale(), qPrintable(seen));
    }

    void initialStates() {
        for (auto* group : {fx.form->RadioGroup1, fx.form->RadioGroup2, fx.form->RadioGroup3,
                            fx.form->RadioGroup4}) {
            // The order matters beyond the look: the input tests choose gains by item index, with
            // 3 standing for 10.
            QCOMPARE(group->items(), QStringList({"1", "2", "5", "10"}));
            QCOMPARE(group->itemIndex(), 0);
            QVERIFY(group->item(0)->isChecked());
            for (int i = 0; i < 4; ++i) {
                QRadioButton* item = group->item(i);
                // Every item, "10" included, shows whole inside its group.
                QVERIFY(group->rect().contains(item->geometry()));
                // Lying inside the group is not enough, since an item could be squeezed to fit; it
                // must also have the width its text asks for.
                QVERIFY(item->width() >= item->sizeHint().width());
                // QRect::bottom() is the last row inside the rectangle, so items may touch but not
                // overlap.
                if (i > 0)
                    QVERIFY(item->y() > group->item(i - 1)->geometry().bottom());
            }
        }
        QVERIFY(!fx.form->CheckBox1->isChecked());
        QVERIFY(!fx.form->CheckBox1->isTristate());
        QVERIFY(fx.form->Memo1->toPlainText().isEmpty());
        // Neither a default nor an auto-default button, so Return pressed on another control does
        // not start a reading.
        QVERIFY(!fx.form->Button1->isDefault());
        QVERIFY(!fx.form->Button1->autoDefault());
        // Building the window sent only the start.
        QCOMPARE(WindowFixture::Calls(), std::vector<std::string>{"StartDevice"});
    }

    void memoSettings() {
        QPlainTextEdit* memo = fx.form->Memo1;
        QVERIFY(!memo->isReadOnly());
        QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        // Tab moves on to the next control instead of typing a tab; tabOrder() needs this to get
        // from Memo1 back to Button1.
        QVERIFY(memo->tabChangesFocus());
        QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        // The headings CH1 to CH4 stand 48 pixels apart (344, 392, 440, 488), so one tab stop per
        // value keeps the columns beneath them.
        QCOMPARE(memo->tabStopDistance(), 48.0);
    }

    void columnsStandUnderTheirHeadings() {
        fx.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(fx.form.get()));
        QPlainTextEdit* memo = fx.form->Memo1;
        // Six characters are the most a signed 16-bit number takes. If such a value were wider
        // than a tab stop, the columns after it would slip to the right.
        memo->setPlainText("-32768\t-32768\t-32768\t-32768\t-32768\t-32768\t");
        const QList<QLabel*> headings{fx.form->Label1, fx.form->Label4, fx.form->Label5,
                                      fx.form->Label6, fx.form->Label7};
        // Column 1 is left out because it has no label of its own: Label1 spans both of the first
        // two columns with its LSB and MSB.
        const QList<int> columns{0, 2, 3, 4, 5}; // LSB, then CH1 to CH4
        const QString line = memo->document()->firstBlock().text();
        for (int k = 0; k < headings.size(); ++k) {
            // Steps past one tab for each column to skip. Each value and its tab take 7
            // characters, so column 2 starts at position 14.
            int position = 0;
            for (int tabs = 0; tabs < columns[k]; ++tabs)
                position = static_cast<int>(line.indexOf('\t', position)) + 1;
            QTextCursor at(memo->document());
            at.setPosition(position);
            // cursorRect() counts from the viewport, so the point is mapped to the form, where the
            // headings' own x values are measured.
            const int x =
                memo->viewport()->mapTo(fx.form.get(), memo->cursorRect(at).topLeft()).x();
            const int heading = headings[k]->x();
            // The text box starts at 248, so column 2 falls at 248 + 96 = 344, right where Label4
            // stands. The range allows for the text box's border and margin.
            QVERIFY2(
                x >= heading - 2 && x <= heading + 6,
                qPrintable(
                    QString("column %1 at %2, heading at %3").arg(columns[k]).arg(x).arg(heading)));
        }
    }

    void tabOrder() {
        fx.form->show();
        QVERIFY(QTest::qWaitForWindowActive(fx.form.get()));
        TForm1& f = *fx.form;
        // The focus must start on Read Data without any key pressed; the list below is walked from
        // there.
        QCOMPARE(QApplication::focusWidget(), f.Button1);
        // Each radio group is a single stop, at its chosen item, and the list ends where it began,
        // which shows that the order is a closed ring.
        const QList<QWidget*> order{f.CheckBox1,
                                    f.RadioGroup1->item(0),
                                    f.RadioGroup2->item(0),
                                    f.RadioGroup3->item(0),
                                    f.RadioGroup4->item(0),
                                    f.Memo1,
                                    f.Button1};
        for (QWidget* next : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
        // A group is entered at its chosen item, whichever that is.
        f.RadioGroup2->setItemIndex(2);
        // Two tabs from the LED box: the first enters RadioGroup1, the second RadioGroup2, now at
        // item 2 rather than item 0.
        f.CheckBox1->setFocus();
        QTest::keyClick(f.CheckBox1, Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), f.RadioGroup2->item(2));
    }

    // The frame's top line runs through the caption, above the first item,
    // so that no item touches it. Found in the drawn group, on its right
    // side where no caption is: the first row darker than the background.
    void gainItemsStandInsideTheirFrames() {
        fx.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(fx.form.get()));
        for (int channel = 1; channel <= 4; ++channel) {
            auto* group = fx.form->findChild<RadioGroup*>(QString("RadioGroup%1").arg(channel));
            const QImage image = group->grab().toImage();
            const qreal ratio = image.devicePixelRatio();
            // Four logical pixels in from the right edge, turned into device pixels: for a group
            // 49 wide that is x = 45 at scale 1 and 90 at scale 2.
            const int x = qRound((group->width() - 4) * ratio);
            // The topmost row lies above the frame's line, so it gives the background shade to
            // compare with.
            const int background = qGray(image.pixel(x, 0));
            int line = -1;
            // Stops at the first row more than 12 gray levels darker, so slight shading is not
            // taken for the line. If none is found, line stays -1 and the check below fails.
            for (int y = 0; y < image.height() && line < 0; ++y)
                if (qGray(image.pixel(x, y)) < background - 12)
                    line = y;
            QVERIFY(line >= 0);
            // The row found is in device pixels and the item's y in logical ones, so the row is
            // divided by the ratio first.
            QVERIFY2(line / ratio < group->item(0)->y(),
                     qPrintable(QString("CH%1: the frame's line at %2, the first item at %3")
                                    .arg(channel)
                                    .arg(line / ratio)
                                    .arg(group->item(0)->y())));
        }
    }

    void resizingMovesNothing() {
        fx.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(fx.form.get()));
        // Takes in every descendant widget, including those inside the groups and the text box,
        // each placed relative to its own parent.
        QHash<QWidget*, QRect> before;
        for (auto* w : fx.form->findChildren<QWidget*>())
            before[w] = w->geometry();
        // Goes first beyond and then below the window's 543 x 464, so both stretching and
        // squeezing would show.
        fx.form->resize(900, 700);
        fx.form->resize(300, 200);
        // Resizing can leave layout work queued; it has to run before the places are compared.
        QCoreApplication::processEvents();
        for (auto* w : fx.form->findChildren<QWidget*>())
            QCOMPARE(w->geometry(), before[w]);
    }
};

// Supplies main() with the QApplication that scale() asks for its ratio.
QTEST_MAIN(TestWindowLayout)
#include "tst_window_layout.moc"
