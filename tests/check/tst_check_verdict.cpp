// How failures make a verdict (Failures, Fold), in one table: the first is
// the reason where the verdict has not failed yet, the rest are notes after
// those already there, and a capped fold tells five and counts the rest in
// one last note. Then the same rule as a run's failures come, between its
// other notes.
#include "Record.h"

#include <QTest>

#include <string>
#include <vector>

using check::Failures;
using check::Status;
using check::Verdict;
using Texts = std::vector<std::string>;
// Both types are columns of the fold table, and Qt has to know them as metatypes to store and
// fetch them.
Q_DECLARE_METATYPE(Texts)
Q_DECLARE_METATYPE(Status)

namespace {

Verdict Made(Status status, std::string reason, Texts notes = {}) {
    Verdict verdict;
    verdict.status = status;
    verdict.reason = std::move(reason);
    verdict.notes = std::move(notes);
    return verdict;
}

// Gives texts that show their order at a glance: Lettered(3) is "a", "b", "c". Counts up to 26
// stay within the letters.
Texts Lettered(int count) {
    Texts texts;
    for (int i = 0; i < count; ++i)
        texts.push_back(std::string(1, static_cast<char>('a' + i)));
    return texts;
}

// Shows the notes in full and in order, since their order is part of what is tested.
QString Described(const Verdict& v) {
    QStringList notes;
    for (const std::string& note : v.notes)
        notes.append(QString::fromStdString(note));
    return QStringLiteral("status %1, reason \"%2\", notes [%3]")
        .arg(static_cast<int>(v.status))
        .arg(QString::fromStdString(v.reason), notes.join(" | "));
}

} // namespace

// Tests the rule from two sides: a whole list folded at once, row by row, and failures added
// singly while other notes arrive between them.
class TestCheckVerdict : public QObject {
    Q_OBJECT

private slots:
    void fold_data() {
        QTest::addColumn<Status>("status");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<Texts>("failures");
        QTest::addColumn<QString>("more"); // empty: every failure told
        QTest::addColumn<Status>("wantStatus");
        QTest::addColumn<QString>("wantReason");
        QTest::addColumn<Texts>("wantNotes");

        const Texts calls{"calls: 1 StartDevice"};
        QTest::newRow("none: the pass stands")
            << Status::Pass << "the table's words" << Texts{} << "" << Status::Pass
            << "the table's words" << Texts{};
        QTest::newRow("none, capped: no closing note")
            << Status::Pass << "" << Texts{} << "more failures" << Status::Pass << "" << Texts{};
        // The reason of a pass is replaced, not kept as a note: "the table's words" is gone from
        // the result.
        QTest::newRow("one: a pass's words give way")
            << Status::Pass << "the table's words" << Lettered(1) << "" << Status::Fail << "a"
            << Texts{};
        QTest::newRow("two on a pass: the second a note")
            << Status::Pass << "" << Lettered(2) << "" << Status::Fail << "a" << Texts{"b"};
        // An existing failure keeps its reason, so the first new failure becomes a note like the
        // second.
        QTest::newRow("on a failure: every one a note")
            << Status::Fail << "its own" << Lettered(2) << "" << Status::Fail << "its own"
            << Texts{"a", "b"};
        QTest::newRow("seven, not capped: all told")
            << Status::Pass << "" << Lettered(7) << "" << Status::Fail << "a"
            << Texts{"b", "c", "d", "e", "f", "g"};
        // The cap of five counts the reason: "a" as the reason and four notes make five, so
        // nothing is left to count.
        QTest::newRow("five, capped: all told, no closing note")
            << Status::Pass << "" << Lettered(5) << "more failures" << Status::Fail << "a"
            << Texts{"b", "c", "d", "e"};
        // One past the cap: "f" is not told, and 6 - 5 = 1 goes into the closing note.
        QTest::newRow("six, capped: five told, one counted")
            << Status::Pass << "" << Lettered(6) << "more failures" << Status::Fail << "a"
            << Texts{"b", "c", "d", "e", "and 1 more failures"};
        // With the reason already taken, all five told failures are notes, and 8 - 5 = 3 are
        // counted. The closing words are the caller's own.
        QTest::newRow("eight on a failure, capped: five notes, three counted")
            << Status::Fail << "its own" << Lettered(8) << "more in other checks" << Status::Fail
            << "its own" << Texts{"a", "b", "c", "d", "e", "and 3 more in other checks"};
    }

    void fold() {
        QFETCH(Status, status);
        QFETCH(QString, reason);
        QFETCH(Texts, failures);
        QFETCH(QString, more);
        QFETCH(Status, wantStatus);
        QFETCH(QString, wantReason);
        QFETCH(Texts, wantNotes);
        Verdict verdict = Made(status, reason.toStdString());
        // An empty text selects the default Failures, which tells every failure; a text sets the
        // cap and supplies the closing words.
        check::Fold(verdict, failures, more.isEmpty() ? Failures() : Failures(more.toStdString()));
        QCOMPARE(Described(verdict),
                 Described(Made(wantStatus, wantReason.toStdString(), wantNotes)));
    }

    // As a check's child finds them: each failure in its place among the
    // other notes, the count of the rest last.
    void failuresAsTheyCome() {
        Verdict verdict = Made(Status::Pass, "");
        Failures failures("more failures");
        // Each failure is followed by an unrelated note, so a failure put in the wrong place would
        // show.
        for (const std::string& failure : Lettered(7)) {
            failures.Add(verdict, failure);
            verdict.notes.push_back("after " + failure);
        }
        // The count takes in the failures that were not told, not just the five that were.
        QCOMPARE(failures.Count(), size_t{7});
        // The closing note is added only here, so Close has to come after the last failure and the
        // last other note.
        failures.Close(verdict);
        // "a" became the reason, so the list starts with "after a". "f" and "g" are past the cap
        // and leave only their "after" notes, and 7 - 5 = 2 are counted.
        const Texts want{"after a", "b", "after b", "c",       "after c", "d",
                         "after d", "e", "after e", "after f", "after g", "and 2 more failures"};
        QCOMPARE(Described(verdict), Described(Made(Status::Fail, "a", want)));
    }
};

QTEST_GUILESS_MAIN(TestCheckVerdict)
#include "tst_check_verdict.moc"
