// Built against an installed driver library through pkg-config: calls each
// of the six functions once and prints the sample it read.
#include <tarvikd.h>

#include <cstdio>
#include <exception>

int main() {
    try {
        int32_t sample[TARVIKD_BUFFER_ENTRIES] = {};
        StartDevice();
        SetGain(1, 10);
        LEDon();
        ReadData(sample);
        LEDoff();
        StopDevice();
        for (int i = 0; i < 6; ++i)
            std::printf("%d\t", sample[i]);
        std::printf("\n");
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fault: %s\n", e.what());
        return 1;
    }
}
