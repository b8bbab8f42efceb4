#include "Shared.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace check {

void Shared::Append(char kind, std::string_view text) {
    // A full report keeps its first lines whole rather than any line cut,
    // and room for the line that says the run came to its end.
    const size_t room = sizeof report - (kind == 'Z' ? 0 : 64);
    if (used + text.size() + 2 > room)
        return;
    report[used++] = kind;
    std::memcpy(report + used, text.data(), text.size());
    used += text.size();
    report[used++] = '\n';
}

int64_t NowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

} // namespace check
