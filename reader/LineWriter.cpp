/*
 * Gathers lines in a buffer and passes them to write(2) in order, until an error other than EINTR
 * ends the Open state for good.
 */
#include "LineWriter.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

void LineWriter::AppendLine(std::string_view line) {
    char* out = LineSpace(line.size());
    if (out != nullptr)
        EndLine(std::copy(line.begin(), line.end(), out));
}

bool LineWriter::Flush() {
    std::size_t done = 0;
    while (state_ == State::Open && done < used_) {
        // write may take only a part: if 60 of 100 bytes go out, the next turn sends the other 40.
        // After EINTR the same bytes are tried again.
        const ssize_t n = ::write(fd_, buffer_.data() + done, used_ - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n == 0) {
            state_ = State::Failed;
            error_ = EIO;
        } else if (errno == EPIPE) {
            state_ = State::Closed;
        } else if (errno != EINTR) {
            state_ = State::Failed;
            error_ = errno;
        }
    }
    // Emptied after a failure too: what was not sent is dropped, and LineSpace gives no more room.
    used_ = 0;
    clock_.Restart();
    return state_ == State::Open;
}
