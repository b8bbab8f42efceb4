#pragma once

#include "Options.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// The line written before the first sample; empty for none.
std::string_view HeaderLine(Format format);

// One sample (entries 0 to 5 of a ReadData record) as a line of the format,
// without its line break. tsv is the window's SampleLine.
class FormattedLine {
public:
    FormattedLine(Format format, const int32_t* sample);
    std::string_view Text() const { return {chars_.data(), size_}; }

private:
    // The widest: jsonl, its keys and six "-2147483648".
    std::array<char, 160> chars_{};
    std::size_t size_ = 0;
};
