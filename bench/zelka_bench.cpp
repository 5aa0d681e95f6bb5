// Per-sample cost of the filter beside the latency floor of its recursion,
// the plain transcription it is checked against, and its two callees. After
// the usual table a summary gives ns per sample (median and minimum over the
// repetitions) and the ratios filter / floor and transcription / filter.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ZelkLut.h"
#include "ZelkaChannels.h"
#include "recursion_floor.h"
#include "reference_filter.h"
#include "scenario.h"

namespace {

using bench::Signals;

constexpr int kSeed = 7;
constexpr int kDrawsPerIteration = 1024;
constexpr int kLookupsPerIteration = 4096;

// Items (samples, draws or lookups) per benchmark iteration, by name.
std::map<std::string, double>& itemsPerIteration()
{
    static std::map<std::string, double> m;
    return m;
}

void setPerItemCounter(benchmark::State& st, double items)
{
    st.SetItemsProcessed(static_cast<int64_t>(items) * st.iterations());
}

template <class Filter> void benchBlocks(benchmark::State& st, int n, Filter process)
{
    Signals sig = bench::makeSignals(n);
    ZelkaState s = bench::warmState(kSeed);
    std::vector<float> out(n);
    int b = 0;
    for (auto _ : st) {
        bench::runBlock(process, sig, b, out.data(), &s);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        if (++b == sig.blocks)
            b = 0;
    }
    setPerItemCounter(st, n);
}

void benchFilter(benchmark::State& st, int n)
{
    benchBlocks(st, n, ZelkaProcessing::filter);
}

void benchOneChannel(benchmark::State& st, int n)
{
    benchBlocks(st, n, bench::filterOneChannel);
}

void benchTranscription(benchmark::State& st, int n)
{
    benchBlocks(st, n, reference::filter);
}

// The floor runs over one cycle of precomputed blocks; before timing, that
// cycle is checked to give exactly filter's output and history.
void benchFloor(benchmark::State& st, int n)
{
    Signals sig = bench::makeSignals(n);
    const ZelkaState start = bench::warmState(kSeed);
    ZelkaState pre = start;
    ZelkaState viaFilter = start;
    bench::History h{start.stage1, start.stage2, start.prevOutput2, start.prevOutput1};
    std::vector<bench::RecursionInputs> blocks;
    std::vector<float> out(n), expected(n);
    for (int b = 0; b < sig.blocks; ++b) {
        const bench::Settings p = bench::settingsAt(b * n);
        blocks.push_back(bench::precomputeBlock(p.gain, p.frequency, p.resonance, p.type,
                                                p.noiseLevel, sig.inputOf(b), sig.modOf(b), n,
                                                bench::kRate, &pre));
        bench::recursionFloor(blocks.back(), &h, out.data());
        bench::runFilter(sig, b, expected.data(), &viaFilter);
        const bench::History fh{viaFilter.stage1, viaFilter.stage2, viaFilter.prevOutput2,
                                viaFilter.prevOutput1};
        if (std::memcmp(out.data(), expected.data(), n * sizeof(float)) != 0 ||
            std::memcmp(&h, &fh, sizeof h) != 0) {
            st.SkipWithError("the floor kernel does not reproduce filter bit for bit");
            return;
        }
    }
    size_t b = 0;
    for (auto _ : st) {
        bench::recursionFloor(blocks[b], &h, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        if (++b == blocks.size())
            b = 0;
    }
    setPerItemCounter(st, n);
}

void benchRnor(benchmark::State& st)
{
    NoiseGenState g;
    NoiseGen::initialize(kSeed, &g);
    for (auto _ : st) {
        for (int k = 0; k < kDrawsPerIteration; ++k) {
            double v = NoiseGen::rnor(&g);
            benchmark::DoNotOptimize(v);
        }
    }
    setPerItemCounter(st, kDrawsPerIteration);
}

// Normalised cutoffs as the scenario produces them, with a few out of range.
void benchGetCoefficients(benchmark::State& st)
{
    std::vector<double> freqs(kLookupsPerIteration);
    for (int i = 0; i < kLookupsPerIteration; ++i)
        freqs[i] = 700.0 / 48000.0 * (1.0 + 0.9 * std::sin(i * 0.01)) * (i % 97 == 0 ? 40.0 : 1.0);
    double k[3];
    for (auto _ : st) {
        for (double f : freqs) {
            ZelkLut::getCoefficients(f, 48000.0, k);
            benchmark::DoNotOptimize(k);
        }
    }
    setPerItemCounter(st, kLookupsPerIteration);
}

// What filter cannot do without per sample: four draws and one lookup, out
// of line, with nothing else around them.
void benchCalls(benchmark::State& st, int n)
{
    NoiseGenState g;
    NoiseGen::initialize(kSeed, &g);
    std::vector<double> freqs(n), draws(4 * n), k(3 * n);
    for (int i = 0; i < n; ++i)
        freqs[i] = 700.0 / 48000.0 * (1.0 + 0.6 * std::sin(i * 0.05));
    for (auto _ : st) {
        for (int i = 0; i < n; ++i) {
            for (int d = 0; d < 4; ++d)
                draws[4 * i + d] = NoiseGen::rnor(&g);
            ZelkLut::getCoefficients(freqs[i], 48000.0, &k[3 * i]);
        }
        benchmark::DoNotOptimize(draws.data());
        benchmark::DoNotOptimize(k.data());
        benchmark::ClobberMemory();
    }
    setPerItemCounter(st, n);
}

// One object's channels in one call, blocks of 64 as in Pd: every channel
// gets the scenario's signals and its own generator. The lane width is the
// one chosen at load (ZELKA_LANES forces a narrower one, see bench.sh).
void benchChannels(benchmark::State& st, int channels)
{
    constexpr int n = 64;
    Signals sig = bench::makeSignals(n);
    const size_t length = static_cast<size_t>(n) * channels;
    std::vector<float> input(length), mod(length), out(length);
    std::vector<ZelkaState> states(channels);
    std::vector<ZelkaState*> records(channels);
    for (int k = 0; k < channels; ++k) {
        states[k] = bench::warmState(kSeed + k);
        records[k] = &states[k];
    }
    int b = 0;
    for (auto _ : st) {
        for (int k = 0; k < channels; ++k) {
            std::memcpy(input.data() + k * n, sig.inputOf(b), n * sizeof(float));
            std::memcpy(mod.data() + k * n, sig.modOf(b), n * sizeof(float));
        }
        const bench::Settings p = bench::settingsAt(b * n);
        ZelkaChannels::filter(p.gain, p.frequency, p.resonance, p.type, p.noiseLevel, input.data(),
                              out.data(), mod.data(), channels, n, bench::kRate, records.data(),
                              channels);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        if (++b == sig.blocks)
            b = 0;
    }
    setPerItemCounter(st, static_cast<double>(length));
}

double minimum(const std::vector<double>& v)
{
    return *std::min_element(v.begin(), v.end());
}

template <class... Args>
void add(const std::string& name, double items, void (*fn)(benchmark::State&, Args...),
         Args... args)
{
    itemsPerIteration()[name] = items;
    benchmark::RegisterBenchmark(name.c_str(), fn, args...)
        ->Unit(benchmark::kNanosecond)
        ->ComputeStatistics("min", minimum);
}

void registerAll()
{
    for (int n : {1, 64, 1024})
        add("filter/" + std::to_string(n), n, benchFilter, n);
    for (int n : {1, 64, 1024})
        add("floor/" + std::to_string(n), n, benchFloor, n);
    // A one-channel object, named by the lane width in use (4: the path
    // with its history-free work in AVX2 vectors; otherwise filter itself).
    for (int n : {1, 64, 1024})
        add("one/lanes" + std::to_string(ZelkaChannels::lanes()) + "/" + std::to_string(n), n,
            benchOneChannel, n);
    for (int n : {1, 64, 1024})
        add("transcription/" + std::to_string(n), n, benchTranscription, n);
    add("calls/64", 64, benchCalls, 64);
    // Per channel-sample, named by the lane width in use.
    for (int channels : {1, 2, 3, 4, 5, 6, 7, 8, 16, 64})
        add("channels/lanes" + std::to_string(ZelkaChannels::lanes()) + "/" +
                std::to_string(channels),
            64.0 * channels, benchChannels, channels);
    add("rnor", kDrawsPerIteration, benchRnor);
    add("getCoefficients", kLookupsPerIteration, benchGetCoefficients);
}

// The console table as usual, and ns per item per name kept for the summary:
// the median and minimum aggregates when there are repetitions, else the
// single run.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred) {
                failed_ = true;
                continue;
            }
            const std::string name = r.run_name.str();
            const auto items = itemsPerIteration().find(name);
            if (items == itemsPerIteration().end())
                continue;
            const double perItem = r.GetAdjustedRealTime() / items->second;
            if (r.run_type == Run::RT_Iteration) {
                if (!repeated_.count(name)) {
                    median_[name] = perItem;
                    min_[name] = perItem;
                }
            } else if (r.aggregate_name == "median") {
                repeated_[name] = true;
                median_[name] = perItem;
            } else if (r.aggregate_name == "min") {
                repeated_[name] = true;
                min_[name] = perItem;
            }
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nns per sample (per call for rnor and getCoefficients)\n");
        std::printf("%-22s %10s %10s\n", "", "median", "min");
        for (const auto& [name, value] : median_)
            std::printf("%-22s %10.2f %10.2f\n", name.c_str(), value, min_[name]);
        std::printf("\nratios of medians (of minima)\n");
        const std::string one = "one/lanes" + std::to_string(ZelkaChannels::lanes()) + "/";
        for (const char* n : {"1", "64", "1024"}) {
            ratio(std::string("filter/") + n, std::string("floor/") + n);
            ratio(one + n, std::string("floor/") + n);
            ratio(one + n, std::string("filter/") + n);
            ratio(std::string("transcription/") + n, std::string("filter/") + n);
        }
        ratio("calls/64", "floor/64");
    }

    bool failed() const { return failed_; }

private:
    void ratio(const std::string& a, const std::string& b)
    {
        if (!median_.count(a) || !median_.count(b))
            return;
        std::printf("%-40s %6.2f  (%.2f)\n", (a + " / " + b).c_str(), median_[a] / median_[b],
                    min_[a] / min_[b]);
    }

    std::map<std::string, double> median_, min_;
    std::map<std::string, bool> repeated_;
    bool failed_ = false;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    registerAll();
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.failed() ? 1 : 0;
}
