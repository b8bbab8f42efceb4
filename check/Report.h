#pragma once

#include "Verdict.h"

#include <cstdio>
#include <string>
#include <vector>

namespace check {

// What was checked, for every reporter.
struct Findings {
    std::string library; // where the loader found it
    double timeoutSeconds = 2;
    bool everyCheck = true; // every check was asked for, none left out
    std::vector<Result> results;
    double seconds = 0;
};

// TAP version 13: a plan, one ok or not ok line per check, figures on #
// lines under it. False when the stream could not be written.
bool WriteTap(std::FILE* out, const Findings& run);

// JUnit XML, one test case per check.
bool WriteJunit(std::FILE* out, const Findings& run);

// A few lines for a person: the verdict, and each failure's reason.
void WriteSummary(std::FILE* out, const Findings& run);

} // namespace check
