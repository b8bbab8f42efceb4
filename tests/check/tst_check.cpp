// tarvikd-check from outside: the shipped library passes every check, each
// small broken library fails the check that names its fault (and says which
// others fail too), libraries built to break the checker itself cannot, and
// the command line, its outputs and its exit statuses do what the manual says.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace {

// The order is the order of the report. Names() is compared with it, the sort in libraries() ranks
// by it, --list must print it and junit_data() cuts it with mid(2). A check added here also
// changes the literal 11 in the plan and in the two summary texts that libraries() expects.
QStringList AllChecks() {
    return {"soname", "symbols", "lifecycle", "read-bounds", "read-fills", "time-stamp",
            "gain",   "led",     "faults",    "quiet",       "timing"};
}

// FAULTY_DIR has to be a string literal from the build, since it is joined to the rest of the path
// at compile time. For the fault "none" the path ends in /libtarvikd-none.so.
QString Faulty(const QString& fault) {
    return QStringLiteral(FAULTY_DIR "/libtarvikd-%1.so").arg(fault);
}

// What one run of the checker left behind. exitCode keeps its -1 both when the run had to be
// killed and when a signal ended it, so a comparison with 0, 1 or 2 fails in either case.
struct Outcome {
    int exitCode = -1; // -1: it did not end by itself
    QString out;
    QString err;
    qint64 ms = 0;
    QList<pid_t> pids; // every process the faulty libraries ran in
};

// The simulated device unpaced, so that its thousand reads take no second.
QProcessEnvironment Environment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TARVIKD_SIM_PACE", "0");
    return env;
}

// Runs tarvikd-check, the faulty libraries noting each process they run in.
Outcome Check(const QStringList& arguments, const QString& libraryPath = {}) {
    // Removed with its contents when Check() returns, so the pids file has to be read before then.
    QTemporaryDir dir;
    QProcess process;
    QProcessEnvironment env = Environment();
    // This passes a name and creates no file. A run in which no library writes it leaves nothing
    // to open below, and outcome.pids stays empty.
    env.insert("TARVIKD_FAULTY_PIDS", dir.filePath("pids"));
    if (!libraryPath.isEmpty())
        env.insert("LD_LIBRARY_PATH", libraryPath);
    process.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    process.start(TARVIKD_CHECK, arguments);
    Outcome outcome;
    // False after 60 s, and also when the program could not be started, in which case exitCode
    // stays -1 too. The limit lies well above the 20 s that libraries() allows, so a slow run is
    // measured there and not cut off here.
    if (!process.waitForFinished(60000)) {
        // kill() merely sends the signal. The second wait reaps the process and collects what it
        // had written.
        process.kill();
        process.waitForFinished();
    } else if (process.exitStatus() == QProcess::NormalExit) {
        // Set for a normal exit alone: after a death by signal QProcess holds no real exit status,
        // and the -1 must stand.
        outcome.exitCode = process.exitCode();
    }
    outcome.ms = clock.elapsed();
    // waitForFinished() has been buffering both streams meanwhile, so the checker cannot block on
    // a full pipe and the whole text is here to read.
    outcome.out = QString::fromUtf8(process.readAllStandardOutput());
    outcome.err = QString::fromUtf8(process.readAllStandardError());
    QFile pids(dir.filePath("pids"));
    if (pids.open(QIODevice::ReadOnly)) {
        for (const QByteArray& pid : pids.readAll().split('\n')) {
            // The newline after the last pid leaves an empty part at the end. Taken as a number it
            // would be 0, and kill(0, 0) in Alive() addresses the test's own process group and
            // succeeds, so a process would seem left over after a clean run.
            if (!pid.isEmpty())
                outcome.pids.append(static_cast<pid_t>(pid.toInt()));
        }
    }
    return outcome;
}

// Those of pids still running (or not yet reaped) after the checker ended.
QList<pid_t> Alive(const QList<pid_t>& pids) {
    QList<pid_t> alive;
    for (const pid_t pid : pids) {
        // Signal 0 delivers nothing and just tests whether the pid exists. A zombie still counts
        // as existing, and a failure other than ESRCH, such as EPERM, also means that something is
        // there.
        if (::kill(pid, 0) == 0 || errno != ESRCH)
            alive.append(pid);
    }
    return alive;
}

// One result line as Tap() read it, with the reason already unescaped.
struct TapLine {
    QString status; // ok, not ok or skip
    QString reason;
};

// The checks in the order reported, each with its status; empty when stdout
// holds anything but TAP.
QList<QPair<QString, TapLine>> Tap(const QString& out) {
    // Groups: 1 the status, 2 the number, 3 the check, 4 the reason after a colon, 5 the reason
    // after # SKIP. One of the two reasons has to be there, so a bare "ok 1 - soname" does not
    // count as a result line. The number is matched but not compared; order is judged by the
    // names.
    static const QRegularExpression result(
        "^(ok|not ok) (\\d+) - ([a-z-]+)(?:: (.*)| # SKIP (.*))$");
    // The other lines allowed on standard output: the version line, the plan such as 1..11, and #
    // comments.
    static const QRegularExpression other("^(TAP version 13|1\\.\\.\\d+|# .*)$");
    QList<QPair<QString, TapLine>> lines;
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
        const auto match = result.match(line);
        if (match.hasMatch()) {
            // In TAP a skip is an "ok" line, so "ok 8 - led # SKIP needs lifecycle" would pass for
            // a success if group 1 alone were read. The text in group 5 tells the two apart.
            const bool skipped = !match.captured(5).isEmpty();
            QString reason = skipped ? match.captured(5) : match.captured(4);
            // Undoes the escaping of backslash and # in one pass from left to right, so a doubled
            // backslash becomes one and is not looked at again. The rows can then give reasons as
            // plain text.
            static const QRegularExpression escaped(R"(\\([\\#]))");
            reason.replace(escaped, "\\1");
            lines.append({match.captured(3), {skipped ? "skip" : match.captured(1), reason}});
        } else if (!other.match(line).hasMatch()) {
            // The empty list makes the caller's comparison of names fail, and the warning shows
            // the line that caused it.
            qWarning("not TAP: %s", qPrintable(line));
            return {};
        }
    }
    return lines;
}

