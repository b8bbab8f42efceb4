#pragma once

#include <string_view>

// Writes all of text to fd: on through short writes and EINTR. Returns false,
// with errno set, when the descriptor takes no more (a closed pipe with
// SIGPIPE ignored: EPIPE; a full disk: ENOSPC).
bool WriteAll(int fd, std::string_view text);
