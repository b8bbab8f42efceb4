#pragma once

#include "Verdict.h"

#include <cstddef>
#include <string>
#include <vector>

namespace check {

// A fault seen in a run, for the check that names it (owner, an index into
// Checks(); -1 for what is reported only).
struct Incident {
    int owner;
    std::string text;
    size_t run;
};

// Every fault a run shows: what it threw, printed or changed, a missing
// function, and how it ended if it did not come to its end. A fault belongs
// to the check that names it (an exit to quiet, a hang to timing, a crash in
// StopDevice to lifecycle, ...), wherever it was seen.
std::vector<Incident> Incidents(const RunRecord& run, size_t index, double timeout);

// What an out-of-contract probe did: returned, threw, crashed, ...
std::string ProbeBehaviour(const RunRecord& run, const std::vector<Incident>& incidents,
                           double timeout);

// A report line's tab-separated fields.
std::vector<std::string> Fields(const std::string& line);
// "2 s", "0.5 s"
std::string Seconds(double seconds);

} // namespace check