// Order and repeats are kept, so one comparison finds a check that is missing, doubled or out of
// place.
QStringList Names(const QList<QPair<QString, TapLine>>& lines) {
    QStringList names;
    for (const auto& line : lines)
        names.append(line.first);
    return names;
}

// Skipped checks are left out: a row expects those that failed themselves, in the order reported.
QStringList Failing(const QList<QPair<QString, TapLine>>& lines) {
    QStringList failing;
    for (const auto& line : lines) {
        if (line.second.status == "not ok")
            failing.append(line.first);
    }
    return failing;
}

} // namespace

// Qt Test runs the private slots and feeds each from the slot of the same name with _data, where
// there is one. The tests share no state: each starts its own checker, and those that need files
// make their own directory.
class TestCheck : public QObject {
    Q_OBJECT

private slots:
    // An empty check marks a library that must pass, with exit status 0. Otherwise check and also
    // together must be the exact set of failures, in any order, as libraries() sorts them. Skipped
    // checks are not listed, and every part of reason must occur in the line of the named check.
    void libraries_data() {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("timeout");    // --timeout, or empty for the default
        QTest::addColumn<QString>("check");      // the check that names the fault, or none
        QTest::addColumn<QStringList>("reason"); // what its not ok line says
        QTest::addColumn<QStringList>("also");   // the other checks the fault fails

        const QStringList none;
        QTest::newRow("shipped simulated device") << QString(SHIPPED_LIBRARY) << ""
                                                  << "" << none << none;
        QTest::newRow("small, good") << Faulty("none") << ""
                                     << "" << none << none;
        // Every check's reads are guarded: those that meet the fault fail too.
        const QStringList reading{"read-fills", "time-stamp", "quiet", "timing"};
        // read-fills makes 2 reads (see calls_data), so a fault that starts with the 3rd or the
        // 5th read passes it by.
        const QStringList readingPast2{"time-stamp", "quiet", "timing"};
        // At the 600th read the fault is met by the checks that make 1,000 reads; quiet stops
        // short of that.
        const QStringList reading1000{"time-stamp", "timing"};
        QTest::newRow("writes a 33rd byte")
            << Faulty("write-past") << ""
            << "read-bounds"
            << QStringList{"ReadData reached byte 32 of its 32-byte buffer, on the guard page "
                           "after "
                           "it (SIGSEGV)"}
            << reading;
        // The buffer of the 1st read ends at the guard page, as its number is odd, so the side
        // before it is the canary's. The byte is therefore found after the call and reported as
        // written, with no signal.
        QTest::newRow("writes before the buffer")
            << Faulty("write-before") << ""
            << "read-bounds" << QStringList{"ReadData wrote byte -1, before its buffer"} << reading;
        // Odd calls end the buffer against a guard page, even ones begin it
        // after one; the other side is a canary.
        QTest::newRow("a word past the end on the 2nd read")
            << Faulty("word-past-2") << ""
            << "read-bounds"
            << QStringList{"ReadData (call 2) wrote bytes 32 to 35, past its 32-byte buffer"}
            << reading;
        // Call 5 is odd, so byte 32 lies on the guard page and the write faults at once. In call 2
        // above the same word landed in the canary, and its extent, bytes 32 to 35, could be told.
        QTest::newRow("a word past the end on the 5th read")
            << Faulty("word-past-5") << ""
            << "read-bounds"
            << QStringList{"ReadData (call 5) reached byte 32 of its 32-byte buffer", "(SIGSEGV)"}
            << readingPast2;
        QTest::newRow("a word past the end on the 600th read")
            << Faulty("word-past-600") << ""
            << "read-bounds"
            << QStringList{"ReadData (call 600) wrote bytes 32 to 35, past its 32-byte buffer"}
            << reading1000;
        // The mirror image: call 2 is even and begins right after a guard page, so byte -4 faults,
        // while in the odd call 3 below the canary shows bytes -4 to -1.
        QTest::newRow("a word before the start on the 2nd read")
            << Faulty("word-before-2") << ""
            << "read-bounds"
            << QStringList{"ReadData (call 2) reached byte -4, before its buffer", "(SIGSEGV)"}
            << reading;
        QTest::newRow("a word before the start on the 3rd read")
            << Faulty("word-before-3") << ""
            << "read-bounds"
            << QStringList{"ReadData (call 3) wrote bytes -4 to -1, before its buffer"}
            << readingPast2;
        QTest::newRow("a word before the start on the 600th read")
            << Faulty("word-before-600") << ""
            << "read-bounds"
            << QStringList{"ReadData (call 600) reached byte -4, before its buffer", "(SIGSEGV)"}
            << reading1000;
        QTest::newRow("leaves entry 5 unwritten")
            << Faulty("entry5-unwritten") << ""
            << "read-fills" << QStringList{"entry 5 still held the pattern"} << none;
        QTest::newRow("time stamp goes back at the wrap")
            << Faulty("stamp-no-carry") << ""
            << "time-stamp"
            << QStringList{"the low word wrapped without a carry into the high word"} << none;
        QTest::newRow("throws an int")
            << Faulty("throw-int") << ""
            << "faults" << QStringList{"threw int, not derived from std::exception"} << none;
        QTest::newRow("throws an empty message")
            << Faulty("empty-message") << ""
            << "faults" << QStringList{": an empty message"} << none;
        // The checker spells the stray byte as the four characters \xff, so its own output stays
        // valid text. junit_data() uses the same library to see this survive in XML.
        QTest::newRow("throws a message that is not UTF-8")
            << Faulty("not-utf8") << ""
            << "faults" << QStringList{"\"bad <gain> & \\xff\": the message is not UTF-8"} << none;
        // faults is not among the others: it calls SetGain out of contract, and a process ended
        // there is noted without being judged, as outOfContract() shows with this same library.
        QTest::newRow("calls exit(3) in SetGain")
            << Faulty("exit-in-setgain") << ""
            << "quiet" << QStringList{"SetGain(1, 1) ended the process (exit status 3)"}
            << QStringList{"gain", "timing"};
        // The 7 bytes are the six characters of "LED on" and the newline, which the report spells
        // \x0a.
        QTest::newRow("prints in LEDon")
            << Faulty("print-in-ledon") << ""
            << "quiet"
            << QStringList{"LEDon wrote 7 bytes to standard output, starting \"LED on\\x0a\""}
            << none;
        QTest::newRow("prints as it is loaded")
            << Faulty("print-on-load") << ""
            << "quiet" << QStringList{"loading the library wrote 14 bytes to standard output"}
            << none;
        QTest::newRow("changes a signal handler")
            << Faulty("signal-handler") << ""
            << "quiet" << QStringList{"changed the handler of SIGINT"} << none;
        // The short watchdog keeps the row quick, as the four checks named here each run into it.
        // read-fills makes 2 reads and does not reach the sleep.
        QTest::newRow("sleeps 10 s in the 3rd ReadData")
            << Faulty("sleep-in-read3") << "0.3"
            << "timing" << QStringList{"ReadData (call 3) did not return within the 0.3 s watchdog"}
            << QStringList{"read-bounds", "time-stamp", "quiet"};
        // The checks that need symbols are skipped and do not fail, so the list of others is
        // empty. junit_data() counts nine of them for this library.
        QTest::newRow("lacks LEDoff") << Faulty("no-ledoff") << ""
                                      << "symbols" << QStringList{"LEDoff is missing"} << none;
        QTest::newRow("wrong SONAME")
            << Faulty("wrong-soname") << ""
            << "soname" << QStringList{"the SONAME is libtarvik.so.1"} << none;
        QTest::newRow("crashes in StopDevice")
            << Faulty("crash-in-stop") << ""
            << "lifecycle" << QStringList{"StopDevice crashed (SIGSEGV)"} << none;

        // Libraries that attack the checker rather than break one rule.
        QTest::newRow("a thread holds the lock of stdout")
            << Faulty("hold-stdout") << ""
            << "quiet"
            << QStringList{"after StartDevice, a thread of the library held the lock of standard "
                           "output"}
            << none;
        QTest::newRow("every signal blocked, then a hang")
            << Faulty("block-signals") << "0.3"
            << "quiet" << QStringList{"changed the calling thread's signal mask: SIGHUP blocked"}
            << QStringList{"read-bounds", "time-stamp", "timing"};
        QTest::newRow("SIGALRM ignored, then a hang")
            << Faulty("ignore-alarm") << "0.3"
            << "quiet" << QStringList{"changed the handler of SIGALRM"}
            << QStringList{"read-bounds", "time-stamp", "timing"};
        // The watchdog lives in the stopped process and stops with it, so the 2 s deadline outside
        // has to end it. Four checks come to this, about 8 s in all, which is what the 20 s bound
        // in libraries() must leave room for.
        QTest::newRow("stops itself with SIGSTOP, watchdog and all")
            << Faulty("stop-self") << "0.2"
            << "timing"
            << QStringList{"the check's process was killed at its 2 s deadline, before its "
                           "verdict"}
            << QStringList{"read-bounds", "time-stamp", "quiet"};
        // Nothing the checker keeps is shared with the child it runs in.
        QTest::newRow("writes 0xFF over the shared mappings") << Faulty("wild-write") << ""
                                                              << "" << none << none;
        // The library can reach the descriptor that carries the report, so a garbled report has to
        // fail the check with a reason of its own and must not be read as a verdict.
        QTest::newRow("writes 0xFF to every file descriptor")
            << Faulty("spray-fds") << ""
            << "timing"
            << QStringList{"the check's report came back malformed: the library wrote over it"}
            << QStringList{"read-bounds", "time-stamp", "quiet"};
        // "driver closed" and its newline make the 14 bytes. They come at exit, after the calls
        // are over, so output has to be watched until the process has ended.
        QTest::newRow("prints at exit")
            << Faulty("print-at-exit") << ""
            << "quiet"
            << QStringList{"the library wrote 14 bytes to standard output at exit, starting "
                           "\"driver closed\\x0a\""}
            << none;
        // Whatever the library starts is the checker's once the check's
        // process ends, and counts, running or not.
        const QStringList running{"a process the library started was still running: ",
                                  " (tarvikd-helper)"};
        // running holds the text on both sides of a part that the row leaves open; libraries()
        // looks for the two pieces separately.
        QTest::newRow("leaves a process running in a session of its own")
            << Faulty("daemon") << ""
            << "quiet" << running << none;
        QTest::newRow("a double-forking daemon from StartDevice") << Faulty("double-fork") << ""
                                                                  << "quiet" << running << none;
        QTest::newRow("a double-forking daemon from the 5th ReadData")
            << Faulty("double-fork-in-read-5") << ""
            << "quiet" << running << none;
        // Beyond quiet's own reads: seen in the checks that make 1000.
        QTest::newRow("a double-forking daemon from the 600th ReadData")
            << Faulty("double-fork-in-read-600") << ""
            << "quiet" << QStringList{"in read-bounds, " + running[0], running[1]} << none;
        QTest::newRow("a helper that calls daemon(3)") << Faulty("daemon-call") << ""
                                                       << "quiet" << running << none;
        // A helper that is already dead counts as well, with a message of its own: it was left for
        // someone else to reap.
        QTest::newRow("a helper that has exited by StopDevice")
            << Faulty("helper-exits") << ""
            << "quiet"
            << QStringList{"a process the library started had ended, unreaped: ",
                           " (tarvikd-helper)"}
            << none;
        // The reason starts at " bytes", without the number in front of it, because how much the
        // thread gets to print depends on timing.
        QTest::newRow("a thread that prints every 4 ms")
            << Faulty("print-thread")
            << ""
            // The line may be seen half written: the thread runs on between calls.
            << "quiet" << QStringList{" bytes to standard output, starting \"tick"} << none;
        // For this line to be seen, the check has to go on for more than 50 ms after StartDevice.
        QTest::newRow("a thread that prints once, 50 ms after StartDevice")
            << Faulty("print-once-late") << ""
            << "quiet" << QStringList{" bytes to standard output, starting \"late"} << none;
    }

