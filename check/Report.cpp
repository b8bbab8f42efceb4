// What the checks found, as TAP for standard output, JUnit XML for CI and
// one line for a person; and the one rule for text from the library.
#include "Check.h"

#include <cstdio>

namespace check {
namespace {

// Length of the well-formed UTF-8 sequence at text[i], or 0.
size_t SequenceLength(std::string_view text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80)
        return 1;
    size_t length = 0;
    unsigned min = 0;
    unsigned code = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, min = 0x80, code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, min = 0x800, code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, min = 0x10000, code = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

// A '#' in a test line's description would start a directive.
std::string Description(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '#' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

// Text is one line of valid UTF-8 already; only markup is escaped.
std::string Xml(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string Number(const char* format, double value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

size_t Count(const Findings& findings, Status status) {
    size_t n = 0;
    for (const Result& r : findings.results)
        n += r.status == status ? 1 : 0;
    return n;
}

} // namespace

std::string Tap(const Findings& findings) {
    std::string out = "TAP version 13\n1.." + std::to_string(findings.results.size()) +
                      "\n# library: " + findings.library + '\n';
    int number = 0;
    for (const Result& r : findings.results) {
        const std::string numbered = std::to_string(++number) + " - " + r.name;
        if (r.status == Status::Skip)
            out += "ok " + numbered + " # SKIP " + Description(r.reason) + '\n';
        else
            out += (r.status == Status::Fail ? "not ok " : "ok ") + numbered + ": " +
                   Description(r.reason) + '\n';
        for (const std::string& note : r.notes)
            out += "# " + note + '\n';
    }
    return out;
}

std::string Junit(const Findings& findings) {
    const std::string counts = "tests=\"" + std::to_string(findings.results.size()) +
                               "\" failures=\"" + std::to_string(Count(findings, Status::Fail)) +
                               "\" skipped=\"" + std::to_string(Count(findings, Status::Skip)) +
                               "\" time=\"" + Number("%.3f", findings.seconds) + '"';
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<testsuites name=\"tarvikd-check\" " +
                      counts + ">\n  <testsuite name=\"tarvikd-check\" errors=\"0\" " + counts +
                      ">\n    <properties>\n      <property name=\"library\" value=\"" +
                      Xml(findings.library) + "\"/>\n      <property name=\"timeout\" value=\"" +
                      Number("%g", findings.timeout) + "\"/>\n    </properties>\n";
    for (const Result& r : findings.results) {
        out += "    <testcase name=\"" + Xml(r.name) + "\" classname=\"tarvikd-check\" time=\"" +
               Number("%.3f", r.seconds) + "\">\n";
        if (r.status == Status::Fail)
            out += "      <failure message=\"" + Xml(r.reason) + "\"/>\n";
        else if (r.status == Status::Skip)
            out += "      <skipped message=\"" + Xml(r.reason) + "\"/>\n";
        if (!r.notes.empty()) {
            out += "      <system-out>";
            for (const std::string& note : r.notes)
                out += Xml(note) + '\n';
            out += "</system-out>\n";
        }
        out += "    </testcase>\n";
    }
    return out + "  </testsuite>\n</testsuites>\n";
}

std::string Summary(const Findings& findings) {
    const std::string start = "tarvikd-check: " + findings.library;
    const std::string total = std::to_string(findings.results.size());
    const size_t failed = Count(findings, Status::Fail);
    const size_t skipped = Count(findings, Status::Skip);
    if (failed == 0 && findings.everyCheck)
        return start + " passed all " + total +
               " checks: it keeps the contract the program relies on\n";
    if (failed == 0)
        return start + " passed the " + total + " checks asked for\n";
    std::string line = start + " failed " + std::to_string(failed) + " of " + total + " checks";
    if (skipped > 0)
        line += ", skipped " + std::to_string(skipped);
    for (const Result& r : findings.results) {
        if (r.status == Status::Fail)
            return line + "; first " + r.name + ": " + r.reason + '\n';
    }
    return line + '\n';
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

std::string OneLine(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const size_t length = SequenceLength(text, i);
        const auto lead = static_cast<unsigned char>(text[i]);
        if (length == 0 || lead < 0x20 || lead == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", lead);
            out += escaped;
            ++i;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

} // namespace check
