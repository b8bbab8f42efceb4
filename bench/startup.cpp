// Start-up time and memory of whole programs on an X display: from the exec
// to the program's first window being mapped, and the resident memory a
// moment after. Runs the programs in turn, so that both see the same machine.
//   bench_startup RUNS PROGRAM...
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

long WindowPid(Display* dpy, Window w) {
    static const Atom netWmPid = XInternAtom(dpy, "_NET_WM_PID", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(dpy, w, netWmPid, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) == Success &&
        data && count == 1)
        pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    return pid;
}

long ResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    long value = -1;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            break;
        }
        status.ignore(1 << 12, '\n');
    }
    return value;
}

struct Run {
    double ms;
    long kib;
};

// Starts program and waits for its window; returns -1 ms if none came.
Run Once(Display* dpy, const char* program) {
    const auto t0 = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    Run run{-1, -1};
    const auto deadline = t0 + std::chrono::seconds(10);
    while (Clock::now() < deadline && run.ms < 0) {
        while (XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
            if (e.type == MapNotify && WindowPid(dpy, e.xmap.window) == pid)
                run.ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        }
        if (run.ms < 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Memory once it has painted and settled.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    run.kib = ResidentKiB(pid);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return run;
}

template <typename T> T Median(std::vector<T> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s RUNS PROGRAM...\n", argv[0]);
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
    XSync(dpy, True);

    const int programs = argc - 2;
    std::vector<std::vector<double>> ms(programs);
    std::vector<std::vector<long>> kib(programs);
    for (int r = 0; r < runs; ++r) {
        for (int p = 0; p < programs; ++p) {
            const Run run = Once(dpy, argv[2 + p]);
            if (run.ms < 0) {
                std::fprintf(stderr, "%s showed no window\n", argv[2 + p]);
                return 1;
            }
            ms[p].push_back(run.ms);
            kib[p].push_back(run.kib);
        }
    }
    std::printf("program,startup_ms,rss_kib\n");
    for (int p = 0; p < programs; ++p)
        std::printf("%s,%.1f,%ld\n", argv[2 + p], Median(ms[p]), Median(kib[p]));
    XCloseDisplay(dpy);
    return 0;
}
