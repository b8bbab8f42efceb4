#include "Partial.h"

#include "OutputFile.h"
#include "SessionLayout.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>

std::string PartialPath(const std::string& path) {
    return path + ".part";
}

Partial FindPartial(const std::string& path) {
    struct stat st {};
    if (::lstat(PartialPath(path).c_str(), &st) != 0)
        return Partial::None;
    if (S_ISREG(st.st_mode))
        return Partial::Lines;
    return S_ISDIR(st.st_mode) ? Partial::Session : Partial::Other;
}

std::string PartialLeftText(const std::string& path) {
    return "a partial recording is at " + PartialPath(path);
}

std::string SpoolName(int channel) {
    return "ch" + std::to_string(channel) + ".f32";
}

std::string DiscardPartial(const std::string& path) {
    const std::string partial = PartialPath(path);
    if (FindPartial(path) == Partial::Session) {
        for (int c = 1; c <= SessionChannels; ++c)
            ::unlink((partial + '/' + SpoolName(c)).c_str());
        ::unlink((partial + '/' + RateName).c_str());
        ::unlink((partial + '/' + ArchiveName).c_str());
        if (::rmdir(partial.c_str()) != 0 && errno != ENOENT)
            return FileError(partial, errno);
        return {};
    }
    if (::unlink(partial.c_str()) != 0 && errno != ENOENT)
        return FileError(partial, errno);
    return {};
}

bool SyncDirectoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "."
                            : slash == 0               ? "/"
                                                       : path.substr(0, slash);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}

Recovered RecoverLines(const std::string& path) {
    const std::string partial = PartialPath(path);
    Recovered recovered;
    const int fd = ::open(partial.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        recovered.error = FileError(partial, errno);
        return recovered;
    }
    // The lines counted and the end of the last whole one found in one pass.
    std::array<char, std::size_t{64} * 1024> buffer{};
    off_t size = 0;
    off_t whole = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            recovered.error = FileError(partial, errno);
            ::close(fd);
            return recovered;
        }
        if (n == 0)
            break;
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[static_cast<std::size_t>(i)] == '\n') {
                ++recovered.count;
                whole = size + i + 1;
            }
        }
        size += n;
    }
    recovered.cut = whole < size;
    const bool synced = (!recovered.cut || ::ftruncate(fd, whole) == 0) && ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    if (!synced)
        recovered.error = FileError(partial, error);
    else if (::rename(partial.c_str(), path.c_str()) != 0 || !SyncDirectoryOf(path))
        recovered.error = FileError(path, errno);
    return recovered;
}
