/*
 * Writes the closing verdict for a person to read: one line when nothing failed, otherwise the
 * counts and then each failed check with its reason.
 */
#include "Report.h"

namespace check {

void WriteSummary(std::FILE* out, const Findings& run) {
    size_t failed = 0;
    size_t skipped = 0;
    for (const Result& r : run.results) {
        failed += r.status == Status::Fail ? 1 : 0;
        skipped += r.status == Status::Skip ? 1 : 0;
    }
    const size_t total = run.results.size();
    const char* library = run.library.c_str();
    // Judge skips a check only in favour of a selected one that then fails, so no failures also
    // means no skips. The wider claim about the contract needs every check to have run.
    if (failed == 0 && run.everyCheck) {
        std::fprintf(out,
                     "tarvikd-check: %s passed all %zu checks: it keeps the contract the "
                     "program relies on\n",
                     library, total);
    } else if (failed == 0) {
        std::fprintf(out, "tarvikd-check: %s passed the %zu checks asked for\n", library, total);
    } else {
        std::fprintf(out, "tarvikd-check: %s failed %zu of %zu checks", library, failed, total);
        if (skipped > 0)
            std::fprintf(out, ", skipped %zu", skipped);
        std::fprintf(out, ":\n");
        for (const Result& r : run.results) {
            if (r.status == Status::Fail)
                std::fprintf(out, "  %s: %s\n", r.name.c_str(), r.reason.c_str());
        }
    }
}

} // namespace check
