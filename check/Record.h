#pragma once

#include "DeviceFacts.h"

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace check {

// The six functions, in the order the library's header declares them; so
// are the counts of a record.
using Fn = tarvikd::Function;
using tarvikd::FunctionCount;
using tarvikd::FunctionName;
using Calls = std::array<long long, FunctionCount>; // by Fn

enum class Status { Pass, Fail, Skip };

// What a check, or one run of it, came to: the child's record carries it,
// the parent adds the time and what else it saw, the reports print it.
struct Verdict {
    Status status = Status::Pass;
    std::string reason; // on a run's pass, empty for the table's words
    std::vector<std::string> notes;
    Calls calls{};
    double seconds = 0; // the parent's to measure
    bool operator==(const Verdict&) const = default;
};

// Failures told in a verdict as they come: the first is its reason where it
// has not failed yet (a pass's own words give way to it), every other a note.
// Capped, only the first Told are told, and Close notes how many more there
// were.
class Failures {
public:
    static constexpr size_t Told = 5;
    Failures() = default; // every failure told
    // more: the rest as Close's note calls them, "more failures" in "and 3
    // more failures".
    explicit Failures(std::string more) : more_(std::move(more)) {}

    void Add(Verdict& verdict, std::string failure);
    void Close(Verdict& verdict) const;
    size_t Count() const { return count_; }

private:
    std::optional<std::string> more_; // capped
    size_t count_ = 0;
};
// Each of failures through fold, then its Close.
void Fold(Verdict& verdict, std::vector<std::string> failures, Failures fold = {});

// What a run's child sends its parent, once, through a pipe.
struct Record {
    Verdict verdict;           // a pass or a fail
    bool lastWords = false;    // sent as it died in a call: its end is accounted for
    bool atExit = false;       // the child runs the exit handlers after it,
    long long stdoutBytes = 0; // with this much on standard output so far
    bool operator==(const Record&) const = default;
};

// The record's text is lines of UTF-8 without control bytes, at most
// MaxRecord bytes: "tarvikd-check record"; "pass" or "fail", then "last",
// then "exit N", then "calls" and the six counts; the reason; each note after
// "# "; and "end".
inline constexpr size_t MaxRecord = size_t{64} * 1024;

// Text built in a buffer of the caller's, never allocating: a signal
// handler builds with it. What does not fit is cut, and Whole() says so.
class FixedText {
public:
    explicit FixedText(std::span<char> buffer) : buffer_(buffer) {}
    FixedText& operator<<(std::string_view text);
    FixedText& operator<<(const char* text); // null for none
    FixedText& operator<<(long long n);
    std::string_view View() const { return {buffer_.data(), used_}; }
    bool Whole() const { return whole_; }

private:
    std::span<char> buffer_;
    size_t used_ = 0;
    bool whole_ = true;
};

// Writes a record, never allocating, so that the child's last words take
// the same form as its verdict: Head, Reason, any Notes, then End, in that
// order. A field is given in parts, joined. Refused, as the reader would
// refuse it: a field that is not one line of UTF-8, a fail without a reason,
// a skip, a negative count, a record longer than the buffer.
class RecordWriter {
public:
    explicit RecordWriter(std::span<char> buffer);
    RecordWriter& Head(Status status, bool lastWords, bool atExit, long long stdoutBytes,
                       const Calls& calls);
    RecordWriter& Reason(std::initializer_list<std::string_view> parts);
    RecordWriter& Note(std::initializer_list<std::string_view> parts);
    // The record's text, in the buffer; none when refused.
    std::optional<std::string_view> End();

private:
    void Line(std::initializer_list<std::string_view> parts);

    FixedText text_;
    int lines_ = 0; // written after the first
    bool failed_ = false;
    bool refused_ = false;
};

std::optional<std::string_view> WriteRecord(const Record& record, std::span<char> buffer);
// None for a text the writer would not have written.
std::optional<Record> ReadRecord(std::string_view text);

} // namespace check