    // The check that names the fault fails, for the reason it gives, and so do
    // exactly the others the row names; a check that needs a failed one is
    // skipped, naming it. Whatever the library does, the checker ends by
    // itself, well within its deadlines, with a whole plan of TAP alone on
    // standard output and a summary on standard error, and leaves no process
    // of the library's behind.
    void libraries() {
        QFETCH(QString, library);
        QFETCH(QString, timeout);
        QFETCH(QString, check);
        QFETCH(QStringList, reason);
        QFETCH(QStringList, also);
        // An empty timeout passes no option at all, so that the row runs with the checker's own
        // default.
        const QStringList options = timeout.isEmpty() ? QStringList{} : QStringList{"-t", timeout};
        const Outcome outcome = Check(options + QStringList{library});
        // The slowest row takes four of its 2 s deadlines.
        QVERIFY2(outcome.ms < 20000, qPrintable(QString::number(outcome.ms) + " ms"));
        QCOMPARE(outcome.exitCode, check.isEmpty() ? 0 : 1);
        // The plan must stand before the results, and the library line must repeat the path just
        // as it was given.
        QVERIFY(outcome.out.startsWith("TAP version 13\n1..11\n# library: " + library + "\n"));
        const auto tap = Tap(outcome.out);
        QCOMPARE(Names(tap), AllChecks());
        QStringList failing = also;
        if (!check.isEmpty())
            failing.append(check);
        // The named check was appended last, but the report follows the table. For exit-in-setgain
        // the list "gain, timing, quiet" becomes "gain, quiet, timing". The sort also makes
        // failing.first() the check that the summary must name.
        std::sort(failing.begin(), failing.end(), [](const QString& a, const QString& b) {
            return AllChecks().indexOf(a) < AllChecks().indexOf(b);
        });
        QCOMPARE(Failing(tap), failing);
        for (const auto& [name, line] : tap) {
            // Only the named check is held to the row's reason. The others fail as a consequence
            // and may word it differently.
            for (const QString& part : name == check ? reason : QStringList{})
                QVERIFY2(line.reason.contains(part), qPrintable(line.reason));
            // "needs " is six characters long, so mid(6) of "needs symbols" is "symbols", which
            // must be one of the checks that failed.
            if (line.status == "skip")
                QVERIFY2(line.reason.startsWith("needs ") && failing.contains(line.reason.mid(6)),
                         qPrintable(name + ": " + line.reason));
        }
        // Standard error ends in a newline, so the last field is empty and the one before it, -2,
        // is the last line.
        const QString summary = outcome.err.section('\n', -2, -2);
        if (failing.isEmpty()) {
            QVERIFY2(summary.endsWith("passed all 11 checks: it keeps the contract the program "
                                      "relies on"),
                     qPrintable(outcome.err));
        } else {
            // Captures the number of failures and the first failing check. The skipped part is
            // optional, since a failure need not cause skips.
            static const QRegularExpression failed(
                "failed (\\d+) of 11 checks(?:, skipped \\d+)?; first ([a-z-]+): ");
            const QRegularExpressionMatch match = failed.match(summary);
            QVERIFY2(match.hasMatch() && match.captured(1).toInt() == failing.size() &&
                         match.captured(2) == failing.first(),
                     qPrintable(outcome.err));
        }
        // Without this, a faulty library that noted no pids would make the comparison below pass
        // on an empty list. The shipped library notes none, hence the exception.
        if (library != SHIPPED_LIBRARY)
            QVERIFY(!outcome.pids.isEmpty());
        // Asked once, with no grace period: by the time the checker has ended, its children must
        // be gone and reaped.
        QCOMPARE(Alive(outcome.pids), QList<pid_t>());
    }

