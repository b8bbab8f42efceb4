/*
 * Writes the results as TAP: the plan first, then a numbered line for each result, followed by its
 * notes as comment lines.
 */
#include "Report.h"

#include <string_view>

namespace check {
namespace {

// A '#' in a test line's description would start a directive.
std::string Description(std::string_view text) {
    std::string out;
    for (const char c : text) {
        // A backslash is escaped too, as it is the escape character itself.
        if (c == '#' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

} // namespace

bool WriteTap(std::FILE* out, const Findings& run) {
    std::fprintf(out, "TAP version 13\n1..%zu\n", run.results.size());
    std::fprintf(out, "# library: %s\n", run.library.c_str());
    int number = 0;
    for (const Result& r : run.results) {
        const std::string reason = Description(r.reason);
        // A skipped test counts as ok in TAP; the unescaped # here is what makes the directive.
        if (r.status == Status::Skip)
            std::fprintf(out, "ok %d - %s # SKIP %s\n", ++number, r.name.c_str(), reason.c_str());
        else
            std::fprintf(out, "%s %d - %s: %s\n", r.status == Status::Fail ? "not ok" : "ok",
                         ++number, r.name.c_str(), reason.c_str());
        for (const std::string& note : r.notes)
            std::fprintf(out, "# %s\n", note.c_str());
    }
    // Output is buffered, so a write error may show only once it is flushed.
    return std::fflush(out) == 0 && std::ferror(out) == 0;
}

} // namespace check
