#pragma once

#include <string>

namespace check {

// The SONAME recorded in a shared library's dynamic section. Empty with
// error set when the file cannot be read as a 64-bit ELF object; empty
// alone when it has no SONAME.
struct Soname {
    std::string name;
    std::string error;
};
Soname ReadSoname(const std::string& path);

} // namespace check
