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
