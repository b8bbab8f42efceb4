/*
 * Turns the report lines and incidents of many child runs into one result for each selected check.
 * Incidents are worked out run by run first; then each run's own lines are charged to its check,
 * then incidents to the checks that own them, and last come status, reason and notes. A fault can
 * so fail a check other than the one whose run met it. Judgements only point at incidents, which
 * must stay in place until the results are built.
 */
#include "Verdict.h"

#include "CheckTable.h"
#include "Incidents.h"
#include "Probes.h"
#include "Stats.h"

#include <algorithm>
#include <array>
#include <deque>

namespace check {
namespace {

std::string RunName(const RunRecord& run) {
    // A probe's run carries a check index as well, so the probe has to be tested first.
    if (run.probe >= 0)
        return std::string("probe \"") + Probes()[run.probe].title + '"';
    return Checks()[run.check].name;
}

bool Has(const RunResult& r, char kind) {
    return std::any_of(r.lines.begin(), r.lines.end(),
                       [kind](const auto& line) { return line.first == kind; });
}

// Start-up and stop times come from every run: one session each, as the
// contract allows.
std::vector<std::string> SessionLatencies(const std::vector<RunRecord>& runs) {
    std::array<std::vector<int64_t>, 2> ns;
    for (const auto& run : runs) {
        for (const auto& [kind, text] : run.result.lines) {
            const auto f = Fields(text);
            // The first field is the array index, 0 for StartDevice and 1 for StopDevice; at()
            // throws on any other value rather than write outside the array.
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
    // Two runs give " (in gain and timing)"; fifteen give three names and "and 12 more runs". The
    // list must not be empty, which Grouped ensures by starting each group with a run.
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
        // Groups keep the order in which their texts were first seen, and Judge takes the first as
        // the reason.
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

// Owns no incidents. An empty skip means that nothing kept the check from its judgement.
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
    // perRun[i] belongs to runs[i], and must not change once judgements point into it.
    std::vector<std::vector<Incident>> perRun;
    for (size_t i = 0; i < runs.size(); ++i)
        perRun.push_back(Incidents(runs[i], i, timeoutSeconds));

    // One for each check of the table, selected or not, so that any owner can be used as an index;
    // those not selected are left out of the results.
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
        // What a probe did is reported as a note and never skips the check, though an incident
        // with an owner still fails that owner below.
        if (run.probe >= 0) {
            j.notes.push_back(std::string("out of contract, ") + Probes()[run.probe].title + ": " +
                              ProbeBehaviour(run, perRun[i], timeoutSeconds));
            continue;
        }
        if (Has(run.result, 'V') || perRun[i].empty())
            continue;
        // Stopped before its judgement: by its death, or the last fault seen.
        const Incident& stop = perRun[i].back();
        // If the owner is selected it will fail, so this check is only skipped. If not, this check
        // takes the failure, or the fault would go unreported. When the owner is this check
        // itself, nothing is done here, as the loop below charges it.
        if (stop.owner != run.check && isSelected(stop.owner))
            j.skip = stop.text + " (see " + Checks()[stop.owner].name + ")";
        else if (stop.owner != run.check)
            j.failures.push_back(&stop);
    }
    for (const auto& incidents : perRun) {
        for (const Incident& incident : incidents) {
            // A negative owner stands for no check; such an incident can count only through the
            // case above.
            if (incident.owner >= 0)
                judgements[incident.owner].failures.push_back(&incident);
        }
    }

    std::vector<Result> results;
    for (const int c : selected) {
        const Check& check = Checks()[c];
        Judgement& j = judgements[c];
        Result result{check.name, Status::Pass, check.passed, {}, j.seconds};
        // These reasons hold for a pass only; a failure or skip below replaces them.
        if (c == owner::Timing()) {
            result.reason =
                "every call returned within the " + Seconds(timeoutSeconds) + " watchdog";
            result.notes = SessionLatencies(runs);
        }
        if (c == owner::Faults() && throws == 0)
            result.reason = "no call threw";
        result.notes.insert(result.notes.end(), j.notes.begin(), j.notes.end());
        // Failure outranks a skip from another run. A check's own F lines were added before the
        // incidents it owns, so they come first: of three groups, the first is the reason and two
        // become notes.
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
