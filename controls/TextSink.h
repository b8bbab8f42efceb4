#pragma once

#include <string_view>

// Where the Read Data action writes: a text box, or anything with the same
// two operations.
class TextSink {
public:
    virtual ~TextSink() = default;
    // Removes all text, including anything the user typed.
    virtual void Clear() = 0;
    // Appends one line at the end, followed by a line break.
    virtual void AppendLine(std::string_view line) = 0;
};
