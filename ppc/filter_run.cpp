// One fixed multi-block run of the filter engine, the same source built for
// x86-64 (the host build, no fused multiply-add) and for PowerPC (the
// deliverable objects, with fused multiply-add).
//
//   filter_run write FILE     writes every output sample and the record after
//                             every block
//   filter_run compare FILE   runs again and compares with FILE
//
// Inputs are built from integers by exact operations only, so both builds
// feed the filter identical bits whatever their compilers contract.
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "ZelkaProcessing.h"

namespace {

// Output samples and record fields may differ by this much relative to
// max(|a|, |b|, 1), i.e. relative to full scale for small values. A fused
// multiply-add changes one rounding (2^-53 relative), about ten per sample;
// a damped filter sums these errors with a gain of at most 1 / (1 - pole),
// and in self-oscillation the limiter bounds them. Measured spread of this
// run: 2.7e-14, and below 1e-12 in longer runs at resonance 10. The bound
// leaves a margin of a hundred over that and lies far below one
// single-precision unit at full scale (6e-8): a fault bigger than rounding in
// a term, a coefficient or the order of the noise draws fails it.
constexpr double kTolerance = 1e-10;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Block {
    int n;
    float gain, frequency, resonance, type, noiseLevel;
    int modDepth;    // modulation amplitude in 1/1024
    int nanAt;       // index of a NaN input sample in this block, or -1
    int infAt = -1;  // index of an infinite input sample, or -1
};

std::vector<Block> scenario()
{
    std::vector<Block> blocks;
    // Lowpass, then a cutoff sweep up and down, resonance below the
    // oscillation threshold, with modulation and noise.
    for (int b = 0; b < 40; ++b)
        blocks.push_back({64, 1.0f, 1000.0f, 0.3f, 0.0f, 0.01f, 0, -1});
    for (int b = 0; b < 60; ++b)
        blocks.push_back(
            {64, 0.8f, 100.0f + 130.0f * static_cast<float>(b), 0.6f, 0.0f, 0.02f, 100, -1});
    for (int b = 0; b < 60; ++b)
        blocks.push_back(
            {64, 0.8f, 8000.0f - 120.0f * static_cast<float>(b), 0.85f, 0.0f, 0.02f, 300, -1});
    // Cross-fades to highpass routing and back; odd block lengths.
    const int lengths[] = {1, 17, 128, 3, 64, 250};
    for (int b = 0; b < 60; ++b)
        blocks.push_back(
            {lengths[b % 6], 1.2f, 2500.0f, 0.5f, (b / 10) % 2 ? 1.0f : 0.0f, 0.05f, 500, -1});
    // Out-of-range parameters are clamped.
    for (int b = 0; b < 20; ++b)
        blocks.push_back(
            {64, 1.0f, b % 2 ? 30000.0f : 0.01f, b % 2 ? -1.0f : 0.9f, 0.0f, 0.0f, 1024, -1});
    // A NaN input sample, then NaN parameters: the same mapping and the same
    // recovery as on the host, as long as the build does not assume numbers.
    blocks.push_back({64, 1.0f, 1000.0f, 0.5f, 0.0f, 0.01f, 100, 20});
    blocks.push_back({64, 1.0f, 1000.0f, 0.5f, 0.0f, 0.01f, 100, -1});
    // An infinity and then a NaN: each processor makes NaNs of its own
    // (x86 with the sign set, PowerPC without), and the output's NaNs must
    // still be the one NaN on both, bit for bit.
    blocks.push_back({64, 1.0f, 1200.0f, 0.5f, 0.0f, 0.01f, 100, 9, 8});
    blocks.push_back({64, 1.0f, 1000.0f, 0.5f, 0.0f, 0.01f, 100, -1});
    for (int b = 0; b < 3; ++b)
        blocks.push_back({64, 1.0f, kNaN, kNaN, kNaN, kNaN, 100, -1});
    for (int b = 0; b < 4; ++b)
        blocks.push_back({64, 1.0f, 1000.0f, 0.5f, 0.0f, 0.01f, 100, -1});
    // Self-oscillation: resonance above 1, where rounding differences could
    // grow if anything but the limiter bounded them.
    for (int b = 0; b < 100; ++b)
        blocks.push_back({64, 1.0f, 440.0f, 1.2f, 0.0f, 0.01f, 0, -1});
    for (int b = 0; b < 100; ++b)
        blocks.push_back({64, 0.5f, 200.0f, 10.0f, 0.0f, 0.1f, 200, -1});
    return blocks;
}

// A stepped sawtooth plus a slower square wave, values k / 256, exact.
float inputSample(long i)
{
    const long saw = (i * 37) % 256 - 128;
    const long square = (i / 300) % 2 ? 64 : -64;
    return static_cast<float>(saw + square) / 256.0f;
}

// A triangle of the given depth, values k / 102400, one correctly rounded
// division.
float modSample(long i, int depth)
{
    const long phase = i % 400;
    const long tri = phase < 200 ? phase - 100 : 300 - phase;  // -100 .. 100
    return static_cast<float>(tri * depth) / 102400.0f;
}

struct Result {
    std::vector<float> output;
    std::vector<ZelkaState> blockEnds;  // the record after every block
};

Result run()
{
    Result r;
    ZelkaState state;
    ZelkaProcessing::initialize(&state);
    NoiseGen::initialize(20240611, &state.noiseState);  // a fixed seed instead of the clock
    long t = 0;
    for (const Block& b : scenario()) {
        std::vector<float> in(b.n), mod(b.n), out(b.n);
        for (int i = 0; i < b.n; ++i) {
            in[i] = i == b.nanAt   ? kNaN
                    : i == b.infAt ? std::numeric_limits<float>::infinity()
                                   : inputSample(t + i);
            mod[i] = modSample(t + i, b.modDepth);
        }
        ZelkaProcessing::filter(b.gain, b.frequency, b.resonance, b.type, b.noiseLevel, in.data(),
                                out.data(), mod.data(), b.n, 48000.0f, &state);
        r.output.insert(r.output.end(), out.begin(), out.end());
        r.blockEnds.push_back(state);
        t += b.n;
    }
    return r;
}

constexpr int kFields = 9;

void fieldsOf(const ZelkaState& s, double* f)
{
    const double v[kFields] = {s.currentFrequency, s.currentType, s.currentResonance,
                               s.noiseAmplitude,   s.stage1,      s.stage2,
                               s.prevInput,        s.prevOutput2, s.prevOutput1};
    std::memcpy(f, v, sizeof v);
}

uint64_t bitsOf(double v)
{
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Decided on the bits, so that it holds whatever the compiler assumes.
bool isNaN(double v)
{
    return (bitsOf(v) & 0x7FFFFFFFFFFFFFFFu) > 0x7FF0000000000000u;
}

double fromBits(uint64_t b)
{
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

// Text of words and bit patterns: independent of byte order.
bool write(const char* path, const Result& r)
{
    FILE* f = std::fopen(path, "w");
    if (!f)
        return false;
    std::fprintf(f, "%zu %zu\n", r.output.size(), r.blockEnds.size());
    for (float v : r.output)
        std::fprintf(f, "%016" PRIx64 "\n", bitsOf(v));
    for (const ZelkaState& s : r.blockEnds) {
        double fields[kFields];
        fieldsOf(s, fields);
        for (double v : fields)
            std::fprintf(f, "%016" PRIx64 " ", bitsOf(v));
        std::fprintf(f, "%08" PRIx32 " %08" PRIx32 " %08" PRIx32 " %08" PRIx32 "\n", s.noiseState.x,
                     s.noiseState.y, s.noiseState.z, s.noiseState.w);
    }
    return std::fclose(f) == 0;
}

struct Spread {
    const char* name;
    long count = 0;
    long nans = 0;               // not a number on both sides
    long differing = 0;          // bit patterns differ
    long outOfBound = 0;         // beyond kTolerance, NaN on one side only, or other NaNs
    double largestRel = 0.0;     // |a - b| / max(|a|, |b|)
    double largestScaled = 0.0;  // |a - b| / max(|a|, |b|, 1)

    explicit Spread(const char* n) : name(n) {}

    void add(double reference, double value)
    {
        ++count;
        // Every NaN sample is the one NaN on both processors: no tolerance.
        if (isNaN(reference) && isNaN(value)) {
            ++nans;
            if (bitsOf(reference) != bitsOf(value)) {
                ++differing;
                ++outOfBound;
            }
            return;
        }
        if (bitsOf(reference) == bitsOf(value))
            return;
        ++differing;
        if (isNaN(reference) || isNaN(value)) {
            ++outOfBound;
            return;
        }
        const double d = std::fabs(reference - value);
        const double m = std::fmax(std::fabs(reference), std::fabs(value));
        largestRel = std::fmax(largestRel, d / m);
        largestScaled = std::fmax(largestScaled, d / std::fmax(m, 1.0));
        if (!(d <= kTolerance * std::fmax(m, 1.0)))
            ++outOfBound;
    }

    void print() const
    {
        std::printf("%s: %ld values (%ld NaN on both sides), %ld differ in their bits, %ld "
                    "beyond the bound; largest relative difference %.3g, relative to "
                    "max(|a|, |b|, 1) %.3g\n",
                    name, count, nans, differing, outOfBound, largestRel, largestScaled);
    }
};

int compare(const char* path, const Result& r)
{
    FILE* f = std::fopen(path, "r");
    if (!f) {
        std::printf("cannot read the reference %s\n", path);
        return 1;
    }
    size_t samples = 0;
    size_t blocks = 0;
    bool ok = std::fscanf(f, "%zu %zu", &samples, &blocks) == 2 && samples == r.output.size() &&
              blocks == r.blockEnds.size();
    if (!ok) {
        std::printf("the reference holds a run of another length\n");
        std::fclose(f);
        return 1;
    }

    Spread outputs("output samples");
    Spread history("record fields after each block");
    long wordsDiffer = 0;
    for (size_t i = 0; ok && i < samples; ++i) {
        uint64_t b;
        ok = std::fscanf(f, "%" SCNx64, &b) == 1;
        outputs.add(fromBits(b), r.output[i]);
    }
    for (size_t k = 0; ok && k < blocks; ++k) {
        double fields[kFields];
        fieldsOf(r.blockEnds[k], fields);
        for (int j = 0; ok && j < kFields; ++j) {
            uint64_t b;
            ok = std::fscanf(f, "%" SCNx64, &b) == 1;
            history.add(fromBits(b), fields[j]);
        }
        uint32_t w[4];
        ok = ok && std::fscanf(f, "%" SCNx32 " %" SCNx32 " %" SCNx32 " %" SCNx32, &w[0], &w[1],
                               &w[2], &w[3]) == 4;
        const NoiseGenState& s = r.blockEnds[k].noiseState;
        if (w[0] != s.x || w[1] != s.y || w[2] != s.z || w[3] != s.w)
            ++wordsDiffer;
    }
    std::fclose(f);
    if (!ok) {
        std::printf("the reference is truncated or malformed\n");
        return 1;
    }

    outputs.print();
    history.print();
    std::printf("generator words after each block: %zu blocks, %ld differ\n", blocks, wordsDiffer);
    std::printf("bound: %g relative to max(|a|, |b|, 1)\n", kTolerance);
    const bool pass = outputs.outOfBound == 0 && history.outOfBound == 0 && wordsDiffer == 0;
    std::printf("%s\n", pass ? "filter object agrees with the x86-64 build"
                             : "FAIL: filter object disagrees with the x86-64 build");
    return pass ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || (std::strcmp(argv[1], "write") != 0 && std::strcmp(argv[1], "compare") != 0)) {
        std::fprintf(stderr, "usage: %s write|compare FILE\n", argv[0]);
        return 2;
    }
    const Result r = run();
    if (std::strcmp(argv[1], "write") == 0)
        return write(argv[2], r) ? 0 : 2;
    return compare(argv[2], r);
}
