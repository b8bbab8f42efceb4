// The record a check's child sends its parent, in one table: each whole
// record is written as its text and read back as itself; each malformed one
// is refused by the reader, and by the writer where a record could ask for it.
#include "Record.h"

#include <QTest>

#include <optional>
#include <string>

using check::Record;
using check::Status;
using MaybeRecord = std::optional<Record>;
// Test columns travel through Qt's metatype system, so the optional has to be declared to it, and
// the macro has to stand at global scope, outside any namespace.
Q_DECLARE_METATYPE(MaybeRecord)

namespace {

// Only the verdict is filled in; the last-words and exit fields stay as Record sets them up.
// Leaving out calls gives counts of zero, which is why so many rows expect "calls 0 0 0 0 0 0".
Record Made(Status status, std::string reason, std::vector<std::string> notes = {},
            check::Calls calls = {}) {
    Record record;
    record.verdict.status = status;
    record.verdict.reason = std::move(reason);
    record.verdict.notes = std::move(notes);
    record.verdict.calls = calls;
    return record;
}

// Takes its record by value and hands back the changed copy, so a row can wrap it around Made in
// one expression.
Record LastWords(Record record) {
    record.lastWords = true;
    return record;
}

// Sets two fields together because the text carries both in one place: the word "exit" stands for
// atExit and the number after it for stdoutBytes.
Record AtExit(Record record, long long stdoutBytes) {
    record.atExit = true;
    record.stdoutBytes = stdoutBytes;
    return record;
}

// A pass with one note, whose text is size bytes long.
Record PassSized(size_t size) {
    // The bytes of everything but the note's letters, 52 in all: 21 for the title line, 23 for the
    // status line, 1 for the empty reason, 3 for the note's mark and line break, 4 for the end.
    // The literal has to match what Text builds.
    const size_t rest =
        std::string_view("tarvikd-check record\npass calls 0 0 0 0 0 0\n\n# \nend\n").size();
    // A size of 100 gives a note of 48 letters. A size under 52 would wrap the unsigned
    // subtraction, so callers stay near MaxRecord.
    return Made(Status::Pass, "", {std::string(size - rest, 'n')});
}

// Spells the expected text out by hand, so that the writer is not checked against itself. The
// status, counts and empty reason are fixed, so it fits only a plain pass such as PassSized makes;
// the notes alone come from the record.
QByteArray Text(const Record& record) {
    QByteArray text = "tarvikd-check record\npass calls 0 0 0 0 0 0\n\n";
    for (const std::string& note : record.verdict.notes)
        text += "# " + QByteArray::fromStdString(note) + '\n';
    return text + "end\n";
}

// Puts a record on one line, so that a failed comparison shows both sides field by field.
QString Described(const Record& record) {
    const check::Verdict& v = record.verdict;
    QStringList notes;
    // Notes are cut to 40 characters to keep the row at the size limit readable. A difference
    // further on is left to the comparison of whole records.
    for (const std::string& note : v.notes)
        notes.append(QString::fromStdString(note).left(40));
    QStringList calls;
    for (const long long n : v.calls)
        calls.append(QString::number(n));
    // The three texts go in through one call of arg, which replaces their places in a single pass;
    // a "%1" inside a reason is then not taken for a place marker.
    return QStringLiteral("status %1, last %2, exit %3 (%4), calls %5, reason \"%6\", notes [%7]")
        .arg(static_cast<int>(v.status))
        .arg(record.lastWords)
        .arg(record.atExit)
        .arg(record.stdoutBytes)
        .arg(calls.join(' '), QString::fromStdString(v.reason), notes.join(" | "));
}

} // namespace

