#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>

// A fault a driver library raised, caught once and described the same way
// for every tool that reports it: the window's text (FaultText), tarvikd-read's
// message, the Python module's DeviceError and tarvikd-check's verdicts.
struct Fault {
    std::string function; // the library function that raised it
    std::string message;  // its what(), unchanged; UndescribedFault for a non-std exception
    std::string typeName; // the C++ type thrown, demangled
    bool standard = true; // derived from std::exception
};

// Reported for a fault that is not a std::exception, so has no message.
inline constexpr std::string_view UndescribedFault =
    "The device library raised a fault it did not describe";

// The exception being handled, described; call only inside a catch block.
// Needs nothing but the C++ runtime: it runs with Python's lock released and
// in tarvikd-check's children alike.
Fault CaughtFault(std::string_view function);

// Runs work; the message of the fault it raised (CaughtFault's), nothing
// when it returned, "" when not even the message could be copied (out of
// memory). For a thread of its own, which hands the message to the one that
// reports it.
std::optional<std::string> FaultMessage(const std::function<void()>& work) noexcept;

// A C++ type's name as written in the source, or the mangled name where it
// cannot be demangled; "unknown" for none.
std::string TypeName(const std::type_info* type);

// How OneLine shows what does not belong on a line of text.
enum class Unprintable {
    Space,  // for a person at a terminal: a control byte becomes a space
    Escape, // for a record that must be exact: \xNN
};

// A library's message made safe for one line: control bytes (a line break,
// an escape sequence) and bytes that are not UTF-8 never reach a terminal or
// a line-based record as they are. Valid UTF-8 is kept. With Space, a byte
// that is not UTF-8 becomes U+FFFD, the replacement character.
std::string OneLine(std::string_view text, Unprintable style);

// Whether text is valid UTF-8 (no overlong forms, surrogates or code points
// above U+10FFFF).
bool IsUtf8(std::string_view text);
