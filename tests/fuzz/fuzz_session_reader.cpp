// SessionReader on any bytes, for libFuzzer: opened, read through, and
// sought, with nothing read out of bounds, no arithmetic that wraps and no
// crash, whatever the archive says of itself.
#include "SessionReader.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// The input as a file SessionReader can open and seek, in memory.
class MemoryFile {
public:
    MemoryFile(const uint8_t* data, std::size_t size)
        : fd_(::memfd_create("session", MFD_CLOEXEC)) {
        std::size_t done = 0;
        while (fd_ >= 0 && done < size) {
            const ssize_t n = ::write(fd_, data + done, size - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        whole_ = fd_ >= 0 && done == size;
    }
    ~MemoryFile() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    MemoryFile(MemoryFile&&) = delete;
    MemoryFile& operator=(MemoryFile&&) = delete;

    bool Whole() const { return whole_; }
    std::string Path() const { return "/proc/self/fd/" + std::to_string(fd_); }

private:
    int fd_;
    bool whole_ = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const MemoryFile file(data, size);
    if (!file.Whole())
        return 0;
    // Small blocks, so that a read crosses chunks and seeks land within them.
    SessionReader reader(1000, 3);
    if (!reader.Open(file.Path()).empty())
        return 0;
    uint64_t read = 0;
    while (const uint64_t n = reader.Next())
        read += n;
    const uint64_t samples = reader.Samples();
    if (reader.Error().empty() && read != samples)
        __builtin_trap(); // read through without a fault, so all of it
    for (const uint64_t at :
         {samples / 2, uint64_t{0}, samples - samples / 3, samples, samples + 1}) {
        if (!reader.Seek(at))
            break;
        reader.Next();
    }
    return 0;
}
