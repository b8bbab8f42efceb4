/*
 * Turns what a child's run reported into faults, each owned by one check. Incidents splits the
 * report lines with Fields, picks an owner from the line's kind and the phase of the call, and
 * adds last how the run ended, which Ended and Death work out. ProbeBehaviour reads the same lines
 * for a short phrase on an out-of-contract call and falls back on the last incident, so it needs
 * the list Incidents made for that run.
 */
#include "Incidents.h"

#include "CheckTable.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

namespace check {
namespace {

// sigabbrev_np gives null for a number it doesn't know, which is then told as a number. On Linux
// 11 becomes "SIGSEGV".
std::string SignalName(int signal) {
    const char* abbrev = sigabbrev_np(signal);
    return abbrev != nullptr ? std::string("SIG") + abbrev : "signal " + std::to_string(signal);
}

// Whether the check's table entry lists fn among its subjects. Faults in a subject during the test
// phase stay with that check; those in other functions go to the function's own owner.
bool Looks(int check, int fn) {
    const auto& subjects = Checks()[check].subjects;
    return std::find(subjects.begin(), subjects.end(), static_cast<Fn>(fn)) != subjects.end();
}

// Needs the five fields that Incidents tests for. f[2] opens the sentence, f[4] follows "threw",
// and f[3] picks the ending; a kind not listed here, "ok" among them, adds none.
std::string Threw(const std::vector<std::string>& f) {
    std::string text = f[2] + " threw " + f[4];
    if (f[3] == "non-std")
        text += ", not derived from std::exception";
    else if (f[3] == "empty")
        text += ": an empty message";
    else if (f[3] == "null")
        text += ": what() is a null pointer";
    else if (f[3] == "not-utf8")
        text += ": the message is not UTF-8";
    return text;
}

std::string CrashText(const RunResult& r) {
    const std::string signal = SignalName(r.signal);
    if (r.guardedBuffer != 0 && r.faultSignal != 0 && r.fn == static_cast<int>(Fn::Read) &&
        r.phase == Phase::Test) {
        // The cast makes a fault below the buffer negative: 8 bytes before its start gives -8, not
        // a huge unsigned number. The buffer's own bytes are 0 to 31, so 32 is the first beyond
        // it; a fault inside falls through to the plain wording.
        const auto offset = static_cast<long long>(r.faultAddress - r.guardedBuffer);
        if (offset >= 32)
            return "ReadData reached byte " + std::to_string(offset) +
                   " of its 32-byte buffer, on the guard page after it (" + signal + ")";
        if (offset < 0)
            return "ReadData reached byte " + std::to_string(offset) +
                   ", before its buffer, on the guard page there (" + signal + ")";
    }
    return r.call + " crashed (" + signal + ")";
}

// How a run that did not come to its end ended, owned by the check that
// names it.
std::optional<Incident> Ended(const RunRecord& run, size_t index, double timeout) {
    const RunResult& r = run.result;
    switch (r.end) {
    case End::Completed:
        return std::nullopt;
    case End::Hung:
        return Incident{owner::Timing(),
                        r.call + " did not return within the " + Seconds(timeout) + " watchdog",
                        index};
    case End::Exited:
        return Incident{owner::Quiet(),
                        "the library ended the process (exit status " +
                            std::to_string(r.exitStatus) + ") in " + r.call,
                        index};
    case End::Crashed:
        // With no function known (fn below 0) the running check owns the crash. That test comes
        // first, so a negative fn reaches neither Looks nor owner::Of.
        if (r.fn < 0 || (r.phase == Phase::Test && Looks(run.check, r.fn)))
            return Incident{run.check, CrashText(r), index};
        return Incident{owner::Of(static_cast<Fn>(r.fn)), CrashText(r), index};
    }
    return std::nullopt;
}

// The same, except that an out-of-contract call's end is reported, not
// judged: it belongs to no check.
std::optional<Incident> Death(const RunRecord& run, size_t index, double timeout) {
    auto death = Ended(run, index, timeout);
    if (death && run.result.phase == Phase::Probe)
        death->owner = -1;
    return death;
}

} // namespace

std::vector<Incident> Incidents(const RunRecord& run, size_t index, double timeout) {
    std::vector<Incident> found;
    for (const auto& [kind, text] : run.result.lines) {
        const auto f = Fields(text);
        if (kind == 'T' && f.size() == 5) {
            const int fn = std::stoi(f[0]);
            const auto phase = static_cast<Phase>(std::stoi(f[1]));
            // One throw can make two incidents: one for the faults check when its kind is not
            // "ok", and one for the function's owner when it came in set-up, teardown or a test of
            // something else. An "ok" throw from a subject in the test phase makes none here.
            if (f[3] != "ok")
                found.push_back({owner::Faults(), Threw(f), index});
            if (phase == Phase::Setup || phase == Phase::Teardown ||
                (phase == Phase::Test && !Looks(run.check, fn)))
                found.push_back({owner::Of(static_cast<Fn>(fn)), Threw(f), index});
        } else if (kind == 'O' && f.size() == 4 && run.probe < 0) {
            // Output and changed handlers count only in a check's own run (probe below 0); throws
            // are taken from probe runs too.
            found.push_back(
                {owner::Quiet(),
                 f[1] + " wrote " + f[2] + " bytes to standard output, starting \"" + f[3] + '"',
                 index});
        } else if (kind == 'G' && run.probe < 0) {
            found.push_back({owner::Quiet(), "the library changed the handler of " + text, index});
        } else if (kind == 'B') {
            found.push_back({owner::Bounds(), text, index});
        } else if (kind == 'M') {
            found.push_back({owner::Symbols(), text + " is missing", index});
        }
    }
    // Added last, so that where a run died its end is the incident ProbeBehaviour finds at the
    // back.
    if (auto death = Death(run, index, timeout))
        found.push_back(*death);
    return found;
}

std::string ProbeBehaviour(const RunRecord& run, const std::vector<Incident>& incidents,
                           double timeout) {
    const RunResult& r = run.result;
    std::string behaviour;
    // An end within the probe call outranks the report lines. Otherwise the first throw or return
    // found in them decides, as each later test needs behaviour to be still empty.
    if (r.end != End::Completed && r.phase == Phase::Probe) {
        if (r.end == End::Hung)
            behaviour = "did not return within the " + Seconds(timeout) + " watchdog";
        else if (r.end == End::Exited)
            behaviour = "ended the process (exit status " + std::to_string(r.exitStatus) + ")";
        else
            behaviour = "crashed (" + SignalName(r.signal) + ")";
    }
    bool printed = false;
    for (const auto& [kind, text] : r.lines) {
        const auto f = Fields(text);
        if (behaviour.empty() && kind == 'T' && f.size() == 5 &&
            static_cast<Phase>(std::stoi(f[1])) == Phase::Probe)
            behaviour = "threw " + f[4];
        if (behaviour.empty() && kind == 'R')
            behaviour = "returned";
        printed = printed || kind == 'O';
    }
    // Nothing was seen of the probe call itself, so the run stopped short of it, and the last
    // incident is given as the cause.
    if (behaviour.empty())
        behaviour = incidents.empty() ? "not reached" : "not reached: " + incidents.back().text;
    return printed ? behaviour + ", and wrote to standard output" : behaviour;
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        // On the last field tab is npos, and substr cuts the oversized count to what is left.
        // Empty fields are kept: "a", two tabs and "b" give three fields, and an empty line gives
        // one, so callers can rely on the size.
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", seconds);
    return text;
}

} // namespace check
