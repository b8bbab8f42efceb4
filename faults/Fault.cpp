/*
 * Turns a caught C++ exception into a Fault and makes its text fit to show. CaughtFault rethrows
 * the exception under way to get at its message, and FaultMessage wraps that for work that must
 * not throw. IsUtf8 and OneLine both step through text with SequenceLength, so they agree on what
 * is valid UTF-8.
 */
#include "Fault.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

namespace {

// The length of the UTF-8 sequence that starts at text[i], or 0 where none
// valid does.
size_t SequenceLength(std::string_view text, size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80)
        return 1;
    size_t length = 0;
    unsigned min = 0;
    // 0xC0 and 0xC1 could start only overlong forms, and leads above 0xF4 only code points beyond
    // U+10FFFF, so both fall to 0.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    // The shift leaves the lead's payload bits. For C3 A9, 0xC3 & 0x1F is 3, and (3 << 6) | 0x29
    // gives 0xE9.
    unsigned code = lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (next & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

std::string TypeName(const std::type_info* type) {
    if (type == nullptr)
        return "unknown";
    int status = 0;
    // The demangled name is allocated with malloc, hence free as the deleter.
    const std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), &std::free);
    return status == 0 && demangled ? demangled.get() : type->name();
}

Fault CaughtFault(std::string_view function) {
    Fault fault{std::string(function), {}, TypeName(abi::__cxa_current_exception_type())};
    try {
        // Rethrowing gives the handlers below a typed exception; with none being handled it would
        // end in std::terminate.
        throw;
    } catch (const std::exception& e) {
        const char* what = e.what();
        fault.message = what != nullptr ? what : "";
    } catch (...) {
        fault.message = UndescribedFault;
        fault.standard = false;
    }
    return fault;
}

bool IsUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const size_t length = SequenceLength(text, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

std::string OneLine(std::string_view text, Unprintable style) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t length = SequenceLength(text, i);
        const auto lead = static_cast<unsigned char>(text[i]);
        const bool control = length == 1 && (lead < 0x20 || lead == 0x7F);
        if (length != 0 && !control) {
            out.append(text.substr(i, length));
            i += length;
            continue;
        }
        if (style == Unprintable::Escape) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", lead);
            out += escaped;
        } else {
            out += control ? " " : "\xEF\xBF\xBD";
        }
        // Stepping a single byte lets the text resume at the next valid sequence: with Space, E2
        // 82 followed by 'a' gives two replacement characters, then the 'a'.
        ++i;
    }
    return out;
}

std::optional<std::string> FaultMessage(const std::function<void()>& work) noexcept {
    try {
        try {
            work();
            return std::nullopt;
        } catch (...) {
            return CaughtFault({}).message;
        }
    } catch (...) {
        // Copying the message failed (out of memory): still a fault, and
        // nothing may be thrown on.
        return std::string();
    }
}
