// Read from the file rather than from the loaded object: the loader may have
// relocated the dynamic section's addresses in place, or not.
#include "Elf.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

namespace check {
namespace {

using Bytes = std::vector<char>;

// Reads a T at any offset, or gives nothing where it would run past the end. The offset is
// compared first so the subtraction can't wrap: in a 100-byte file, offset 90 leaves 10 bytes, too
// few for a 16-byte entry.
template <class T> std::optional<T> At(const Bytes& file, uint64_t offset) {
    if (offset > file.size() || file.size() - offset < sizeof(T))
        return std::nullopt;
    T value{};
    // Copied rather than cast, since a file offset need not be aligned for T.
    std::memcpy(&value, file.data() + offset, sizeof(T));
    return value;
}

std::vector<Elf64_Phdr> ProgramHeaders(const Bytes& file, const Elf64_Ehdr& header) {
    std::vector<Elf64_Phdr> headers;
    for (uint64_t i = 0; i < header.e_phnum; ++i) {
        // A table cut short by the end of the file keeps the headers read so far.
        const auto ph = At<Elf64_Phdr>(file, header.e_phoff + i * sizeof(Elf64_Phdr));
        if (!ph)
            break;
        headers.push_back(*ph);
    }
    return headers;
}

// The file offset of a virtual address, through the segment that loads it.
std::optional<uint64_t> FileOffset(const std::vector<Elf64_Phdr>& headers, uint64_t address) {
    for (const auto& ph : headers) {
        // The lower bound is tested first, or the subtraction would wrap. p_filesz is the limit
        // because a segment's zero-filled tail has no bytes in the file. With p_vaddr 0x1000 and
        // p_offset 0x400, address 0x1234 gives 0x634.
        if (ph.p_type == PT_LOAD && address >= ph.p_vaddr && address - ph.p_vaddr < ph.p_filesz)
            return ph.p_offset + (address - ph.p_vaddr);
    }
    return std::nullopt;
}

} // namespace

Soname ReadSoname(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {{}, "cannot open " + path};
    const Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto header = At<Elf64_Ehdr>(file, 0);
    if (!header || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 ||
        header->e_ident[EI_CLASS] != ELFCLASS64)
        return {{}, "not a 64-bit ELF file"};
    const auto headers = ProgramHeaders(file, *header);
    // DT_STRTAB holds a virtual address and DT_SONAME an offset into that table. They may come in
    // either order, so both are gathered before either is resolved.
    uint64_t strtab = 0;
    std::optional<uint64_t> sonameIndex;
    for (const auto& ph : headers) {
        if (ph.p_type != PT_DYNAMIC)
            continue;
        for (uint64_t off = 0; off + sizeof(Elf64_Dyn) <= ph.p_filesz; off += sizeof(Elf64_Dyn)) {
            const auto dyn = At<Elf64_Dyn>(file, ph.p_offset + off);
            if (!dyn || dyn->d_tag == DT_NULL)
                break;
            if (dyn->d_tag == DT_STRTAB)
                strtab = dyn->d_un.d_ptr;
            if (dyn->d_tag == DT_SONAME)
                sonameIndex = dyn->d_un.d_val;
        }
    }
    if (!sonameIndex)
        return {};
    const auto table = FileOffset(headers, strtab);
    if (!table || *table + *sonameIndex >= file.size())
        return {{}, "the SONAME lies outside the file"};
    const char* start = file.data() + *table + *sonameIndex;
    // The search is bounded by the bytes left, so a name without its null is an error and not a
    // read past the buffer.
    const auto* end =
        static_cast<const char*>(std::memchr(start, '\0', file.size() - (*table + *sonameIndex)));
    if (end == nullptr)
        return {{}, "the SONAME is not terminated"};
    return {std::string(start, end), {}};
}

} // namespace check
