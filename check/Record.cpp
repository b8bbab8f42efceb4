// The one form of a run's record: written by its child, on the way out or
// from a signal handler as it dies, and read by the parent, which trusts
// nothing else the child's memory held. And the one rule by which failures
// make a verdict, wherever they are found.
#include "Record.h"

#include "Fault.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace check {
namespace {

constexpr std::string_view Title = "tarvikd-check record";

// One line of a record: UTF-8, without a control byte. Needs no allocation.
bool Printable(std::string_view text) {
    return IsUtf8(text) && std::none_of(text.begin(), text.end(), [](char c) {
               const auto byte = static_cast<unsigned char>(c);
               return byte < 0x20 || byte == 0x7F;
           });
}

// The word up to the next space, taken off words.
std::string_view Word(std::string_view& words) {
    const size_t space = words.find(' ');
    const std::string_view word = words.substr(0, space);
    words = space == std::string_view::npos ? std::string_view{} : words.substr(space + 1);
    return word;
}

// Takes a whole, non-negative decimal number. "12x" stops before the end, "-1" parses but is below
// zero, and a number too large for long long sets error.
bool Count(std::string_view word, long long& n) {
    const char* end = word.data() + word.size();
    const auto [stop, error] = std::from_chars(word.data(), end, n);
    return !word.empty() && error == std::errc{} && stop == end && n >= 0;
}

// "pass last exit 12 calls 1 0 1000 0 0 1"
bool ReadHead(std::string_view words, Record& record) {
    std::string_view word = Word(words);
    if (word != "pass" && word != "fail")
        return false;
    record.verdict.status = word == "pass" ? Status::Pass : Status::Fail;
    word = Word(words);
    if (word == "last") {
        record.lastWords = true;
        word = Word(words);
    }
    if (word == "exit") {
        record.atExit = true;
        if (!Count(Word(words), record.stdoutBytes))
            return false;
        word = Word(words);
    }
    if (word != "calls")
        return false;
    for (long long& calls : record.verdict.calls) {
        if (!Count(Word(words), calls))
            return false;
    }
    return words.empty();
}

} // namespace

void Failures::Add(Verdict& verdict, std::string failure) {
    // The increment comes first so that untold failures are counted too. With a cap, 8 failures
    // give 5 told and, from Close, "and 3 more failures".
    if (++count_ > Told && more_)
        return;
    // Has to look at the status before it is set below, or the first failure would become a note
    // and leave no reason.
    if (verdict.status == Status::Pass)
        verdict.reason = std::move(failure);
    else
        verdict.notes.push_back(std::move(failure));
    verdict.status = Status::Fail;
}

void Failures::Close(Verdict& verdict) const {
    if (more_ && count_ > Told)
        verdict.notes.push_back("and " + std::to_string(count_ - Told) + " " + *more_);
}

void Fold(Verdict& verdict, std::vector<std::string> failures, Failures fold) {
    for (std::string& failure : failures)
        fold.Add(verdict, std::move(failure));
    fold.Close(verdict);
}

FixedText& FixedText::operator<<(std::string_view text) {
    // With 2 bytes left, a 5-byte text puts in 2 and clears whole_, which stays false from then
    // on.
    const size_t room = buffer_.size() - used_;
    const size_t taken = std::min(room, text.size());
    std::memcpy(buffer_.data() + used_, text.data(), taken);
    used_ += taken;
    whole_ = whole_ && taken == text.size();
    return *this;
}

FixedText& FixedText::operator<<(const char* text) {
    return *this << (text != nullptr ? std::string_view(text) : std::string_view{});
}

FixedText& FixedText::operator<<(long long n) {
    // Room for the longest long long, 20 characters with its sign. to_chars needs no allocation
    // and adds no null, hence the explicit length.
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, n);
    return *this << std::string_view(digits, error == std::errc{} ? end - digits : 0);
}

