/*
 * Catches writes outside a 32-byte read buffer in two ways. RoomyBuffer compares marker words
 * around the data once the call is over and reports a change to the session, while GuardedBuffer
 * makes the stray access itself fault on an inaccessible page.
 */
#include "Buffers.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <string>

namespace check {

void RoomyBuffer::Fill(int32_t pattern) {
    for (int i = 0; i < Entries; ++i)
        words_[Margin + i] = pattern;
}

bool RoomyBuffer::Read(Session& session) {
    // Marked afresh before each read, so damage from an earlier one is not reported again.
    for (int i = 0; i < Margin; ++i)
        words_[i] = words_[Margin + Entries + i] = Marker;
    const bool returned = session.Read(Data());
    for (int i = 0; i < static_cast<int>(words_.size()); ++i) {
        const bool inside = i >= Margin && i < Margin + Entries;
        if (!inside && words_[i] != Marker) {
            // Bytes from the start of the data: word 15 gives -4, word 24 gives 32, the first byte
            // past the end.
            const int offset = (i - Margin) * 4;
            session.Observe('B', "ReadData wrote " + std::string(offset < 0 ? "before" : "past") +
                                     " its buffer, near byte " + std::to_string(offset));
            break;
        }
    }
    return returned;
}

GuardedBuffer::GuardedBuffer(bool guardAfter) {
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    pages_ = mmap(nullptr, 3 * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages_ == MAP_FAILED ||
        mprotect(static_cast<char*>(pages_) + page, page, PROT_READ | PROT_WRITE) != 0)
        std::abort();
    char* middle = static_cast<char*>(pages_) + page;
    constexpr ptrdiff_t bytes = Entries * sizeof(int32_t);
    // With 4096-byte pages the data starts at byte 4064 of the middle page and ends exactly where
    // the last page begins.
    data_ = reinterpret_cast<int32_t*>(guardAfter ? middle + page - bytes : middle);
}

GuardedBuffer::~GuardedBuffer() {
    munmap(pages_, 3 * static_cast<size_t>(sysconf(_SC_PAGESIZE)));
}

} // namespace check
