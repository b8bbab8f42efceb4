// tarvikd-check from outside: the shipped library passes every check, each
// small broken library fails exactly the check that names its fault, and the
// command line, its outputs and its exit statuses do what the manual says.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <csignal>
#include <sys/types.h>

namespace {

QStringList AllChecks() {
    return {"soname", "symbols", "lifecycle", "read-bounds", "read-fills", "time-stamp",
            "gain",   "led",     "faults",    "quiet",       "timing"};
}

QString Faulty(const QString& fault) {
    return QStringLiteral(FAULTY_DIR "/libtarvikd-%1.so").arg(fault);
}

// A short watchdog for the library that sleeps in ReadData, so that it costs
// little; the default for the others, so that a slow machine does not trip it.
QStringList Watchdog(const QString& library) {
    return library == Faulty("sleep-in-read3") ? QStringList{"--timeout", "0.5"} : QStringList{};
}

struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

Outcome Check(const QStringList& arguments, const QString& libraryPath = {}) {
    QProcess process;
    if (!libraryPath.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LD_LIBRARY_PATH", libraryPath);
        process.setProcessEnvironment(env);
    }
    process.start(TARVIKD_CHECK, arguments);
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
    }
    Outcome outcome;
    outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    outcome.out = QString::fromUtf8(process.readAllStandardOutput());
    outcome.err = QString::fromUtf8(process.readAllStandardError());
    return outcome;
}

struct TapLine {
    QString status; // ok, not ok or skip
    QString reason;
};

// The checks in the order reported, each with its status; empty when stdout
// holds anything but TAP.
QList<QPair<QString, TapLine>> Tap(const QString& out) {
    static const QRegularExpression result(
        "^(ok|not ok) (\\d+) - ([a-z-]+)(?:: (.*)| # SKIP (.*))$");
    static const QRegularExpression other("^(TAP version 13|1\\.\\.\\d+|# .*)$");
    QList<QPair<QString, TapLine>> lines;
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
        const auto match = result.match(line);
        if (match.hasMatch()) {
            const bool skipped = !match.captured(5).isEmpty();
            QString reason = skipped ? match.captured(5) : match.captured(4);
            static const QRegularExpression escaped(R"(\\([\\#]))");
            reason.replace(escaped, "\\1");
            lines.append({match.captured(3), {skipped ? "skip" : match.captured(1), reason}});
        } else if (!other.match(line).hasMatch()) {
            qWarning("not TAP: %s", qPrintable(line));
            return {};
        }
    }
    return lines;
}

QStringList Names(const QList<QPair<QString, TapLine>>& lines) {
    QStringList names;
    for (const auto& line : lines)
        names.append(line.first);
    return names;
}

QStringList Failing(const QList<QPair<QString, TapLine>>& lines) {
    QStringList failing;
    for (const auto& line : lines) {
        if (line.second.status == "not ok")
            failing.append(line.first);
    }
    return failing;
}

} // namespace

class TestCheck : public QObject {
    Q_OBJECT

private slots:
    void libraries_data() {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("failing"); // the one check that fails, or none
        QTest::addColumn<QString>("reason");  // what its not ok line says

        QTest::newRow("shipped simulated device") << QString(SHIPPED_LIBRARY) << ""
                                                  << "";
        QTest::newRow("small, good") << Faulty("none") << ""
                                     << "";
        QTest::newRow("writes a 33rd byte") << Faulty("write-past") << "read-bounds"
                                            << "reached byte 32 of its 32-byte buffer";
        QTest::newRow("writes before the buffer") << Faulty("write-before") << "read-bounds"
                                                  << "reached byte -1, before its buffer";
        QTest::newRow("leaves entry 5 unwritten") << Faulty("entry5-unwritten") << "read-fills"
                                                  << "entry 5 still held the pattern";
        QTest::newRow("time stamp goes back at the wrap")
            << Faulty("stamp-no-carry") << "time-stamp"
            << "the low word wrapped without a carry into the high word";
        QTest::newRow("throws an int") << Faulty("throw-int") << "faults"
                                       << "threw int, not derived from std::exception";
        QTest::newRow("throws an empty message") << Faulty("empty-message") << "faults"
                                                 << ": an empty message";
        QTest::newRow("throws a message that is not UTF-8")
            << Faulty("not-utf8") << "faults"
            << "\"bad <gain> & \\xff\": the message is not UTF-8";
        QTest::newRow("calls exit(3) in SetGain") << Faulty("exit-in-setgain") << "quiet"
                                                  << "(exit status 3) in SetGain(";
        QTest::newRow("prints in LEDon")
            << Faulty("print-in-ledon") << "quiet"
            << "LEDon wrote 7 bytes to standard output, starting \"LED on\\x0a\"";
        QTest::newRow("prints as it is loaded")
            << Faulty("print-on-load") << "quiet"
            << "loading the library wrote 14 bytes to standard output";
        QTest::newRow("changes a signal handler") << Faulty("signal-handler") << "quiet"
                                                  << "changed the handler of SIGINT";
        QTest::newRow("sleeps 10 s in the 3rd ReadData")
            << Faulty("sleep-in-read3") << "timing"
            << "ReadData (call 3) did not return within the 0.5 s watchdog";
        QTest::newRow("lacks LEDoff") << Faulty("no-ledoff") << "symbols"
                                      << "LEDoff is missing";
        QTest::newRow("wrong SONAME") << Faulty("wrong-soname") << "soname"
                                      << "the SONAME is libtarvik.so.1";
        QTest::newRow("crashes in StopDevice") << Faulty("crash-in-stop") << "lifecycle"
                                               << "StopDevice crashed (SIGSEGV)";
    }

