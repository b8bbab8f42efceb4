/*
 * Turns call durations into one line of text, sorting its own copy so that percentiles can be read
 * by index.
 */
#include "Stats.h"

#include <algorithm>

namespace check {
namespace {

std::string Nano(int64_t ns) {
    return std::to_string(ns) + " ns";
}

} // namespace

std::string Latency(std::string_view function, std::vector<int64_t> ns) {
    std::string line(function);
    if (ns.empty())
        return line + ": not measured";
    std::sort(ns.begin(), ns.end());
    // Rounds down: of 1000 sorted values the median is ns[499], p99 ns[989].
    const auto at = [&](size_t percent) { return ns[(ns.size() - 1) * percent / 100]; };
    line += ": min " + Nano(ns.front()) + ", median " + Nano(at(50)) + ", p99 " + Nano(at(99)) +
            ", max " + Nano(ns.back()) + " (" + std::to_string(ns.size()) +
            (ns.size() == 1 ? " call)" : " calls)");
    return line;
}

} // namespace check
