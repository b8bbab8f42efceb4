/*
 * Runs the device library in a child process and drives it from the parent: commands and replies
 * travel over a socket, samples through a ring in shared memory. Start forks the host and waits
 * for its hello. Call, SetGain and BeginReading send a command; Await or Take then loops over Pump
 * and DrainRing until the answer or the samples are there. A bad ring or reply sets broken_, and
 * during a call or a reading that leads to Lost, which ends the host and words the Outcome.
 * RequestStop and CallNow go through atomics, for use beside the driving thread.
 */
#include "Host.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

using namespace hostchannel;
using tarvikd::Function;

namespace {

// Reads errno as it stands, so it has to come straight after the failing call. In a return
// statement the text is built before the local Fd objects are destroyed.
std::string Errno(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

bool ValidFunction(int32_t f) {
    return f >= 0 && f < tarvikd::FunctionCount;
}

// The host's descriptors are moved out of the way of 0 to 6 first, so that
// no dup2 below overwrites one still to be placed. Async-signal-safe: runs
// between fork and exec.
[[noreturn]] void BecomeHost(const char* program, char* const argv[], pid_t parent,
                             const std::array<int, 5>& from) {
    setpgid(0, 0); // out of the terminal's group: Ctrl+C is the tool's to handle
    // The kernel sends this when the thread that forked ends, so the thread that calls Start has
    // to outlive the host.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // For a parent that died before the prctl no signal comes any more; the changed parent pid
    // shows it.
    if (getppid() != parent)
        _exit(125);
    std::array<int, 5> high{};
    for (size_t i = 0; i < from.size(); ++i) {
        high[i] = fcntl(from[i], F_DUPFD, 100);
        if (high[i] < 0)
            _exit(125);
    }
    const int null = open("/dev/null", O_RDONLY);
    if (null < 0 || dup2(null, 0) < 0 || dup2(high[0], 1) < 0 || dup2(high[0], 2) < 0)
        _exit(125);
    const int targets[] = {SocketFd, RingFd, DataFd, SpaceFd};
    for (size_t i = 0; i < 4; ++i) {
        if (dup2(high[i + 1], targets[i]) < 0)
            _exit(125);
    }
    close_range(FirstUnused, ~0U, 0);
    // The tool's blocked and ignored signals are not the host's.
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    // exec puts handled signals back to default but leaves ignored ones ignored, so they are reset
    // here. This comes before the mask is cleared, or a signal that arrived while blocked could
    // run the tool's handler in the child.
    for (int s = 1; s < NSIG; ++s) {
        if (s != SIGKILL && s != SIGSTOP)
            sigaction(s, &defaults, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execv(program, argv);
    _exit(127);
}

} // namespace

LibraryHost::LibraryHost(Settings settings) : settings_(std::move(settings)) {
    // Rounds up to a power of two, which the slot mask in DrainRing needs: 5000 becomes 8192.
    // Fewer than 64 becomes 64, and the result stops at 2^24 samples.
    uint32_t capacity = 64;
    while (capacity < settings_.ringSamples && capacity < (1U << 24))
        capacity <<= 1;
    settings_.ringSamples = capacity;
}

LibraryHost::~LibraryHost() {
    // The host has to go before the mapping does, as End still uses the ring's counters and takes
    // the last samples.
    End();
    if (head_ != nullptr)
        munmap(head_, RingBytes(settings_.ringSamples));
}

std::string LibraryHost::Start() {
    // The previous host is reaped before the shared counters are reset below, so it cannot write
    // to them afterwards.
    End();
    broken_.clear();
    reading_ = false;
    readEnd_.reset();
    stopWanted_.store(false);
    const size_t bytes = RingBytes(settings_.ringSamples);
    // One ring for every host this object starts, mapped until it dies, so
    // that CallNow may look at it from any thread.
    if (head_ == nullptr) {
        // Without MFD_ALLOW_SEALING the F_ADD_SEALS below would be refused. On a failure before
        // the mapping head_ stays null, so the next Start tries again.
        Fd ring(memfd_create("tarvik-host ring", MFD_CLOEXEC | MFD_ALLOW_SEALING));
        if (ring.Get() < 0 || ftruncate(ring.Get(), static_cast<off_t>(bytes)) != 0)
            return Errno("the sample ring");
        // Sealed: a host cannot shrink it under the parent's reads.
        if (fcntl(ring.Get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0)
            return Errno("sealing the sample ring");
        void* map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, ring.Get(), 0);
        if (map == MAP_FAILED)
            return Errno("mapping the sample ring");
        head_ = static_cast<RingHead*>(map);
        slots_ = reinterpret_cast<Sample*>(static_cast<char*>(map) + HeadBytes);
        ring_ = std::move(ring);
    }
    head_->magic = RingMagic;
    head_->capacity = settings_.ringSamples;
    head_->written.store(0);
    head_->hostWaiting.store(0);
    head_->callFunction.store(-1);
    head_->callSince.store(0);
    head_->taken.store(0);
    head_->parentWaiting.store(0);
    head_->stops.store(0);
    head_->commands.store(0);
    taken_ = 0;
    pending_.clear();
    outputLine_.clear();

    if (settings_.program.empty())
        return "no library host (tarvikd-host) was found";
    if (access(settings_.program.c_str(), X_OK) != 0)
        return Errno(settings_.program);
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return Errno("socketpair");
    Fd mine(pair[0]);
    Fd theirs(pair[1]);
    Fd data(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    Fd space(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    int out[2];
    if (data.Get() < 0 || space.Get() < 0 || pipe2(out, O_CLOEXEC) != 0)
        return Errno("the host's channel");
    Fd outRead(out[0]);
    Fd outWrite(out[1]);
    // PassOutput reads until nothing is left and must not block there. The flag belongs to the
    // read end alone, so the library's own writes still block when the pipe is full.
    fcntl(outRead.Get(), F_SETFL, O_NONBLOCK);
    fcntl(mine.Get(), F_SETFL, O_NONBLOCK);

    // The arguments are built before the fork, because the child should not allocate memory
    // between fork and exec.
    const std::string parentText = std::to_string(getpid());
    std::vector<char> program(settings_.program.begin(), settings_.program.end());
    program.push_back('\0');
    std::vector<char> parentArg(parentText.begin(), parentText.end());
    parentArg.push_back('\0');
    char* const argv[] = {program.data(), parentArg.data(), nullptr};
    const std::array<int, 5> from{outWrite.Get(), theirs.Get(), ring_.Get(), data.Get(),
                                  space.Get()};
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0)
        return Errno("fork");
    if (pid == 0)
        BecomeHost(program.data(), argv, parent, from);
    // Done on both sides, so the group exists whichever runs first, before anything here signals
    // -pid_.
    setpgid(pid, pid);
    pid_ = pid;
    pidShared_.store(pid);
    socket_ = std::move(mine);
    data_ = std::move(data);
    space_ = std::move(space);
    output_ = std::move(outRead);
    // Until its hello, a host that ends is one that could not start.
    const int64_t until = NowNs() + 10'000'000'000;
    for (;;) {
        const int64_t left = until - NowNs();
        const Event event =
            left <= 0 ? Event::Gone
                      : Pump(static_cast<int>(std::min<int64_t>(left / 1'000'000 + 1, 1000)));
        if (event == Event::None && broken_.empty())
            continue;
        if (event == Event::Reply && broken_.empty() && reply_->kind == Kind::Hello) {
            const size_t slash = replyText_.rfind('/');
            library_ =
                OneLine(slash == std::string::npos ? replyText_ : replyText_.substr(slash + 1),
                        Unprintable::Space);
            if (library_.empty())
                library_ = "the library";
            reply_.reset();
            return {};
        }
        std::string why = left <= 0 ? "it did not answer within 10 s" : broken_;
        const int status = Reap(left > 0 && broken_.empty());
        if (why.empty())
            why = WIFSIGNALED(status)
                      ? "it was killed by " + SignalName(WTERMSIG(status))
                      : "it ended with exit status " + std::to_string(WEXITSTATUS(status));
        return "the library host " + settings_.program + " did not start: " + why;
    }
}

std::string LibraryHost::Restart() {
    return Start();
}

void LibraryHost::Abandon() {
    const pid_t pid = pidShared_.load();
    if (pid > 0)
        kill(pid, SIGKILL); // not reaped but by the driving thread: the pid stays ours
}

void LibraryHost::Signal(pid_t pid, int signal) const {
    if (pid > 0 && pidShared_.load() == pid)
        kill(pid, signal);
}

// Ends the host by steps: with waitFirst it gets the grace time to end by itself, then SIGTERM and
// another grace time, then SIGKILL. Returns its wait status. Needs pid_ set, and closes the
// channel, so samples have to be drained before.
int LibraryHost::Reap(bool waitFirst) {
    // Whether it has ended, left unreaped (WNOWAIT) so that its process
    // group cannot be another's yet when what the library started in it is
    // ended below.
    const auto gone = [&](int64_t within) {
        const int64_t until = NowNs() + within;
        for (;;) {
            siginfo_t info{};
            const int got =
                waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
            // With WNOHANG a return of 0 can also mean that nothing has ended yet; si_pid, zeroed
            // above, tells the two apart. An error such as ECHILD counts as gone, since there is
            // nothing left to wait for.
            if ((got == 0 && info.si_pid == pid_) || (got < 0 && errno != EINTR))
                return true;
            if (NowNs() >= until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    const int64_t grace = int64_t{settings_.grace.count()} * 1'000'000;
    if (!(waitFirst && gone(grace))) {
        kill(-pid_, SIGTERM);
        kill(pid_, SIGTERM);
        if (!gone(grace)) {
            kill(-pid_, SIGKILL);
            kill(pid_, SIGKILL);
        }
    }
    // What the library's own children left in the group goes with it.
    kill(-pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pidShared_.store(-1);
    pid_ = -1;
    PassOutput(true);
    socket_.Close();
    data_.Close();
    space_.Close();
    output_.Close();
    reading_ = false;
    return status;
}

void LibraryHost::End() {
    if (pid_ <= 0)
        return;
    // Quit is sent only between calls, and only then does Reap wait before it sends SIGTERM; a
    // host inside a library call is not given that time.
    const bool idle = head_->callSince.load() == 0;
    if (idle) {
        const Command quit{Op::Quit, -1, 0, 0, 0};
        send(socket_.Get(), &quit, sizeof quit, MSG_NOSIGNAL | MSG_DONTWAIT);
        // Quit has to be noticed wherever the host is: commands tells a reading to look at the
        // socket, stops asks it to end, and the eventfd wakes a host that waits for room.
        head_->commands.fetch_add(1);
        head_->stops.fetch_add(1);
        eventfd_write(space_.Get(), 1);
    }
    // Has to come before Reap: DrainRing takes nothing once pid_ is cleared.
    DrainRing();
    Reap(idle);
}

// Waits up to timeoutMs for a reply, the host's end, a wake-up for
// samples or the library's output; takes no samples itself.
LibraryHost::Event LibraryHost::Pump(int timeoutMs) {
    // RequestStop's flag becomes one increment here, however often it was set since the last Pump.
    if (stopWanted_.exchange(false))
        head_->stops.fetch_add(1);
    pollfd watched[]{
        {socket_.Get(), POLLIN, 0}, {data_.Get(), POLLIN, 0}, {output_.Get(), POLLIN, 0}};
    head_->parentWaiting.store(1, std::memory_order_relaxed);
    if (head_->written.load(std::memory_order_relaxed) - taken_ >= WakeBatch)
        timeoutMs = 0;
    const int ready = poll(watched, 3, timeoutMs);
    head_->parentWaiting.store(0, std::memory_order_relaxed);
    if (ready < 0 && errno != EINTR) {
        broken_ = Errno("poll");
        return Event::None;
    }
    if ((watched[1].revents & POLLIN) != 0) {
        // Reading the eventfd resets it; otherwise it would stay readable and later polls would
        // return at once.
        eventfd_t ignored = 0;
        eventfd_read(data_.Get(), &ignored);
    }
    if (watched[2].revents != 0)
        PassOutput(false);
    // Input goes before hang-up, so replies the host sent just before it ended are read first, one
    // at each Pump, and Gone comes after them.
    if ((watched[0].revents & POLLIN) != 0)
        return ReadReply();
    if ((watched[0].revents & (POLLHUP | POLLERR)) != 0)
        return Event::Gone;
    return Event::None;
}

void LibraryHost::DrainRing() {
    DrainRing(pending_);
}

// Appends what the host has written to into, frees the slots and wakes a host waiting for room.
// Does nothing without a host or once broken_ is set.
void LibraryHost::DrainRing(std::vector<HostSample>& into) {
    if (head_ == nullptr || pid_ <= 0 || !broken_.empty())
        return;
    const uint64_t capacity = settings_.ringSamples;
    const uint64_t written = head_->written.load();
    // written comes from the host and sizes the copy below. Were it behind taken_ or more than a
    // full ring ahead, the difference would wrap or the copy run past the slots.
    if (written < taken_ || written - taken_ > capacity) {
        broken_ = "the ring says " + Grouped(static_cast<long long>(written)) +
                  " samples written, where " + Grouped(static_cast<long long>(taken_)) +
                  " were taken and it holds " + Grouped(static_cast<long long>(capacity));
        return;
    }
    if (written == taken_)
        return;
    // At most two runs of slots, around the ring's end.
    const size_t had = into.size();
    into.resize(had + (written - taken_));
    // With 64 slots, taken_ 60 and written 70, first is 60 and run is 4: slots 60 to 63 are
    // copied, then 0 to 5.
    const uint64_t first = taken_ & (capacity - 1);
    const uint64_t run = std::min<uint64_t>(written - taken_, capacity - first);
    std::memcpy(&into[had], &slots_[first], run * sizeof(Sample));
    std::memcpy(&into[had + run], &slots_[0], (written - taken_ - run) * sizeof(Sample));
    delivered_ += written - taken_;
    taken_ = written;
    // Published only after the copy, as it lets the host overwrite these slots. hostWaiting is
    // read afterwards, so a host that raises it and then looks at taken again misses no room.
    head_->taken.store(taken_);
    if (head_->hostWaiting.load() != 0)
        eventfd_write(space_.Get(), 1);
}

LibraryHost::Event LibraryHost::ReadReply() {
    alignas(ReplyHead) char buffer[MaxReply];
    // MSG_TRUNC makes recv return the message's full length even beyond the buffer, so an
    // oversized reply shows as size > sizeof buffer.
    const ssize_t n = recv(socket_.Get(), buffer, sizeof buffer, MSG_DONTWAIT | MSG_TRUNC);
    if (n < 0)
        return errno == EAGAIN || errno == EINTR ? Event::None : Event::Gone;
    if (n == 0)
        return Event::Gone;
    const auto size = static_cast<size_t>(n);
    ReplyHead head{};
    if (size > sizeof buffer || size < sizeof head) {
        broken_ = "a reply of " + std::to_string(size) + " bytes";
        return Event::None;
    }
    std::memcpy(&head, buffer, sizeof head);
    const size_t text = size - sizeof head;
    const bool kindOk = head.kind == Kind::Hello || head.kind == Kind::Returned ||
                        head.kind == Kind::Fault || head.kind == Kind::ReadEnded;
    // typeBytes is checked before the subtraction, which would otherwise wrap. With 100 bytes of
    // text and typeBytes 30, textBytes has to be 70.
    if (!kindOk || head.typeBytes > text || head.textBytes != text - head.typeBytes ||
        (head.kind != Kind::Hello && !ValidFunction(head.function))) {
        broken_ = "a malformed reply";
        return Event::None;
    }
    reply_ = head;
    replyType_.assign(buffer + sizeof head, head.typeBytes);
    replyText_.assign(buffer + sizeof head + head.typeBytes, head.textBytes);
    return Event::Reply;
}

void LibraryHost::PassOutput(bool all) {
    if (output_.Get() < 0)
        return;
    char chunk[4096];
    for (;;) {
        const ssize_t n = read(output_.Get(), chunk, sizeof chunk);
        if (n <= 0)
            break;
        outputLine_.append(chunk, static_cast<size_t>(n));
    }
    std::string said;
    size_t start = 0;
    for (size_t end = 0; (end = outputLine_.find('\n', start)) != std::string::npos;
         start = end + 1)
        said += library_ + ": " +
                OneLine(outputLine_.substr(start, end - start), Unprintable::Space) + '\n';
    outputLine_.erase(0, start);
    // A line without its end waits for it, up to a bound.
    if ((all || outputLine_.size() > 4096) && !outputLine_.empty()) {
        said += library_ + ": " + OneLine(outputLine_, Unprintable::Space) + '\n';
        outputLine_.clear();
    }
    if (!said.empty()) {
        [[maybe_unused]] const ssize_t written =
            write(settings_.messages, said.data(), said.size());
    }
}

std::string LibraryHost::Ending(int status) const {
    std::string how;
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        how = signal == SIGABRT                        ? "the library aborted"
              : signal == SIGKILL || signal == SIGTERM ? "the library host was killed"
                                                       : "the library crashed";
        how += " (" + SignalName(signal) + ")";
    } else {
        how = "the library called exit(" + std::to_string(WEXITSTATUS(status)) + ")";
    }
    return how;
}

// The call the host was in, as it said and the parent knows.
std::string LibraryHost::CallText() const {
    const int32_t said = head_->callFunction.load();
    if (head_->callSince.load() != 0 && ValidFunction(said))
        return tarvikd::FunctionName(static_cast<Function>(said));
    if (inCall_ || reading_)
        return tarvikd::FunctionName(inFlight_.load());
    return {};
}

Outcome LibraryHost::Lost() {
    Outcome outcome;
    // Every sample it delivered before it ended is taken, and counted.
    DrainRing();
    // Read before Reap, which clears reading_ and so would lose the name.
    std::string call = CallText();
    const uint64_t samples = delivered_;
    if (!broken_.empty()) {
        outcome.kind = Outcome::Kind::Broken;
        outcome.text = (call.empty() ? "" : call + ": ") + "the library host broke its channel (" +
                       broken_ + "): ended";
        Reap(false);
    } else {
        // The grace time lets the host finish ending, so that the status tells how the library
        // ended it rather than the SIGTERM sent from here.
        const int status = Reap(true);
        outcome.kind = Outcome::Kind::Ended;
        outcome.text = (call.empty() ? "between calls, " : call + ": ") + Ending(status);
    }
    if (samples > 0)
        outcome.text += " after " + Grouped(static_cast<long long>(samples)) + " samples";
    inCall_ = false;
    reading_ = false;
    return outcome;
}

// Sends one command and only then raises commands, so a host that sees the new count finds the
// command on the socket. A failed send ends the host through Lost.
Outcome LibraryHost::Send(const Command& command) {
    if (pid_ <= 0) {
        Outcome outcome;
        outcome.kind = Outcome::Kind::Ended;
        outcome.text = "the library host is not running";
        return outcome;
    }
    if (send(socket_.Get(), &command, sizeof command, MSG_NOSIGNAL) != sizeof command)
        return Lost();
    head_->commands.fetch_add(1);
    return {};
}

// Waits for the reply to the command just sent, without a time limit: a call that hangs ends when
// the host does, for example through Abandon. Samples of a reading under way are drained into
// pending_ meanwhile, so that the host does not stall on a full ring.
Outcome LibraryHost::Await(Function function) {
    inFlight_.store(function);
    inCall_ = true;
    for (;;) {
        const Event event = Pump(PollMs);
        DrainRing();
        if (!broken_.empty() || event == Event::Gone)
            return Lost();
        if (event != Event::Reply)
            continue;
        const ReplyHead reply = *reply_;
        reply_.reset();
        // A reading can end or fail while another call is awaited. Reading records that in
        // readEnd_ for the next Take, and the wait for this reply goes on.
        if (reply.kind == Kind::ReadEnded ||
            (reading_ && reply.function == static_cast<int32_t>(Function::ReadData))) {
            Reading(reply);
            continue;
        }
        if (reply.function != static_cast<int32_t>(function) ||
            (reply.kind != Kind::Returned && reply.kind != Kind::Fault)) {
            broken_ = "a reply for another call";
            return Lost();
        }
        inCall_ = false;
        Outcome outcome;
        if (reply.kind == Kind::Fault) {
            outcome.kind = Outcome::Kind::Fault;
            outcome.fault = {tarvikd::FunctionName(function), replyText_, replyType_, true};
        }
        return outcome;
    }
}

// A reply that ends the reading: its count, or a fault in ReadData.
void LibraryHost::Reading(const ReplyHead& reply) {
    DrainRing();
    Outcome end;
    if (reply.kind == Kind::Fault) {
        end.kind = Outcome::Kind::Fault;
        end.fault = {tarvikd::FunctionName(Function::ReadData), replyText_, replyType_, true};
    }
    // The count in the reply has to match what was taken. The drain above comes first, or samples
    // still in the ring would look like a mismatch.
    if (reply.written != taken_ && broken_.empty())
        broken_ = "the reading ended at " + Grouped(static_cast<long long>(reply.written)) +
                  " samples, where the ring holds " + Grouped(static_cast<long long>(taken_));
    if (!broken_.empty())
        return; // Lost tells it, naming ReadData
    reading_ = false;
    readEnd_ = end;
}

Outcome LibraryHost::Call(Function function) {
    if (function == Function::ReadData || function == Function::SetGain) {
        Outcome outcome;
        outcome.kind = Outcome::Kind::Fault;
        outcome.fault = {tarvikd::FunctionName(function), "called through Call", "", true};
        return outcome;
    }
    inFlight_.store(function);
    if (Outcome sent = Send({Op::Call, static_cast<int32_t>(function), 0, 0, 0}); !sent.Ok())
        return sent;
    return Await(function);
}

Outcome LibraryHost::SetGain(int32_t channel, int32_t gain) {
    inFlight_.store(Function::SetGain);
    if (Outcome sent = Send({Op::Gain, static_cast<int32_t>(Function::SetGain), channel, gain, 0});
        !sent.Ok())
        return sent;
    return Await(Function::SetGain);
}

Outcome LibraryHost::BeginReading(uint64_t count) {
    readEnd_.reset();
    inFlight_.store(Function::ReadData);
    // Set before Send, so that a host lost at the send is reported as lost in ReadData.
    reading_ = true;
    Outcome sent = Send({Op::Read, static_cast<int32_t>(Function::ReadData), 0, 0, count});
    if (!sent.Ok()) {
        reading_ = false;
        readEnd_ = sent;
    }
    return sent;
}

void LibraryHost::RequestStop() {
    stopWanted_.store(true);
}

void LibraryHost::Take(Batch& batch, std::chrono::milliseconds wait) {
    // Samples that Await drained during other calls come first, which keeps them in order.
    batch.samples.swap(pending_);
    pending_.clear();
    batch.end.reset();
    const int64_t until = NowNs() + int64_t{wait.count()} * 1'000'000;
    // Samples are taken a batch at a time: once the host has woken the
    // parent for WakeBatch of them, or after a wait, so that the two sides
    // do not fight over the ring's counters at every sample.
    bool waited = false;
    while (reading_ && !readEnd_) {
        const uint64_t ready = head_->written.load(std::memory_order_acquire) - taken_;
        const int64_t left = until - NowNs();
        // Below a full batch the loop goes through Pump at least once before it takes what there
        // is. With 300 samples ready, the first pass polls and the second takes the 300, or more
        // if others came.
        if (ready >= WakeBatch || (waited && (ready > 0 || left <= 0 || !batch.samples.empty()))) {
            DrainRing(batch.samples);
            if (!broken_.empty())
                readEnd_ = Lost();
            break;
        }
        const Event event =
            Pump(static_cast<int>(std::clamp<int64_t>(left / 1'000'000, 0, PollMs)));
        waited = true;
        if (event == Event::Gone || !broken_.empty()) {
            readEnd_ = Lost();
            break;
        }
        if (event == Event::Reply) {
            const ReplyHead reply = *reply_;
            reply_.reset();
            DrainRing(batch.samples);
            if (reply.kind == Kind::ReadEnded || reply.kind == Kind::Fault)
                Reading(reply);
            if (!broken_.empty())
                readEnd_ = Lost();
        }
    }
    if (!reading_ && !readEnd_)
        readEnd_ = Outcome{};
    // What Lost took as the host ended.
    batch.samples.insert(batch.samples.end(), pending_.begin(), pending_.end());
    pending_.clear();
    if (readEnd_) {
        batch.end = readEnd_;
        readEnd_.reset();
    }
}

std::optional<HostCall> LibraryHost::CallNow() const {
    if (head_ == nullptr || pidShared_.load() <= 0)
        return std::nullopt;
    // Both values are the host's. An unknown function number falls back on the parent's own
    // record, and the start is clamped to now, so a time in the future never comes out.
    const int64_t since = head_->callSince.load();
    const int32_t said = head_->callFunction.load();
    if (since == 0)
        return std::nullopt;
    const int64_t now = NowNs();
    const auto function = ValidFunction(said) ? static_cast<Function>(said) : inFlight_.load();
    return HostCall{function, std::chrono::steady_clock::time_point(
                                  std::chrono::nanoseconds(std::clamp<int64_t>(since, 0, now)))};
}

std::string ExecutableDir() {
    std::array<char, PATH_MAX> path{};
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0)
        return ".";
    std::string exe(path.data(), static_cast<size_t>(n));
    const size_t slash = exe.rfind('/');
    // For a program directly under / this gives an empty string, and the slash HostProgram adds
    // still makes a valid path, /tarvikd-host.
    return slash == std::string::npos ? "." : exe.substr(0, slash);
}

std::string HostProgram(const std::string& exeDir) {
    // Taken without a look at the file; Start reports one that cannot be executed. An empty value
    // counts as unset.
    if (const char* given = std::getenv("TARVIK_HOST"); given != nullptr && *given != '\0')
        return given;
    for (const std::string& path :
         {exeDir + "/tarvikd-host", exeDir + "/" + TARVIK_HOST_FROM_BIN}) {
        if (access(path.c_str(), X_OK) == 0)
            return path;
    }
    return {};
}
