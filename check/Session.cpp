/*
 * Makes the library calls inside the child and records what each one did. Every public call builds
 * a label and hands a lambda to Watch, which checks that the function exists, publishes the call
 * in shared_, times it, catches what it throws and measures what it printed. Findings go out
 * through shared_.Append as a one-letter tag with mostly tab-separated fields. Counters kept per
 * function stop a long loop of calls from flooding the report.
 */
#include "Session.h"

#include "Text.h"

#include <cxxabi.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <typeinfo>

namespace check {
namespace {

std::string Demangle(const char* name) {
    int status = 0;
    char* plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    // On failure the mangled name is used as it is. __cxa_demangle allocates its result with
    // malloc, hence the free, which accepts null.
    std::string result = status == 0 && plain != nullptr ? plain : name;
    std::free(plain);
    return result;
}

// The size tells how much was printed only while standard output is a regular file or memfd; a
// failed fstat counts as 0.
off_t StdoutSize() {
    struct stat st {};
    return fstat(STDOUT_FILENO, &st) == 0 ? st.st_size : 0;
}

const char* Kind(const char* what) {
    if (what == nullptr)
        return "null";
    if (*what == '\0')
        return "empty";
    return IsUtf8(what) ? "ok" : "not-utf8";
}

} // namespace

bool Session::Need(Fn fn) {
    if (library_.Has(fn))
        return true;
    // One bit for each function, so a missing one is reported once however often it is called:
    // value 2 uses bit 4.
    const unsigned bit = 1U << static_cast<unsigned>(fn);
    if ((missingNoted_ & bit) == 0)
        shared_.Append('M', FnName(fn));
    missingNoted_ |= bit;
    return false;
}

void Session::Printed(Fn fn, const std::string& label, off_t from, off_t bytes) {
    char start[40];
    // pread leaves the file offset alone, so later output still lands where it would have. At most
    // 40 bytes are shown, and a failed read shows none.
    const ssize_t n = pread(STDOUT_FILENO, start, sizeof start, from);
    shared_.Append('O', std::to_string(static_cast<int>(fn)) + '\t' + label + '\t' +
                            std::to_string(bytes) + '\t' +
                            OneLine(std::string_view(start, n > 0 ? static_cast<size_t>(n) : 0)));
}

std::string Session::Counted(Fn fn) {
    // Counts attempts: the label is built before Watch looks for the function, so a missing one is
    // counted too. The second call gets " (call 2)" after its name.
    const int n = ++calls_[static_cast<int>(fn)];
    std::string label = FnName(fn);
    if (n > 1)
        label += " (call " + std::to_string(n) + ")";
    return label;
}

void Session::Threw(Fn fn, const std::string& label, std::string_view kind,
                    const std::string& what) {
    // Set before the limit below, so it holds the latest exception even when no line is written
    // for it.
    lastThrow_ = what;
    // A loop of calls that all throw says no more after the first few.
    if (++throws_[static_cast<int>(fn)] > 4)
        return;
    std::string line = std::to_string(static_cast<int>(fn)) + '\t' +
                       std::to_string(static_cast<int>(phase_)) + '\t' + label + '\t';
    line.append(kind);
    line += '\t' + what;
    shared_.Append('T', line);
}

template <class Call> bool Session::Watch(Fn fn, const std::string& label, Call&& call) {
    if (!Need(fn))
        return false;
    // Published before the call begins, so that the parent can name the call if the process dies
    // inside it. A label too long for the field is cut.
    std::snprintf(shared_.call, sizeof shared_.call, "%s", label.c_str());
    shared_.fn = static_cast<int>(fn);
    shared_.phase = phase_;
    const off_t printedBefore = StdoutSize();
    const char* kind = nullptr;
    std::string what;
    const int64_t start = NowNs();
    int64_t end = 0;
    // A nonzero start arms the parent's watchdog in Outlived; storing 0 after the call disarms it.
    shared_.callStartNs.store(start);
    try {
        call();
        end = NowNs();
    } catch (const std::exception& e) {
        // The clock is read first in every handler, which keeps the time spent on demangling out
        // of lastNs_.
        end = NowNs();
        kind = Kind(e.what());
        what = Demangle(typeid(e).name()) + " \"" + OneLine(e.what() ? e.what() : "") + '"';
    } catch (...) {
        end = NowNs();
        const std::type_info* type = abi::__cxa_current_exception_type();
        kind = "non-std";
        what = type != nullptr ? Demangle(type->name()) : "an exception of unknown type";
    }
    shared_.callStartNs.store(0);
    lastNs_ = end - start;
    // Durations are reported for Start and Stop alone, including calls that threw.
    if (fn == Fn::Start || fn == Fn::Stop)
        shared_.Append('D', std::to_string(static_cast<int>(fn)) + '\t' + std::to_string(lastNs_));
    // Text still in the stdio buffer is not yet in the file; without this flush it would be missed
    // here and charged to a later call.
    std::fflush(stdout);
    // The first call of each function that prints is enough to show it.
    if (const off_t printed = StdoutSize() - printedBefore;
        printed > 0 && ++prints_[static_cast<int>(fn)] == 1)
        Printed(fn, label, printedBefore, printed);
    // An exception ends here as false, just as a missing function does; true means that the call
    // returned normally.
    if (kind != nullptr) {
        Threw(fn, label, kind, what);
        return false;
    }
    if (phase_ == Phase::Probe)
        shared_.Append('R', label);
    return true;
}

bool Session::Start() {
    return Watch(Fn::Start, Counted(Fn::Start), [this] { library_.Get<void()>(Fn::Start)(); });
}

bool Session::Stop() {
    return Watch(Fn::Stop, Counted(Fn::Stop), [this] { library_.Get<void()>(Fn::Stop)(); });
}

bool Session::Read(int32_t* buffer) {
    return Watch(Fn::Read, Counted(Fn::Read),
                 [this, buffer] { library_.Get<void(int32_t*)>(Fn::Read)(buffer); });
}

bool Session::SetGain(int32_t channel, int32_t gain) {
    // Counted is not used because the label shows the arguments instead of the call's number, as
    // in "SetGain(3, 2)"; the counter is still kept up.
    ++calls_[static_cast<int>(Fn::SetGain)];
    const std::string label =
        "SetGain(" + std::to_string(channel) + ", " + std::to_string(gain) + ")";
    return Watch(Fn::SetGain, label, [this, channel, gain] {
        library_.Get<void(int32_t, int32_t)>(Fn::SetGain)(channel, gain);
    });
}

bool Session::LedOn() {
    return Watch(Fn::LedOn, Counted(Fn::LedOn), [this] { library_.Get<void()>(Fn::LedOn)(); });
}

bool Session::LedOff() {
    return Watch(Fn::LedOff, Counted(Fn::LedOff), [this] { library_.Get<void()>(Fn::LedOff)(); });
}

} // namespace check