    // Exactly the check that names the fault fails, for the reason it gives;
    // the others pass (or are skipped, pointing to it). Standard output holds
    // TAP alone, whatever the library prints.
    void libraries() {
        QFETCH(QString, library);
        QFETCH(QString, failing);
        QFETCH(QString, reason);
        const Outcome outcome = Check(Watchdog(library) << library);
        const auto tap = Tap(outcome.out);
        QCOMPARE(Names(tap), AllChecks());
        QCOMPARE(Failing(tap), failing.isEmpty() ? QStringList() : QStringList{failing});
        QCOMPARE(outcome.exitCode, failing.isEmpty() ? 0 : 1);
        for (const auto& [name, line] : tap) {
            if (name == failing)
                QVERIFY2(line.reason.contains(reason), qPrintable(line.reason));
            else if (line.status == "skip")
                QVERIFY2(!failing.isEmpty() && line.reason.contains("(see " + failing + ")"),
                         qPrintable(name + ": " + line.reason));
        }
        QVERIFY(outcome.out.startsWith("TAP version 13\n1..11\n# library: " + library + "\n"));
        if (failing.isEmpty())
            QVERIFY2(outcome.err.contains("passed all 11 checks"), qPrintable(outcome.err));
        else
            QVERIFY2(outcome.err.contains(QRegularExpression(
                         "failed 1 of 11 checks(, skipped \\d+)?:\n  " + failing + ": ")),
                     qPrintable(outcome.err));
    }

    void namedChecks_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("reported");
        QTest::addColumn<QStringList>("failing");

