#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace check {

// "ReadData: min 40 ns, median 50 ns, p99 120 ns, max 4100 ns (1000 calls)"
std::string Latency(std::string_view function, std::vector<int64_t> ns);

} // namespace check
