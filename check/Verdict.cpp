#include "Verdict.h"

#include "CheckTable.h"
#include "Probes.h"
#include "Stats.h"
#include "Text.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>

namespace check {
namespace {

struct Incident {
    int owner;
    std::string text;
    size_t run;
};

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

std::string SignalName(int signal) {
    const char* abbrev = sigabbrev_np(signal);
    return abbrev != nullptr ? std::string("SIG") + abbrev : "signal " + std::to_string(signal);
}

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", seconds);
    return text;
}

bool Looks(int check, int fn) {
    const auto& subjects = Checks()[check].subjects;
    return std::find(subjects.begin(), subjects.end(), static_cast<Fn>(fn)) != subjects.end();
}

std::string RunName(const RunRecord& run) {
    if (run.probe >= 0)
        return std::string("probe \"") + Probes()[run.probe].title + '"';
    return Checks()[run.check].name;
}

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

// Every fault a run shows, owned by the check that names it.
std::vector<Incident> Incidents(const RunRecord& run, size_t index, double timeout) {
    std::vector<Incident> found;
    for (const auto& [kind, text] : run.result.lines) {
        const auto f = Fields(text);
        if (kind == 'T' && f.size() == 5) {
            const int fn = std::stoi(f[0]);
            const auto phase = static_cast<Phase>(std::stoi(f[1]));
            if (f[3] != "ok")
                found.push_back({owner::Faults(), Threw(f), index});
            if (phase == Phase::Setup || phase == Phase::Teardown ||
                (phase == Phase::Test && !Looks(run.check, fn)))
                found.push_back({owner::Of(static_cast<Fn>(fn)), Threw(f), index});
        } else if (kind == 'O' && f.size() == 4 && run.probe < 0) {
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
    if (auto death = Death(run, index, timeout))
        found.push_back(*death);
    return found;
}

bool Has(const RunResult& r, char kind) {
    return std::any_of(r.lines.begin(), r.lines.end(),
                       [kind](const auto& line) { return line.first == kind; });
}

std::string ProbeBehaviour(const RunRecord& run, const std::vector<Incident>& incidents,
                           double timeout) {
    const RunResult& r = run.result;
    std::string behaviour;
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
    if (behaviour.empty())
        behaviour = incidents.empty() ? "not reached" : "not reached: " + incidents.back().text;
    return printed ? behaviour + ", and wrote to standard output" : behaviour;
}

// Start-up and stop times come from every run: one session each, as the
// contract allows.
std::vector<std::string> SessionLatencies(const std::vector<RunRecord>& runs) {
    std::array<std::vector<int64_t>, 2> ns;
    for (const auto& run : runs) {
        for (const auto& [kind, text] : run.result.lines) {
            const auto f = Fields(text);
            if (kind == 'D' && f.size() == 2)
                ns.at(std::stoi(f[0])).push_back(std::stoll(f[1]));
        }
    }
    return {Latency("StartDevice, once per run", ns[0]),
            Latency("StopDevice, once per run", ns[1])};
}

// "(in gain, timing)", "(in lifecycle, read-bounds, read-fills and 12 more
// runs)"; nothing when the check's own run is the only one.
std::string Where(const std::vector<std::string>& runs, const std::string& check) {
    if (runs.size() == 1 && runs.front() == check)
        return {};
    std::string where = " (in " + runs.front();
    const size_t shown = std::min<size_t>(runs.size(), 3);
    for (size_t i = 1; i < shown; ++i)
        where += (i + 1 == runs.size() ? " and " : ", ") + runs[i];
    if (runs.size() > shown)
        where += " and " + std::to_string(runs.size() - shown) +
                 (runs.size() - shown == 1 ? " more run" : " more runs");
    return where + ")";
}

// Groups the same fault seen in several runs into one line.
std::vector<std::string> Grouped(const std::vector<const Incident*>& incidents,
                                 const std::vector<RunRecord>& runs, const std::string& check) {
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;
    for (const Incident* incident : incidents) {
        const std::string where = RunName(runs[incident->run]);
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const auto& g) { return g.first == incident->text; });
        if (group == groups.end())
            groups.push_back({incident->text, {where}});
        else if (std::find(group->second.begin(), group->second.end(), where) ==
                 group->second.end())
            group->second.push_back(where);
    }
    std::vector<std::string> lines;
    lines.reserve(groups.size());
    for (const auto& [text, where] : groups)
        lines.push_back(text + Where(where, check));
    return lines;
}

struct Judgement {
    std::vector<const Incident*> failures;
    std::string skip;
    std::vector<std::string> notes;
    double seconds = 0;
};

} // namespace

std::vector<Result> Judge(const std::vector<int>& selected, const std::vector<RunRecord>& runs,
                          double timeoutSeconds) {
    const auto isSelected = [&](int check) {
        return std::find(selected.begin(), selected.end(), check) != selected.end();
    };
    std::vector<std::vector<Incident>> perRun;
    for (size_t i = 0; i < runs.size(); ++i)
        perRun.push_back(Incidents(runs[i], i, timeoutSeconds));

    std::vector<Judgement> judgements(Checks().size());
    std::deque<Incident> ownFailures; // the checks' own F lines; a deque keeps them in place
    int throws = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
        const RunRecord& run = runs[i];
        Judgement& j = judgements[run.check];
        j.seconds += run.result.seconds;
        for (const auto& [kind, text] : run.result.lines) {
            if (kind == '#')
                j.notes.push_back(text);
            if (kind == 'T')
                ++throws;
            if (kind == 'F')
                j.failures.push_back(&ownFailures.emplace_back(Incident{run.check, text, i}));
        }
        if (run.probe >= 0) {
            j.notes.push_back(std::string("out of contract, ") + Probes()[run.probe].title + ": " +
                              ProbeBehaviour(run, perRun[i], timeoutSeconds));
            continue;
        }
        if (Has(run.result, 'V') || perRun[i].empty())
            continue;
        // Stopped before its judgement: by its death, or the last fault seen.
        const Incident& stop = perRun[i].back();
        if (stop.owner != run.check && isSelected(stop.owner))
            j.skip = stop.text + " (see " + Checks()[stop.owner].name + ")";
        else if (stop.owner != run.check)
            j.failures.push_back(&stop);
    }
    for (const auto& incidents : perRun) {
        for (const Incident& incident : incidents) {
            if (incident.owner >= 0)
                judgements[incident.owner].failures.push_back(&incident);
        }
    }

    std::vector<Result> results;
    for (const int c : selected) {
        const Check& check = Checks()[c];
        Judgement& j = judgements[c];
        Result result{check.name, Status::Pass, check.passed, {}, j.seconds};
        if (c == owner::Timing()) {
            result.reason =
                "every call returned within the " + Seconds(timeoutSeconds) + " watchdog";
            result.notes = SessionLatencies(runs);
        }
        if (c == owner::Faults() && throws == 0)
            result.reason = "no call threw";
        result.notes.insert(result.notes.end(), j.notes.begin(), j.notes.end());
        if (!j.failures.empty()) {
            const auto grouped = Grouped(j.failures, runs, check.name);
            result.status = Status::Fail;
            result.reason = grouped.front();
            result.notes.insert(result.notes.end(), grouped.begin() + 1, grouped.end());
        } else if (!j.skip.empty()) {
            result.status = Status::Skip;
            result.reason = j.skip;
        }
        results.push_back(result);
    }
    return results;
}

} // namespace check
