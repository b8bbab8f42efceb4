// Start-up of whole programs on an X display, as the user waits for it: from
// the exec to the first frame in which the window's text is painted (a dark
// pixel in a heading's box), and the resident memory a second later. Runs
// the programs in turn, so that all see the same machine.
//   bench_startup RUNS PROGRAM@X,Y,W,H...
// X,Y,W,H is the heading's box in the window's client area.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Program {
    std::string path;
    int x, y, w, h; // the heading's box
};

std::optional<Program> ParseProgram(const char* arg) {
    const char* at = std::strrchr(arg, '@');
    Program p{};
    if (!at || std::sscanf(at + 1, "%d,%d,%d,%d", &p.x, &p.y, &p.w, &p.h) != 4 || p.w <= 0 ||
        p.h <= 0)
        return std::nullopt;
    p.path.assign(arg, at);
    return p;
}

// The window's _NET_WM_PID; 0 when it has none.
pid_t WindowPid(Display* dpy, Window w) {
    static const Atom netWmPid = XInternAtom(dpy, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    pid_t pid = 0;
    if (XGetWindowProperty(dpy, w, netWmPid, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) == Success &&
        data && format == 32 && count == 1)
        pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    return pid;
}

// The window of process pid at or below w (a window manager's frame holds
// the program's window a level or two down); 0 if none.
Window FindClient(Display* dpy, Window w, pid_t pid, int depth = 0) {
    if (WindowPid(dpy, w) == pid)
        return w;
    if (depth == 3)
        return 0;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    Window found = 0;
    if (XQueryTree(dpy, w, &root, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n && !found; ++i)
            found = FindClient(dpy, children[i], pid, depth + 1);
        if (children)
            XFree(children);
    }
    return found;
}

bool HasDarkPixel(Display* dpy, Window w, const Program& p) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, w, &a) || a.map_state != IsViewable || a.width < p.x + p.w ||
        a.height < p.y + p.h)
        return false;
    XImage* image = XGetImage(dpy, w, p.x, p.y, p.w, p.h, AllPlanes, ZPixmap);
    if (!image)
        return false;
    bool dark = false;
    for (int y = 0; y < p.h && !dark; ++y)
        for (int x = 0; x < p.w && !dark; ++x) {
            const unsigned long px = XGetPixel(image, x, y);
            const auto gray = (((px >> 16) & 0xff) + ((px >> 8) & 0xff) + (px & 0xff)) / 3;
            dark = gray < 96;
        }
    XDestroyImage(image);
    return dark;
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

// Ignores errors from windows that go away while they are looked at.
int IgnoreXErrors(Display*, XErrorEvent*) {
    return 0;
}

struct Run {
    double ms = -1;
    long kib = -1;
};

// Starts the program and waits for its text; -1 ms if none came in 10 s.
std::optional<Run> Once(Display* dpy, const Program& program) {
    const auto t0 = Clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        return std::nullopt;
    }
    if (pid == 0) {
        // The programs' own messages would only get in the table's way.
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        execl(program.path.c_str(), program.path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    Run run;
    Window client = 0;
    const auto deadline = t0 + std::chrono::seconds(10);
    while (Clock::now() < deadline && run.ms < 0) {
        while (XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
            if (!client && e.type == MapNotify)
                client = FindClient(dpy, e.xmap.window, pid);
        }
        if (client && HasDarkPixel(dpy, client, program))
            run.ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(250));
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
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
    const auto usage = [&] {
        std::fprintf(stderr, "usage: %s RUNS(1-1000) PROGRAM@X,Y,W,H...\n", argv[0]);
        return 2;
    };
    char* end = nullptr;
    const long runs = argc > 2 ? std::strtol(argv[1], &end, 10) : 0;
    if (runs < 1 || runs > 1000 || *end != '\0')
        return usage();
    std::vector<Program> programs;
    for (int i = 2; i < argc; ++i) {
        const auto p = ParseProgram(argv[i]);
        if (!p)
            return usage();
        programs.push_back(*p);
    }
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    XSetErrorHandler(IgnoreXErrors);
    XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
    XSync(dpy, True);

    std::vector<std::vector<double>> ms(programs.size());
    std::vector<std::vector<long>> kib(programs.size());
    for (long r = 0; r < runs; ++r) {
        for (std::size_t p = 0; p < programs.size(); ++p) {
            const auto run = Once(dpy, programs[p]);
            if (!run)
                return 1;
            if (run->ms < 0) {
                std::fprintf(stderr, "%s showed no text\n", programs[p].path.c_str());
                return 1;
            }
            ms[p].push_back(run->ms);
            kib[p].push_back(run->kib);
        }
    }
    std::printf("program,first_text_ms,rss_kib\n");
    for (std::size_t p = 0; p < programs.size(); ++p)
        std::printf("%s,%.1f,%ld\n", programs[p].path.c_str(), Median(ms[p]), Median(kib[p]));
    XCloseDisplay(dpy);
    return 0;
}
