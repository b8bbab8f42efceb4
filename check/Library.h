#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace check {

// The six functions, in the order the checks and reports name them.
enum class Fn { Start, Stop, Read, SetGain, LedOn, LedOff };
inline constexpr int FnCount = 6;
const char* FnName(Fn fn);

// The library as a child process loaded it. Missing functions stay null.
struct Library {
    void* handle = nullptr;
    std::string path;     // as the loader found it
    std::string nowError; // why RTLD_NOW failed, when it did
    std::array<void*, FnCount> symbols{};

    bool Has(Fn fn) const { return symbols[static_cast<int>(fn)] != nullptr; }
    template <class F> F* Get(Fn fn) const {
        return reinterpret_cast<F*>(symbols[static_cast<int>(fn)]);
    }
};

// Loads name with RTLD_NOW, or failing that RTLD_LAZY (keeping the first
// error in nowError). On failure returns false with error set.
bool Load(const std::string& name, Library& library, std::string& error);

} // namespace check
