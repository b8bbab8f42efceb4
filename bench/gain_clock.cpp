// Preloaded into the library's host by scope_host: each SetGain's moment,
// CLOCK_MONOTONIC in ns, appended to $TARVIK_GAIN_CLOCK, then the library's
// own SetGain called. The benchmark's own clock is the same one.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

extern "C" void SetGain(int32_t channel, int32_t gain) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (const char* path = std::getenv("TARVIK_GAIN_CLOCK")) {
        if (FILE* log = std::fopen(path, "a")) {
            std::fprintf(log, "%lld\n",
                         static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
            std::fclose(log);
        }
    }
    using Real = void (*)(int32_t, int32_t);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "SetGain"));
    real(channel, gain);
}
