/*
 * Writes the findings of a run as one JUnit XML document: a single suite with a test case for each
 * result, in their order. The totals stand in attributes ahead of the cases, so Count goes over
 * the results before any case is written. Names, reasons and notes pass through Xml on their way
 * out, and write errors are looked for once, at the end.
 */
#include "Report.h"

#include <string_view>

namespace check {
namespace {

// Text is one line of valid UTF-8 already (Text.h); only markup is escaped.
std::string Xml(std::string_view text) {
    // Each input character is looked at once, so an escape just added is not escaped again. Bytes
    // of multi-byte UTF-8 characters match no case and are copied as they are. Single quotes can
    // stay, since the attributes here use double quotes.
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

int Count(const Findings& run, Status status) {
    int n = 0;
    for (const Result& r : run.results)
        n += r.status == status ? 1 : 0;
    return n;
}

} // namespace

bool WriteJunit(std::FILE* out, const Findings& run) {
    const auto tests = run.results.size();
    const int failures = Count(run, Status::Fail);
    const int skipped = Count(run, Status::Skip);
    std::fprintf(out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    std::fprintf(out,
                 "<testsuites name=\"tarvikd-check\" tests=\"%zu\" failures=\"%d\" "
                 "skipped=\"%d\" time=\"%.3f\">\n",
                 tests, failures, skipped, run.seconds);
    std::fprintf(out,
                 "  <testsuite name=\"tarvikd-check\" tests=\"%zu\" failures=\"%d\" "
                 "errors=\"0\" skipped=\"%d\" time=\"%.3f\">\n",
                 tests, failures, skipped, run.seconds);
    std::fprintf(out, "    <properties>\n      <property name=\"library\" value=\"%s\"/>\n",
                 Xml(run.library).c_str());
    std::fprintf(out, "      <property name=\"timeout\" value=\"%g\"/>\n    </properties>\n",
                 run.timeoutSeconds);
    for (const Result& r : run.results) {
        std::fprintf(out, "    <testcase name=\"%s\" classname=\"tarvikd-check\" time=\"%.3f\">\n",
                     Xml(r.name).c_str(), r.seconds);
        // A pass gets neither element, so its reason does not appear; notes are written whatever
        // the status.
        if (r.status == Status::Fail)
            std::fprintf(out, "      <failure message=\"%s\"/>\n", Xml(r.reason).c_str());
        else if (r.status == Status::Skip)
            std::fprintf(out, "      <skipped message=\"%s\"/>\n", Xml(r.reason).c_str());
        std::string notes;
        for (const std::string& note : r.notes)
            notes += Xml(note) + '\n';
        if (!notes.empty())
            std::fprintf(out, "      <system-out>%s</system-out>\n", notes.c_str());
        std::fprintf(out, "    </testcase>\n");
    }
    std::fprintf(out, "  </testsuite>\n</testsuites>\n");
    // fprintf may only fill the buffer, so a full disk can first show at the flush. ferror keeps
    // earlier failures, which is why the calls above go unchecked. The stream is left open for the
    // caller.
    return std::fflush(out) == 0 && std::ferror(out) == 0;
}

} // namespace check
