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

protected:
    TextSink() = default;
    // A sink stands for one text box: it is passed by reference, never
    // copied, so that no copy can be sliced down to this base.
    TextSink(const TextSink&) = delete;
    TextSink& operator=(const TextSink&) = delete;
    TextSink(TextSink&&) = delete;
    TextSink& operator=(TextSink&&) = delete;
};
