#pragma once

#include "Child.h"
#include "Library.h"

#include <string_view>
#include <vector>

namespace check {

// One check: its fixed name, what its ok line says, the functions it looks
// at (a crash in one of them is its own failure), and the runs it makes,
// each in a child of its own. The faults check's runs are the probes.
struct Check {
    const char* name;
    const char* passed;
    std::vector<Fn> subjects;
    std::vector<Body> runs;
    bool probes = false;
};

const std::vector<Check>& Checks();
// The index of the check of that name, or -1.
int CheckIndex(std::string_view name);

// Who reports what: a fault found in one check's run may stop it but belongs
// to the check that names it.
namespace owner {
int Of(Fn fn); // a fault in a call of fn outside the checks that look at it
int Symbols();
int Bounds();
int Faults();
int Quiet();
int Timing();
} // namespace owner

} // namespace check
