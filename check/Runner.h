#pragma once

#include "Child.h"

#include <string>
#include <utility>
#include <vector>

namespace check {

// How a run in a child process ended.
enum class End {
    Completed, // came to its end
    Crashed,   // killed by a signal of its own
    Hung,      // a call outlived the watchdog, and the child was killed
    Exited,    // ended the process from inside the library
};

struct RunResult {
    End end = End::Completed;
    int signal = 0;     // Crashed
    int exitStatus = 0; // Exited
    // The call in progress when it ended, or the last one.
    int fn = -1;
    Phase phase = Phase::Load;
    std::string call;
    int faultSignal = 0;
    uintptr_t faultAddress = 0;
    uintptr_t guardedBuffer = 0;
    std::vector<std::pair<char, std::string>> lines;
    double seconds = 0;
};

// Ctrl+C, a hang-up or a termination request while a child runs. The child
// has been killed by the time it is thrown.
struct Interrupted {
    int signal;
};

// Blocks SIGINT, SIGTERM and SIGHUP except while waiting for a child, and
// turns a closed pipe into a write error. Call once, before the first run.
void WatchInterrupts();

// Runs body in a child that loads library, each of its calls watched for
// timeoutSeconds.
RunResult Run(const std::string& library, Body body, double timeoutSeconds);

} // namespace check
