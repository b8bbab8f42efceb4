#pragma once

// Session files made by hand for the tests that read them: a zip archive of
// given members, as sigrok-cli writes one (deflated), and their parts.

#include <QByteArray>
#include <QList>
#include <QString>

#include <zip.h>

#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

using Members = QList<std::pair<QByteArray, QByteArray>>; // name, content

// A zip archive of members, deflated as libzip does by default (sigrok-cli's
// are too); "" if written, else why not.
inline QString WriteZip(const QString& path, const Members& members) {
    int error = 0;
    zip_t* zip = zip_open(path.toLocal8Bit().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (zip == nullptr)
        return QString("zip_open: %1").arg(error);
    for (const auto& [name, data] : members) {
        // libzip reads the buffer at zip_close; members outlives it.
        zip_source_t* source =
            zip_source_buffer(zip, data.constData(), static_cast<zip_uint64_t>(data.size()), 0);
        if (source == nullptr || zip_file_add(zip, name.constData(), source, 0) < 0) {
            zip_source_free(source);
            QString message = zip_strerror(zip);
            zip_discard(zip);
            return message;
        }
    }
    if (zip_close(zip) != 0) {
        QString message = zip_strerror(zip);
        zip_discard(zip);
        return message;
    }
    return {};
}

// A member of a zip archive written byte by byte, for sizes libzip would
// not write: data as stored, declared the size it says it inflates to.
struct DeclaredMember {
    QByteArray name;
    QByteArray data;
    uint16_t method = 0; // 0 stored, 8 deflated, 12 bzip2...
    uint64_t size = 0;   // declared; past 32 bits, in a zip64 field
    uint32_t crc = 0;
};

inline uint32_t Crc32(const QByteArray& data) {
    uint32_t crc = 0xFFFFFFFF;
    for (const char byte : data) {
        crc ^= static_cast<uint8_t>(byte);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
    }
    return ~crc;
}

// Stored, as they are, with their CRC.
inline DeclaredMember StoredMember(const QByteArray& name, const QByteArray& data) {
    return {name, data, 0, static_cast<uint64_t>(data.size()), Crc32(data)};
}

// The zip archive of members as declared, its central directory's sizes
// theirs: how a hostile file says what it likes.
inline QByteArray DeclaredZip(const QList<DeclaredMember>& members) {
    const auto put = [](QByteArray& out, uint64_t value, int bytes) {
        for (int b = 0; b < bytes; ++b)
            out.append(static_cast<char>(value >> (8 * b) & 0xFF));
    };
    QByteArray zip;
    QByteArray directory;
    for (const DeclaredMember& m : members) {
        const uint64_t offset = static_cast<uint64_t>(zip.size());
        const bool large = m.size >= 0xFFFFFFFF;
        put(zip, 0x04034b50, 4);
        put(zip, 20, 2);
        put(zip, 0, 2);
        put(zip, m.method, 2);
        put(zip, 0, 4); // time and date
        put(zip, m.crc, 4);
        put(zip, static_cast<uint64_t>(m.data.size()), 4);
        put(zip, large ? 0xFFFFFFFF : m.size, 4);
        put(zip, static_cast<uint64_t>(m.name.size()), 2);
        put(zip, 0, 2);
        zip += m.name + m.data;

        put(directory, 0x02014b50, 4);
        put(directory, 45, 2);
        put(directory, 45, 2);
        put(directory, 0, 2);
        put(directory, m.method, 2);
        put(directory, 0, 4);
        put(directory, m.crc, 4);
        put(directory, static_cast<uint64_t>(m.data.size()), 4);
        put(directory, large ? 0xFFFFFFFF : m.size, 4);
        put(directory, static_cast<uint64_t>(m.name.size()), 2);
        put(directory, large ? 12 : 0, 2); // the zip64 field
        put(directory, 0, 6);              // comment, disk, internal attributes
        put(directory, 0, 4);              // external attributes
        put(directory, offset, 4);
        directory += m.name;
        if (large) {
            put(directory, 1, 2);
            put(directory, 8, 2);
            put(directory, m.size, 8);
        }
    }
    const uint64_t at = static_cast<uint64_t>(zip.size());
    zip += directory;
    put(zip, 0x06054b50, 4);
    put(zip, 0, 4);
    put(zip, static_cast<uint64_t>(members.size()), 2);
    put(zip, static_cast<uint64_t>(members.size()), 2);
    put(zip, static_cast<uint64_t>(directory.size()), 4);
    put(zip, at, 4);
    put(zip, 0, 2);
    return zip;
}

inline QByteArray Floats(const std::vector<float>& values) {
    QByteArray bytes;
    for (const float value : values) {
        const auto bits = std::bit_cast<uint32_t>(value);
        for (int b = 0; b < 4; ++b)
            bytes.append(static_cast<char>(bits >> (8 * b) & 0xFF));
    }
    return bytes;
}

inline QByteArray Metadata(const QByteArray& device) {
    return "[global]\nsigrok version=0.5.2\n\n[device 1]\n" + device;
}
