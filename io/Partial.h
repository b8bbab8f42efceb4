#pragma once

#include <cstdint>
#include <string>

// A recording is written beside its file until it ends, at FILE.part: the
// text formats' lines in a file, a session file's channels in a folder of
// spools (SessionFile). A clean end puts FILE in place and then removes
// FILE.part; after a kill, a crash or a full disk it holds what was read up
// to the last second, and RecoverLines or RecoverSession makes FILE of it.

// "FILE.part".
std::string PartialPath(const std::string& path);

enum class Partial {
    None,    // nothing at FILE.part
    Lines,   // a file: a text recording's
    Session, // a folder holding a session file's spools or rate
    Stray,   // a folder holding none of them: empty, or a file manager's
             // .directory alone; a session file may be recorded into it
    Other,   // something a recording does not leave
};
Partial FindPartial(const std::string& path);

// "a partial recording is at FILE.part"
std::string PartialLeftText(const std::string& path);

// "FILE.part holds no recording (it holds .directory, notes.txt)"
std::string StrayText(const std::string& path);

// Removes FILE.part: a text recording's file, or a session's folder with
// the files a recording puts there. Returns a message on failure (a folder
// holding anything else stays, and the message names what it holds),
// empty on success or when there is none.
std::string DiscardPartial(const std::string& path);

// The same once FILE is in place: "" or a warning that names the folder
// left and what it holds, for FILE is whole all the same.
std::string RemovePartialAfter(const std::string& path);

// The files of a session's folder: each channel's samples as little-endian
// float32 ("ch1.f32", from 1), the rate in Hz as a decimal line, and the
// archive while it is written.
std::string SpoolName(int channel);
inline constexpr const char* RateName = "rate";
inline constexpr const char* ArchiveName = "archive";

struct Recovered {
    uint64_t count = 0;  // whole lines, or each channel's samples
    uint64_t rate = 0;   // a session's, in Hz
    bool cut = false;    // a cut last line was left out
    std::string error;   // empty on success
    std::string warning; // on success, FILE.part left (RemovePartialAfter)
};

// Opens a file of a partial recording to read it: only a regular file, not
// followed if a link, never waited on if a FIFO. The descriptor, or -1 and
// error says why.
int OpenPartialFile(const std::string& name, int flags, std::string& error);

// FILE.part's whole lines put at FILE, a cut last line left out; FILE.part
// is gone after. On failure FILE stays as it was.
Recovered RecoverLines(const std::string& path);

// Makes sure the directory entries made or removed beside path are on
// disk; false with errno set if not.
bool SyncDirectoryOf(const std::string& path);
