#pragma once

#include "TextSink.h"

#include <string>
#include <string_view>

// A text box in memory: the text as the user would see it.
class MemorySink : public TextSink {
public:
    std::string text;
    void Clear() override { text.clear(); }
    void AppendLine(std::string_view line) override {
        text.append(line);
        text.push_back('\n');
    }
};
