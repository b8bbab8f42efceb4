// tarvikd-read: the device's samples from the command line, through the same
// device actions as the window.
#include "Ending.h"
#include "Host.h"
#include "Reader.h"

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <initializer_list>

int main(int argc, char* argv[]) {
    // Ctrl+C, SIGTERM and a closed terminal end the reading between two
    // samples, so StopDevice still runs. They are blocked here, before any
    // thread starts, so that every thread made from now on has them blocked
    // too, and taken by one thread of their own (Ending.h): a call blocked
    // inside the driver library is never interrupted, and nothing of the
    // ending runs in a signal handler.
    sigset_t stops;
    sigemptyset(&stops);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&stops, signal);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    // A closed pipe shows as EPIPE from write: an ordinary end, not a death.
    std::signal(SIGPIPE, SIG_IGN);
    WatchSignals(stops, STDERR_FILENO);
    return ReaderMain(argc, argv, STDOUT_FILENO, STDERR_FILENO,
                      {true, HostProgram(ExecutableDir())});
}
