/*
 * Repeats write() on what is left until all is taken or it fails.
 */
#include "WriteAll.h"

#include <unistd.h>

#include <cerrno>

bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n > 0) {
            text.remove_prefix(static_cast<size_t>(n));
        } else if (n == 0) {
            errno = EIO; // a write of nothing would repeat for ever
            return false;
        } else if (errno != EINTR) {
            // errno stays as write() set it; after EINTR the loop retries the same bytes.
            return false;
        }
    }
    return true;
}
