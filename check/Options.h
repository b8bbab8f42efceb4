#pragma once

#include <optional>
#include <string>
#include <vector>

namespace check {

struct Options {
    enum class Action { Check, Help, Version, List } action = Action::Check;
    // What dlopen is given: a file path, or with none given the name the
    // loader looks up.
    std::string library = "libtarvikd.so.1";
    bool libraryGiven = false;
    std::vector<int> checks; // indices into Checks(), in table order
    double timeoutSeconds = 2;
    std::string junit;
};

// The options, or nothing with error set for bad usage.
std::optional<Options> ParseOptions(int argc, char** argv, std::string& error);

const char* Usage();

} // namespace check
