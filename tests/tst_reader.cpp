// tarvikd-read against the recording double, in process: the calls each
// command line makes, what it writes, and every way out.
#include "MemorySink.h"
#include "ReadSamples.h"
#include "ReaderRun.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <utility>
#include <vector>

namespace {

// What each format makes of the double's default samples 1 to n, written
// here by other means than the program's.
QByteArray Expected(const QString& format, int n) {
    // Indexed by a value's place in the line, so ValuesPerLine must not exceed these six names,
    // and their order must match the csv header below.
    static const char* keys[] = {"time_lsb", "time_msb", "ch1", "ch2", "ch3", "ch4"};
    // The csv header is there even for n = 0; the other two formats then give an empty text.
    std::string text = format == "csv" ? "time_lsb,time_msb,ch1,ch2,ch3,ch4\n" : "";
    // Calls are counted from 1, as DefaultValue is asked for them.
    for (int call = 1; call <= n; ++call) {
        for (int e = 0; e < ValuesPerLine; ++e) {
            const std::string v = std::to_string(recording::DefaultValue(call, e));
            // In tsv a tab follows every value, the last one too, so a line ends in a tab and a
            // line feed. The other formats put their comma before each value but the first.
            if (format == "tsv")
                text += v + '\t';
            else if (format == "csv")
                text += (e ? "," : "") + v;
            else
                text += std::string(e ? "," : "{") + '"' + keys[e] + "\":" + v;
        }
        text += format == "jsonl" ? "}\n" : "\n";
    }
    return QByteArray::fromStdString(text);
}

// Follows the message of every row in usageErrors, and is expected nowhere else.
constexpr char TryHelp[] = "Try 'tarvikd-read --help' for more information.\n";

} // namespace

// Each test hands RunReader a command line, at times with a lambda that prepares the double
// (faults to raise, samples to queue) and a descriptor to use as standard output. The Run that
// comes back holds the device calls, both outputs and the exit status. Across the tests, status 0
// is a run that ended well, 1 a failure of the device, the output or a recovery, and 2 a command
// line or a partial recording that is refused before the device is touched.
class TestReader : public QObject {
    Q_OBJECT

    int pipe_[2] = {-1, -1};

private slots:
    // As main() does: a closed pipe is an error from write, not a death.
    // A pipe to name as an output file.
    void initTestCase() {
        // The reader runs inside this process, so the signal would end the whole test program.
        std::signal(SIGPIPE, SIG_IGN);
        // Made here because usageErrors_data puts the write end's number into a file name, and
        // QTest runs initTestCase before any data function.
        QCOMPARE(::pipe2(pipe_, O_CLOEXEC), 0);
    }
    void cleanupTestCase() {
        ::close(pipe_[0]);
        ::close(pipe_[1]);
    }

