#pragma once
// What the scope's window tests hand it in place of the device thread.
#include "Acquisition.h"
#include "ScopeWindow.h"

#include <QTest>

#include <cstdint>

// count samples with time stamps from first on, CH1 the stamp modulo 1000,
// as the device thread hands them over.
inline SampleBatch Batch(uint64_t first, int count) {
    SampleBatch batch;
    batch.gains = {1, 1, 1, 1};
    batch.samples.reserve(count);
    for (int i = 0; i < count; ++i) {
        const uint64_t t = first + static_cast<uint64_t>(i);
        batch.samples.push_back(Sample{static_cast<int32_t>(t & 0xffffffffU),
                                       static_cast<int32_t>(t >> 32),
                                       static_cast<int32_t>(t % 1000), 0, 0, 0});
    }
    return batch;
}

// Pauses reading, so that only the batches a test hands over arrive.
inline bool PauseReading(ScopeWindow& window) {
    QTest::mouseClick(window.run, Qt::LeftButton);
    return QTest::qWaitFor([&] { return window.run->text() == QLatin1String("&Run"); }, 5000);
}
