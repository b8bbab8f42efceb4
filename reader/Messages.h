#pragma once

#include <string_view>

// What every part of tarvikd-read says on its way out: its messages and its
// exit statuses, shared by the reading (Reader.cpp) and the escape a signal
// takes (Ending.cpp).

// "tarvikd-read: text" on one line, in one write, to errFd.
void Message(int errFd, std::string_view text);

// Exit statuses.
inline constexpr int ExitSuccess = 0;
inline constexpr int ExitFault = 1;
inline constexpr int ExitUsage = 2;
// The library ended the host's process: a crash, an exit, a kill.
inline constexpr int ExitLibraryDied = 3;
