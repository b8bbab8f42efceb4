#pragma once

// Runs tarvikd-read's main in process on the recording double, with its
// standard output and error in memory.
#include "Reader.h"
#include "RecordingDevice.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/mman.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

// A file in memory standing for standard output or standard error.
class MemoryFile {
public:
    MemoryFile() : fd_(memfd_create("tst_reader", MFD_CLOEXEC)) {}
    ~MemoryFile() { ::close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    MemoryFile(MemoryFile&&) = delete;
    MemoryFile& operator=(MemoryFile&&) = delete;

    int Fd() const { return fd_; }
    QByteArray Text() const {
        QByteArray text(static_cast<qsizetype>(::lseek(fd_, 0, SEEK_END)), '\0');
        if (::pread(fd_, text.data(), static_cast<size_t>(text.size()), 0) != text.size())
            return "(unreadable)";
        return text;
    }

private:
    int fd_;
};

struct Run {
    int status = -1;
    QByteArray out;
    QByteArray err;
    QStringList calls;
};

inline QStringList Calls() {
    QStringList calls;
    for (const std::string& call : recording::Calls())
        calls << QString::fromStdString(call);
    return calls;
}

// Runs the program's main with args on the double (reset beforehand, then
// set up by script), its output going to outFd or, if -1, to memory.
inline Run RunReader(const QStringList& args, const std::function<void()>& script = {},
                     int outFd = -1) {
    recording::Reset();
    if (script)
        script();
    std::vector<std::string> strings{"tarvikd-read"};
    for (const QString& arg : args)
        strings.push_back(arg.toStdString());
    std::vector<char*> argv;
    argv.reserve(strings.size() + 1);
    for (std::string& s : strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    MemoryFile out;
    MemoryFile err;
    Run run;
    run.status = ReaderMain(static_cast<int>(strings.size()), argv.data(),
                            outFd >= 0 ? outFd : out.Fd(), err.Fd());
    run.out = out.Text();
    run.err = err.Text();
    run.calls = Calls();
    return run;
}

// "ReadData*3" stands for three ReadData calls.
inline QStringList Sequence(const QString& calls) {
    QStringList list;
    for (const QString& call : calls.split(';', Qt::SkipEmptyParts)) {
        const auto star = call.lastIndexOf('*');
        const int times = star < 0 ? 1 : QStringView(call).mid(star + 1).toInt();
        for (int i = 0; i < times; ++i)
            list << (star < 0 ? call : call.left(star));
    }
    return list;
}
