#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The widest: "-2147483648".
inline constexpr std::size_t DecimalMaxSize = 11;

// The helpers of WriteDecimal.
namespace decimal {

inline constexpr char Pairs[] = "00010203040506070809101112131415161718192021222324"
                                "25262728293031323334353637383940414243444546474849"
                                "50515253545556575859606162636465666768697071727374"
                                "75767778798081828384858687888990919293949596979899";

// Exactly two digits, 00 to 99.
inline char* Two(uint32_t v, char* out) {
    std::memcpy(out, Pairs + std::size_t{2} * v, 2);
    return out + 2;
}

// Exactly four digits, 0000 to 9999.
inline char* Four(uint32_t v, char* out) {
    return Two(v % 100, Two(v / 100, out));
}

// One to four digits, without leading zeros: 0 to 9999.
inline char* UpToFour(uint32_t v, char* out) {
    if (v < 10) {
        *out = static_cast<char>('0' + v);
        return out + 1;
    }
    if (v < 100)
        return Two(v, out);
    if (v < 1000) {
        *out = static_cast<char>('0' + v / 100);
        return Two(v % 100, out + 1);
    }
    return Four(v, out);
}

} // namespace decimal

// Writes value as a signed decimal at out, as std::to_chars does, two digits
// at a time (DecimalMaxSize chars at most); returns the end. Samples are formatted by the million
// on their way to a file, where std::to_chars costs more than reading them.
inline char* WriteDecimal(int32_t value, char* out) {
    using namespace decimal;
    auto u = static_cast<uint32_t>(value);
    if (value < 0) {
        *out++ = '-';
        u = 0U - u;
    }
    if (u < 10'000)
        return UpToFour(u, out);
    if (u < 100'000'000)
        return Four(u % 10'000, UpToFour(u / 10'000, out));
    const uint32_t low = u % 100'000'000;
    return Four(low % 10'000, Four(low / 10'000, UpToFour(u / 100'000'000, out)));
}
