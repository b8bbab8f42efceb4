/*
 * Reads a session file back as blocks of float samples, one run per analog channel. Open checks
 * the file, then the version, then the metadata, which yields the rate and the channel names, and
 * last the chunks, which become one Stream per channel, all of one length. Next fills a block from
 * the streams it reads, opening their chunks one after another, and Seek moves those streams to a
 * common sample. A failure while the archive is open goes through Fail, which closes it, so Open
 * must be called again before there are more samples.
 */
#include "SessionReader.h"

#include "OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <map>
#include <string_view>
#include <tuple>

namespace {

constexpr uint64_t SampleBytes = sizeof(float);
// The metadata is a page of text; a larger one is not a session file's.
constexpr uint64_t MetadataLimit = uint64_t{1} << 20;
// A channel's length is held below this, whatever its chunks say, so that
// the sums, products and roundings made of it cannot wrap.
constexpr uint64_t MaxSamples = uint64_t{1} << 40;
// Deflate's largest ratio of what it inflates to what it reads.
constexpr uint64_t DeflateRatio = 1032;

// The samples an archive of fileBytes can hold in a channel: as many as
// its bytes inflate to when every chunk is stored or deflated, else (a
// method of larger ratios) the fixed cap alone.
uint64_t HoldableSamples(uint64_t fileBytes, bool storedOrDeflated) {
    // Compared before multiplying, so the product below cannot wrap. A stored or deflated file of
    // 1000 bytes gives 1000 * 1032 / 4 = 258000 samples; from about 4.26 GB on, the cap answers
    // instead.
    if (!storedOrDeflated || fileBytes > MaxSamples / DeflateRatio * SampleBytes)
        return MaxSamples;
    return fileBytes * DeflateRatio / SampleBytes;
}

std::string Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

// A whole decimal number and nothing else.
bool ParseCount(std::string_view text, uint64_t& value) {
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return false;
    // A number past 64 bits fails through error. Text after the digits fails through end, though
    // value is set by then: "12x" leaves 12 in it and returns false, so callers must go by the
    // result.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// The number after prefix in name, if name is prefix and digits.
bool NumberAfter(std::string_view name, std::string_view prefix, uint64_t& number) {
    return name.starts_with(prefix) && ParseCount(name.substr(prefix.size()), number);
}

// "analog-1-<channel>-<chunk>".
bool ParseChunkName(std::string_view name, uint64_t& channel, uint64_t& chunk) {
    static constexpr std::string_view Prefix = "analog-1-";
    if (!name.starts_with(Prefix))
        return false;
    name.remove_prefix(Prefix.size());
    const auto dash = name.find('-');
    return dash != std::string_view::npos && ParseCount(name.substr(0, dash), channel) &&
           ParseCount(name.substr(dash + 1), chunk);
}

std::string Quoted(const std::string& text) {
    return '"' + text + '"';
}

} // namespace

// Keeps the digits before and after the point as integers, so no floating-point rounding enters.
// "1.5 MHz" gives whole 1, fraction "5" and a shift of 6 digits: 1500000. A bare number is in Hz.
// hz is written only on success.
bool ParseSampleRate(const std::string& text, uint64_t& hz) {
    std::string_view rest = text;
    uint64_t whole = 0;
    const char* end = rest.data() + rest.size();
    auto [at, error] = std::from_chars(rest.data(), end, whole);
    if (error != std::errc() || at == rest.data())
        return false;
    std::string_view fraction;
    if (at != end && *at == '.') {
        const char* digits = ++at;
        while (at != end && *at >= '0' && *at <= '9')
            ++at;
        fraction = {digits, static_cast<std::size_t>(at - digits)};
    }
    while (at != end && *at == ' ')
        ++at;
    std::size_t digits = 0; // of the fraction the prefix makes whole: 3 a step
    if (at != end) {
        static constexpr std::string_view Prefixes = "kMGTPE";
        const char prefix = *at == 'K' ? 'k' : *at;
        if (const auto p = Prefixes.find(prefix); p != std::string_view::npos) {
            digits = 3 * (p + 1);
            ++at;
        }
    }
    const std::string_view unit(at, static_cast<std::size_t>(end - at));
    if (!unit.empty() && unit != "Hz" && unit != "hz" && unit != "HZ")
        return false;
    // The value times the prefix, exactly, or not a whole number of Hz.
    uint64_t value = whole;
    for (std::size_t i = 0; i < digits; ++i) {
        const uint64_t digit = i < fraction.size() ? static_cast<uint64_t>(fraction[i] - '0') : 0;
        // Tested before the step is made: value * 10 + digit fits exactly when value is at most
        // this quotient. "18.5 EHz" is refused here, since 18.5 * 10^18 is above 2^64 - 1.
        if (value > (UINT64_MAX - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    // Digits beyond the shift are fractions of a hertz, allowed only as zeros: "1.2340 kHz" is
    // 1234, "1.2345 kHz" fails, and so does "1.5 Hz".
    if (fraction.size() > digits &&
        fraction.substr(digits).find_first_not_of('0') != std::string_view::npos)
        return false;
    hz = value;
    return true;
}

// Casting a float outside int32_t's range is undefined, so NaN and both ends are dealt with first,
// infinities among them. As a float the upper bound is 2^31 itself; the next float below it,
// 2147483520, fits.
int32_t SessionCount(float value) {
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.5F)
        return INT32_MAX;
    if (value <= -2147483648.5F)
        return INT32_MIN;
    // nearbyint follows the current rounding mode, by default to nearest with ties to even: 2.5
    // becomes 2 and 3.5 becomes 4, where the bare cast would make 3.5 into 3.
    return static_cast<int32_t>(std::nearbyint(value));
}

// A block of at least one sample keeps Next moving: with none it would return 0, its sign for the
// end, while samples remain.
SessionReader::SessionReader(uint64_t blockSamples, uint64_t readAnalog)
    : blockSamples_(std::max<uint64_t>(1, blockSamples)), readAnalog_(readAnalog) {}

SessionReader::~SessionReader() {
    Close();
}

// Members are closed while their archive is still there, and the archive is discarded, as there is
// nothing to write back. Open, Fail and the destructor all come here, possibly one after another,
// so what is closed is also forgotten; the null zip_ then makes Next return 0 and Seek false.
void SessionReader::Close() {
    for (Stream& stream : streams_)
        if (stream.file != nullptr)
            zip_fclose(stream.file);
    streams_.clear();
    if (zip_ != nullptr)
        zip_discard(zip_);
    zip_ = nullptr;
}

// Close empties streams_, so a Chunk or Stream reference a caller holds is dead on return. Callers
// build the message from chunk.name beforehand and must return at once afterwards.
std::string SessionReader::Fail(const std::string& what) {
    Close();
    error_ = path_ + ": " + what;
    return error_;
}

std::string SessionReader::Open(const std::string& path) {
    Close();
    path_ = path;
    error_.clear();
    rate_ = samples_ = position_ = blockFill_ = 0;
    readChannels_ = 0;
    analogNames_.clear();
    logicNames_.clear();

    // The file itself first, so that its errno names what is wrong with it;
    // without waiting, should it be a FIFO.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return error_ = FileError(path, errno);
    struct stat st {};
    char magic[4] = {};
    const bool statted = ::fstat(fd, &st) == 0;
    // Kept now, because pread and close may change errno before it is reported.
    const int statError = errno;
    const ssize_t got = statted && S_ISREG(st.st_mode) ? ::pread(fd, magic, sizeof magic, 0) : 0;
    ::close(fd);
    if (!statted)
        return error_ = FileError(path, statError);
    if (S_ISDIR(st.st_mode))
        return error_ = FileError(path, EISDIR);
    if (!S_ISREG(st.st_mode))
        return Fail("not a regular file; a session file is a zip archive, read by seeking");
    if (st.st_size == 0)
        return Fail("empty, not a session file");
    fileBytes_ = static_cast<uint64_t>(st.st_size);

    int zipError = 0;
    zip_ = zip_open(path.c_str(), ZIP_RDONLY, &zipError);
    if (zip_ == nullptr) {
        // A zip archive ends with its directory: one that begins as a zip
        // archive and has none was cut short.
        const bool zipStart =
            got == 4 && std::string_view(magic, 4) == std::string_view("PK\3\4", 4);
        if (zipError == ZIP_ER_NOZIP)
            return Fail(zipStart ? "cut short: a zip archive without its end (the central "
                                   "directory), as a copy or a recording stopped early leaves it"
                                 : "not a zip archive, so not a session file");
        zip_error_t error;
        zip_error_init_with_code(&error, zipError);
        const std::string message = zip_error_strerror(&error);
        zip_error_fini(&error);
        return Fail(std::string(zipStart ? "a damaged zip archive: " : "") + message);
    }

    std::string version;
    if (std::string error = ReadMember("version", 16, version); !error.empty())
        return Fail(error);
    if (Trim(version) != "2")
        return Fail("session file version " + Quoted(Trim(version)) + "; only version 2 is read");
    std::string metadata;
    if (std::string error = ReadMember("metadata", MetadataLimit, metadata); !error.empty())
        return Fail(error);
    if (std::string error = ReadMetadata(metadata); !error.empty())
        return Fail(error);
    return {};
}

// Reads a whole small member into text. The stated size is held against limit before text is sized
// by it, so an archive's claim alone cannot make this allocate more than limit bytes. text is to
// be used only when the returned message is empty.
std::string SessionReader::ReadMember(const char* name, uint64_t limit, std::string& text) {
    const zip_int64_t index = zip_name_locate(zip_, name, 0);
    zip_stat_t st;
    if (index < 0 || zip_stat_index(zip_, static_cast<zip_uint64_t>(index), 0, &st) != 0)
        return std::string("no ") + Quoted(name) + " in the archive, so not a session file";
    if ((st.valid & ZIP_STAT_SIZE) == 0 || st.size > limit)
        return Quoted(name) + " of " + std::to_string(st.size) +
               " bytes, too large to be a session file's";
    text.assign(st.size, '\0');
    zip_file_t* file = zip_fopen_index(zip_, static_cast<zip_uint64_t>(index), 0);
    if (file == nullptr)
        return Quoted(name) + ": " + zip_strerror(zip_);
    // One byte more than stated, so that the end is reached and the CRC checked.
    char past = 0;
    const zip_int64_t n = zip_fread(file, text.data(), st.size);
    const zip_int64_t more = n == static_cast<zip_int64_t>(st.size) ? zip_fread(file, &past, 1) : 0;
    std::string error;
    if (n < 0 || more < 0)
        error = Quoted(name) + ": " + zip_file_strerror(file);
    else if (n != static_cast<zip_int64_t>(st.size) || more != 0)
        error = Quoted(name) + ": cut short";
    zip_fclose(file);
    return error;
}

// Gathers the device's keys, then checks them in turn: rate, channel counts, names and, through
// FindChunks, the samples. A key given twice keeps its last value.
std::string SessionReader::ReadMetadata(const std::string& text) {
    // An INI text; the keys of [device 1], the one device a recording has.
    std::map<std::string, std::string> keys;
    std::string section;
    bool device = false;
    std::size_t line = 0;
    for (std::size_t start = 0; start < text.size(); ++line) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string item = Trim(std::string_view(text).substr(start, end - start));
        start = end + 1;
        if (item.empty() || item.front() == '#' || item.front() == ';')
            continue;
        if (item.front() == '[' && item.back() == ']') {
            // A lone "[" fails the test for "]", so item has at least two characters here and
            // size() - 2 cannot wrap.
            section = item.substr(1, item.size() - 2);
            device = device || section == "device 1";
            continue;
        }
        const auto equals = item.find('=');
        if (equals == std::string::npos)
            return "metadata line " + std::to_string(line + 1) + ": " + Quoted(item) +
                   " is neither [section] nor key=value";
        if (section == "device 1")
            keys[Trim(item.substr(0, equals))] = Trim(item.substr(equals + 1));
    }
    if (!device)
        return "metadata: no [device 1] section";

    const auto rate = keys.find("samplerate");
    if (rate == keys.end())
        return "metadata: no sample rate ([device 1] samplerate=)";
    if (!ParseSampleRate(rate->second, rate_))
        return "metadata: sample rate " + Quoted(rate->second) + " unreadable";
    if (rate_ == 0)
        return "metadata: sample rate " + Quoted(rate->second) + ", 0 Hz";

    uint64_t probes = 0;
    uint64_t analog = 0;
    // A missing key leaves its count at 0. The limits are checked before any name is stored, so a
    // huge count in the file cannot make the lists below grow with it.
    for (const auto& [key, limit, count] : {std::tuple{"total probes", MaxLogic, &probes},
                                            std::tuple{"total analog", MaxAnalog, &analog}}) {
        const auto found = keys.find(key);
        if (found == keys.end())
            continue;
        if (!ParseCount(found->second, *count))
            return std::string("metadata: ") + key + "=" + found->second + ", not a count";
        if (*count > limit)
            return std::string("metadata: ") + key + "=" + found->second + ", more than the " +
                   std::to_string(limit) + " channels read";
    }
    if (analog == 0) {
        const auto total = keys.find("total analog");
        return "no analog channel (metadata: " +
               (total == keys.end() ? std::string("no total analog=")
                                    : "total analog=" + total->second) +
               ")";
    }

    // Channels are numbered from 1, the logic ones first: "probe1" to
    // "probe<total probes>", then "analog<total probes + 1>" and on. A
    // channel without its name is called by its number, as libsigrok does.
    const auto name = [&](const std::string& key, uint64_t number) {
        const auto found = keys.find(key + std::to_string(number));
        return found != keys.end() ? found->second : std::to_string(number);
    };
    // With total probes=8 and total analog=4 the numbers are 9 to 12, and stream 0 takes the
    // chunks "analog-1-9-<n>". A position in numbers is the same channel's position in
    // analogNames_ and streams_.
    std::vector<uint64_t> numbers;
    for (uint64_t p = 1; p <= probes; ++p)
        logicNames_.push_back(name("probe", p));
    for (uint64_t a = probes + 1; a <= probes + analog; ++a) {
        analogNames_.push_back(name("analog", a));
        numbers.push_back(a);
    }
    for (const auto& [key, value] : keys) {
        uint64_t a = 0;
        if (NumberAfter(key, "analog", a) && (a <= probes || a > probes + analog)) {
            std::string message = "metadata: ";
            message.append(key).append("=").append(value);
            message.append(", but the analog channels are analog")
                .append(std::to_string(probes + 1));
            message.append(" to analog").append(std::to_string(probes + analog));
            return message;
        }
    }
    return FindChunks(numbers);
}

// Works in two passes, since entries may stand in any order in the archive: the first sorts them
// by channel and chunk number into maps, the second walks each map to check the chunks and place
// them. Returns a message or, with samples_ and block_ set, an empty string.
std::string SessionReader::FindChunks(const std::vector<uint64_t>& numbers) {
    streams_.assign(numbers.size(), Stream{});
    std::vector<std::map<uint64_t, Chunk>> found(numbers.size());
    const zip_int64_t entries = zip_get_num_entries(zip_, 0);
    for (zip_int64_t i = 0; i < entries; ++i) {
        zip_stat_t st;
        uint64_t channel = 0;
        uint64_t chunk = 0;
        if (zip_stat_index(zip_, static_cast<zip_uint64_t>(i), 0, &st) != 0 ||
            (st.valid & ZIP_STAT_NAME) == 0 || !ParseChunkName(st.name, channel, chunk))
            continue;
        const auto at = std::find(numbers.begin(), numbers.end(), channel);
        if (at == numbers.end())
            continue; // not an analog channel's: libsigrok passes it by too
        if ((st.valid & ZIP_STAT_SIZE) == 0)
            return std::string(st.name) + ": size unknown";
        if (st.size % SampleBytes != 0)
            return std::string(st.name) + ": " + std::to_string(st.size) +
                   " bytes, not a whole number of 4-byte samples (cut short?)";
        const bool method = (st.valid & ZIP_STAT_COMP_METHOD) != 0;
        found[static_cast<std::size_t>(at - numbers.begin())][chunk] =
            Chunk{static_cast<uint64_t>(i),
                  st.size,
                  0,
                  method && st.comp_method == ZIP_CM_STORE,
                  method && (st.comp_method == ZIP_CM_STORE || st.comp_method == ZIP_CM_DEFLATE),
                  st.name};
    }
    // Each channel's chunks numbered from 1 without a gap, all as long, and
    // no longer than the archive can hold: each sum checked before it is
    // made, so none wraps.
    std::vector<uint64_t> lengths(numbers.size(), 0);
    for (std::size_t c = 0; c < numbers.size(); ++c) {
        const uint64_t holdable = HoldableSamples(
            fileBytes_, std::all_of(found[c].begin(), found[c].end(),
                                    [](const auto& numbered) { return numbered.second.bounded; }));
        uint64_t expected = 1;
        for (auto& [n, chunk] : found[c]) {
            if (n != expected)
                return "analog-1-" + std::to_string(numbers[c]) + "-" + std::to_string(expected) +
                       " missing before " + chunk.name;
            ++expected;
            const uint64_t count = chunk.bytes / SampleBytes;
            // lengths[c] is at most holdable, count at most 2^62: no wrap.
            if (count > holdable - lengths[c])
                return analogNames_[c] + " declares " + std::to_string(lengths[c] + count) +
                       " samples, more than the archive can hold";
            // The chunk's first sample in its channel: chunks of 100, 100 and 50 samples begin at
            // 0, 100 and 200. SeekStream's binary search needs these in rising order.
            chunk.first = lengths[c];
            lengths[c] += count;
            streams_[c].chunks.push_back(std::move(chunk));
        }
    }
    // position_ and samples_ stand for all streams at once, which works only with equal lengths.
    for (std::size_t c = 1; c < numbers.size(); ++c)
        if (lengths[c] != lengths[0])
            return "channels of unequal length: " + analogNames_[0] + " has " +
                   std::to_string(lengths[0]) + " samples, " + analogNames_[c] + " " +
                   std::to_string(lengths[c]);
    samples_ = lengths[0];
    readChannels_ = static_cast<std::size_t>(std::min<uint64_t>(numbers.size(), readAnalog_));
    block_.assign(readChannels_ * blockSamples_, 0.0F);
    block_.shrink_to_fit();
    return {};
}

// Each channel's run begins at c * blockSamples_, also in a short last block: with blocks of 4 and
// 10 samples in all, the calls return 4, 4, 2 and 0. A 0 also follows a failure, which error_
// tells from the end.
uint64_t SessionReader::Next() {
    blockFill_ = 0;
    if (zip_ == nullptr || position_ >= samples_)
        return 0;
    const uint64_t count = std::min(blockSamples_, samples_ - position_);
    for (std::size_t c = 0; c < readChannels_; ++c) {
        float* to = block_.data() + c * blockSamples_;
        if (!Fill(streams_[c], reinterpret_cast<char*>(to), count * SampleBytes))
            return 0;
        if constexpr (std::endian::native == std::endian::big)
            for (uint64_t i = 0; i < count; ++i)
                to[i] = std::bit_cast<float>(__builtin_bswap32(std::bit_cast<uint32_t>(to[i])));
    }
    position_ += count;
    blockFill_ = count;
    return count;
}

// Takes bytes across as many chunks as they span. An empty chunk passes with want 0 and goes
// straight to EndChunk. A chunk is ended as soon as its last byte is read, so a CRC error fails
// the block that holds those bytes and not a later one.
bool SessionReader::Fill(Stream& stream, char* to, uint64_t bytes) {
    while (bytes > 0) {
        // The lengths were checked at Open: a chunk is there to open.
        if (stream.file == nullptr && !OpenChunk(stream))
            return false;
        const Chunk& chunk = stream.chunks[stream.next];
        const uint64_t want = std::min(bytes, stream.left);
        const zip_int64_t n = want == 0 ? 0 : zip_fread(stream.file, to, want);
        if (n < 0) {
            Fail(chunk.name + ": " + zip_file_strerror(stream.file));
            return false;
        }
        if (n == 0 && want > 0) {
            Fail(chunk.name + ": cut short after " + std::to_string(chunk.bytes - stream.left) +
                 " of " + std::to_string(chunk.bytes) + " bytes");
            return false;
        }
        to += n;
        bytes -= static_cast<uint64_t>(n);
        stream.left -= static_cast<uint64_t>(n);
        if (stream.left == 0 && !EndChunk(stream))
            return false;
    }
    return true;
}

bool SessionReader::EndChunk(Stream& stream) {
    // Reading at the end makes libzip check the chunk's CRC.
    const Chunk& chunk = stream.chunks[stream.next];
    char past = 0;
    const zip_int64_t n = zip_fread(stream.file, &past, 1);
    if (n != 0) {
        Fail(
            chunk.name + ": " +
            (n < 0 ? std::string(zip_file_strerror(stream.file)) : "longer than the archive says"));
        return false;
    }
    zip_fclose(stream.file);
    // A null file makes Fill open the next chunk, and only when it wants more bytes, so next may
    // rest at the chunk count.
    stream.file = nullptr;
    ++stream.next;
    return true;
}

// Callers make sure next is a chunk's index: Fill is asked for no more than samples_ leaves, and
// SeekStream picks from the list. Setting left to the full size marks the chunk's start.
bool SessionReader::OpenChunk(Stream& stream) {
    const Chunk& chunk = stream.chunks[stream.next];
    stream.file = zip_fopen_index(zip_, chunk.index, 0);
    if (stream.file == nullptr) {
        Fail(chunk.name + ": " + zip_strerror(zip_));
        return false;
    }
    stream.left = chunk.bytes;
    return true;
}

// Puts the streams being read at sample, or at the end if sample is past it. The block is emptied
// at once, so Next must be called before there are samples to use. A failure has closed the
// reader, so streams already moved need not be put back.
bool SessionReader::Seek(uint64_t sample) {
    blockFill_ = 0;
    if (zip_ == nullptr)
        return false;
    sample = std::min(sample, samples_);
    for (std::size_t c = 0; c < readChannels_; ++c)
        if (!SeekStream(streams_[c], sample))
            return false;
    position_ = sample;
    return true;
}

bool SessionReader::SeekStream(Stream& stream, uint64_t sample) {
    // This also covers a channel without chunks: samples_ is then 0, and so is the clamped sample.
    // The search below therefore has a first chunk to find, and its - 1 cannot wrap.
    if (sample == samples_) {
        // At the end: nothing is left to read.
        if (stream.file != nullptr)
            zip_fclose(stream.file);
        stream.file = nullptr;
        stream.next = stream.chunks.size();
        stream.left = 0;
        return true;
    }
    // The last chunk that begins at or before sample holds it: an empty
    // chunk begins where the next one does. The first begins at 0.
    const auto after = std::upper_bound(stream.chunks.begin(), stream.chunks.end(), sample,
                                        [](uint64_t s, const Chunk& c) { return s < c.first; });
    // With chunks from 0, 100 and 200, sample 150 finds the one from 200 as after and so takes
    // index 1, at offset 50 * 4 = 200 bytes.
    const auto next = static_cast<std::size_t>(after - stream.chunks.begin()) - 1;
    const uint64_t offset = (sample - stream.chunks[next].first) * SampleBytes;
    // Means something only while chunk next is the open one. Otherwise left belongs to another
    // chunk, the difference may wrap, and the test below leaves it unused. Going back within the
    // open chunk reopens it from its start.
    const uint64_t done = stream.chunks[next].bytes - stream.left;
    if (stream.file != nullptr && stream.next == next && done <= offset)
        return Skip(stream, offset - done);
    if (stream.file != nullptr)
        zip_fclose(stream.file);
    stream.file = nullptr;
    stream.next = next;
    return OpenChunk(stream) && Skip(stream, offset);
}

bool SessionReader::Skip(Stream& stream, uint64_t bytes) {
    const Chunk& chunk = stream.chunks[stream.next];
    if (bytes == 0)
        return true;
    if (chunk.stored) {
        const uint64_t to = chunk.bytes - stream.left + bytes;
        if (zip_fseek(stream.file, static_cast<zip_int64_t>(to), SEEK_SET) != 0) {
            Fail(chunk.name + ": " + zip_file_strerror(stream.file));
            return false;
        }
        stream.left -= bytes;
        return true;
    }
    // A compressed chunk has to be read through to reach a place in it; the scratch buffer stays
    // at 64 KiB or less, however far that is.
    std::vector<char> scratch(std::min<uint64_t>(bytes, uint64_t{1} << 16));
    while (bytes > 0) {
        const uint64_t want = std::min<uint64_t>(bytes, scratch.size());
        const zip_int64_t n = zip_fread(stream.file, scratch.data(), want);
        // A read of 0 fails too: the bytes to pass lie inside the stated size, so an early end
        // means data is lacking, and going on would loop forever.
        if (n <= 0) {
            Fail(chunk.name + ": " +
                 (n < 0 ? std::string(zip_file_strerror(stream.file)) : "cut short"));
            return false;
        }
        bytes -= static_cast<uint64_t>(n);
        stream.left -= static_cast<uint64_t>(n);
    }
    return true;
}
