#include "SessionFile.h"

#include "OutputFile.h"
#include "WriteAll.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace {

constexpr uint64_t SampleBytes = sizeof(uint32_t);

using Spools = std::array<int, SessionChannels>;

// Writes or reads all of size bytes at offset; false with errno set if not.
template <class Io, class Buffer>
bool WholeIo(Io io, int fd, Buffer data, uint64_t size, off_t offset) {
    while (size > 0) {
        const ssize_t n = io(fd, data, size, offset);
        if (n > 0) {
            data += n;
            size -= static_cast<uint64_t>(n);
            offset += n;
        } else if (n == 0) {
            errno = EIO;
            return false;
        } else if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

bool WriteAt(int fd, const void* data, uint64_t size, off_t offset) {
    return WholeIo(::pwrite, fd, static_cast<const char*>(data), size, offset);
}

bool ReadAt(int fd, void* data, uint64_t size, off_t offset) {
    return WholeIo(::pread, fd, static_cast<char*>(data), size, offset);
}

zip_int64_t Stat(void* data, zip_uint64_t len, zip_error_t& error, uint64_t size) {
    auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &error);
    if (st == nullptr)
        return -1;
    zip_stat_init(st);
    st->size = size;
    st->valid |= ZIP_STAT_SIZE;
    return sizeof(zip_stat_t);
}

// One chunk of one channel: a contiguous range of its spool.
struct Chunk {
    int spool = -1;     // the channel's
    uint64_t first = 0; // its first sample
    uint64_t count = 0;
    uint64_t done = 0; // bytes read since OPEN
    zip_error_t error{};

    zip_int64_t Read(void* data, zip_uint64_t len) {
        len = std::min<uint64_t>(len, count * SampleBytes - done);
        if (!ReadAt(spool, data, len, static_cast<off_t>(first * SampleBytes + done))) {
            zip_error_set(&error, ZIP_ER_READ, errno);
            return -1;
        }
        done += len;
        return static_cast<zip_int64_t>(len);
    }
};

zip_int64_t ChunkSource(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    Chunk& chunk = *static_cast<Chunk*>(state);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        chunk.done = 0;
        return 0;
    case ZIP_SOURCE_READ:
        return chunk.Read(data, len);
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_STAT:
        return Stat(data, len, chunk.error, chunk.count * SampleBytes);
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&chunk.error, data, len);
    case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_READABLE;
    default:
        zip_error_set(&chunk.error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

// The archive itself, written to the new file OutputFile made: new and
// empty, so there is nothing to read back. libzip could write the file
// itself, beside FILE and renamed over it, but it renames without fsync:
// after a crash FILE could be the new name of an empty file. OutputFile
// syncs before the rename, and keeps FILE's old content on every failure.
struct Archive {
    int fd = -1;
    uint64_t position = 0;
    uint64_t end = 0;
    int systemError = 0; // errno of a failed write
    zip_error_t error{};

    zip_int64_t Write(const void* data, zip_uint64_t len) {
        if (!WriteAt(fd, data, len, static_cast<off_t>(position))) {
            systemError = errno;
            zip_error_set(&error, ZIP_ER_WRITE, errno);
            return -1;
        }
        position += len;
        end = std::max(end, position);
        return static_cast<zip_int64_t>(len);
    }
    zip_int64_t SeekWrite(void* data, zip_uint64_t len) {
        const zip_int64_t to = zip_source_seek_compute_offset(position, end, data, len, &error);
        if (to < 0)
            return -1;
        position = static_cast<uint64_t>(to);
        return 0;
    }
};

zip_int64_t ArchiveSource(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    Archive& archive = *static_cast<Archive*>(state);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_READ:
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_SEEK:
    case ZIP_SOURCE_TELL:
    case ZIP_SOURCE_BEGIN_WRITE:
    case ZIP_SOURCE_COMMIT_WRITE:   // OutputFile::Commit puts it in place
    case ZIP_SOURCE_ROLLBACK_WRITE: // and OutputFile::Discard removes it
    case ZIP_SOURCE_REMOVE:
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_WRITE:
        return archive.Write(data, len);
    case ZIP_SOURCE_SEEK_WRITE:
        return archive.SeekWrite(data, len);
    case ZIP_SOURCE_TELL_WRITE:
        return static_cast<zip_int64_t>(archive.position);
    case ZIP_SOURCE_STAT:
        return Stat(data, len, archive.error, 0);
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&archive.error, data, len);
    case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_WRITABLE;
    default:
        zip_error_set(&archive.error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

// Adds an entry, stored: deflating the floats would take longer than
// writing the text formats does.
bool AddEntry(zip_t* zip, const std::string& name, zip_source_t* source) {
    if (source == nullptr)
        return false;
    const zip_int64_t index = zip_file_add(zip, name.c_str(), source, 0);
    if (index < 0) {
        zip_source_free(source);
        return false;
    }
    return zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) == 0;
}

std::string WriteArchive(int fd, uint64_t rate, const Spools& spools, uint64_t samples) {
    Archive archive{fd};
    zip_error_init(&archive.error);
    zip_error_t error{};
    zip_error_init(&error);
    zip_source_t* destination = zip_source_function_create(ArchiveSource, &archive, &error);
    zip_t* zip = destination == nullptr
                     ? nullptr
                     : zip_open_from_source(destination, ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (zip == nullptr) {
        zip_source_free(destination);
        std::string message = zip_error_strerror(&error);
        zip_error_fini(&error);
        zip_error_fini(&archive.error);
        return message;
    }
    zip_error_fini(&error);

    // Whatever libzip is handed lives until zip_close has written it.
    static constexpr char Version[] = "2";
    const std::string metadata = MetadataText(rate);
    const ChunkPlan plan = PlanChunks(samples);
    std::vector<Chunk> chunks(SessionChannels * plan.chunks);
    bool added =
        AddEntry(zip, "version", zip_source_buffer(zip, Version, 1, 0)) &&
        AddEntry(zip, "metadata", zip_source_buffer(zip, metadata.data(), metadata.size(), 0));
    // Channel by channel, in the order libsigrok reads them.
    for (int c = 0; added && c < SessionChannels; ++c) {
        for (uint64_t n = 0; added && n < plan.chunks; ++n) {
            Chunk& chunk = chunks[c * plan.chunks + n];
            chunk.spool = spools[c];
            chunk.first = n * plan.samplesPerChunk;
            chunk.count = std::min(plan.samplesPerChunk, samples - std::min(samples, chunk.first));
            zip_error_init(&chunk.error);
            added = AddEntry(zip, ChunkName(c + 1, n + 1),
                             zip_source_function(zip, ChunkSource, &chunk));
        }
    }
    std::string message;
    if (!added || zip_close(zip) != 0) {
        message = archive.systemError != 0 ? std::strerror(archive.systemError) : zip_strerror(zip);
        zip_discard(zip);
    }
    for (Chunk& chunk : chunks)
        zip_error_fini(&chunk.error);
    zip_error_fini(&archive.error);
    return message;
}

// The archive of the spools' first samples, written in FILE.part and put at
// FILE. The archive is synced before its rename, and a journal writes the
// rename before the removals that follow it (the callers', once the spools
// are closed), so a crash leaves FILE whole or the folder to recover; no
// sync between them.
std::string CommitArchive(const std::string& path, uint64_t rate, const Spools& spools,
                          uint64_t samples) {
    const std::string archivePath = PartialPath(path) + '/' + ArchiveName;
    ::unlink(archivePath.c_str()); // of a commit cut short
    OutputFile file;
    if (std::string error = file.Open(path, archivePath); !error.empty())
        return error;
    std::string error = WriteArchive(file.Fd(), rate, spools, samples);
    if (!error.empty())
        error = path + ": " + error;
    else
        error = file.Commit();
    if (!error.empty())
        file.Discard();
    return error;
}

void CloseAll(Spools& spools) {
    for (int& spool : spools) {
        if (spool >= 0)
            ::close(spool);
        spool = -1;
    }
}

} // namespace

SessionFile::SessionFile(uint64_t rate) : rate_(rate) {}

SessionFile::~SessionFile() {
    CloseAll(spools_);
}

SessionFile::Opened SessionFile::Open(const std::string& path) {
    path_ = path;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode))
            return {FileError(path, EISDIR), false};
        return {"invalid output file '" + path +
                    "' for format sr: not a regular file, and a zip archive cannot be written "
                    "to a pipe or a device",
                true};
    }
    // Beside FILE, on the disk that is to hold it, and there to be seen.
    // A folder there that holds none of a recording's files (a file
    // manager's .directory) is recorded into: nothing of ours is in the way.
    const std::string folder = PartialPath(path);
    if (::mkdir(folder.c_str(), 0777) != 0) {
        if (errno != EEXIST)
            return {FileError(path, errno), false};
        if (FindPartial(path) != Partial::Stray)
            return {PartialLeftText(path), false, true};
    }
    // The rate first, on disk (and with it, in a journal, the folder), so
    // that what a crash leaves says what it is.
    int error = 0;
    const std::string ratePath = folder + '/' + RateName;
    const int rateFile = ::open(ratePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (rateFile < 0 || !WriteAll(rateFile, std::to_string(rate_) + '\n') || ::fsync(rateFile) != 0)
        error = errno;
    if (rateFile >= 0)
        ::close(rateFile);
    for (int c = 0; error == 0 && c < SessionChannels; ++c) {
        const std::string name = folder + '/' + SpoolName(c + 1);
        spools_[c] = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (spools_[c] < 0)
            error = errno;
    }
    if (error != 0) {
        CloseAll(spools_);
        DiscardPartial(path);
        return {FileError(path, error), false};
    }
    block_.assign(SessionChannels * BlockSamples, 0);
    clock_.Restart();
    return {};
}

