#pragma once

#include <sys/types.h>

#include <string>

// A file an output goes to, by the name the user gave: tarvikd-read's -o,
// tarvikd-check's --junit, the live view's Export data... A regular file (or
// none yet) is written as a new file beside it and renamed into its place by
// Commit, so that FILE is only ever the old file or a new one written whole.
// Anything else (a FIFO, a device such as /dev/null) is written in place.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile(); // closes; removes a new file of a random name not committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    OutputFile(OutputFile&&) = delete;
    OutputFile& operator=(OutputFile&&) = delete;

    // Opens for writing, the new file at temporary, which must not exist
    // yet, or at a random name beside path if none is given. On failure
    // returns a message and leaves nothing.
    std::string Open(const std::string& path, const std::string& temporary = {});
    int Fd() const { return fd_; }
    // Written in place (a FIFO, a device), so read while it is written.
    bool InPlace() const { return fd_ >= 0 && temporary_.empty(); }
    // Puts the new file in place, synced first. On failure returns a
    // message and the old file stays; a new file of a random name is
    // removed, one at a given name stays there, with what was written.
    std::string Commit();
    // Removes the new file; the old file stays.
    void Discard();

private:
    std::string path_;
    std::string temporary_; // empty when writing in place
    bool named_ = false;    // temporary_ given to Open
    int fd_ = -1;
};

// Creates a new file "PATH.XXXXXX" that no one else has made, for reading and
// writing, with mode less the umask as open(2) applies it; sets name to it.
// Returns the descriptor, or -1 with errno set.
int CreateBeside(const std::string& path, mode_t mode, std::string& name);

// "PATH: reason" for an errno value.
std::string FileError(const std::string& path, int error);
