#pragma once

#include <string_view>

// The whole program but its signal set-up: reads the command line, runs the
// device session and writes to outFd (standard output) or the -o file, and
// messages to errFd. Returns the exit status. Signals reach it through
// StopSignal (Ending.h).
int ReaderMain(int argc, char* argv[], int outFd, int errFd);

// "tarvikd-read: text" on one line, in one write, to errFd.
void Message(int errFd, std::string_view text);

// Exit statuses.
inline constexpr int ExitSuccess = 0;
inline constexpr int ExitFault = 1;
inline constexpr int ExitUsage = 2;