// Qt Test pairs the slots by name: record_data fills the table and record runs once for each of
// its rows.
class TestCheckRecord : public QObject {
    Q_OBJECT

private slots:
    // A row with whole set needs a record, since the test dereferences it. A malformed row has one
    // only where a Record can hold the mistake, and then the writer has to refuse it too.
    void record_data() {
        QTest::addColumn<MaybeRecord>("record"); // none: no record asks for the text
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("whole");

        // An empty reason still takes up its line, so the status line is followed by a blank one
        // before the end.
        QTest::newRow("a pass") << MaybeRecord(Made(Status::Pass, "", {}, {1, 1, 0, 0, 0, 0}))
                                << QByteArray(
                                       "tarvikd-check record\npass calls 1 1 0 0 0 0\n\nend\n")
                                << true;
        QTest::newRow("a pass in its own words")
            << MaybeRecord(Made(Status::Pass, "every call returned within the 2 s watchdog"))
            << QByteArray("tarvikd-check record\npass calls 0 0 0 0 0 0\n"
                          "every call returned within the 2 s watchdog\nend\n")
            << true;
        QTest::newRow("a fail with its reason")
            << MaybeRecord(Made(Status::Fail,
                                "ReadData threw std::runtime_error \"\": an empty message", {},
                                {1, 0, 1000, 0, 0, 0}))
            << QByteArray("tarvikd-check record\nfail calls 1 0 1000 0 0 0\n"
                          "ReadData threw std::runtime_error \"\": an empty message\nend\n")
            << true;
        QTest::newRow("last words")
            << MaybeRecord(LastWords(Made(Status::Fail, "ReadData (call 3) crashed (SIGSEGV)", {},
                                          {1, 0, 3, 0, 0, 0})))
            << QByteArray("tarvikd-check record\nfail last calls 1 0 3 0 0 0\n"
                          "ReadData (call 3) crashed (SIGSEGV)\nend\n")
            << true;
        // Last words do not imply a failure: the mark is carried separately from the status.
        QTest::newRow("last words out of contract")
            << MaybeRecord(LastWords(
                   Made(Status::Pass, "", {"out of contract, StartDevice twice: crashed"})))
            << QByteArray("tarvikd-check record\npass last calls 0 0 0 0 0 0\n\n"
                          "# out of contract, StartDevice twice: crashed\nend\n")
            << true;
        QTest::newRow("an exit status")
            << MaybeRecord(AtExit(Made(Status::Fail, "LEDon wrote 3 bytes"), 3))
            << QByteArray("tarvikd-check record\nfail exit 3 calls 0 0 0 0 0 0\n"
                          "LEDon wrote 3 bytes\nend\n")
            << true;
        // Zero bytes is a value of its own: "exit 0" has to read back as atExit set, unlike a
        // status line without the word.
        QTest::newRow("an exit status of none")
            << MaybeRecord(AtExit(Made(Status::Pass, ""), 0))
            << QByteArray("tarvikd-check record\npass exit 0 calls 0 0 0 0 0 0\n\nend\n") << true;
        // One mark is put on and one taken off: the note "# end" travels as "# # end", and the
        // empty note as a mark with its trailing space.
        QTest::newRow("notes, one empty, one marked, one UTF-8")
            << MaybeRecord(Made(Status::Pass, "", {"calls: 1 StartDevice", "", "# end", "Ü ✓"}))
            << QByteArray("tarvikd-check record\npass calls 0 0 0 0 0 0\n\n# calls: 1 StartDevice\n"
                          "# \n# # end\n# Ü ✓\nend\n")
            << true;
        // The reason is known by its place, the third line, and a note by its mark, so neither is
        // mistaken for the closing line although all three say "end".
        QTest::newRow("a reason that reads as the end")
            << MaybeRecord(Made(Status::Fail, "end", {"end"}))
            << QByteArray("tarvikd-check record\nfail calls 0 0 0 0 0 0\nend\n# end\nend\n")
            << true;
        // The limit is inclusive: a text of exactly MaxRecord bytes passes, and the next row's
        // single extra byte is refused.
        QTest::newRow("at the limit") << MaybeRecord(PassSized(check::MaxRecord))
                                      << Text(PassSized(check::MaxRecord)) << true;
        QTest::newRow("over the limit") << MaybeRecord(PassSized(check::MaxRecord + 1))
                                        << Text(PassSized(check::MaxRecord + 1)) << false;

        QTest::newRow("no end") << MaybeRecord()
                                << QByteArray("tarvikd-check record\npass calls 0 0 0 0 0 0\n\n")
                                << false;
        // The closing line has to be complete, so a text that stops partway through it is no
        // record.
        QTest::newRow("cut in its end")
            << MaybeRecord() << QByteArray("tarvikd-check record\npass calls 0 0 0 0 0 0\n\nen")
            << false;
        QTest::newRow("another title")
            << MaybeRecord() << QByteArray("tarvikd-check report\npass calls 0 0 0 0 0 0\n\nend\n")
            << false;
        QTest::newRow("a control byte")
            << MaybeRecord(Made(Status::Fail, "ReadData threw \x1b[2J"))
            << QByteArray(
                   "tarvikd-check record\nfail calls 0 0 0 0 0 0\nReadData threw \x1b[2J\nend\n")
            << false;
        // Written as it stands, this note would come out as "one" followed by a line without a
        // mark, which is no longer the same record.
        QTest::newRow("a line break in a note")
            << MaybeRecord(Made(Status::Pass, "", {"one\ntwo"}))
            << QByteArray("tarvikd-check record\npass calls 0 0 0 0 0 0\n\n# one\ntwo\nend\n")
            << false;
        // The bytes C0 AF are an overlong form of "/", which UTF-8 forbids.
        QTest::newRow("not UTF-8")
            << MaybeRecord(Made(Status::Fail, "bad \xC0\xAF"))
            << QByteArray("tarvikd-check record\nfail calls 0 0 0 0 0 0\nbad \xC0\xAF\nend\n")
            << false;
        // A failure has to give its reason on the reason's own line; a note does not stand in for
        // it.
        QTest::newRow("a fail with no reason")
            << MaybeRecord(Made(Status::Fail, "", {"a note is no reason"}))
            << QByteArray("tarvikd-check record\nfail calls 0 0 0 0 0 0\n\n"
                          "# a note is no reason\nend\n")
            << false;
        // The text is well formed in every other way: it is the status itself that this record
        // does not carry.
        QTest::newRow("a skip") << MaybeRecord(Made(Status::Skip, "needs symbols"))
                                << QByteArray("tarvikd-check record\nskip calls 0 0 0 0 0 0\n"
                                              "needs symbols\nend\n")
                                << false;
        QTest::newRow("a negative count")
            << MaybeRecord(Made(Status::Pass, "", {}, {0, 0, -1, 0, 0, 0}))
            << QByteArray("tarvikd-check record\npass calls 0 0 -1 0 0 0\n\nend\n") << false;
        QTest::newRow("a negative exit size")
            << MaybeRecord(AtExit(Made(Status::Pass, ""), -1))
            << QByteArray("tarvikd-check record\npass exit -1 calls 0 0 0 0 0 0\n\nend\n") << false;
        // The status line takes exactly six counts; this row and the next stand on either side of
        // that.
        QTest::newRow("five counts")
            << MaybeRecord() << QByteArray("tarvikd-check record\npass calls 0 0 0 0 0\n\nend\n")
            << false;
        QTest::newRow("seven counts")
            << MaybeRecord()
            << QByteArray("tarvikd-check record\npass calls 0 0 0 0 0 0 0\n\nend\n") << false;
        // A count is plain digits, so an exponent is refused although it would read as a number
        // elsewhere.
        QTest::newRow("a count not a number")
            << MaybeRecord()
            << QByteArray("tarvikd-check record\npass calls 0 0 1e3 0 0 0\n\nend\n") << false;
        QTest::newRow("no counts")
            << MaybeRecord() << QByteArray("tarvikd-check record\npass\n\nend\n") << false;
        QTest::newRow("a note without its mark")
            << MaybeRecord()
            << QByteArray("tarvikd-check record\npass calls 0 0 0 0 0 0\n\nnote\nend\n") << false;
    }
    void record() {
        QFETCH(MaybeRecord, record);
        QFETCH(QByteArray, text);
        QFETCH(bool, whole);
        // The text goes in with its length, so the reader gets exactly the row's bytes.
        const std::optional<Record> read =
            check::ReadRecord(std::string_view(text.constData(), static_cast<size_t>(text.size())));
        QCOMPARE(read.has_value(), whole);
        if (whole) {
            // The description comes first for its readable message; the equality after it also
            // covers what the description shortens.
            QCOMPARE(Described(*read), Described(*record));
            QVERIFY(*read == *record);
        }
        // Rows with text alone end here, as there is nothing to give the writer.
        if (!record)
            return;
        // Exactly the size limit, so the largest whole record fits and one byte more does not.
        std::string buffer(check::MaxRecord, '\0');
        const std::optional<std::string_view> written = check::WriteRecord(*record, buffer);
        QCOMPARE(written.has_value(), whole);
        if (whole)
            QCOMPARE(QByteArray(written->data(), static_cast<qsizetype>(written->size())), text);
    }
};

// Runs without a GUI application. The moc include after it is needed because the Q_OBJECT class is
// defined in a source file.
QTEST_GUILESS_MAIN(TestCheckRecord)
#include "tst_check_record.moc"
