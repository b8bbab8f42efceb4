#include "Formats.h"

#include "ReadSamples.h"

#include <charconv>
#include <cstring>

namespace {

constexpr std::string_view Keys[ValuesPerLine] = {"time_lsb", "time_msb", "ch1",
                                                  "ch2",      "ch3",      "ch4"};

char* Append(char* out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

} // namespace

std::string_view HeaderLine(Format format) {
    return format == Format::Csv ? "time_lsb,time_msb,ch1,ch2,ch3,ch4" : "";
}

FormattedLine::FormattedLine(Format format, const int32_t* sample) {
    char* out = chars_.data();
    char* const end = out + chars_.size();
    switch (format) {
    case Format::Tsv:
        out = Append(out, SampleLine(sample).Text());
        break;
    case Format::Csv:
        for (int i = 0; i < ValuesPerLine; ++i) {
            if (i > 0)
                *out++ = ',';
            out = std::to_chars(out, end, sample[i]).ptr;
        }
        break;
    case Format::Jsonl:
        for (int i = 0; i < ValuesPerLine; ++i) {
            *out++ = i == 0 ? '{' : ',';
            *out++ = '"';
            out = Append(out, Keys[i]);
            out = Append(out, "\":");
            out = std::to_chars(out, end, sample[i]).ptr;
        }
        *out++ = '}';
        break;
    }
    size_ = static_cast<std::size_t>(out - chars_.data());
}