        QTest::newRow("two, in the table's order")
            << QStringList{SHIPPED_LIBRARY, "gain", "read-fills"}
            << QStringList{"read-fills", "gain"} << QStringList{};
        QTest::newRow("a fault outside those asked for")
            << QStringList{Faulty("write-past"), "read-fills", "time-stamp"}
            << QStringList{"read-fills", "time-stamp"} << QStringList{};
        QTest::newRow("a hang, its own check not asked for")
            << QStringList{Faulty("sleep-in-read3"), "time-stamp"} << QStringList{"time-stamp"}
            << QStringList{"time-stamp"};
        QTest::newRow("named twice")
            << QStringList{Faulty("write-past"), "read-bounds", "read-bounds"}
            << QStringList{"read-bounds"} << QStringList{"read-bounds"};
    }

    void namedChecks() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, reported);
        QFETCH(QStringList, failing);
        const Outcome outcome = Check(Watchdog(arguments.first()) + arguments);
        const auto tap = Tap(outcome.out);
        QCOMPARE(Names(tap), reported);
        QCOMPARE(Failing(tap), failing);
        QCOMPARE(outcome.exitCode, failing.isEmpty() ? 0 : 1);
    }

    // With no library named, the one the loader finds, and where it was.
    void defaultLibrary() {
        const QString dir = QFileInfo(SHIPPED_LIBRARY).absolutePath();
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
        QTest::newRow("timeout not a number")
            << QStringList{"--timeout=2s"} << "invalid timeout '2s'";
        QTest::newRow("junit without a file") << QStringList{"--junit"} << "needs an argument";
        QTest::newRow("unknown check")
            << QStringList{SHIPPED_LIBRARY, "gain", "speed"} << "unknown check 'speed'";
        QTest::newRow("junit file unwritable")
            << QStringList{"--junit", "/nonexistent/dir/out.xml", SHIPPED_LIBRARY}
            << "cannot write /nonexistent/dir/out.xml";
    }

    // Exit status 2, a message and a hint on standard error, nothing on stdout.
    void usage() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        const Outcome outcome = Check(arguments);
        QCOMPARE(outcome.exitCode, 2);
        QCOMPARE(outcome.out, QString());
        QVERIFY2(outcome.err.startsWith("tarvikd-check: ") && outcome.err.contains(message),
                 qPrintable(outcome.err));
    }

    void unloadable_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");
        QTest::newRow("no such file") << "/nonexistent/libtarvikd.so.1"
                                      << "No such file";
        QTest::newRow("not a library") << QString(TST_SOURCE) << "invalid ELF header";
        // A bare name is a file in the current directory, never a search.
        QTest::newRow("bare name") << "libtarvikd.so.1"
                                   << "./libtarvikd.so.1";
    }

    // Exit status 2 with one line on standard error, nothing on stdout, and no
    // JUnit file.
    void unloadable() {
        QFETCH(QString, file);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString junit = dir.filePath("results.xml");
        const Outcome outcome =
            Check({"--junit", junit, file}, QFileInfo(SHIPPED_LIBRARY).absolutePath());
        QCOMPARE(outcome.exitCode, 2);
        QVERIFY(!QFile::exists(junit));
        QCOMPARE(outcome.out, QString());
        QVERIFY2(outcome.err.startsWith("tarvikd-check: cannot load ") &&
                     outcome.err.count('\n') == 1 && outcome.err.contains(message),
                 qPrintable(outcome.err));
    }

    void listVersionHelp() {
        Outcome outcome = Check({"--list"});
        QCOMPARE(outcome.exitCode, 0);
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
        QTest::newRow("a failure and a skip") << Faulty("no-ledoff") << QStringList{"symbols"}
                                              << QStringList{"led"} << "LEDoff is missing";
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
        QCOMPARE(suiteFailures, QString::number(failures.size()));
        QCOMPARE(suiteSkipped, QString::number(skipped.size()));
    }

    // Ctrl+C while a check's child hangs: the child is killed and reaped, and
    // the command ends by the same signal, leaving no JUnit file half-written.
    void interrupted() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath("results.xml");
        QProcess process;
        process.start(TARVIKD_CHECK,
                      {"--timeout", "30", "--junit", file, Faulty("sleep-in-read3")});
        QVERIFY(process.waitForStarted());
        const QString pid = QString::number(process.processId());
        // The time-stamp check's child, asleep in its 3rd read, is the one
        // that stays: the others come and go within milliseconds.
        QElapsedTimer clock;
        clock.start();
        QMap<QString, qint64> firstSeen;
        const auto sleeper = [&]() -> QString {
            for (const QString& child : Children(pid)) {
                const qint64 since = firstSeen.value(child, clock.elapsed());
                firstSeen.insert(child, since);
                if (clock.elapsed() - since >= 500)
                    return child;
            }
            return {};
        };
        QString child;
        QTRY_VERIFY_WITH_TIMEOUT(!(child = sleeper()).isEmpty(), 15000);
        ::kill(static_cast<pid_t>(process.processId()), SIGINT);
        QVERIFY(process.waitForFinished(5000));
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);
        QCOMPARE(process.exitCode(), SIGINT);
        QVERIFY2(!QFile::exists("/proc/" + child), qPrintable(child));
        QVERIFY(!QFile::exists(file));
        QCOMPARE(process.readAllStandardOutput(), QByteArray());
    }

private:
    static QStringList Children(const QString& pid) {
        QStringList children;
        const auto entries = QDir("/proc").entryList({"[0-9]*"}, QDir::Dirs);
        for (const QString& entry : entries) {
            QFile status("/proc/" + entry + "/status");
            if (status.open(QIODevice::ReadOnly) &&
                status.readAll().contains("\nPPid:\t" + pid.toUtf8() + "\n"))
                children.append(entry);
        }
        return children;
    }
};

QTEST_APPLESS_MAIN(TestCheck)
#include "tst_check.moc"
