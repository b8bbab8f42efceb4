// A run's child: isolated from its parent, loading the library, running one
// check's body and sending one record through the pipe at Report. When the
// child dies in a call, its last words (from a signal handler, the watchdog
// thread or an exit handler) are that record and say how.
#include "Check.h"
#include "WriteAll.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <system_error>
#include <thread>

namespace check {
namespace {

constexpr int Report = 3;
// ReadData's buffer, all of it the library's to write.
constexpr size_t BufferBytes = tarvikd::BufferEntries * sizeof(int32_t);

// The call in progress. The check's thread writes the texts between calls,
// while since is 0; the last words read them while a call runs.
struct InCall {
    std::atomic<int64_t> since{0}; // CLOCK_MONOTONIC; 0 between calls
    char label[96]{};
    std::atomic<bool> loading{false};
    char probe[96]{};                             // the out-of-contract title, or empty
    char failed[256]{};                           // the check's first failure, or empty
    std::atomic<const int32_t*> guarded{nullptr}; // ReadData's buffer, in a call
    std::atomic<const char*> pages{nullptr};      // and the five pages around it
    std::array<std::atomic<long long>, FunctionCount> calls{};
};
InCall inCall;
std::atomic<bool> sent{false};
int64_t limitNs = 0;
char limitText[32]{}; // "2 s"
const long pageSize = sysconf(_SC_PAGESIZE);

// One record leaves the child, whoever sends it.
void Send(std::string_view record) {
    if (!sent.exchange(true))
        WriteAll(Report, record);
}

// The record of a child dying in a call: a failure, or for a call out of
// contract a note.
void LastWords(std::string_view what) {
    if (inCall.since.load() == 0)
        return;
    Calls calls{};
    for (size_t i = 0; i < calls.size(); ++i)
        calls[i] = inCall.calls[i].load();
    const bool probing = inCall.probe[0] != '\0';
    char buffer[2048];
    RecordWriter record(buffer);
    record.Head(probing ? Status::Pass : Status::Fail, true, false, 0, calls);
    // A failure before the call stays the reason; how the child died follows it.
    if (probing)
        record.Reason({}).Note({"out of contract, ", inCall.probe, ": ", what});
    else if (inCall.failed[0] != '\0')
        record.Reason({inCall.failed}).Note({what});
    else
        record.Reason({what});
    if (const auto text = record.End())
        Send(*text);
}

void Crashed(int signal, siginfo_t* info, void*) {
    char said[512];
    FixedText what(said);
    const auto buffer = reinterpret_cast<intptr_t>(inCall.guarded.load());
    const auto pages = reinterpret_cast<intptr_t>(inCall.pages.load());
    const auto address = reinterpret_cast<intptr_t>(info->si_addr);
    // The buffer's page is writable: a fault among the five is on a guard page.
    const bool guard = buffer != 0 && address >= pages && address < pages + 5 * pageSize;
    const long long offset = address - buffer;
    if (guard && offset >= 0)
        what << inCall.label << " reached byte " << offset
             << " of its 32-byte buffer, on the guard page after it";
    else if (guard)
        what << inCall.label << " reached byte " << offset
             << ", before its buffer, on the guard page there";
    else
        what << (inCall.loading ? "the library" : inCall.label)
             << (signal == SIGABRT ? " aborted" : " crashed")
             << (inCall.loading ? " while loading" : "");
    what << " (SIG" << sigabbrev_np(signal) << ")";
    LastWords(what.View());
    // The handler was reset (SA_RESETHAND): now the signal ends the child.
    raise(signal);
}

void Exited(int status, void*) {
    char said[512];
    FixedText what(said);
    what << (inCall.loading ? "the library" : inCall.label) << " ended the process"
         << (inCall.loading ? " while loading" : "") << " (exit status "
         << static_cast<long long>(status) << ")";
    LastWords(what.View());
}

// A thread of the child's own: signals the library blocks or ignores do not
// reach it. The parent's deadline stands behind it.
void Watchdog() {
    for (;;) {
        const int64_t since = inCall.since.load();
        const int64_t now = NowNs();
        if (since != 0 && now - since >= limitNs) {
            char said[512];
            FixedText what(said);
            if (inCall.loading)
                what << "the library did not finish loading";
            else
                what << inCall.label << " did not return";
            what << " within the " << limitText << " watchdog";
            // The call may have ended while its label was read.
            if (inCall.since.load() == since) {
                LastWords(what.View());
                _exit(0);
            }
            continue;
        }
        const int64_t wait =
            since != 0 ? since + limitNs - now : std::min<int64_t>(limitNs / 4, 100'000'000);
        const timespec pause{wait / 1'000'000'000, wait % 1'000'000'000};
        nanosleep(&pause, nullptr);
    }
}

void Isolate(int report, int out) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Whatever the library starts stays the child's to see, even after it
    // leaves the session, until the child ends.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    // Inherited handlers (the parent's, a sanitizer's) give way to the defaults.
    for (int s = 1; s < NSIG; ++s) {
        if (s != SIGKILL && s != SIGSTOP)
            std::signal(s, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (const int null = open("/dev/null", O_RDONLY); null >= 0)
        dup2(null, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(report, Report);
    // Nothing else of the parent's (its JUnit file, its signals) is the
    // library's to reach.
    close_range(Report + 1, ~0U, 0);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
}

void WatchCrashes() {
    static char altStack[64 * 1024];
    const stack_t stack{altStack, 0, sizeof altStack};
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = Crashed;
    action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
    for (const int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS})
        sigaction(s, &action, nullptr);
}

// -1 when it cannot be told.
long long StdoutBytes() {
    struct stat st {};
    return fstat(STDOUT_FILENO, &st) == 0 ? st.st_size : -1;
}

// A library's message, fit for one line of a bounded record.
std::string Quoted(std::string_view text) {
    return '"' + OneLine(text.substr(0, 200), Unprintable::Escape) +
           (text.size() > 200 ? "...\"" : "\"");
}

// What a call threw, as a verdict tells it: "std::runtime_error \"\": an
// empty message". Flawed when the exception itself breaks the contract,
// whichever call threw it.
std::string Threw(const Fault& fault, bool nullWhat, bool& flawed) {
    if (!fault.standard) {
        flawed = true;
        const bool unknown = fault.typeName == TypeName(nullptr);
        return (unknown ? "an exception of unknown type" : fault.typeName) +
               ", not derived from std::exception";
    }
    const char* flaw = nullWhat                 ? ": what() is a null pointer"
                       : fault.message.empty()  ? ": an empty message"
                       : !IsUtf8(fault.message) ? ": the message is not UTF-8"
                                                : "";
    flawed = *flaw != '\0';
    return fault.typeName + " " + Quoted(fault.message) + flaw;
}

} // namespace

Session::Session(void* handle, std::string nowError, const Signals& before, double timeout)
    : handle_(handle), nowError_(std::move(nowError)), before_(before), timeout_(timeout) {
    for (int i = 0; i < FunctionCount; ++i)
        symbols_[i] = dlsym(handle, FunctionName(static_cast<Fn>(i)));
    const auto page = static_cast<size_t>(pageSize);
    void* pages =
        mmap(nullptr, 5 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED)
        throw std::system_error(errno, std::generic_category(), "cannot map guard pages");
    pages_ = static_cast<char*>(pages);
    for (const size_t guard : {0, 2, 4}) {
        if (mprotect(pages_ + guard * page, page, PROT_NONE) != 0)
            throw std::system_error(errno, std::generic_category(), "cannot set up a guard page");
    }
    inCall.pages.store(pages_);
}

int Session::Count(Fn fn) {
    const auto i = static_cast<size_t>(fn);
    inCall.calls[i].store(++calls_[i]);
    return static_cast<int>(calls_[i]);
}

std::string Session::Counted(Fn fn) {
    const int n = Count(fn);
    return n == 1 ? FunctionName(fn)
                  : std::string(FunctionName(fn)) + " (call " + std::to_string(n) + ")";
}

// Alternating, a write on either side of the buffer meets a guard page on
// some call, and the canary, the rest of the buffer's page, on every call.
bool Session::NextReadOdd() const {
    return calls_[static_cast<int>(Fn::ReadData)] % 2 == 0;
}

int32_t* Session::Buffer() const {
    const auto page = static_cast<size_t>(pageSize);
    // The pages hold nothing but the buffer and its canary.
    return reinterpret_cast<int32_t*>(NextReadOdd() ? pages_ + 2 * page - BufferBytes
                                                    : pages_ + 3 * page);
}

template <class Invoke> bool Session::Watch(Fn fn, const std::string& label, Invoke call) {
    if (Symbol(fn) == nullptr) {
        Fail(std::string(FunctionName(fn)) + " is missing");
        return false;
    }
    if (watchQuiet_)
        LookAtOutput("between " + lastLabel_ + " and " + label + ", the library", "");
    std::snprintf(inCall.label, sizeof inCall.label, "%s", label.c_str());
    std::string threw;
    bool flawed = false;
    const int64_t start = NowNs();
    inCall.since.store(start);
    try {
        call();
    } catch (const std::exception& e) {
        // The fault tells an empty message and none alike.
        const bool nullWhat = e.what() == nullptr;
        threw = Threw(CaughtFault(FunctionName(fn)), nullWhat, flawed);
    } catch (...) {
        threw = Threw(CaughtFault(FunctionName(fn)), false, flawed);
    }
    lastNs_ = NowNs() - start;
    inCall.since.store(0);
    lastLabel_ = label;
    if (watchQuiet_) {
        LookAtOutput(label, label);
        LookAtSignals(label);
    }
    if (probe_.empty()) {
        if (!threw.empty())
            Fail(label + " threw " + threw);
        return threw.empty();
    }
    if (!probeNoted_)
        Note("out of contract, " + probe_ + ": " + label +
             (threw.empty() ? " returned" : " threw " + threw));
    probeNoted_ = true;
    if (flawed)
        Fail(label + " threw " + threw);
    return threw.empty();
}

bool Session::Call(Fn fn, int32_t channel, int32_t gain) {
    switch (fn) {
    case Fn::ReadData:
        return GuardedRead();
    case Fn::SetGain:
        Count(fn);
        return Watch(fn, "SetGain(" + std::to_string(channel) + ", " + std::to_string(gain) + ")",
                     [&] { Get<void(int32_t, int32_t)>(fn)(channel, gain); });
    case Fn::StartDevice:
    case Fn::StopDevice:
    case Fn::LEDon:
    case Fn::LEDoff:
        break;
    }
    return Watch(fn, Counted(fn), [&] { Get<void()>(fn)(); });
}

bool Session::GuardedRead() {
    int32_t* buffer = Buffer();
    const auto page = static_cast<size_t>(pageSize);
    const long long n = calls_[static_cast<int>(Fn::ReadData)] + 1;
    const bool before = NextReadOdd(); // the canary's side of the buffer
    char* bytes = reinterpret_cast<char*>(buffer);
    char* from = before ? pages_ + page : bytes + BufferBytes;
    char* to = before ? bytes : pages_ + 4 * page;
    // It changes every other call, so that no one value written each time
    // goes unseen on both sides.
    const char canary = static_cast<char>((n / 2) % 2 == 0 ? 0x5a : 0xa5);
    std::fill(from, to, canary);
    const std::string label = Counted(Fn::ReadData);
    inCall.guarded.store(buffer);
    const bool returned = ReadInto(label, buffer);
    inCall.guarded.store(nullptr);
    data_ = buffer;
    const auto changed = [&](char c) { return c != canary; };
    char* first = std::find_if(from, to, changed);
    if (first == to)
        return returned;
    const char* last =
        std::find_if(std::make_reverse_iterator(to), std::make_reverse_iterator(first), changed)
            .base() -
        1;
    const long long start = first - bytes;
    const long long end = last - bytes;
    const std::string what =
        label + " wrote " +
        (start == end ? "byte " + std::to_string(start)
                      : "bytes " + std::to_string(start) + " to " + std::to_string(end)) +
        (before ? ", before its buffer" : ", past its 32-byte buffer");
    if (!probe_.empty()) {
        Note("out of contract, " + probe_ + ": " + what);
        return returned;
    }
    // What the check would judge next rests on memory the library has
    // written over.
    Fail(what);
    return false;
}
bool Session::ReadIntoNull() {
    return ReadInto(Counted(Fn::ReadData), nullptr);
}
bool Session::ReadInto(const std::string& label, int32_t* buffer) {
    return Watch(Fn::ReadData, label, [&] { Get<void(int32_t*)>(Fn::ReadData)(buffer); });
}
void Session::OutOfContract(const std::string& title) {
    probe_ = title;
    std::snprintf(inCall.probe, sizeof inCall.probe, "%s", title.c_str());
}

void Session::WatchQuiet() {
    watchQuiet_ = true;
    LookAtOutput("loading the library", "");
    LookAtSignals("loading the library");
}

void Session::LookAtOutput(const std::string& who, const std::string& after) {
    const long long size = StdoutBytes();
    if (size < 0)
        Fail(who + ": standard output could not be looked at");
    if (size > printed_) {
        Fail(who + " wrote " + std::to_string(size - printed_) +
             " bytes to standard output, starting \"" + FirstBytes(STDOUT_FILENO, printed_) + '"');
        printed_ = size;
    }
    // tarvikd-read would wait for ever to print its samples. A thread may
    // hold the lock a moment to print, which the bytes above tell.
    if (lockNoted_ || after.empty())
        return;
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (ftrylockfile(stdout) == 0) {
            funlockfile(stdout);
            return;
        }
        const timespec pause{0, 1'000'000};
        nanosleep(&pause, nullptr);
    }
    Fail("after " + after + ", a thread of the library held the lock of standard output");
    lockNoted_ = true;
}

void Session::LookAtSignals(const std::string& after) {
    const Signals now = SignalsNow();
    for (int signal = 1; signal < NSIG; ++signal) {
        const auto& was = before_.actions[signal];
        const auto& is = now.actions[signal];
        // One of a union's members; both alias the same pointer.
        if (!handlerNoted_[signal] &&
            (was.sa_handler != is.sa_handler || was.sa_flags != is.sa_flags)) {
            Fail("after " + after + ", the library changed the handler of " + SignalName(signal));
            handlerNoted_[signal] = true;
        }
        const bool blocked = sigismember(&now.mask, signal) == 1;
        if (!maskNoted_ && blocked != (sigismember(&before_.mask, signal) == 1)) {
            Fail("after " + after + ", the library changed the calling thread's signal mask: " +
                 SignalName(signal) + (blocked ? " blocked" : " unblocked"));
            maskNoted_ = true;
        }
    }
}

void Session::Fail(const std::string& reason) {
    failures_.Add(record_.verdict, reason);
    if (failures_.Count() != 1)
        return;
    // The reason of the last words, should the child die in a call. Cut
    // whole, as the record takes only valid UTF-8.
    size_t size = std::min(reason.size(), sizeof inCall.failed - 1);
    while (size > 0 && size < reason.size() && (reason[size] & 0xC0) == 0x80)
        --size;
    std::memcpy(inCall.failed, reason.data(), size);
    inCall.failed[size] = '\0';
}

Record Session::Finish() {
    if (watchQuiet_)
        LookAtOutput("after " + lastLabel_ + ", the library", "");
    Record record = record_;
    record.verdict.calls = calls_;
    record.atExit = watchQuiet_;
    record.stdoutBytes = std::max(0LL, StdoutBytes());
    failures_.Close(record.verdict);
    return record;
}

Signals SignalsNow() {
    Signals now;
    for (int s = 1; s < NSIG; ++s)
        sigaction(s, nullptr, &now.actions[s]);
    pthread_sigmask(SIG_SETMASK, nullptr, &now.mask);
    return now;
}

void RunChild(const Body& body, const std::string& library, double timeout, int report, int out) {
    Isolate(report, out);
    limitNs = static_cast<int64_t>(timeout * 1e9);
    std::snprintf(limitText, sizeof limitText, "%g s", timeout);
    WatchCrashes();
    // First registered, so run last of the exit handlers: after the library's.
    on_exit(Exited, nullptr);
    const Signals before = SignalsNow();
    std::thread(Watchdog).detach();

    inCall.loading = true;
    inCall.since.store(NowNs());
    std::string nowError;
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        nowError = OneLine(dlerror(), Unprintable::Escape);
        handle = dlopen(library.c_str(), RTLD_LAZY | RTLD_LOCAL);
    }
    inCall.since.store(0);
    inCall.loading = false;
    Record record;
    if (handle == nullptr) {
        record.verdict.status = Status::Fail;
        record.verdict.reason = OneLine(dlerror(), Unprintable::Escape);
    } else {
        // Nothing may unwind past here: the frames below are the parent's.
        try {
            Session session(handle, nowError, before, timeout);
            body(session);
            record = session.Finish();
        } catch (const std::exception& e) {
            record.verdict = {Status::Fail,
                              "the check could not go on: " +
                                  OneLine(e.what(), Unprintable::Escape),
                              {}};
        } catch (...) {
            record.verdict = {Status::Fail, "the check could not go on", {}};
        }
    }
    std::string text(MaxRecord, '\0');
    std::optional<std::string_view> written = WriteRecord(record, text);
    if (!written) {
        // Our own words would not fit: said so, where the parent would blame
        // the library for a malformed record.
        record.verdict = {Status::Fail,
                          "the check's verdict did not fit the form of a record",
                          {},
                          record.verdict.calls};
        written = WriteRecord(record, text);
    }
    if (written)
        Send(*written);
    // The library's exit handlers and destructors run only where they are
    // judged (quiet); elsewhere the record is the child's last act.
    if (record.atExit)
        std::exit(0);
    _exit(0);
}

} // namespace check