// The title is not counted in lines_, so 0 means Head is due, 1 means Reason, and 2 or more lets
// notes follow.
RecordWriter::RecordWriter(std::span<char> buffer) : text_(buffer) {
    text_ << Title << "\n";
}

RecordWriter& RecordWriter::Head(Status status, bool lastWords, bool atExit, long long stdoutBytes,
                                 const Calls& calls) {
    // A refusal is only remembered, and the writing goes on, so calls can be chained and the
    // outcome is asked for once, at End.
    refused_ = refused_ || lines_ != 0 || status == Status::Skip || stdoutBytes < 0 ||
               std::any_of(calls.begin(), calls.end(), [](long long n) { return n < 0; });
    failed_ = status == Status::Fail;
    text_ << (failed_ ? "fail" : "pass");
    if (lastWords)
        text_ << " last";
    if (atExit)
        text_ << " exit " << stdoutBytes;
    text_ << " calls";
    for (const long long n : calls)
        text_ << " " << n;
    text_ << "\n";
    ++lines_;
    return *this;
}

// The sizes are summed because a failure's reason may come in parts that are all empty, which is
// refused. On a pass an empty reason still writes its blank line, since the reader finds the
// reason by position.
RecordWriter& RecordWriter::Reason(std::initializer_list<std::string_view> parts) {
    size_t size = 0;
    for (const std::string_view part : parts)
        size += part.size();
    refused_ = refused_ || lines_ != 1 || (failed_ && size == 0);
    Line(parts);
    return *this;
}

RecordWriter& RecordWriter::Note(std::initializer_list<std::string_view> parts) {
    refused_ = refused_ || lines_ < 2;
    text_ << "# ";
    Line(parts);
    return *this;
}

void RecordWriter::Line(std::initializer_list<std::string_view> parts) {
    // Parts of valid UTF-8 join into valid UTF-8.
    for (const std::string_view part : parts) {
        refused_ = refused_ || !Printable(part);
        text_ << part;
    }
    text_ << "\n";
    ++lines_;
}

// Fewer than two lines means Head or Reason was left out. The view points into the caller's
// buffer, which must outlive it.
std::optional<std::string_view> RecordWriter::End() {
    text_ << "end\n";
    if (refused_ || lines_ < 2 || !text_.Whole())
        return std::nullopt;
    return text_.View();
}

std::optional<std::string_view> WriteRecord(const Record& record, std::span<char> buffer) {
    const Verdict& verdict = record.verdict;
    RecordWriter writer(buffer);
    writer.Head(verdict.status, record.lastWords, record.atExit, record.stdoutBytes, verdict.calls)
        .Reason({verdict.reason});
    for (const std::string& note : verdict.notes)
        writer.Note({note});
    return writer.End();
}

std::optional<Record> ReadRecord(std::string_view text) {
    // A record cut off in mid-line fails here. The final newline also ensures that each find below
    // succeeds.
    if (text.size() > MaxRecord || !text.ends_with('\n'))
        return std::nullopt;
    std::vector<std::string_view> lines;
    for (size_t i = 0; i < text.size();) {
        const size_t end = text.find('\n', i);
        lines.push_back(text.substr(i, end - i));
        i = end + 1;
    }
    // Four lines are the least: title, head, reason and end. The count is tested first because
    // lines[1] and lines[2] are used below.
    if (lines.size() < 4 || lines.front() != Title || lines.back() != "end" ||
        !std::all_of(lines.begin(), lines.end(), Printable))
        return std::nullopt;
    Record record;
    if (!ReadHead(lines[1], record))
        return std::nullopt;
    record.verdict.reason = lines[2];
    if (record.verdict.status == Status::Fail && record.verdict.reason.empty())
        return std::nullopt;
    // Stops short of the closing "end". With just four lines there are no notes and the loop does
    // not run.
    for (size_t i = 3; i + 1 < lines.size(); ++i) {
        if (!lines[i].starts_with("# "))
            return std::nullopt;
        record.verdict.notes.emplace_back(lines[i].substr(2));
    }
    return record;
}

} // namespace check
