#pragma once

#include "Messages.h"

// The whole program but its signal set-up: reads the command line, runs the
// device session and writes to outFd (standard output) or the -o file, and
// messages to errFd. Returns the exit status. Signals reach it through
// StopSignal (Ending.h).
int ReaderMain(int argc, char* argv[], int outFd, int errFd);
