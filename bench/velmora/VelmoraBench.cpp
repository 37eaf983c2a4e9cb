// One field evaluation as the panel makes it on a click, and the synthesis
// alone. Goal: well under 50 us.
#include <benchmark/benchmark.h>

#include "IGRFVector.h"

namespace {

void BM_Compute(benchmark::State& state)
{
    CIGRFVector::SetModelDecimalYear(2026.3);
    CIGRFModel::Bundled();  // parse the embedded table outside the loop
    double lat = -33.9;
    for (auto _ : state) {
        CIGRFVector v;
        v.SetLongitude(151.25);
        v.SetLatitude(lat);
        v.SetAltitude(120.0);
        v.SetMagUnitSystem(CIGRFVector::MagUnitNanotesla);
        benchmark::DoNotOptimize(v.Compute(nullptr));
        benchmark::DoNotOptimize(v.GetIntensity());
        lat = lat < 80.0 ? lat + 0.01 : -80.0;
    }
}
BENCHMARK(BM_Compute);

void BM_Synthesize(benchmark::State& state)
{
    const CIGRFModel* m = CIGRFModel::Bundled();
    double b[3];
    for (auto _ : state) {
        benchmark::DoNotOptimize(m->Synthesize(2026.3, 45.0, 10.0, 0.0, b));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Synthesize);

// Reading and parsing the SHC file, as the first use parses the embedded copy.
void BM_LoadShcFile(benchmark::State& state)
{
    CIGRFModel file;
    for (auto _ : state) benchmark::DoNotOptimize(file.LoadFile(BRISANDEL_BENCH_SHC));
}
BENCHMARK(BM_LoadShcFile);

}  // namespace
