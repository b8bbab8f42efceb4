// tarvikd-host: the driver library in a process of its own, for a tool
// that runs it through Host.h. Every library call is made on this one
// thread; samples go into the parent's ring, replies and faults through the
// socket. Started only by a tool, with its channel on descriptors 3 to 6.
#include "Channel.h"
#include "Fault.h"
#include "Process.h"
#include "tarvikd.h"

#include <dlfcn.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

using namespace hostchannel;
using tarvikd::Function;

namespace {

RingHead* head = nullptr;
Sample* slots = nullptr;
uint64_t capacity = 0;
uint32_t commandsSeen = 0;
// ReadData's buffer ends where a page the library may not touch begins: a
// write past it ends the host (SIGSEGV), never reaches the ring.
int32_t* buffer = nullptr;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "tarvikd-host: %s: %s\n", what, std::strerror(errno));
    _exit(125);
}

void Reply(Kind kind, Function function, std::string_view type = {}, std::string_view text = {}) {
    char message[MaxReply];
    type = type.substr(0, 256);
    text = text.substr(0, MaxText - type.size());
    const ReplyHead reply{kind, static_cast<int32_t>(function), head->written.load(),
                          static_cast<uint32_t>(type.size()), static_cast<uint32_t>(text.size())};
    std::memcpy(message, &reply, sizeof reply);
    // An empty view may hold no pointer, which memcpy may not be given.
    std::copy(type.begin(), type.end(), message + sizeof reply);
    std::copy(text.begin(), text.end(), message + sizeof reply + type.size());
    if (send(SocketFd, message, sizeof reply + type.size() + text.size(), MSG_NOSIGNAL) < 0)
        _exit(0); // the parent is gone
}

// One library call; its fault goes to the parent. False if it threw.
// When a call began, for a watchdog that counts in tenths of a second: the
// coarse clock, which reads no hardware, as it is read at every sample.
int64_t CoarseNowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

// What a watchdog reads is stored without a fence: a plain store on every
// sample.
template <class Work> bool Guarded(Function function, Work work) {
    head->callFunction.store(static_cast<int32_t>(function), std::memory_order_relaxed);
    head->callSince.store(CoarseNowNs(), std::memory_order_release);
    bool returned = false;
    try {
        work();
        returned = true;
    } catch (...) {
        const Fault fault = CaughtFault(tarvikd::FunctionName(function));
        head->callSince.store(0);
        head->callFunction.store(-1);
        Reply(Kind::Fault, function, fault.typeName, fault.message);
    }
    head->callSince.store(0, std::memory_order_release);
    head->callFunction.store(-1, std::memory_order_relaxed);
    return returned;
}

void Run(const Command& command);

// The commands sent while reading, run between two samples.
void RunQueued() {
    while (head->commands.load() != commandsSeen) {
        Command command{};
        const ssize_t n = recv(SocketFd, &command, sizeof command, MSG_DONTWAIT);
        if (n == 0)
            _exit(0);
        if (n != sizeof command)
            return; // on its way: the next sample looks again
        ++commandsSeen;
        if (command.op == Op::Read)
            continue; // one reading at a time
        Run(command);
    }
}

// The slots known free without a look at the parent's count, which would
// take its cache line from it at every sample.
uint64_t room = 0;

// Waits for room in the ring; false when asked to stop meanwhile.
bool Room(uint32_t stops) {
    if (room > 0)
        return true;
    for (;;) {
        const uint64_t used = head->written.load(std::memory_order_relaxed) -
                              head->taken.load(std::memory_order_acquire);
        if (used < capacity) {
            room = capacity - used;
            return true;
        }
        head->hostWaiting.store(1);
        if (head->written.load() - head->taken.load() >= capacity) {
            pollfd watched[]{{SpaceFd, POLLIN, 0}, {SocketFd, POLLIN, 0}};
            poll(watched, 2, PollMs);
            eventfd_t ignored = 0;
            eventfd_read(SpaceFd, &ignored);
        }
        head->hostWaiting.store(0);
        RunQueued();
        if (head->stops.load() != stops)
            return false;
    }
}

