#pragma once

#include "Messages.h"

#include <string>

// Where the library is called: in this process (tests that link the
// recording double), or in the library host at program (tarvikd-read's way
// but with --in-process; "" when none was found, which is then said).
struct LibraryPlace {
    bool hosted = false;
    std::string program;
};

// The whole program but its signal set-up: reads the command line, runs the
// device session and writes to outFd (standard output) or the -o file, and
// messages to errFd. Returns the exit status. Signals reach it through
// StopSignal (Ending.h).
int ReaderMain(int argc, char* argv[], int outFd, int errFd, const LibraryPlace& place = {});
