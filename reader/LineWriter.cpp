#include "LineWriter.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

void LineWriter::AppendLine(std::string_view line) {
    if (state_ != State::Open)
        return;
    if (line.size() + 1 > Capacity - used_ && !Flush())
        return;
    std::memcpy(buffer_.data() + used_, line.data(), line.size());
    used_ += line.size();
    buffer_[used_++] = '\n';
    if (flushEachLine_)
        Flush();
}

bool LineWriter::Flush() {
    std::size_t done = 0;
    while (state_ == State::Open && done < used_) {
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
    used_ = 0;
    return state_ == State::Open;
}
