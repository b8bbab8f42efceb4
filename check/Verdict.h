#pragma once

#include "Runner.h"

#include <string>
#include <vector>

namespace check {

// One child's run: for which check, and for the faults check which probe.
struct RunRecord {
    int check = -1;
    int probe = -1;
    RunResult result;
};

enum class Status { Pass, Fail, Skip };

struct Result {
    std::string name;
    Status status = Status::Pass;
    std::string reason;
    std::vector<std::string> notes; // figures and what was observed
    double seconds = 0;
};

// Each selected check's result from every run. A fault belongs to the check
// that names it (an exit to quiet, a hang to timing, a crash in StopDevice to
// lifecycle, ...) and fails that check wherever it was seen; a check that
// such a fault stopped before its judgement is skipped, pointing there, or
// fails when that check was not asked for.
std::vector<Result> Judge(const std::vector<int>& selected, const std::vector<RunRecord>& runs,
                          double timeoutSeconds);

} // namespace check
