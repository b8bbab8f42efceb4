#include "OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

std::string Failure(const std::string& path, int error) {
    return path + ": " + std::strerror(error);
}

} // namespace

OutputFile::~OutputFile() {
    Discard();
}

std::string OutputFile::Open(const std::string& path) {
    path_ = path;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        return fd_ < 0 ? Failure(path, errno) : std::string();
    }
    temporary_ = path + ".XXXXXX";
    fd_ = ::mkostemp(temporary_.data(), O_CLOEXEC);
    if (fd_ < 0) {
        const int error = errno;
        temporary_.clear();
        return Failure(path, error);
    }
    // mkostemp makes the file private; the new FILE gets the permissions
    // any new file of this user would get.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd_, 0666 & ~mask) != 0) {
        const int error = errno;
        Discard();
        return Failure(path, error);
    }
    return {};
}

std::string OutputFile::Commit() {
    if (fd_ < 0)
        return {};
    int error = 0;
    // On disk before it is in place, so a crash leaves the old file or the
    // whole new one.
    if (!temporary_.empty() && ::fsync(fd_) != 0)
        error = errno;
    if (::close(fd_) != 0 && error == 0)
        error = errno;
    fd_ = -1;
    if (error == 0 && !temporary_.empty()) {
        if (::rename(temporary_.c_str(), path_.c_str()) == 0)
            temporary_.clear();
        else
            error = errno;
    }
    if (error != 0) {
        Discard();
        return Failure(path_, error);
    }
    return {};
}

void OutputFile::Discard() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty())
        ::unlink(temporary_.c_str());
    temporary_.clear();
}
