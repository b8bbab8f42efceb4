#pragma once

#include <QColor>

// The plot's colours and spacing, the same in its frames on screen and in
// the pictures exported of it.
namespace plot {

inline constexpr int Pad = 4;
inline constexpr QColor Background(0x12, 0x12, 0x12);
inline constexpr QColor GridColor(0x3a, 0x3a, 0x3a);
inline constexpr QColor TextColor(0xb0, 0xb0, 0xb0);
inline constexpr QColor CursorColor(0xe0, 0xe0, 0xe0);
inline constexpr QColor ClipColor(0xff, 0x40, 0x40);

} // namespace plot