    // The calls column is a shorthand that Sequence expands before the comparison: "ReadData*3"
    // stands for three calls in a row. The samples column is the number of sample lines expected,
    // the csv header not counted.
    void options_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("calls");
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("samples");
        const QString twenty = "StartDevice;ReadData*20;StopDevice";
        // Without -n a run takes 20 samples.
        QTest::newRow("no options: one press") << QStringList{} << twenty << "tsv" << 20;
        QTest::newRow("-n 3") << QStringList{"-n", "3"} << "StartDevice;ReadData*3;StopDevice"
                              << "tsv" << 3;
        QTest::newRow("--samples=1")
            << QStringList{"--samples=1"} << "StartDevice;ReadData;StopDevice"
            << "tsv" << 1;
        // No samples still means a started and stopped device, with the gain set in between. The
        // value may be joined to the short option, as in -n0.
        QTest::newRow("-n 0: settings only")
            << QStringList{"-n0", "-g", "4=5"} << "StartDevice;SetGain(4, 5);StopDevice"
            << "tsv" << 0;
        // The LED is named first but switched last, after all gains. Channel 2 is given twice and
        // set twice, to 10 and then to 2, with channel 1 in between: gains are neither merged nor
        // sorted.
        QTest::newRow("gains in order, then the LED")
            << QStringList{"--led", "on", "-g", "2=10", "--gain=1=1", "-g", "2=2", "-n", "2"}
            << "StartDevice;SetGain(2, 10);SetGain(1, 1);SetGain(2, 2);LEDon;ReadData*2;"
               "StopDevice"
            << "tsv" << 2;
        QTest::newRow("--led off")
            << QStringList{"--led=off", "-n", "1"} << "StartDevice;LEDoff;ReadData;StopDevice"
            << "tsv" << 1;
        // Each of the four gains once, each on a channel of its own.
        QTest::newRow("every gain step")
            << QStringList{"-g", "1=1", "-g", "2=2", "-g", "3=5", "-g", "4=10", "-n", "0"}
            << "StartDevice;SetGain(1, 1);SetGain(2, 2);SetGain(3, 5);SetGain(4, 10);"
               "StopDevice"
            << "tsv" << 0;
        QTest::newRow("csv") << QStringList{"-f", "csv", "-n", "3"}
                             << "StartDevice;ReadData*3;StopDevice"
                             << "csv" << 3;
        // A header with no lines under it, so that an empty recording still names its columns.
        QTest::newRow("csv, no samples: the header")
            << QStringList{"--format=csv", "-n", "0"} << "StartDevice;StopDevice"
            << "csv" << 0;
        QTest::newRow("jsonl") << QStringList{"-fjsonl", "-n", "2"}
                               << "StartDevice;ReadData*2;StopDevice"
                               << "jsonl" << 2;
        QTest::newRow("tsv named") << QStringList{"-f", "tsv"} << twenty << "tsv" << 20;
    }
    void options() {
        QFETCH(QStringList, args);
        QFETCH(QString, calls);
        QFETCH(QString, format);
        QFETCH(int, samples);
        const Run run = RunReader(args);
        QCOMPARE(run.calls, Sequence(calls));
        QCOMPARE(run.out, Expected(format, samples));
        // A run that succeeds says nothing on standard error.
        QCOMPARE(run.err, QByteArray());
        QCOMPARE(run.status, 0);
    }

    // The same lines as the window's Read Data, byte for byte, the extremes
    // and the entries a sample leaves unwritten included.
    void tsvIsTheWindowsText() {
        // Kept in a lambda because the same samples are queued twice, once for the program and
        // once for ReadSamples.
        const auto script = [] {
            // Each inner list is one sample, made of pairs of an entry's index and its value.
            // Indexes that are not named are the entries left unwritten: the first sample sets
            // only 0 and 2.
            recording::QueueSamples({{{0, 7}, {2, -3}},
                                     {{0, INT32_MIN}, {3, INT32_MAX}, {5, -100000000}},
                                     {{1, 999999999}, {4, -10}, {6, 55}},
                                     {{0, 0}, {1, -1}, {2, 10}, {3, 99}, {4, 100}, {5, 10000}}});
        };
        const Run run = RunReader({}, script);
        MemorySink memo;
        // The double is reset and given the samples again, so that ReadSamples starts from the
        // same state as the run did.
        recording::Reset();
        script();
        ReadSamples(memo);
        QCOMPARE(run.out, QByteArray::fromStdString(memo.text));
        // Two texts that were both empty, or both made of default samples, would compare equal as
        // well; the 7 queued first shows that the script was used.
        QVERIFY(run.out.startsWith("7\t"));
    }

    // Six places for a fault, each with three kinds of exception. "ReadData:3" means that the
    // third call of ReadData raises it. In every row StopDevice is called exactly once, even when
    // StartDevice or StopDevice itself is what failed.
    void faults_data() {
        QTest::addColumn<QString>("faults"); // Function:N;...
        QTest::addColumn<int>("kind");       // 0 a message, 1 empty, 2 not std
        QTest::addColumn<QString>("calls");
        QTest::addColumn<int>("samplesKept");
        // The calls made before the first read, given the options that faults() passes. A fault in
        // SetGain cuts this short, so its row spells out its own calls.
        const QString settings = "StartDevice;SetGain(1, 2);LEDon;";
        for (int kind : {0, 1, 2}) {
            const char* k = kind == 0 ? "message" : kind == 1 ? "empty message" : "not std";
            QTest::addRow("StartDevice, %s", k)
                << "StartDevice:1" << kind << "StartDevice;StopDevice" << 0;
            QTest::addRow("SetGain, %s", k)
                << "SetGain:1" << kind << "StartDevice;SetGain(1, 2);StopDevice" << 0;
            QTest::addRow("LEDon, %s", k) << "LEDon:1" << kind << settings + "StopDevice" << 0;
            QTest::addRow("first ReadData, %s", k)
                << "ReadData:1" << kind << settings + "ReadData;StopDevice" << 0;
            // Three calls but two lines: the read that failed leaves no line, and the two before
            // it are kept.
            QTest::addRow("third ReadData, %s", k)
                << "ReadData:3" << kind << settings + "ReadData*3;StopDevice" << 2;
            // All four samples were read before the stop failed, so all four lines are expected;
            // the status is still 1.
            QTest::addRow("StopDevice, %s", k)
                << "StopDevice:1" << kind << settings + "ReadData*4;StopDevice" << 4;
        }
    }
    void faults() {
        QFETCH(QString, faults);
        QFETCH(int, kind);
        QFETCH(QString, calls);
        QFETCH(int, samplesKept);
        // The lambda splits "ReadData:3" into the function's name and the number of the call. Only
        // kind 0 has a message; kinds 1 and 2 both pass an empty one and differ in the exception
        // raised.
        const Run run = RunReader({"-g", "1=2", "--led", "on", "-n", "4"}, [&] {
            const QStringList fault = faults.split(':');
            recording::InjectFault(fault[0].toStdString(), fault[1].toInt(),
                                   kind == 2 ? recording::FaultKind::NonStd
                                             : recording::FaultKind::Std,
                                   kind == 0 ? "Relay stuck" : "");
        });
        QCOMPARE(run.calls, Sequence(calls));
        QCOMPARE(run.out, Expected("tsv", samplesKept));
        // Kind 0 gains its full stop. Kind 1 stays empty, so the line is only the program's name,
        // a colon and a space. Kind 2 has nothing to quote and gets a fixed sentence.
        const QByteArray shown = kind == 0   ? "Relay stuck."
                                 : kind == 1 ? ""
                                             : "The device library raised a fault it did not "
                                               "describe.";
        QCOMPARE(run.err, "tarvikd-read: " + shown + '\n');
        QCOMPARE(run.status, 1);
    }

    // A failed read does not keep the device from being stopped, and a failed stop does not hide
    // the failed read: each gets a line, in the order they happened. The second of three reads
    // fails, so one sample line is left.
    void faultsInReadDataAndStopDeviceBothReported() {
        const Run run = RunReader({"-n", "3"}, [] {
            recording::InjectFault("ReadData", 2, recording::FaultKind::Std, "Overrun");
            recording::InjectFault("StopDevice", 1, recording::FaultKind::Std, "Stuck!");
        });
        QCOMPARE(run.calls, Sequence("StartDevice;ReadData*2;StopDevice"));
        QCOMPARE(run.out, Expected("tsv", 1));
        QCOMPARE(run.err, QByteArray("tarvikd-read: Overrun.\ntarvikd-read: Stuck!\n"));
        QCOMPARE(run.status, 1);
    }

    // The window's full-stop rule, then one line, safe for a terminal.
    void faultMessageText_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("question mark") << QByteArray("Is it on?") << QByteArray("Is it on?.");
        QTest::newRow("full stop") << QByteArray("Stopped.") << QByteArray("Stopped.");
        QTest::newRow("closing parenthesis") << QByteArray("Fault (7)") << QByteArray("Fault (7)");
        QTest::newRow("non-ASCII") << QByteArray("Überlauf") << QByteArray("Überlauf.");
        // The message ends in a line feed, which takes no full stop. The inner line feed becomes
        // one space and the final "\r\n" two, hence the two spaces at the end.
        QTest::newRow("line breaks")
            << QByteArray("Line one\nline two\r\n") << QByteArray("Line one line two  ");
        // The ESC byte becomes a space, so a terminal shows "[2Jgone." as text and does not clear
        // its screen.
        QTest::newRow("escape sequence") << QByteArray("\x1b[2Jgone") << QByteArray(" [2Jgone.");
    }
    void faultMessageText() {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, line);
        const Run run = RunReader({"-n", "1"}, [&] {
            recording::InjectFault("ReadData", 1, recording::FaultKind::Std, message.toStdString());
        });
        QCOMPARE(run.err, "tarvikd-read: " + line + '\n');
    }

    void usageErrors_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("message");
        // The message quotes the part that is wrong and then the whole value, so that one bad -g
        // among several can be found.
        QTest::newRow("channel 5") << QStringList{"-g", "5=2"}
                                   << QByteArray("invalid channel '5' in '5=2': the channel is "
                                                 "1, 2, 3 or 4");
        QTest::newRow("channel 0") << QStringList{"--gain=0=2"}
                                   << QByteArray("invalid channel '0' in '0=2': the channel is "
                                                 "1, 2, 3 or 4");
        QTest::newRow("gain 3") << QStringList{"-g", "1=3"}
                                << QByteArray("invalid gain '3' in '1=3': the gain is 1, 2, 5 "
                                              "or 10");
        // Only the exact texts 1, 2, 5 and 10 will do; a sign is refused even where the number
        // would be right.
        QTest::newRow("gain +2") << QStringList{"-g", "1=+2"}
                                 << QByteArray("invalid gain '+2' in '1=+2': the gain is 1, 2, "
                                               "5 or 10");
        QTest::newRow("gain missing") << QStringList{"-g", "1="}
                                      << QByteArray("invalid gain '' in '1=': the gain is 1, 2, "
                                                    "5 or 10");
        QTest::newRow("no =") << QStringList{"-g", "12"}
                              << QByteArray("invalid gain '12': expected CH=G, as in 2=10");
        QTest::newRow("LED blink") << QStringList{"--led", "blink"}
                                   << QByteArray("invalid LED state 'blink': expected on or off");
        QTest::newRow("format xml") << QStringList{"-f", "xml"}
                                    << QByteArray("invalid format 'xml': expected tsv, csv, "
                                                  "jsonl or sr");
        // The word after -n is taken as its value even when it starts with a dash, so the
        // complaint is about the count and not about an unknown option -1.
        QTest::newRow("negative count") << QStringList{"-n", "-1"}
                                        << QByteArray("invalid sample count '-1': expected a "
                                                      "whole number");
        QTest::newRow("count with a suffix")
            << QStringList{"-n", "12k"}
            << QByteArray("invalid sample count '12k': expected a whole number");
        // Twenty nines do not fit in 64 bits (the largest value there is 18446744073709551615);
        // the count is refused, not wrapped or cut down to the limit.
        QTest::newRow("count too large")
            << QStringList{"-n", "99999999999999999999"}
            << QByteArray("invalid sample count '99999999999999999999': expected a whole number");
        QTest::newRow("count missing")
            << QStringList{"-n"} << QByteArray("option '-n' needs a value");
        QTest::newRow("long option value missing")
            << QStringList{"--format"} << QByteArray("option '--format' needs a value");
        QTest::newRow("unknown short option")
            << QStringList{"-x"} << QByteArray("unknown option '-x'");
        QTest::newRow("unknown long option")
            << QStringList{"--speed=5"} << QByteArray("unknown option '--speed=5'");
        QTest::newRow("a value for a flag")
            << QStringList{"--continuous=yes"}
            << QByteArray("option '--continuous=yes' takes no value");
        // Short options can share a dash: c is accepted, and the message names z alone, as if it
        // had been written -z.
        QTest::newRow("unknown option in a group")
            << QStringList{"-cz"} << QByteArray("unknown option '-z'");
        QTest::newRow("an argument")
            << QStringList{"-n", "2", "file"} << QByteArray("unexpected argument 'file'");
        QTest::newRow("count and continuous")
            << QStringList{"-c", "-n", "5"}
            << QByteArray("--samples and --continuous exclude each other");
        QTest::newRow("empty output name") << QStringList{"-o", ""}
                                           << QByteArray("invalid output file '': expected a "
                                                         "file name");
        // Shared by two rows. The second also gives --rate, which format sr accepts, so that the
        // missing -o is the only thing left to refuse.
        const QByteArray noStream =
            "format sr needs -o FILE: a session file cannot go to standard output";
        QTest::newRow("sr to standard output") << QStringList{"-f", "sr"} << noStream;
        QTest::newRow("sr, continuous, to standard output")
            << QStringList{"-c", "--format=sr", "--rate", "500"} << noStream;
        // Starts with the closing quote of the file name, which each row puts in front of it.
        const QByteArray notRegular = "' for format sr: not a regular file, and a zip archive "
                                      "cannot be written to a pipe or a device";
        QTest::newRow("sr to a device") << QStringList{"-f", "sr", "-o", "/dev/null"}
                                        << "invalid output file '/dev/null" + notRegular;
        // A path that leads to the write end of this process's own pipe; it works because the
        // reader runs in the same process.
        const QString pipe = QString("/proc/self/fd/%1").arg(pipe_[1]);
        QTest::newRow("sr to a pipe") << QStringList{"-c", "-f", "sr", "-o", pipe}
                                      << "invalid output file '" + pipe.toUtf8() + notRegular;
        QTest::newRow("rate for tsv")
            << QStringList{"--rate", "1000"}
            << QByteArray("--rate is for format sr: the other formats carry the time stamps");
        // The other option is refused even though it would suit the file named.
        QTest::newRow("recover with other options")
            << QStringList{"--recover", "run.sr", "-f", "sr"}
            << QByteArray("--recover FILE is an action of its own: it takes no other option");
        QTest::newRow("recover, no file named")
            << QStringList{"--recover="}
            << QByteArray("invalid file to recover '': expected a "
                          "file name");
        // With no output file there is no FILE.part that could be discarded.
        QTest::newRow("force to standard output")
            << QStringList{"-c", "--force"}
            << QByteArray("--force is for -o FILE: it discards a partial recording at FILE.part");
        const QByteArray rateExpected = "': expected a whole number of hertz, 1 or more";
        // Zero is below the minimum, and the others are not whole positive numbers. The value is
        // joined with '=' so that the empty one and "-5" also arrive as the option's value.
        for (const char* rate : {"0", "1.5", "1k", "-5", ""})
            QTest::addRow("rate '%s'", rate)
                << QStringList{"-f", "sr", "-o", "run.sr", "--rate=" + QString(rate)}
                << "invalid rate '" + QByteArray(rate) + rateExpected;
    }
    void usageErrors() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, message);
        const Run run = RunReader(args);
        // Every refusal has the same shape: one line with the message, then the hint at --help.
        QCOMPARE(run.err, "tarvikd-read: " + message + '\n' + TryHelp);
        QCOMPARE(run.status, 2);
        // The whole command line is checked before the device is started, so a mistake in the last
        // option leaves no gain set.
        QCOMPARE(run.calls, QStringList());
        QCOMPARE(run.out, QByteArray());
    }

    void helpAndVersion() {
        // The -n 3 before it is valid but has no effect: help is printed and no sample is read.
        const Run help = RunReader({"-n", "3", "--help"});
        QVERIFY(help.out.startsWith("Usage: tarvikd-read [OPTION]...\n"));
        QVERIFY(help.out.contains("--continuous"));
        QVERIFY(help.out.endsWith("See tarvikd-read(1).\n"));
        const Run version = RunReader({"--version"});
        // The literals are joined by the compiler, so TARVIK_VERSION has to be a string literal.
        QCOMPARE(version.out, QByteArray("tarvikd-read " TARVIK_VERSION "\n"));
        for (const Run& run : {help, version}) {
            QCOMPARE(run.status, 0);
            QCOMPARE(run.err, QByteArray());
            QCOMPARE(run.calls, QStringList());
        }
    }

    // A reader that went away ends the run as its count would.
    void closedPipeIsAnOrdinaryEnd() {
        // The read end is closed before the run starts, so the first write to reach the pipe
        // already fails.
        int ends[2];
        QCOMPARE(::pipe(ends), 0);
        ::close(ends[0]);
        const Run run = RunReader({"-n", "1000000"}, {}, ends[1]);
        ::close(ends[1]);
        QCOMPARE(run.status, 0);
        // Someone closing the pipe, as head does, is no fault: no message and status 0, with the
        // device still stopped once.
        QCOMPARE(run.err, QByteArray());
        QCOMPARE(run.calls.front(), QString("StartDevice"));
        QCOMPARE(run.calls.back(), QString("StopDevice"));
        QCOMPARE(run.calls.count("StopDevice"), 1);
        // A closed pipe is noticed only when something is written, so some reads happen first. The
        // bound is loose: a tenth of the million asked for.
        QVERIFY(run.calls.count("ReadData") < 100000); // stopped at the first full buffer
    }

    // Writing to /dev/full fails with "No space left on device", which gives a full disk without
    // filling one. The two rows reach it as standard output and by name, and the message says
    // which of them it was.
    void outputFault_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("toStdout");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("standard output full")
            << QStringList{} << true << QByteArray("standard output: No space left on device");
        QTest::newRow("-o to a full device") << QStringList{"-o", "/dev/full"} << false
                                             << QByteArray("/dev/full: No space left on device");
    }
    void outputFault() {
        QFETCH(QStringList, args);
        QFETCH(bool, toStdout);
        QFETCH(QByteArray, message);
        const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        QVERIFY(full >= 0);
        // The -1 leaves standard output to RunReader, for the row where the full device is named
        // with -o.
        const Run run = RunReader(args, {}, toStdout ? full : -1);
        ::close(full);
        QCOMPARE(run.err, "tarvikd-read: " + message + '\n');
        QCOMPARE(run.status, 1);
        // A failed write ends the reading, but the device is still stopped, once and last.
        QCOMPARE(run.calls.back(), QString("StopDevice"));
        QCOMPARE(run.calls.count("StopDevice"), 1);
    }

    // -o FILE: the old file, or a new one of whole lines; never a mix.
    void outputFile_data() {
        // What decides the old file's fate is whether the device started. Once it has, the file is
        // replaced by the lines read, be there none; if it has not, the old file stays as it was.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QByteArray>("file"); // "old" for the old file untouched
        QTest::addColumn<int>("status");
        QTest::newRow("written whole") << QStringList{"-n", "3"} << "" << Expected("tsv", 3) << 0;
        QTest::newRow("csv written whole")
            << QStringList{"-n", "2", "-f", "csv"} << "" << Expected("csv", 2) << 0;
        // The fourth read fails, so the file holds three lines, and the status is 1 although a
        // file was written.
        QTest::newRow("fault: the samples before it")
            << QStringList{"-n", "5"} << "ReadData:4" << Expected("tsv", 3) << 1;
        // The device had started, so the old file gives way to an empty one.
        QTest::newRow("fault at the first read: empty")
            << QStringList{"-n", "5"} << "ReadData:1" << QByteArray() << 1;
        QTest::newRow("StopDevice fault: all samples")
            << QStringList{"-n", "2"} << "StopDevice:1" << Expected("tsv", 2) << 1;
        // The word "old" is a marker that the test swaps for the text it wrote to the file
        // beforehand.
        QTest::newRow("device never started: the old file stays")
            << QStringList{"-n", "5"} << "StartDevice:1" << QByteArray("old") << 1;
    }
    void outputFile() {
        QFETCH(QStringList, args);
        QFETCH(QString, fault);
        QFETCH(QByteArray, file);
        QFETCH(int, status);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("run.tsv");
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an old run\n");
        old.close();
        // An empty fault column arms nothing. "ReadData:4" is split at the colon into the
        // function's name and the number of the call.
        const Run run = RunReader(args + QStringList{"-o", path}, [&] {
            if (!fault.isEmpty())
                recording::InjectFault(fault.section(':', 0, 0).toStdString(),
                                       fault.section(':', 1).toInt());
        });
        QCOMPARE(run.status, status);
        QCOMPARE(run.out, QByteArray());
        // Opened again by its path, so this reads whatever file now has that name, not the one
        // written above.
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), file == "old" ? QByteArray("an old run\n") : file);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"run.tsv"}); // no leftovers
        QCOMPARE(run.calls.count("StopDevice"), 1);
    }

    // A partial recording left by a run that did not end is never written
    // over, whatever the format: the run is refused, naming both ways out,
    // unless --force discards it.
    void partialInTheWay_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("partial"); // what is at FILE.part: a file or a folder
        QTest::addColumn<bool>("force");
        // Both formats meet both kinds of leftover: a tsv run must also respect the folder of a
        // session, and an sr run the file of a text recording.
        for (const char* format : {"tsv", "sr"}) {
            for (const char* partial : {"file", "folder"}) {
                QTest::addRow("%s, a %s, refused", format, partial) << format << partial << false;
                QTest::addRow("%s, a %s, --force", format, partial) << format << partial << true;
            }
        }
        // A folder holding none of a recording's files is no partial
        // recording: a session is recorded into it; a text recording, which
        // needs the name for a file, is refused, saying what is there.
        QTest::newRow("sr, a folder of no recording, recorded into") << "sr"
                                                                     << "stray" << false;
        // The same folder as in the row above, with the opposite outcome: a text recording needs
        // FILE.part to be a file and cannot share the name with a folder.
        QTest::newRow("tsv, a folder of no recording, refused") << "tsv"
                                                                << "stray" << false;
    }
    void partialInTheWay() {
        QFETCH(QString, format);
        QFETCH(QString, partial);
        QFETCH(bool, force);
        QTemporaryDir dir;
        const QString path = dir.filePath("run." + format);
        const QString part = path + ".part";
        QString kept = part; // what shows that the partial recording is there
        if (partial != "file") {
            QVERIFY(QDir().mkdir(part));
            // The file put inside decides what the folder is: "rate" belongs to a recording, while
            // ".directory" is none of a recording's files.
            kept = part + (partial == "stray" ? "/.directory" : "/rate");
        }
        QFile left(kept);
        QVERIFY(left.open(QIODevice::WriteOnly));
        left.write("1000\n");
        left.close();
        QStringList args{"-n", "3", "-f", format, "-o", path};
        if (force)
            args << "--force";
        const Run run = RunReader(args);
        // After --force the run goes on as if nothing had been there: three reads, and only the
        // finished file left in the directory.
        if (force) {
            // Standard error may say the double's time stamps, nothing else.
            QVERIFY2(!run.err.contains("partial"), run.err.constData());
            QCOMPARE(run.status, 0);
            QCOMPARE(run.calls.count("ReadData"), 3);
            QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                     QStringList{"run." + format});
            return;
        }
        const QByteArray name = path.toUtf8();
        // The run succeeds with status 0 and ends with a warning, because the folder it recorded
        // into cannot be removed while it holds another's file.
        if (partial == "stray" && format == "sr") {
            // FILE is whole; the folder stays with the file that is not ours.
            QVERIFY2(run.err.endsWith("tarvikd-read: warning: " + name +
                                      ".part: Directory not empty (it holds .directory); " + name +
                                      " is whole, the folder left\n"),
                     run.err.constData());
            QCOMPARE(run.status, 0);
            QCOMPARE(run.calls.count("ReadData"), 3);
            QVERIFY(QFile::exists(path));
            // Hidden files have to be asked for, as the name starts with a dot. No file of the
            // recording may be left beside it.
            QCOMPARE(QDir(part).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                     QStringList{".directory"});
            return;
        }
        if (partial == "stray") {
            // The message says what the folder holds, since --force would remove it only if it
            // were empty.
            QCOMPARE(run.err, "tarvikd-read: " + name + ".part holds no recording (it holds " +
                                  ".directory), in the way of a text recording's " + name +
                                  ".part: --force removes it if empty\n");
            QCOMPARE(run.status, 2);
            QCOMPARE(run.calls, QStringList());
            QVERIFY(!QFile::exists(path));
            return;
        }
        // The command for recovery is spelled out with the real path, so that it can be copied;
        // discarding is named as the other choice.
        QCOMPARE(run.err, "tarvikd-read: a partial recording is at " + name +
                              ".part, from a run that did not end: 'tarvikd-read --recover " +
                              name + "' puts what it holds at " + name + ", --force discards it\n");
        QCOMPARE(run.status, 2);
        QCOMPARE(run.calls, QStringList()); // the device is not touched
        // The refusal must leave the leftover readable and unchanged, or the recovery it suggests
        // would have nothing to work on.
        QVERIFY(left.open(QIODevice::ReadOnly));
        QCOMPARE(left.readAll(), QByteArray("1000\n"));
        QVERIFY(!QFile::exists(path));
    }

    // --recover of a text recording: its whole lines at FILE, the old FILE
    // replaced, the device untouched. (tst_io has the lines' table.)
    void recoverLines() {
        QTemporaryDir dir;
        const QString path = dir.filePath("run.csv");
        // Both files are written first, the older FILE and the FILE.part that is to take its
        // place. The last line of the part, "3,", has no line feed and so counts as cut.
        for (const auto& [name, text] : {std::pair{path, QByteArray("an old run\n")},
                                         std::pair{path + ".part", QByteArray("h\n1,2\n3,")}}) {
            QFile file(name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
        const Run run = RunReader({"--recover", path});
        const QByteArray name = path.toUtf8();
        // The two whole lines are "h" and "1,2": the header is counted like any other line. The
        // report goes to standard error although the status is 0.
        QCOMPARE(run.err, "tarvikd-read: " + name +
                              ": recovered 2 whole lines (a cut last line left out) from " + name +
                              ".part\n");
        QCOMPARE(run.status, 0);
        QCOMPARE(run.calls, QStringList());
        QFile recovered(path);
        QVERIFY(recovered.open(QIODevice::ReadOnly));
        QCOMPARE(recovered.readAll(), QByteArray("h\n1,2\n"));
        // FILE.part is gone once its lines are at FILE, so a second --recover would find nothing.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{"run.csv"});
    }

    void recoverNothing() {
        QTemporaryDir dir;
        const QString path = dir.filePath("run.tsv");
        const Run run = RunReader({"--recover", path});
        QCOMPARE(run.err,
                 "tarvikd-read: nothing to recover: there is no " + path.toUtf8() + ".part\n");
        // The command line itself is right, so this is a failure with status 1 and no hint at
        // --help.
        QCOMPARE(run.status, 1);
        QCOMPARE(run.calls, QStringList());
    }

    // Made with the mode any new file gets, the umask applied by the kernel,
    // and the umask left as it was.
    void outputFileGetsTheUsualPermissions_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("umask");
        QTest::addColumn<int>("mode");
        for (const char* format : {"tsv", "sr"}) {
            // New files are asked for with 0666, and the umask takes bits away: 0666 without 022
            // is 0644, without 077 it is 0600, and without 002 it is 0664.
            QTest::addRow("%s, umask 022", format) << format << 022 << 0644;
            QTest::addRow("%s, umask 077", format) << format << 077 << 0600;
            QTest::addRow("%s, umask 002", format) << format << 002 << 0664;
        }
    }
    void outputFileGetsTheUsualPermissions() {
        QFETCH(QString, format);
        QFETCH(int, umask);
        QFETCH(int, mode);
        QTemporaryDir dir;
        const QString path = dir.filePath("new." + format);
        // The mask belongs to the whole process, so it is set just for the run and its former
        // value kept.
        const mode_t mask = ::umask(static_cast<mode_t>(umask));
        const Run run = RunReader({"-n", "1", "-f", format, "-o", path});
        // One call does two things: it puts the former mask back and returns the one the run left.
        // It comes before the checks, since a failing one returns and would leave later tests with
        // a changed mask.
        const mode_t maskAfter = ::umask(mask);
        QCOMPARE(run.status, 0);
        QCOMPARE(maskAfter, static_cast<mode_t>(umask));
        struct stat st {};
        QCOMPARE(::stat(path.toLocal8Bit().constData(), &st), 0);
        // The upper bits of st_mode hold the file's type and are masked off, so that only the
        // permissions are compared.
        QCOMPARE(st.st_mode & 0777, static_cast<mode_t>(mode));
    }

    // A device or a FIFO is written in place, never replaced.
    void outputToDevNullStaysADevice() {
        const Run run = RunReader({"-n", "3", "-o", "/dev/null"});
        QCOMPARE(run.status, 0);
        struct stat st {};
        QCOMPARE(::stat("/dev/null", &st), 0);
        // Renaming a finished file over the name would have left a regular file here.
        QVERIFY(S_ISCHR(st.st_mode));
        QCOMPARE(run.calls.count("ReadData"), 3);
    }

    void outputFileThatCannotBeMade_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("reason");
        for (const char* format : {"tsv", "sr"}) {
            // The parent directory does not exist, and the run does not create it.
            QTest::addRow("%s, no such directory", format)
                << format << "missing/run.tsv" << QByteArray("No such file or directory");
            // The dot makes the path name the temporary directory itself.
            QTest::addRow("%s, a directory", format)
                << format << "." << QByteArray("Is a directory");
        }
    }
    void outputFileThatCannotBeMade() {
        QFETCH(QString, format);
        QFETCH(QString, name);
        QFETCH(QByteArray, reason);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        const Run run = RunReader({"-f", format, "-o", path});
        // The path is shown as it was given, followed by the system's own reason, without the full
        // stop that device faults get.
        QCOMPARE(run.err, "tarvikd-read: " + path.toUtf8() + ": " + reason + '\n');
        QCOMPARE(run.status, 1);
        QCOMPARE(run.calls, QStringList()); // the device is not touched
        // A failed start must not leave a FILE.part behind, which would make the next run to that
        // name refuse to start.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList()); // nothing left beside it
    }
};

QTEST_APPLESS_MAIN(TestReader)
#include "tst_reader.moc"
