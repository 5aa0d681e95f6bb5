// Fuzz target: ZelkaProcessing::filter over a run of blocks on one state, with
// every parameter, block length, sample rate and sample chosen by the input,
// in-place processing included. After each block it checks what the filter
// promises its host:
//   - a block of length 0 or less touches nothing;
//   - the record's fields 1-4 hold the block's clamped targets, recomputed
//     here from the clamping rules;
//   - at the block end the history (stage1, stage2, prevInput, prevOutput1/2)
//     is finite and stage2 lies in [-1, 1], whatever the block was fed;
//   - a block with finite input gives finite output in every sample, bounded
//     by the soft clip and the noise reach, even right after a bad block;
//   - the generator advanced by exactly four draws per sample;
//   - processing in place gives bit for bit what separate buffers give.
// A block's input counts as finite when its audio samples, its input gain and
// its noise amplitude (target and ramp start) are finite: the gain and the
// upper side of the noise level are not clamped, so inf * 0 or an infinite
// noise draw make NaN from finite samples. The modulation input and the sample
// rate may be anything: the lookup clamps whatever cutoff they produce.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FuzzInput.h"
#include "NoiseGen.h"
#include "ZelkaProcessing.h"

namespace {

constexpr int kMaxBlock = 8192;
constexpr int kMaxBlocks = 16;
constexpr long kSampleBudget = 1L << 16;
// The ziggurat never returns more than r - ln(2^-32) * 0.2904764516147 in
// magnitude (its tail uses the smallest non-zero uniform draw at most).
constexpr double kMaxNormal = 3.442619855899 + 0.2904764516147 * 32.0 * 0.6931471805599453;

float bufA[kMaxBlock];
float bufB[kMaxBlock];
float bufOut[kMaxBlock];
float refA[kMaxBlock];
float refB[kMaxBlock];
float refOut[kMaxBlock];

[[noreturn]] void fail(const char* what, int block, int sample, double got, double want)
{
    std::fprintf(stderr, "filter_fuzz: %s (block %d, sample %d): got %.17g, expected %.17g\n", what,
                 block, sample, got, want);
    std::abort();
}

bool sameValue(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

bool sameFloat(float a, float b)
{
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

struct Targets {
    double frequency, type, resonance, amplitude;
};

// The clamping rules of the block set-up, written out again on their own.
Targets clampedTargets(float frequency, float resonance, float type, float noiseLevel,
                       float sampleRate)
{
    const double rate = sampleRate;
    const double lowest = rate * 7.62939453125e-06;  // rate * 2^-17
    const double highest = rate * 0.4911875;
    const double f = frequency;
    Targets t;
    if (lowest > f)
        t.frequency = static_cast<float>(lowest);
    else if (highest >= f)
        t.frequency = f;
    else
        t.frequency = static_cast<float>(highest);  // NaN lands here too

    float r = resonance < 10.0f ? resonance : 10.0f;  // NaN becomes 10
    r = r > 0.0f ? r : 0.0f;
    t.resonance = r;
    t.type = type >= 0.5f ? 1.0 : 0.0;
    const double a = static_cast<double>(noiseLevel) * 0.05;
    t.amplitude = a > 1e-5 ? a : 1e-5;
    return t;
}

void fill(FuzzInput& in, float* buf, int n)
{
    switch (in.byte() % 5) {
    case 0:
        std::memset(buf, 0, sizeof(float) * n);
        break;
    case 1: {
        const float c = in.anyFloat();
        for (int i = 0; i < n; ++i)
            buf[i] = c;
        break;
    }
    case 2: {
        const int raw = n < 64 ? n : 64;
        for (int i = 0; i < raw; ++i)
            buf[i] = in.rawFloat();
        for (int i = raw; i < n; ++i)
            buf[i] = buf[i % raw];
        break;
    }
    case 3: {
        const float amplitude = in.anyFloat();
        const double step = in.byte() * (3.141592653589793 / 256.0);
        for (int i = 0; i < n; ++i)
            buf[i] = static_cast<float>(amplitude * std::sin(step * i));
        break;
    }
    default: {
        const float amplitude = in.anyFloat();
        uint32_t s = in.u32() | 1u;
        for (int i = 0; i < n; ++i) {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            buf[i] = static_cast<float>(amplitude * (s * (2.0 / 4294967296.0) - 1.0));
        }
        break;
    }
    }
    const int spikes = in.byte() % 4;
    for (int k = 0; k < spikes; ++k) {
        const int at = in.u16() % (n > 0 ? n : 1);
        const float value = in.anyFloat();
        if (at < n)
            buf[at] = value;
    }
}

bool allFinite(const float* buf, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(buf[i]))
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    ZelkaState state;
    std::memset(&state, 0, sizeof state);
    NoiseGen::initialize(static_cast<int>(in.u32()), &state.noiseState);

    long budget = kSampleBudget;
    bool previousBad = false;
    for (int block = 0; block < kMaxBlocks && !in.empty() && budget > 0; ++block) {
        const float gain = in.anyFloat();
        const float frequency = in.anyFloat();
        const float resonance = in.anyFloat();
        const float type = in.anyFloat();
        const float noiseLevel = in.anyFloat();
        int n = (in.byte() & 1) ? in.byte() % 70 - 1 : in.u16() % (kMaxBlock + 2) - 1;
        if (n > budget)
            n = static_cast<int>(budget);
        const float rate = in.anyFloat();
        const int alias = in.byte() % 3;  // 0 separate, 1 output = input, 2 output = mod

        const int filled = n > 0 ? n : 8;
        fill(in, bufA, filled);
        fill(in, bufB, filled);
        for (int i = 0; i < filled; ++i)
            bufOut[i] = static_cast<float>(i) - 1234.5f;
        std::memcpy(refA, bufA, sizeof(float) * filled);
        std::memcpy(refB, bufB, sizeof(float) * filled);
        std::memcpy(refOut, bufOut, sizeof(float) * filled);

        float* output = alias == 0 ? bufOut : alias == 1 ? bufA : bufB;
        const ZelkaState before = state;
        ZelkaProcessing::filter(gain, frequency, resonance, type, noiseLevel, bufA, output, bufB, n,
                                rate, &state);

        if (n <= 0) {
            if (std::memcmp(&before, &state, sizeof state) != 0)
                fail("record changed by an empty block", block, -1, n, 0);
            for (int i = 0; i < filled; ++i)
                if (!sameFloat(bufA[i], refA[i]) || !sameFloat(bufB[i], refB[i]) ||
                    !sameFloat(bufOut[i], refOut[i]))
                    fail("buffer written by an empty block", block, i, n, 0);
            continue;
        }
        budget -= n;

        const Targets want = clampedTargets(frequency, resonance, type, noiseLevel, rate);
        if (!sameValue(state.currentFrequency, want.frequency))
            fail("currentFrequency is not the clamped target", block, n, state.currentFrequency,
                 want.frequency);
        if (!sameValue(state.currentType, want.type))
            fail("currentType is not the clamped target", block, n, state.currentType, want.type);
        if (!sameValue(state.currentResonance, want.resonance))
            fail("currentResonance is not the clamped target", block, n, state.currentResonance,
                 want.resonance);
        if (!sameValue(state.noiseAmplitude, want.amplitude))
            fail("noiseAmplitude is not the clamped target", block, n, state.noiseAmplitude,
                 want.amplitude);

        const double history[] = {state.stage1, state.stage2, state.prevInput, state.prevOutput2,
                                  state.prevOutput1};
        for (int k = 0; k < 5; ++k)
            if (!std::isfinite(history[k]))
                fail("history field not finite at block end", block, k, history[k], 0);
        if (!(state.stage2 >= -1.0 && state.stage2 <= 1.0))
            fail("stage2 outside [-1, 1]", block, n, state.stage2, 1);

        NoiseGenState expectedNoise = before.noiseState;
        for (long k = 0; k < 4L * n; ++k)
            NoiseGen::rnor(&expectedNoise);
        if (std::memcmp(&expectedNoise, &state.noiseState, sizeof expectedNoise) != 0)
            fail("generator did not advance by four draws per sample", block, n, 0, 0);

        // Input samples as they were before an in-place block overwrote them.
        const bool finiteBlock = allFinite(refA, n) && std::isfinite(gain) &&
                                 std::isfinite(want.amplitude) &&
                                 std::isfinite(before.noiseAmplitude);
        if (finiteBlock) {
            const double amplitude =
                std::fmax(std::fabs(want.amplitude), std::fabs(before.noiseAmplitude));
            // |s - s^3/3| <= 2/3 for s in [-1, 1], plus the output noise.
            const double bound =
                1.4249999999999998 * (2.0 / 3.0 + kMaxNormal * amplitude) * (1.0 + 1e-6);
            for (int i = 0; i < n; ++i) {
                if (!std::isfinite(output[i]))
                    fail(previousBad ? "no recovery: finite block after a bad one gave non-finite"
                                     : "finite block gave non-finite output",
                         block, i, output[i], 0);
                if (std::fabs(output[i]) > bound)
                    fail("output beyond soft clip plus noise reach", block, i, output[i], bound);
            }
        }
        previousBad = !finiteBlock;

        if (alias != 0) {
            ZelkaState separate = before;
            ZelkaProcessing::filter(gain, frequency, resonance, type, noiseLevel, refA, refOut,
                                    refB, n, rate, &separate);
            for (int i = 0; i < n; ++i)
                if (!sameFloat(output[i], refOut[i]))
                    fail(alias == 1 ? "in place on input differs from separate buffers"
                                    : "in place on mod differs from separate buffers",
                         block, i, output[i], refOut[i]);
            if (std::memcmp(&separate, &state, sizeof state) != 0)
                fail("in-place record differs from separate buffers", block, n, 0, 0);
        }
    }
    return 0;
}