    // The note is the beginning of what the comment line says. For the shipped library it stops at
    // the namespace, leaving the name of the exception type open.
    void outOfContract_data() {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("note"); // what one call out of contract did
        QTest::newRow("throws") << QString(SHIPPED_LIBRARY)
                                << "ReadData before StartDevice: ReadData threw tarvik::sim::";
        QTest::newRow("crashes") << Faulty("null-crash")
                                 << "ReadData into a null pointer: ReadData crashed (SIGSEGV)";
        QTest::newRow("ends the process")
            << Faulty("exit-in-setgain")
            << "SetGain(0, 1), channel 0: SetGain(0, 1) ended the process (exit status 3)";
    }

    // The contract does not say what these calls do: whatever it is, it is
    // noted, and only what they throw is judged.
    void outOfContract() {
        QFETCH(QString, library);
        QFETCH(QString, note);
        const Outcome outcome = Check({library, "faults"});
        // Zero even for the libraries that crash or exit in such a call, since the faults check
        // runs them in children and merely notes the outcome.
        QCOMPARE(outcome.exitCode, 0);
        QCOMPARE(Failing(Tap(outcome.out)), QStringList());
        // The newline in front makes sure that the note begins a line of its own.
        QVERIFY2(outcome.out.contains("\n# out of contract, " + note), qPrintable(outcome.out));
    }

