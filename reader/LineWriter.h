#pragma once

#include "FlushClock.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// Buffered output to a file descriptor that only ever hands whole lines to
// write(2), so a reader of the other end never sees a line cut short by us,
// and that hands them over at least once a second: a recording killed with
// its lines in the buffer loses no more.
class LineWriter {
public:
    enum class State { Open, Closed, Failed };

    // flushEachLine writes every line as it comes, for a terminal or a
    // continuous run; otherwise lines go out when the buffer is full or
    // their time is due (FlushClock).
    LineWriter(int fd, bool flushEachLine) : fd_(fd), flushEachLine_(flushEachLine) {}

    // Adds line and a line break. Ignored once the writer is not Open.
    void AppendLine(std::string_view line);
    // Room for a line of at most size chars, to be written in place and ended
    // with EndLine; nullptr once the writer is not Open, or for a line longer
    // than the whole buffer (none is: the longest is the help text).
    char* LineSpace(std::size_t size) {
        if (state_ != State::Open || size >= Capacity || (size + 1 > Capacity - used_ && !Flush()))
            return nullptr;
        return buffer_.data() + used_;
    }
    // Ends the line written at LineSpace, before end, with a line break.
    void EndLine(char* end) {
        *end++ = '\n';
        used_ = static_cast<std::size_t>(end - buffer_.data());
        if (flushEachLine_ || clock_.Due(++lines_))
            Flush();
    }
    // Writes what is buffered; false if the writer is no longer Open.
    bool Flush();

    // Closed: the reading end went away (EPIPE), an ordinary end.
    // Failed: any other write error, in Error().
    State Status() const { return state_; }
    int Error() const { return error_; }

private:
    static constexpr std::size_t Capacity = std::size_t{64} * 1024;
    int fd_;
    bool flushEachLine_;
    State state_ = State::Open;
    int error_ = 0;
    std::size_t used_ = 0;
    FlushClock clock_;
    uint64_t lines_ = 0;
    std::array<char, Capacity> buffer_{};
};
