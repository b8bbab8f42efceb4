#include "OutputFile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

std::string FileError(const std::string& path, int error) {
    return path + ": " + std::strerror(error);
}

int CreateBeside(const std::string& path, mode_t mode, std::string& name) {
    static constexpr char Letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // As mkstemp, but with the mode open(2) is given: the kernel applies the
    // umask, which nothing here has to read or set.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::array<unsigned char, 6> random{};
        if (::getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size()))
            return -1;
        name = path + '.';
        for (const unsigned char r : random)
            name += Letters[r % (sizeof(Letters) - 1)];
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

OutputFile::~OutputFile() {
    if (named_) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        return;
    }
    Discard();
}

std::string OutputFile::Open(const std::string& path, const std::string& temporary) {
    path_ = path;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        return fd_ < 0 ? FileError(path, errno) : std::string();
    }
    // The new FILE gets the permissions any new file of this user would get.
    if (temporary.empty()) {
        fd_ = CreateBeside(path, 0666, temporary_);
    } else {
        temporary_ = temporary;
        named_ = true;
        fd_ = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    }
    if (fd_ < 0) {
        const int error = errno;
        temporary_.clear();
        named_ = false;
        return FileError(path, error);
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
        if (::rename(temporary_.c_str(), path_.c_str()) == 0) {
            temporary_.clear();
            named_ = false;
        } else {
            error = errno;
        }
    }
    if (error != 0) {
        if (!named_)
            Discard();
        return FileError(path_, error);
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
    named_ = false;
}
