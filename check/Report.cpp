// What the checks found, as TAP for standard output, JUnit XML for CI and
// one line for a person.
#include "Check.h"

#include <cstdio>

namespace check {
namespace {

// A '#' in a test line's description would start a directive.
std::string Description(std::string_view text) {
    // Backslashes are escaped along with '#', so that one already in the text cannot merge with an
    // added one: "a#b" becomes "a\#b", and "a\#b" becomes "a\\\#b".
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
    // Works byte by byte. The four characters escaped are ASCII, so no byte of a longer UTF-8
    // sequence matches a case, and such sequences pass through whole. The double quote is escaped
    // because Junit also puts this text inside double-quoted attributes.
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
    // The format must take exactly one double. snprintf cuts a result longer than 31 characters
    // instead of overrunning the buffer. With "%.3f", 1.23456 gives "1.235"; with "%g", 2.0 gives
    // "2".
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

size_t Count(const Findings& findings, Status status) {
    size_t n = 0;
    for (const Result& r : findings.results)
        n += r.verdict.status == status ? 1 : 0;
    return n;
}

} // namespace

std::string Tap(const Findings& findings) {
    // The plan comes first and promises as many test lines as there are results: three results
    // give "1..3". The loop below must therefore write one numbered line for each result, whatever
    // its status.
    std::string out = "TAP version 13\n1.." + std::to_string(findings.results.size()) +
                      "\n# library: " + findings.library + '\n';
    int number = 0;
    for (const Result& result : findings.results) {
        const Verdict& r = result.verdict;
        const std::string numbered = std::to_string(++number) + " - " + result.name;
        // TAP has no third outcome: a skipped check is an "ok" line with a SKIP directive. That
        // '#' is written here on purpose, while any in the reason is escaped by Description.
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
    // Built once and used on both the testsuites and the testsuite element, whose figures agree
    // because there is a single suite. It starts without a space, so the text before it has to end
    // in one.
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
    for (const Result& result : findings.results) {
        const Verdict& r = result.verdict;
        out += "    <testcase name=\"" + Xml(result.name) +
               "\" classname=\"tarvikd-check\" time=\"" + Number("%.3f", r.seconds) + "\">\n";
        // A passed check gets neither element, which is how JUnit XML marks success; its reason is
        // not written here, unlike in Tap.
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
    // A skip does not count as a failure here. The wording depends on everyCheck, so that a run of
    // a few chosen checks does not claim the whole contract.
    if (failed == 0 && findings.everyCheck)
        return start + " passed all " + total +
               " checks: it keeps the contract the program relies on\n";
    if (failed == 0)
        return start + " passed the " + total + " checks asked for\n";
    std::string line = start + " failed " + std::to_string(failed) + " of " + total + " checks";
    if (skipped > 0)
        line += ", skipped " + std::to_string(skipped);
    // At least one result has failed by now, so the loop returns at the first in result order.
    // With 1 failure and 2 skips among 12 results, the line reads "failed 1 of 12 checks, skipped
    // 2; first", then the check's name and reason.
    for (const Result& r : findings.results) {
        if (r.verdict.status == Status::Fail)
            return line + "; first " + r.name + ": " + r.verdict.reason + '\n';
    }
    return line + '\n';
}

} // namespace check