    // reported is in the table's order, whatever order the arguments have. failing holds one check
    // at most, and namedChecks() relies on that when it builds the reason expected of a skip.
    void namedChecks_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("reported");
        QTest::addColumn<QStringList>("failing");
        QTest::addColumn<QString>("reason"); // of the first failing check

        // gain is asked for first but read-fills is reported first, as it stands earlier in the
        // table.
        QTest::newRow("two, in the table's order")
            << QStringList{SHIPPED_LIBRARY, "gain", "read-fills"}
            << QStringList{"read-fills", "gain"} << QStringList{} << "";
        QTest::newRow("a fault outside those asked for")
            << QStringList{Faulty("print-in-ledon"), "read-fills", "time-stamp"}
            << QStringList{"read-fills", "time-stamp"} << QStringList{} << "";
        // Quiet's own reads do not reach it; read-bounds' do, for quiet.
        QTest::newRow("a process started in another check")
            << QStringList{Faulty("double-fork-in-read-600"), "read-bounds", "quiet"}
            << QStringList{"read-bounds", "quiet"} << QStringList{"quiet"}
            << "in read-bounds, a process the library started was still running: ";
        QTest::newRow("a hang, in the one asked for")
            << QStringList{"-t", "0.3", Faulty("sleep-in-read3"), "time-stamp"}
            << QStringList{"time-stamp"} << QStringList{"time-stamp"}
            << "ReadData (call 3) did not return within the 0.3 s watchdog";
        QTest::newRow("named twice")
            << QStringList{Faulty("write-past"), "read-bounds", "read-bounds"}
            << QStringList{"read-bounds"} << QStringList{"read-bounds"} << "reached byte 32";
        // Run all the same, and as it is not reported, the check fails for it.
        QTest::newRow("a need not asked for fails")
            << QStringList{Faulty("crash-in-stop"), "led"} << QStringList{"led"}
            << QStringList{"led"} << "needs lifecycle, which failed: StopDevice crashed (SIGSEGV)";
        // With lifecycle reported on a line of its own, led is skipped instead of failed and so is
        // missing from the failing list. Its reason must then be exactly "needs lifecycle".
        QTest::newRow("a need asked for fails")
            << QStringList{Faulty("crash-in-stop"), "lifecycle", "led"}
            << QStringList{"lifecycle", "led"} << QStringList{"lifecycle"}
            << "StopDevice crashed (SIGSEGV)";
    }

    void namedChecks() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, reported);
        QFETCH(QStringList, failing);
        QFETCH(QString, reason);
        const Outcome outcome = Check(arguments);
        const auto tap = Tap(outcome.out);
        QCOMPARE(Names(tap), reported);
        QCOMPARE(Failing(tap), failing);
        QCOMPARE(outcome.exitCode, failing.isEmpty() ? 0 : 1);
        for (const auto& [name, line] : tap) {
            // value(0) gives an empty string when no failure is expected. No check has an empty
            // name, so the reason is not looked at then.
            if (name == failing.value(0))
                QVERIFY2(line.reason.contains(reason), qPrintable(line.reason));
            else if (line.status == "skip")
                QCOMPARE(line.reason, "needs " + failing.value(0));
        }
    }

    void calls_data() {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("check");
        QTest::addColumn<QRegularExpression>("calls"); // the note under its line

        const QString shipped = SHIPPED_LIBRARY;
        // Counts are printed with a comma between thousands. The anchors at both ends rule out
        // further calls in the note.
        const QRegularExpression thousand("^calls: 1 StartDevice, 1,000 ReadData, 1 StopDevice$");
        QTest::newRow("soname") << shipped << "soname"
                                << QRegularExpression("^calls: none, the library only loaded$");
        QTest::newRow("read-bounds") << shipped << "read-bounds" << thousand;
        QTest::newRow("time-stamp") << shipped << "time-stamp" << thousand;
        // These 2 reads are why libraries_data() has a separate list, readingPast2, for faults
        // that start later.
        QTest::newRow("read-fills")
            << shipped << "read-fills"
            << QRegularExpression("^calls: 1 StartDevice, 2 ReadData, 1 StopDevice$");
        // Left open at the end: the counts that follow are not pinned down here.
        QTest::newRow("faults") << shipped << "faults"
                                << QRegularExpression(
                                       "^calls, in 12 processes: 10 StartDevice, 3 ReadData, ");
        // The stretch's rounds depend on the machine; a round is four calls.
        QTest::newRow("quiet") << shipped << "quiet"
                               << QRegularExpression("^calls: 1 StartDevice, ([1-9]\\d*) ReadData, "
                                                     "\\1 SetGain, \\1 LEDon, \\1 LEDoff, 1 "
                                                     "StopDevice$");
        QTest::newRow("timing") << shipped << "timing"
                                << QRegularExpression("^calls: 1 StartDevice, 1,000 ReadData, "
                                                      "1,000 SetGain, 1,000 LEDon, 1,000 LEDoff, "
                                                      "1 StopDevice$");
        // Up to and with the call it died in.
        QTest::newRow("a crash on the 600th read")
            << Faulty("word-before-600") << "time-stamp"
            << QRegularExpression("^calls: 1 StartDevice, 600 ReadData$");
    }

    // Each check says on the # line under it how many calls its ok covers.
    void calls() {
        QFETCH(QString, library);
        QFETCH(QString, check);
        QFETCH(QRegularExpression, calls);
        const Outcome outcome = Check({library, check});
        const QStringList lines = outcome.out.split('\n');
        // Accepts ok and not ok, so the row with the crash is found too. The colon leaves out a
        // skipped check, whose line goes on with # SKIP.
        const QRegularExpression result("^(not )?ok \\d+ - " + QRegularExpression::escape(check) +
                                        ": ");
        const auto at = std::find_if(lines.begin(), lines.end(), [&](const QString& line) {
            return result.match(line).hasMatch();
        });
        // The note is the line after the result, so that line has to exist before at + 1 is read.
        QVERIFY2(at != lines.end() && at + 1 != lines.end(), qPrintable(outcome.out));
        // A mistake in a row's pattern shows up here as such, and not as a note that fails to
        // match.
        QVERIFY(calls.isValid());
        // mid(2) drops the leading "# ", so that the patterns in the rows can start at "calls".
        QVERIFY2(calls.match((at + 1)->mid(2)).hasMatch() && (at + 1)->startsWith("# "),
                 qPrintable(*(at + 1)));
    }

    // With no library named, the one the loader finds, and where it was.
    void defaultLibrary() {
        // The directory goes into LD_LIBRARY_PATH, so the loader finds the library there by its
        // SONAME.
        const QString dir = QFileInfo(SHIPPED_LIBRARY).absolutePath();
        // Both arguments are names of checks. The first must not be taken for a library, which is
        // what leaves the choice to the loader.
        const Outcome outcome = Check({"soname", "symbols"}, dir);
        QCOMPARE(outcome.exitCode, 0);
        QVERIFY2(outcome.out.contains("\n# library: " + dir + "/libtarvikd.so.1\n"),
                 qPrintable(outcome.out));
        QCOMPARE(Names(Tap(outcome.out)), (QStringList{"soname", "symbols"}));
    }

    void usage_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");

        QTest::newRow("unknown option") << QStringList{"--bogus"} << "unknown option '--bogus'";
        QTest::newRow("timeout zero") << QStringList{"--timeout", "0"} << "invalid timeout '0'";
        // Also covers the form with an equals sign. A number with a unit behind it is refused as a
        // whole, not read as 2.
        QTest::newRow("timeout not a number")
            << QStringList{"--timeout=2s"} << "invalid timeout '2s'";
        QTest::newRow("junit without a file") << QStringList{"--junit"} << "needs an argument";
        QTest::newRow("unknown check")
            << QStringList{SHIPPED_LIBRARY, "gain", "speed"} << "unknown check 'speed'";
        // The directory does not exist, so the file cannot be created even when the tests run as
        // root.
        QTest::newRow("junit file unwritable")
            << QStringList{"--junit", "/nonexistent/dir/out.xml", SHIPPED_LIBRARY}
            << "cannot write /nonexistent/dir/out.xml";
    }

    // Exit status 2, a message and a hint on standard error, nothing on stdout.
    void usage() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        const Outcome outcome = Check(arguments);
        // 2 stands for a run that could not be made, as against 1 for checks that failed.
        QCOMPARE(outcome.exitCode, 2);
        // This covers the unwritable JUnit file too, so that has to be noticed before the first
        // line of TAP is printed.
        QCOMPARE(outcome.out, QString());
        QVERIFY2(outcome.err.startsWith("tarvikd-check: ") && outcome.err.contains(message),
                 qPrintable(outcome.err));
    }

    void unloadable_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");
        QTest::newRow("no such file") << "/nonexistent/libtarvikd.so.1"
                                      << "No such file";
        // A file that exists and can be read but is no ELF file, so the message comes from the
        // loader and not from a failed open.
        QTest::newRow("not a library") << QString(TST_SOURCE) << "invalid ELF header";
        // A bare name is a file in the current directory, never a search.
        QTest::newRow("bare name") << "libtarvikd.so.1"
                                   << "./libtarvikd.so.1";
        // As a library may when it finds no hardware: it ends a child alone.
        QTest::newRow("aborts while loading")
            << Faulty("abort-on-load") << "the library aborted while loading (SIGABRT)";
        QTest::newRow("exits while loading")
            << Faulty("exit-on-load")
            << "the library ended the process while loading (exit status 3)";
    }

    // Exit status 2 with one line on standard error; a whole plan in which
    // every check fails for it, so that a harness cannot take the run for a
    // pass; and the JUnit file saying the same.
    void unloadable() {
        QFETCH(QString, file);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString junit = dir.filePath("results.xml");
        QFile earlier(junit);
        // An older results file is put there first, to show that in this case it is replaced,
        // while junitKept() wants it kept.
        QVERIFY(earlier.open(QIODevice::WriteOnly) && earlier.write("<earlier/>\n") > 0);
        earlier.close();
        // The shipped library's directory is on the loader's path on purpose: if the bare name
        // were searched for, it would be found and the run would not fail.
        const Outcome outcome =
            Check({"--junit", junit, file}, QFileInfo(SHIPPED_LIBRARY).absolutePath());
        QCOMPARE(outcome.exitCode, 2);
        QVERIFY2(outcome.err.startsWith("tarvikd-check: cannot load ") &&
                     outcome.err.count('\n') == 1 && outcome.err.contains(message),
                 qPrintable(outcome.err));
        const QStringList lines = outcome.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.value(1), "1.." + QString::number(AllChecks().size()));
        QStringList failed;
        for (const QString& line : lines) {
            // A skipped check would also begin with "ok ", so this rules out skips as well as
            // passes.
            if (line.startsWith("ok "))
                QFAIL(qPrintable("passed: " + line));
            if (line.startsWith("not ok ")) {
                QVERIFY2(line.contains("the library cannot be loaded: ") && line.contains(message),
                         qPrintable(line));
                // Splitting "not ok 1 - soname: ..." at the spaces gives "soname:" as field 4, and
                // chopped(1) takes off the colon.
                failed.append(line.section(' ', 4, 4).chopped(1));
            }
        }
        QCOMPARE(failed, AllChecks());
        // Opens by name again, and so reads whatever file now stands there, whether it was
        // rewritten or replaced.
        QVERIFY(earlier.open(QIODevice::ReadOnly));
        const QByteArray xml = earlier.readAll();
        QVERIFY2(xml.contains("failures=\"" + QByteArray::number(AllChecks().size()) + '"'),
                 xml.constData());
        // Hidden files are listed too, so a temporary file left beside the results would be seen.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"results.xml"});
        QCOMPARE(Alive(outcome.pids), QList<pid_t>());
    }

    void listVersionHelp() {
        Outcome outcome = Check({"--list"});
        QCOMPARE(outcome.exitCode, 0);
        // One name a line, in the same order as the plan.
        QCOMPARE(outcome.out, AllChecks().join('\n') + '\n');
        outcome = Check({"--version"});
        QCOMPARE(outcome.exitCode, 0);
        QCOMPARE(outcome.out, QString("tarvikd-check " PROJECT_VERSION "\n"));
        outcome = Check({"--help"});
        QCOMPARE(outcome.exitCode, 0);
        QVERIFY(outcome.out.startsWith("Usage: tarvikd-check [OPTION]... [LIBRARY] [CHECK]...\n"));
        QCOMPARE(outcome.err, QString());
    }

    void junit_data() {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QStringList>("failures");
        QTest::addColumn<QStringList>("skipped");
        QTest::addColumn<QString>("message"); // in the failure's message, as the library gave it
        QTest::newRow("passes") << QString(SHIPPED_LIBRARY) << QStringList{} << QStringList{} << "";
        // soname passes and symbols fails, so mid(2) leaves the nine checks from lifecycle to
        // timing, and these are skipped.
        QTest::newRow("a failure and skips") << Faulty("no-ledoff") << QStringList{"symbols"}
                                             << AllChecks().mid(2) << "LEDoff is missing";
        // The <, > and & have to be escaped in the XML and come back from the reader as they were;
        // the byte that is not UTF-8 must appear as the characters \xff.
        QTest::newRow("markup and bytes in a message")
            << Faulty("not-utf8") << QStringList{"faults"} << QStringList{}
            << "\"bad <gain> & \\xff\"";
    }

    // Well-formed JUnit XML: a test case per check, failures and skips where
    // the TAP has them, and counts that agree.
    void junit() {
        QFETCH(QString, library);
        QFETCH(QStringList, failures);
        QFETCH(QStringList, skipped);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath("results.xml");
        const Outcome outcome = Check({"--junit", file, library});
        QCOMPARE(outcome.exitCode, failures.isEmpty() ? 0 : 1);
        QFile xml(file);
        QVERIFY(xml.open(QIODevice::ReadOnly));
        QXmlStreamReader reader(&xml);
        QStringList cases, failed, skips;
        QString suiteFailures, suiteSkipped;
        // atEnd() also turns true at a syntax error, so malformed XML ends the loop early;
        // hasError() below then tells the two apart.
        while (!reader.atEnd()) {
            if (reader.readNext() != QXmlStreamReader::StartElement)
                continue;
            const auto name = reader.name();
            if (name == u"testsuite") {
                suiteFailures = reader.attributes().value("failures").toString();
                suiteSkipped = reader.attributes().value("skipped").toString();
            } else if (name == u"testcase") {
                cases.append(reader.attributes().value("name").toString());
            } else if (name == u"failure") {
                // A failure is nested in its test case, so it belongs to the case begun last. The
                // same goes for skipped.
                failed.append(cases.last());
                const QString text = reader.attributes().value("message").toString();
                QVERIFY2(text.contains(message), qPrintable(text));
            } else if (name == u"skipped") {
                skips.append(cases.last());
            }
        }
        QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
        QCOMPARE(cases, AllChecks());
        QCOMPARE(failed, failures);
        QCOMPARE(skips, skipped);
        // The totals in the suite's attributes must agree with the elements counted above.
        QCOMPARE(suiteFailures, QString::number(failures.size()));
        QCOMPARE(suiteSkipped, QString::number(skipped.size()));
    }

    void junitKept_data() {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("output"); // standard output: a file, "closed" (a pipe), or none
        QTest::addColumn<bool>("before");    // a results file there from before
        QTest::addColumn<int>("exitCode");   // -1: ended by a signal (SIGPIPE)
        for (const bool before : {true, false}) {
            const char* tag = before ? ", a file before" : ", no file before";
            // Writes to /dev/full fail with ENOSPC, so the checker notices the error itself and
            // exits with 2.
            QTest::addRow("standard output full%s", tag)
                << QString(SHIPPED_LIBRARY) << "/dev/full" << before << 2;
            // Writing to a pipe that has no reader raises SIGPIPE, which ends the process; -1
            // stands for that here.
            QTest::addRow("standard output a closed pipe%s", tag)
                << QString(SHIPPED_LIBRARY) << "closed" << before << -1;
        }
    }

    // No whole results, no JUnit file: a file from before stays as it was, and
    // none is left, empty or half-written, where there was none.
    void junitKept() {
        QFETCH(QString, library);
        QFETCH(QString, output);
        QFETCH(bool, before);
        QFETCH(int, exitCode);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath("results.xml");
        const QByteArray previous = "<testsuites name=\"earlier run\"/>\n";
        if (before) {
            QFile earlier(file);
            QVERIFY(earlier.open(QIODevice::WriteOnly) && earlier.write(previous) > 0);
        }
        QProcess process;
        process.setProcessEnvironment(Environment());
        int ends[2] = {-1, -1};
        if (output == "closed") {
            // The read end is closed before the checker starts. If it were open, the child could
            // inherit it, the pipe would have a reader and no SIGPIPE would come.
            QVERIFY(::pipe(ends) == 0);
            ::close(ends[0]);
            // Runs in the child between fork and exec, after QProcess has set up its own channels,
            // so this dup2 has the last word on standard output. Only async-signal-safe calls
            // belong here.
            process.setChildProcessModifier([&] { ::dup2(ends[1], STDOUT_FILENO); });
        } else if (!output.isEmpty()) {
            process.setStandardOutputFile(output);
        }
        process.start(TARVIKD_CHECK, {"--junit", file, library});
        QVERIFY(process.waitForFinished(30000));
        // This is the write end, so having kept it open during the run did not give the pipe a
        // reader.
        if (ends[1] >= 0)
            ::close(ends[1]);
        // After a death by signal, QProcess on Unix gives the signal's number as the exit code,
        // which is how SIGPIPE is told from a crash of another kind.
        if (exitCode < 0) {
            QCOMPARE(process.exitStatus(), QProcess::CrashExit);
            QCOMPARE(process.exitCode(), SIGPIPE);
        } else {
            QCOMPARE(process.exitStatus(), QProcess::NormalExit);
            QCOMPARE(process.exitCode(), exitCode);
        }
        // Hidden files count as well, so the checker may not leave a half-written temporary file
        // either.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 before ? QStringList{"results.xml"} : QStringList{});
        if (before) {
            QFile kept(file);
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), previous);
        }
    }

    // Ctrl+C while a check's child hangs: the child is killed and reaped, and
    // the command ends by the same signal, leaving the JUnit file as it was.
    void interrupted() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath("results.xml");
        const QByteArray previous = "<testsuites name=\"earlier run\"/>\n";
        QFile earlier(file);
        QVERIFY(earlier.open(QIODevice::WriteOnly) && earlier.write(previous) > 0);
        earlier.close();
        QProcess process;
        // The watchdog is set to 30 s, longer than the 10 s sleep, so that it cannot end the child
        // before the signal is sent.
        process.start(TARVIKD_CHECK,
                      {"--timeout", "30", "--junit", file, Faulty("sleep-in-read3")});
        QVERIFY(process.waitForStarted());
        const QString pid = QString::number(process.processId());
        // The read-bounds check's child, asleep in its 3rd read, is the one
        // that stays: the others come and go within milliseconds.
        QElapsedTimer clock;
        clock.start();
        // The time in ms at which each child was first seen, by pid.
        QMap<QString, qint64> firstSeen;
        const auto sleeper = [&]() -> QString {
            for (const QString& child : Children(pid)) {
                // A child seen for the first time gets the current time, a known one keeps its old
                // value. Seen first at 40 ms and again at 560 ms, it has lasted 520 ms and is
                // taken for the sleeper.
                const qint64 since = firstSeen.value(child, clock.elapsed());
                firstSeen.insert(child, since);
                if (clock.elapsed() - since >= 500)
                    return child;
            }
            return {};
        };
        QString child;
        // The macro polls the condition, and the assignment inside it leaves the pid in child for
        // the check of /proc below.
        QTRY_VERIFY_WITH_TIMEOUT(!(child = sleeper()).isEmpty(), 15000);
        ::kill(static_cast<pid_t>(process.processId()), SIGINT);
        // The child has slept for little more than half a second of its 10, so ending within 5 s
        // shows that the checker killed it and did not wait for it to wake.
        QVERIFY(process.waitForFinished(5000));
        // It must die by SIGINT itself, not exit with a status: a shell that started it can then
        // tell that it was interrupted.
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);
        QCOMPARE(process.exitCode(), SIGINT);
        // A child that was killed but not reaped would still have its entry in /proc.
        QVERIFY2(!QFile::exists("/proc/" + child), qPrintable(child));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"results.xml"});
        QVERIFY(earlier.open(QIODevice::ReadOnly));
        QCOMPARE(earlier.readAll(), previous);
        // Empty although the checks before read-bounds have run by now: an interrupted run prints
        // no partial report.
        QCOMPARE(process.readAllStandardOutput(), QByteArray());
    }

private:
    // Finds direct children alone, by the parent pid in each process's status file. It is not a
    // slot, so Qt Test does not run it as a test.
    static QStringList Children(const QString& pid) {
        QStringList children;
        const auto entries = QDir("/proc").entryList({"[0-9]*"}, QDir::Dirs);
        for (const QString& entry : entries) {
            QFile status("/proc/" + entry + "/status");
            // A process can end between the listing and this open, which then fails, and the entry
            // is passed over. The tab and the newline around the number keep parent 12 from
            // matching 123.
            if (status.open(QIODevice::ReadOnly) &&
                status.readAll().contains("\nPPid:\t" + pid.toUtf8() + "\n"))
                children.append(entry);
        }
        return children;
    }
};

// No application object is created: the tests use the waitFor functions of QProcess and need no
// event loop. The moc file is included below because the class with Q_OBJECT is defined in this
// source and not in a header.
QTEST_APPLESS_MAIN(TestCheck)
#include "tst_check.moc"