bool SessionFile::Spool() {
    const uint64_t first = samples_ - fill_; // the block's
    const uint64_t count = fill_ - spooled_;
    const auto offset = static_cast<off_t>((first + spooled_) * SampleBytes);
    for (int c = 0; c < SessionChannels && error_ == 0 && count > 0; ++c)
        if (!WriteAt(spools_[c], block_.data() + c * BlockSamples + spooled_, count * SampleBytes,
                     offset))
            error_ = errno;
    spooled_ = fill_;
    if (fill_ == BlockSamples)
        fill_ = spooled_ = 0;
    clock_.Restart();
    return error_ == 0;
}

std::string SessionFile::Error() const {
    return error_ == 0 ? std::string() : FileError(path_, error_);
}

std::string SessionFile::Commit() {
    Spool();
    if (error_ != 0)
        return Error();
    std::string error = CommitArchive(path_, rate_, spools_, samples_);
    // Closed before they are removed: a file unlinked while open stays
    // (NFS's .nfsXXXX), and the folder with it.
    CloseAll(spools_);
    if (error.empty())
        warning_ = RemovePartialAfter(path_);
    return error;
}

void SessionFile::Discard() {
    if (spools_[0] < 0)
        return;
    CloseAll(spools_);
    DiscardPartial(path_);
}

