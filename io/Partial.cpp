/*
 * Finds, describes, recovers or discards what a recording left at its path plus ".part", either a
 * file of lines or a session's folder. FindPartial decides which it is, and DiscardPartial picks
 * its way of removing from that answer. RecoverLines opens the file through OpenPartialFile, cuts
 * it back to whole lines, syncs it and renames it into place. DiscardPartial and RecoverLines
 * report failure as text, empty on success.
 */
#include "Partial.h"

#include "OutputFile.h"
#include "SessionLayout.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <vector>

std::string PartialPath(const std::string& path) {
    return path + ".part";
}

namespace {

// The names a recording puts in a session's folder.
std::vector<std::string> OurNames() {
    // FindPartial knows a session by any one of these names, and DiscardPartial deletes no others
    // from a folder. A new file in a session must be added here, or it counts as foreign and keeps
    // the folder from being removed.
    std::vector<std::string> names{RateName, ArchiveName};
    for (int c = 1; c <= SessionChannels; ++c)
        names.push_back(SpoolName(c));
    return names;
}

std::string InFolder(const std::string& folder, const std::string& name) {
    std::string path = folder;
    path += '/';
    path += name;
    return path;
}

// What else a folder holds, sorted, the first few named: ".directory,
// notes.txt and 3 more".
std::string OthersIn(const std::string& folder) {
    std::vector<std::string> others;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return {};
    const std::vector<std::string> ours = OurNames();
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && std::find(ours.begin(), ours.end(), name) == ours.end())
            others.push_back(name);
    }
    ::closedir(dir);
    std::sort(others.begin(), others.end());
    static constexpr std::size_t Named = 3;
    std::string text;
    for (std::size_t i = 0; i < std::min(others.size(), Named); ++i)
        text += (i > 0 ? ", " : "") + others[i];
    if (others.size() > Named)
        text += " and " + std::to_string(others.size() - Named) + " more";
    return text;
}

} // namespace

Partial FindPartial(const std::string& path) {
    const std::string partial = PartialPath(path);
    // lstat looks at a symbolic link itself, so a link is Other whatever it points to.
    struct stat st {};
    if (::lstat(partial.c_str(), &st) != 0)
        return Partial::None;
    if (S_ISREG(st.st_mode))
        return Partial::Lines;
    if (!S_ISDIR(st.st_mode))
        return Partial::Other;
    // One name is enough: a session cut short may hold only some of its files.
    for (const std::string& name : OurNames())
        if (::lstat(InFolder(partial, name).c_str(), &st) == 0)
            return Partial::Session;
    return Partial::Stray;
}

std::string PartialLeftText(const std::string& path) {
    return "a partial recording is at " + PartialPath(path);
}

std::string StrayText(const std::string& path) {
    const std::string others = OthersIn(PartialPath(path));
    return PartialPath(path) + " holds no recording" +
           (others.empty() ? std::string(" (it is empty)") : " (it holds " + others + ")");
}

std::string SpoolName(int channel) {
    return "ch" + std::to_string(channel) + ".f32";
}

std::string DiscardPartial(const std::string& path) {
    const std::string partial = PartialPath(path);
    const Partial kind = FindPartial(path);
    if (kind == Partial::Session || kind == Partial::Stray) {
        // Names that are absent just fail to unlink, which is ignored; rmdir is the real test, as
        // it refuses a folder that still holds anything. Foreign files thus survive and are named
        // in the message.
        for (const std::string& name : OurNames())
            ::unlink(InFolder(partial, name).c_str());
        if (::rmdir(partial.c_str()) != 0 && errno != ENOENT) {
            // Saved first, because OthersIn makes calls of its own that may change errno.
            const int error = errno;
            const std::string others = OthersIn(partial);
            return FileError(partial, error) + (others.empty() ? "" : " (it holds " + others + ")");
        }
        return {};
    }
    // Nothing there counts as discarded, so a call with no partial returns "".
    if (::unlink(partial.c_str()) != 0 && errno != ENOENT)
        return FileError(partial, errno);
    return {};
}

// For use once path itself is complete: a leftover that cannot be removed becomes a warning, not a
// failure of the recording.
std::string RemovePartialAfter(const std::string& path) {
    const std::string error = DiscardPartial(path);
    return error.empty() ? error : "warning: " + error + "; " + path + " is whole, the folder left";
}

int OpenPartialFile(const std::string& name, int flags, std::string& error) {
    // Without O_NONBLOCK, opening a FIFO could wait for its other end and never reach the type
    // check below. O_NOFOLLOW makes a link as the last component fail with ELOOP.
    const int fd = ::open(name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno == ELOOP ? name + ": a symbolic link, not a recording's file"
                               : FileError(name, errno);
        return -1;
    }
    // The type is asked of the open descriptor, not the name, so the answer holds for the very
    // file the caller gets.
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        error = FileError(name, errno);
    else if (!S_ISREG(st.st_mode))
        error = name + ": not a regular file, so not a recording's";
    else
        return fd;
    ::close(fd);
    return -1;
}

// A rename changes the directory, which syncing the file alone does not cover. "a/b" syncs "a",
// "/b" syncs "/" and a bare "b" syncs ".". On failure errno says why, for the caller's message.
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
    const int fd = OpenPartialFile(partial, O_RDWR, recovered.error);
    if (fd < 0)
        return recovered;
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
                // size is still the file offset where this buffer begins, so whole is the offset
                // just past the newline. With "1\n2\n3", whole ends at 4 and size at 5: two lines
                // are counted and the last byte is cut.
                whole = size + i + 1;
            }
        }
        size += n;
    }
    recovered.cut = whole < size;
    // Cut and synced before the rename, so path never names a file with a half-written last line.
    // A file without any newline is cut to nothing and still put in place, with a count of 0.
    const bool synced = (!recovered.cut || ::ftruncate(fd, whole) == 0) && ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    if (!synced)
        recovered.error = FileError(partial, error);
    else if (::rename(partial.c_str(), path.c_str()) != 0 || !SyncDirectoryOf(path))
        recovered.error = FileError(path, errno);
    return recovered;
}
