// tarvikd-read: the device's samples from the command line, through the same
// device actions as the window.
#include "Reader.h"

#include <unistd.h>

#include <csignal>
#include <initializer_list>

namespace {

void RequestStop(int signal) {
    StopSignal = signal;
}

} // namespace

int main(int argc, char* argv[]) {
    // Ctrl+C, SIGTERM and a closed terminal end the reading between two
    // samples, so StopDevice still runs. SA_RESTART: a call blocked inside the
    // driver library goes on instead of failing with EINTR, which a library
    // may report as a device fault; the flag is seen once ReadData returns.
    // SA_RESETHAND: a second signal ends the program at once, for a device or
    // a pipe that no longer answers.
    struct sigaction stop {};
    stop.sa_handler = RequestStop;
    stop.sa_flags = SA_RESTART | SA_RESETHAND;
    sigemptyset(&stop.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &stop, nullptr);
    // A closed pipe shows as EPIPE from write: an ordinary end, not a death.
    std::signal(SIGPIPE, SIG_IGN);
    return ReaderMain(argc, argv, STDOUT_FILENO, STDERR_FILENO);
}