void Read(uint64_t count) {
    const uint32_t stops = head->stops.load();
    for (uint64_t n = 0; count == 0 || n < count; ++n) {
        if (head->commands.load(std::memory_order_relaxed) != commandsSeen)
            RunQueued();
        if (head->stops.load(std::memory_order_relaxed) != stops || !Room(stops))
            break;
        if (!Guarded(Function::ReadData, [] { ReadData(buffer); }))
            return; // the fault ends the reading
        const uint64_t written = head->written.load(std::memory_order_relaxed);
        std::memcpy(&slots[written & (capacity - 1)], buffer, sizeof(Sample));
        --room;
        // No fence: a wake-up missed as the parent goes to sleep costs it
        // at most PollMs, when it looks again.
        head->written.store(written + 1, std::memory_order_release);
        // Once a batch, not at every sample until the parent is up.
        if ((written + 1) % WakeBatch == 0 &&
            head->parentWaiting.load(std::memory_order_relaxed) != 0)
            eventfd_write(DataFd, 1);
    }
    Reply(Kind::ReadEnded, Function::ReadData);
}

void Run(const Command& command) {
    switch (command.op) {
    case Op::Call: {
        const auto function = static_cast<Function>(command.function);
        bool returned = false;
        switch (function) {
        case Function::StartDevice:
            returned = Guarded(function, StartDevice);
            break;
        case Function::StopDevice:
            returned = Guarded(function, StopDevice);
            break;
        case Function::LEDon:
            returned = Guarded(function, LEDon);
            break;
        case Function::LEDoff:
            returned = Guarded(function, LEDoff);
            break;
        case Function::ReadData:
        case Function::SetGain:
            return;
        }
        if (returned)
            Reply(Kind::Returned, function);
        return;
    }
    case Op::Gain:
        if (Guarded(Function::SetGain, [&] { SetGain(command.channel, command.gain); }))
            Reply(Kind::Returned, Function::SetGain);
        return;
    case Op::Read:
        Read(command.count);
        return;
    case Op::Quit:
        // The library's exit handlers run, as they would in a tool.
        std::exit(0);
    }
}

} // namespace

int main(int argc, char* argv[]) {
    // Nothing of the parent's but the channel.
    close_range(FirstUnused, ~0U, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (argc != 2 || getppid() != std::atoi(argv[1])) {
        std::fprintf(stderr,
                     "tarvikd-host: started only by a Tarvik tool, which gives it its channel\n");
        return 125;
    }
    // A crash ends the host by its signal, for the parent to name, also
    // where a sanitizer would catch it (as tarvikd-check's children do).
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        std::signal(signal, SIG_DFL);
    // What the library prints goes out line by line to the parent, which
    // names it.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    struct stat ring {};
    if (fstat(RingFd, &ring) != 0 || ring.st_size < static_cast<off_t>(HeadBytes))
        Fail("the sample ring");
    void* map = mmap(nullptr, static_cast<size_t>(ring.st_size), PROT_READ | PROT_WRITE, MAP_SHARED,
                     RingFd, 0);
    if (map == MAP_FAILED)
        Fail("mapping the sample ring");
    head = static_cast<RingHead*>(map);
    capacity = head->capacity;
    if (head->magic != RingMagic || capacity == 0 || (capacity & (capacity - 1)) != 0 ||
        RingBytes(head->capacity) > static_cast<size_t>(ring.st_size)) {
        errno = EINVAL;
        Fail("the sample ring");
    }
    slots = reinterpret_cast<Sample*>(static_cast<char*>(map) + HeadBytes);
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* pages =
        mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED || mprotect(static_cast<char*>(pages) + page, page, PROT_NONE) != 0)
        Fail("the read buffer");
    buffer = reinterpret_cast<int32_t*>(static_cast<char*>(pages) + page - sizeof(Sample));

    Dl_info loaded{};
    const char* library = "libtarvikd.so.1";
    if (dladdr(reinterpret_cast<void*>(&ReadData), &loaded) != 0 && loaded.dli_fname != nullptr)
        library = loaded.dli_fname;
    Reply(Kind::Hello, Function::StartDevice, {}, library);
    for (;;) {
        Command command{};
        const ssize_t n = recv(SocketFd, &command, sizeof command, 0);
        if (n == 0)
            return 0; // the parent is gone
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Fail("the channel");
        }
        ++commandsSeen;
        if (n == sizeof command)
            Run(command);
    }
}
