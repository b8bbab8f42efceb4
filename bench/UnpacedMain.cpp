// The main of the benchmarks that measure library calls: they compare with
// bare ReadData calls, so the simulated device runs unpaced on both sides;
// at its real-time 1 kHz they would measure its clock, not the code.
#include <benchmark/benchmark.h>

#include <cstdlib>

int main(int argc, char** argv) {
    setenv("TARVIKD_SIM_PACE", "0", 1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
