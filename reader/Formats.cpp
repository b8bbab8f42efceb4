/*
 * Writes a sample as CSV or JSON text straight into the caller's buffer, each step returning the
 * end where the next one starts. Nothing checks the room left or adds a terminating null.
 */
#include "Formats.h"

#include "Decimal.h"
#include "ReadSamples.h"

#include <cstring>

namespace {

// In the order of a sample's entries: Keys[i] names sample[i]. HeaderLine spells the same names
// separately.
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

char* WriteCsvLine(const int32_t* sample, char* out) {
    for (int i = 0; i < ValuesPerLine; ++i) {
        if (i > 0)
            *out++ = ',';
        out = WriteDecimal(sample[i], out);
    }
    return out;
}

char* WriteJsonLine(const int32_t* sample, char* out) {
    // At its widest the line takes 119 chars: 28 of key names, 18 of quotes and colons, 7 of
    // braces and commas, 66 of numbers. Longer keys must still fit MaxLineSize.
    for (int i = 0; i < ValuesPerLine; ++i) {
        *out++ = i == 0 ? '{' : ',';
        *out++ = '"';
        out = Append(out, Keys[i]);
        out = Append(out, "\":");
        out = WriteDecimal(sample[i], out);
    }
    *out++ = '}';
    return out;
}
