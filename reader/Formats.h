#pragma once

#include "Options.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// The line written before the first sample; empty for none.
std::string_view HeaderLine(Format format);

// The widest line: jsonl, its keys and six "-2147483648".
inline constexpr std::size_t MaxLineSize = 160;

// One sample (entries 0 to 5 of a ReadData record) as a line of the format,
// without its line break, written at out (MaxLineSize chars at most).
// Returns the end. tsv is the window's line, WriteSampleLine.
char* WriteCsvLine(const int32_t* sample, char* out);
char* WriteJsonLine(const int32_t* sample, char* out);
