/*
 * Holds the table of checks and finds a check's index by its name. The functions in owner build on
 * that lookup to say which check a fault is charged to, so they follow a row that moves, but give
 * -1 if its name is changed in the table alone.
 */
#include "CheckTable.h"

#include "Contract.h"

namespace check {

const std::vector<Check>& Checks() {
    using namespace contract;
    // Built on the first call and kept for the program's life, so the returned reference stays
    // valid. A row's position is its index: soname is 0, timing 10. Rows that leave out the last
    // field get probes = false; faults sets it and lists no runs of its own.
    static const std::vector<Check> checks{
        {"soname", "the SONAME is libtarvikd.so.1", {}, {Soname}},
        {"symbols",
         "the six functions are exported as functions and resolve with RTLD_NOW",
         {},
         {Symbols}},
        {"lifecycle", "StartDevice, then StopDevice, returned", {Fn::Start, Fn::Stop}, {Lifecycle}},
        {"read-bounds",
         "ReadData wrote nothing before or past its 32 bytes",
         {Fn::Read},
         {BoundAfter, BoundBefore}},
        {"read-fills", "ReadData wrote entries 0 to 5 in both reads", {Fn::Read}, {Fills}},
        {"time-stamp", "the time stamp never went back over 1000 reads", {Fn::Read}, {TimeStamp}},
        {"gain",
         "SetGain took every channel 1 to 4 with every gain 1, 2, 5 and 10",
         {Fn::SetGain},
         {Gain}},
        {"led",
         "LEDon and LEDoff returned, in any order and number",
         {Fn::LedOn, Fn::LedOff},
         {Led}},
        {"faults",
         "every exception was a std::exception with a non-empty UTF-8 message",
         {},
         {},
         true},
        {"quiet", "nothing on standard output, no exit, no signal handler changed", {}, {Quiet}},
        {"timing", "every call returned within the watchdog", {}, {Timing}},
    };
    return checks;
}

int CheckIndex(std::string_view name) {
    const auto& checks = Checks();
    for (size_t i = 0; i < checks.size(); ++i) {
        // Compares the text, not the pointers, since name is a string_view; case matters.
        if (name == checks[i].name)
            return static_cast<int>(i);
    }
    return -1;
}

namespace owner {

int Of(Fn fn) {
    switch (fn) {
    case Fn::Start:
    case Fn::Stop:
        return CheckIndex("lifecycle");
    case Fn::Read:
        // Three checks list Fn::Read as a subject; a fault outside them is charged to read-fills
        // alone.
        return CheckIndex("read-fills");
    case Fn::SetGain:
        return CheckIndex("gain");
    case Fn::LedOn:
    case Fn::LedOff:
        return CheckIndex("led");
    }
    // Reached only by a value that has no case above.
    return -1;
}

int Symbols() {
    return CheckIndex("symbols");
}
int Bounds() {
    return CheckIndex("read-bounds");
}
int Faults() {
    return CheckIndex("faults");
}
int Quiet() {
    return CheckIndex("quiet");
}
int Timing() {
    return CheckIndex("timing");
}

} // namespace owner
} // namespace check