Recovered RecoverSession(const std::string& path) {
    const std::string folder = PartialPath(path);
    Recovered recovered;
    // The rate: a decimal number of hertz on a line.
    // Regular files alone: a FIFO named as a spool would hang the read.
    const std::string ratePath = folder + '/' + RateName;
    const int rateFile = OpenPartialFile(ratePath, O_RDONLY, recovered.error);
    if (rateFile < 0)
        return recovered;
    std::array<char, 32> text{};
    const ssize_t n = ::read(rateFile, text.data(), text.size());
    ::close(rateFile);
    const char* end = n > 0 ? text.data() + n : text.data();
    const auto [last, ec] = std::from_chars(text.data(), end, recovered.rate);
    if (ec != std::errc{} || recovered.rate == 0 || last == end || *last != '\n' ||
        last + 1 != end) {
        recovered.error = ratePath + ": not a sample rate in hertz";
        return recovered;
    }
    // Every channel as long as the shortest, in whole samples.
    Spools spools{-1, -1, -1, -1};
    uint64_t samples = UINT64_MAX;
    for (int c = 0; c < SessionChannels && recovered.error.empty(); ++c) {
        const std::string name = folder + '/' + SpoolName(c + 1);
        struct stat st {};
        spools[c] = OpenPartialFile(name, O_RDONLY, recovered.error);
        if (spools[c] >= 0 && ::fstat(spools[c], &st) != 0)
            recovered.error = FileError(name, errno);
        else if (spools[c] >= 0)
            samples = std::min(samples, static_cast<uint64_t>(st.st_size) / SampleBytes);
    }
    if (recovered.error.empty()) {
        recovered.count = samples;
        recovered.error = CommitArchive(path, recovered.rate, spools, samples);
    }
    CloseAll(spools);
    if (recovered.error.empty())
        recovered.warning = RemovePartialAfter(path);
    return recovered;
}
