#pragma once

#include <string>
#include <string_view>

namespace check {

// Whether text is well-formed UTF-8 (no overlong forms, surrogates or code
// points past U+10FFFF).
bool IsUtf8(std::string_view text);

// Text fit for one line of a report: valid UTF-8 kept, every other byte and
// every control character written as \xNN, so a library's message can neither
// break a line nor the XML it may end up in.
std::string OneLine(std::string_view text);

} // namespace check
