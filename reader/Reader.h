#pragma once

#include <csignal>

// The whole program but its signal set-up: reads the command line, runs the
// device session and writes to outFd (standard output) or the -o file, and
// messages to errFd. Returns the exit status.
int ReaderMain(int argc, char* argv[], int outFd, int errFd);

// Set by the signal handler to the signal's number; checked between samples.
extern volatile std::sig_atomic_t StopSignal;

// Exit statuses.
inline constexpr int ExitSuccess = 0;
inline constexpr int ExitFault = 1;
inline constexpr int ExitUsage = 2;
