// A library's fault as every tool catches it, and its message made safe for
// one line, as tarvikd-read (spaces) and tarvikd-check (escapes) show it.
#include "Fault.h"

#include <QTest>

#include <functional>
#include <stdexcept>
#include <string>

using Throw = std::function<void()>;
// Lets QTest keep a Throw in a data column, so that each row can carry the code that raises its
// fault.
Q_DECLARE_METATYPE(Throw)

namespace {

// Derived, so that the row using it shows that the type reported is the one thrown, not the
// std::runtime_error it can be caught as.
struct Overrun : std::runtime_error {
    using std::runtime_error::runtime_error;
};
struct NotStd {};
// what() answering a null pointer, as a careless library's may.
struct NullWhat : std::exception {
    // A std::string must not be built from a null pointer; the row using this expects an empty
    // message instead.
    const char* what() const noexcept override { return nullptr; }
};

// CaughtFault is called inside the handler, where the exception is still the current one; it is
// handed only the name of the function that failed. The empty result is for a raise that throws
// nothing, which no row does.
Fault Caught(const Throw& raise) {
    try {
        raise();
    } catch (...) {
        return CaughtFault("ReadData");
    }
    return {};
}

} // namespace

// The first tests check what is kept of a caught exception: function, message, type name and
// whether it is a std::exception. The oneLine rows then give one input with both of its one-line
// forms and whether it is valid UTF-8.
class TestFaults : public QObject {
    Q_OBJECT

private slots:
    void caughtOnce_data() {
        QTest::addColumn<Throw>("raise");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("typeName");
        QTest::addColumn<bool>("standard");
        QTest::newRow("std, a message")
            << Throw([] { throw std::runtime_error("ADC overrun"); }) << "ADC overrun"
            << "std::runtime_error" << true;
        QTest::newRow("derived, in a namespace")
            << Throw([] { throw Overrun("Überlauf"); }) << "Überlauf"
            << "(anonymous namespace)::Overrun" << true;
        QTest::newRow("std, empty message") << Throw([] { throw std::runtime_error(""); }) << ""
                                            << "std::runtime_error" << true;
        QTest::newRow("std, what() null") << Throw([] { throw NullWhat(); }) << ""
                                          << "(anonymous namespace)::NullWhat" << true;
        // A class and an int get the same fixed message, as neither has a what() to ask; only the
        // type name tells them apart.
        QTest::newRow("not std, a class")
            << Throw([] { throw NotStd(); }) << QString::fromUtf8(UndescribedFault.data())
            << "(anonymous namespace)::NotStd" << false;
        QTest::newRow("not std, an int")
            << Throw([] { throw 42; }) << QString::fromUtf8(UndescribedFault.data()) << "int"
            << false;
    }
    void caughtOnce() {
        QFETCH(Throw, raise);
        QFETCH(QString, message);
        QFETCH(QString, typeName);
        QFETCH(bool, standard);
        const Fault fault = Caught(raise);
        QCOMPARE(QString::fromStdString(fault.function), QString("ReadData"));
        QCOMPARE(QString::fromStdString(fault.message), message);
        QCOMPARE(QString::fromStdString(fault.typeName), typeName);
        QCOMPARE(fault.standard, standard);
    }

    void typeNameWithoutAType() { QCOMPARE(TypeName(nullptr), std::string("unknown")); }

    void oneLine_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("spaced");
        QTest::addColumn<QByteArray>("escaped");
        QTest::addColumn<bool>("utf8");
        QTest::newRow("plain") << QByteArray("ADC overrun") << QByteArray("ADC overrun")
                               << QByteArray("ADC overrun") << true;
        QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray() << true;
        // One space for each control byte, so "\r\n" becomes two spaces and the length is kept.
        QTest::newRow("line breaks") << QByteArray("one\r\ntwo\n") << QByteArray("one  two ")
                                     << QByteArray("one\\x0d\\x0atwo\\x0a") << true;
        // Only the ESC byte is replaced; the "[2J" after it stays as ordinary text.
        QTest::newRow("escape sequence, DEL and tab")
            << QByteArray("\x1b[2J\x7f\tx") << QByteArray(" [2J  x")
            << QByteArray("\\x1b[2J\\x7f\\x09x") << true;
        QTest::newRow("two, three and four bytes")
            << QByteArray("é€😀") << QByteArray("é€😀") << QByteArray("é€😀") << true;
        // 0xe9 would open a three-byte sequence, but '!' cannot continue it: the one byte is
        // replaced and '!' is kept.
        QTest::newRow("Latin-1, not UTF-8")
            << QByteArray("caf\xe9!") << QByteArray("caf\xef\xbf\xbd!") << QByteArray("caf\\xe9!")
            << false;
        // Decoded loosely, c0 af would give 0x2f, a slash. Each refused byte gets its own U+FFFD,
        // here two.
        QTest::newRow("over-long slash")
            << QByteArray("a\xc0\xaf") << QByteArray("a\xef\xbf\xbd\xef\xbf\xbd")
            << QByteArray("a\\xc0\\xaf") << false;
        QTest::newRow("over-long three bytes")
            << QByteArray("\xe0\x80\xaf") << QByteArray("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd")
            << QByteArray("\\xe0\\x80\\xaf") << false;
        // These bytes would decode to U+D800, half of a surrogate pair, which UTF-8 does not
        // allow.
        QTest::newRow("surrogate")
            << QByteArray("\xed\xa0\x80") << QByteArray("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd")
            << QByteArray("\\xed\\xa0\\x80") << false;
        // Would decode to 0x110000, one past the last code point; the x after it survives.
        QTest::newRow("above U+10FFFF")
            << QByteArray("\xf4\x90\x80\x80x")
            << QByteArray("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdx")
            << QByteArray("\\xf4\\x90\\x80\\x80x") << false;
        // The first two bytes of the three in a euro sign.
        QTest::newRow("cut short at the end")
            << QByteArray("ok\xe2\x82") << QByteArray("ok\xef\xbf\xbd\xef\xbf\xbd")
            << QByteArray("ok\\xe2\\x82") << false;
        // The length is given because the literal would otherwise end at the zero byte. That byte
        // is valid UTF-8, yet still replaced as unprintable.
        QTest::newRow("a zero byte")
            << QByteArray("a\0b", 3) << QByteArray("a b") << QByteArray("a\\x00b") << true;
    }
    void oneLine() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, spaced);
        QFETCH(QByteArray, escaped);
        QFETCH(bool, utf8);
        // Built with the size, so that a zero byte inside the text does not cut it short.
        const std::string_view in(text.constData(), static_cast<size_t>(text.size()));
        QCOMPARE(QByteArray::fromStdString(OneLine(in, Unprintable::Space)), spaced);
        QCOMPARE(QByteArray::fromStdString(OneLine(in, Unprintable::Escape)), escaped);
        QCOMPARE(IsUtf8(in), utf8);
    }
};

QTEST_APPLESS_MAIN(TestFaults)
#include "tst_faults.moc"
