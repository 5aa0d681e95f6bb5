/*
 * Tests the block filter of ZelkaProcessing, its initialiser and its step check, from single
 * values up to long random runs against reference::filter, a per-sample transcription. The block
 * tests start from a zeroed ZelkaState with a chosen noise seed, push vectors of samples through
 * the filter and then look at the output, the state record or both. That record carries the
 * current parameters, the filter history and the noise generator from block to block, so a second
 * call on the same state continues the first. Where two computations must agree, they start from
 * copies of one state and are compared as raw bytes.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "ZelkLut.h"
#include "ZelkaProcessing.h"
#include "reference_filter.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// The brace lists in the tests fill this by position, so the order of the members matters. A
// default-constructed Params is the quiet, mid-range setting that the noise step test relies on.
struct Params {
    float gain = 1.0f, frequency = 440.0f, resonance = 0.7f, type = 0.0f, noise = 0.001f;
};

// Seeds from the argument and not from NoiseGen::counter, so a test gives the same noise whichever
// tests ran before it. Clearing the bytes first also covers any padding, which the comparisons of
// whole records would otherwise see.
ZelkaState freshState(int seed = 0)
{
    ZelkaState s;
    std::memset(&s, 0, sizeof s);
    NoiseGen::initialize(seed, &s.noiseState);
    return s;
}

// The length of in sets the block length, so out and mod must be at least as long.
void run(const Params& p, std::vector<float>& in, std::vector<float>& out, std::vector<float>& mod,
         float rate, ZelkaState* s)
{
    ZelkaProcessing::filter(p.gain, p.frequency, p.resonance, p.type, p.noise, in.data(),
                            out.data(), mod.data(), static_cast<int>(in.size()), rate, s);
}

// Stricter than ==: 0.0 and -0.0 differ here, while a NaN equals another NaN with the same bits.
bool sameBits(const void* a, const void* b, size_t n)
{
    return std::memcmp(a, b, n) == 0;
}

// Samples equal bit for bit, NaNs included: whatever NaN the arithmetic
// makes, a NaN sample leaves as the one quiet NaN.
bool sameSamples(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && sameBits(a.data(), b.data(), a.size() * sizeof(float));
}

// Takes the generator by value, so the caller's start state stays as it was and can serve again.
NoiseGenState advanced(NoiseGenState g, long draws)
{
    for (long k = 0; k < draws; ++k)
        NoiseGen::rnor(&g);
    return g;
}

TEST(CheckValue, KeepsStepsOfAtLeastOneMillionth)
{
    const double dnan = std::numeric_limits<double>::quiet_NaN();
    // The limit itself is kept and the next double below it becomes zero. NaN also gives zero, and
    // -0.0 must come out as +0.0, which only the comparison by bits below can tell apart.
    struct Case {
        double in, out;
    } cases[] = {{1e-6, 1e-6}, {-1e-6, -1e-6}, {std::nextafter(1e-6, 0.0), 0.0},
                 {-9e-7, 0.0}, {0.0, 0.0},     {-0.0, 0.0},
                 {dnan, 0.0},  {1e300, 1e300}, {-HUGE_VAL, -HUGE_VAL}};
    for (const Case& c : cases) {
        const double got = ZelkaProcessing::checkValue(c.in);
        EXPECT_TRUE(sameBits(&got, &c.out, sizeof got)) << c.in << " gave " << got;
    }
}

TEST(FilterInitialize, ZeroesHistoryAndSeedsFromTheCounter)
{
    ZelkaState s;
    // A non-zero fill makes a field that initialize leaves unwritten show up in the checks below.
    std::memset(&s, 0x5a, sizeof s);
    const uint32_t before = NoiseGen::counter;
    ZelkaProcessing::initialize(&s);
    EXPECT_EQ(NoiseGen::counter, before + 4u);
    // Walks nine doubles in memory from currentFrequency on, so the check depends on the field
    // order of ZelkaState. Moving or inserting a field there changes what is covered.
    const double* fields = &s.currentFrequency;
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(fields[k], 0.0) << "field " << k;
    // Three of the four words drawn from the counter are compared; the fourth also depends on the
    // clock.
    EXPECT_EQ(s.noiseState.x, before);
    EXPECT_EQ(s.noiseState.y, before + 1u);
    EXPECT_EQ(s.noiseState.z, before + 2u);
}

TEST(FilterBlock, NonPositiveLengthTouchesNothing)
{
    for (int n : {0, -1, INT_MIN}) {
        ZelkaState s = freshState(7);
        // Non-zero history, so that clearing it would be noticed as well as advancing it.
        s.stage1 = 0.25;
        const ZelkaState before = s;
        std::vector<float> in(4, 1.0f), out(4, 3.0f), mod(4, 0.5f);
        ZelkaProcessing::filter(1, 1000, 1, 1, 1, in.data(), out.data(), mod.data(), n, 48000, &s);
        EXPECT_TRUE(sameBits(&s, &before, sizeof s)) << n;
        for (float v : out)
            EXPECT_EQ(v, 3.0f);
    }
}

TEST(FilterBlock, RecordHoldsTheClampedTargets)
{
    const float below05 = std::nextafter(0.5f, 0.0f);
    // Expected values follow from the limits: at 48000 Hz the frequency stays between 48000 *
    // 7.62939453125e-06 = 0.3662109375 and 48000 * 0.4911875 = 23577, resonance between 0 and 10,
    // and type becomes 1 from 0.5 upwards, else 0. The amplitude is noise * 0.05 but at least
    // 1e-5, so noise 0.0001 (5e-6) is raised. NaN goes to the upper limit for frequency and
    // resonance, but to 0 for type and to the floor for noise.
    struct Case {
        Params p;
        float rate;
        double frequency, type, resonance, amplitude;
    } cases[] = {
        {{1, 440, 0.7f, 0, 0.001f}, 48000, 440.0, 0.0, 0.699999988079071, 0.001f * 0.05},
        {{1, 1e9f, 12, 0.5f, 1}, 48000, 23577.0, 1.0, 10.0, 0.05},
        {{1, -5, -1, below05, 0}, 48000, 48000 * 7.62939453125e-06, 0.0, 0.0, 1e-5},
        {{1, kNaN, kNaN, kNaN, kNaN}, 48000, 23577.0, 0.0, 10.0, 1e-5},
        {{1, kInf, kInf, kInf, -kInf}, 48000, 23577.0, 1.0, 10.0, 1e-5},
        {{1, -kInf, -kInf, -kInf, -1}, 48000, 48000 * 7.62939453125e-06, 0.0, 0.0, 1e-5},
        // 44100 * 0.4911875 is no single: the rounded limit lies just above it.
        {{1, 30000, 1, 2, 0.0001f}, 44100, static_cast<float>(44100 * 0.4911875), 1.0, 1.0, 1e-5},
        {{1, 0.1f, 1, 2, 0.0001f},
         44100,
         static_cast<float>(44100 * 7.62939453125e-06),
         1.0,
         1.0,
         1e-5},
    };
    for (const Case& c : cases) {
        // The record must hold the exact target after one sample as after 64, with no rounding
        // left over from adding up ramp steps.
        for (int n : {1, 64}) {
            ZelkaState s = freshState();
            std::vector<float> in(n, 0.1f), out(n), mod(n, 0.2f);
            run(c.p, in, out, mod, c.rate, &s);
            EXPECT_EQ(s.currentFrequency, c.frequency) << c.p.frequency << " n=" << n;
            EXPECT_EQ(s.currentType, c.type) << c.p.type << " n=" << n;
            EXPECT_EQ(s.currentResonance, c.resonance) << c.p.resonance << " n=" << n;
            EXPECT_EQ(s.noiseAmplitude, c.amplitude) << c.p.noise << " n=" << n;
        }
    }
    // The product is 21661.36875, and singles of this size lie 1/512 apart, so it rounds up to
    // 21661.369140625. This confirms that the case above really tells the rounded limit from the
    // unrounded one.
    EXPECT_GT(static_cast<float>(44100 * 0.4911875), 44100 * 0.4911875);
}

TEST(FilterBlock, FourDrawsPerSampleWhateverTheParameters)
{
    // Includes zero gain, NaN parameters and both filter types, so a shortcut that skips noise
    // draws for one of them would leave the generator behind.
    const Params settings[] = {{1, 440, 0.7f, 0, 0.001f},
                               {0, 20000, 10, 1, 0},
                               {5, kNaN, kNaN, kNaN, kNaN},
                               {1, 30, 1.2f, 0.5f, 100}};
    for (const Params& p : settings) {
        for (int n : {1, 64, 333}) {
            ZelkaState s = freshState(99);
            const NoiseGenState start = s.noiseState;
            std::vector<float> in(n), out(n), mod(n);
            for (int i = 0; i < n; ++i) {
                in[i] = std::sin(i * 0.1f);
                mod[i] = 2.0f * std::cos(i * 0.03f);
            }
            run(p, in, out, mod, 48000, &s);
            // For n = 333 this makes 1332 calls of rnor, and the generator must end in exactly
            // that state.
            const NoiseGenState expected = advanced(start, 4L * n);
            EXPECT_TRUE(sameBits(&s.noiseState, &expected, sizeof expected)) << n;
        }
    }
}

TEST(FilterBlock, TooSmallNoiseStepIsDroppedForOneBlock)
{
    // Default noise level: target amplitude 5e-5. Over 64 samples the step
    // is below 1e-6 and dropped, over 32 it is kept and the noise ramps in.
    for (int n : {64, 32}) {
        ZelkaState s = freshState(3);
        std::vector<float> in(n, 0.0f), out(n, 1.0f), mod(n, 0.0f);
        run(Params{}, in, out, mod, 48000, &s);
        bool silent = true;
        for (float v : out)
            silent = silent && v == 0.0f;
        EXPECT_EQ(silent, n == 64) << n;
        // The target is recorded even when the step was dropped, which is why the next block
        // starts at full amplitude and has noise in every sample.
        EXPECT_EQ(s.noiseAmplitude, 0.001f * 0.05);

        run(Params{}, in, out, mod, 48000, &s);
        int nonzero = 0;
        for (float v : out)
            nonzero += v != 0.0f;
        EXPECT_EQ(nonzero, n) << "second block of " << n;
    }
}

TEST(FilterBlock, OutputStaysWithinTheSoftClipPlusNoise)
{
    // Loud, resonant, modulated: the second stage is pinned at +-1 often, so
    // the output reaches +-0.95 plus at most a few noise deviations.
    ZelkaState s = freshState(11);
    const int n = 256;
    std::vector<float> in(n), out(n), mod(n);
    float peak = 0.0f;
    bool pinned = false;
    for (int block = 0; block < 400; ++block) {
        for (int i = 0; i < n; ++i) {
            const int t = block * n + i;
            // A sawtooth over 97 samples from -20 to 20. Since t runs on across blocks, there is
            // no extra jump at a block edge.
            in[i] = 20.0f * ((t % 97) / 48.0f - 1.0f);
            mod[i] = 4.0f * std::sin(t * 0.001f);
        }
        // Frequency climbs from 200 to 19700 in 40 blocks while resonance and type switch on
        // shorter cycles, so the blocks meet many combinations.
        const Params p{3, 200.0f + (block % 40) * 500.0f, block % 2 ? 10.0f : 1.5f,
                       static_cast<float>(block % 3 == 0), 0};
        run(p, in, out, mod, 48000, &s);
        for (float v : out)
            peak = std::max(peak, std::fabs(v));
        pinned = pinned || std::fabs(s.stage2) == 1.0;
        EXPECT_LE(std::fabs(s.stage2), 1.0);
    }
    // Together with the lower bound on the peak, this keeps the upper bound from passing merely
    // because the signal stayed quiet.
    EXPECT_TRUE(pinned);
    // Amplitude 1e-5, the output noise scaled by 1.425: eight deviations.
    EXPECT_LE(peak, 0.95f + 1.425f * 1e-5f * 8);
    EXPECT_GT(peak, 0.94f);
}

TEST(FilterBlock, PinnedSecondStageGivesExactlyNinetyFivePercent)
{
    // Noise amplitude 0 for the whole block (first block, n = 64), second
    // stage held at +1 by a huge input: y = 2/3 and the output 0.95.
    ZelkaState s = freshState(5);
    s.stage2 = 1.0;
    std::vector<float> in(64, 1e30f), out(64), mod(64, 0.0f);
    run(Params{1, 1000, 0, 0, 0.001f}, in, out, mod, 48000, &s);
    EXPECT_EQ(out[63], 0.95f);
    // Retraces the arithmetic: the cube is about 1/6, so the bracket is 1 - 2/6 = 2/3, and times
    // 1.425 that rounds to 0.95f.
    EXPECT_EQ(static_cast<float>(
                  1.4249999999999998 *
                  ((0.5503212081491045 * 0.5503212081491045 * 0.5503212081491045) * -2.0 + 1.0)),
              0.95f);
}

TEST(FilterBlock, InPlaceEqualsSeparateBuffers)
{
    const int n = 200;
    std::vector<float> in(n), mod(n);
    for (int i = 0; i < n; ++i) {
        in[i] = std::sin(i * 0.2f) * 0.8f;
        mod[i] = std::sin(i * 0.05f) * 1.5f;
    }
    const Params p{1.5f, 900, 1.1f, 0, 0.01f};
    ZelkaState a = freshState(21);
    ZelkaState b = a;
    ZelkaState c = a;
    std::vector<float> separate(n);
    for (int block = 0; block < 3; ++block) {
        run(p, in, separate, mod, 48000, &a);

        // The call overwrites its input here and its modulation further down, so each block needs
        // new copies. State b follows the first kind of aliasing and c the second.
        std::vector<float> aliasInput = in;
        std::vector<float> modCopy = mod;
        ZelkaProcessing::filter(p.gain, p.frequency, p.resonance, p.type, p.noise,
                                aliasInput.data(), aliasInput.data(), modCopy.data(), n, 48000, &b);
        EXPECT_TRUE(sameBits(aliasInput.data(), separate.data(), n * sizeof(float)));

        std::vector<float> inCopy = in;
        std::vector<float> aliasMod = mod;
        ZelkaProcessing::filter(p.gain, p.frequency, p.resonance, p.type, p.noise, inCopy.data(),
                                aliasMod.data(), aliasMod.data(), n, 48000, &c);
        EXPECT_TRUE(sameBits(aliasMod.data(), separate.data(), n * sizeof(float)));
    }
    EXPECT_TRUE(sameBits(&a, &b, sizeof a));
    EXPECT_TRUE(sameBits(&a, &c, sizeof a));
}

TEST(FilterBlock, RecoversFromBadInputSamples)
{
    for (float bad : {kNaN, kInf, -kInf}) {
        ZelkaState s = freshState(17);
        const int n = 64;
        std::vector<float> in(n), out(n), mod(n, 0.0f);
        for (int i = 0; i < n; ++i)
            in[i] = std::sin(i * 0.3f);
        const Params p{1, 2000, 0.9f, 0, 0.001f};
        // A clean block first, so there is real history for the bad block to clear.
        run(p, in, out, mod, 48000, &s);

        // The bad block itself computes as ever (the reference agrees), the
        // record's history is then cleared.
        ZelkaState ref = s;
        // The copy for the reference must be taken before the bad block runs, so that both start
        // from the same history.
        std::vector<float> badIn = in;
        badIn[10] = bad;
        std::vector<float> refOut(n);
        reference::filter(p.gain, p.frequency, p.resonance, p.type, p.noise, badIn.data(),
                          refOut.data(), mod.data(), n, 48000, &ref);
        run(p, badIn, out, mod, 48000, &s);
        EXPECT_TRUE(sameBits(out.data(), refOut.data(), n * sizeof(float)));
        EXPECT_FALSE(std::isfinite(out[n - 1]));
        EXPECT_EQ(s.stage1, 0.0);
        EXPECT_EQ(s.stage2, 0.0);
        EXPECT_EQ(s.prevInput, 0.0);
        EXPECT_EQ(s.prevOutput1, 0.0);
        EXPECT_EQ(s.prevOutput2, 0.0);

        // Uses the same state again: one bad sample must not reach past its own block.
        run(p, in, out, mod, 48000, &s);
        for (float v : out)
            EXPECT_TRUE(std::isfinite(v)) << "after " << bad;
    }
}

// Randomised multi-block scenarios against the per-sample transcription:
// ramps, routing changes, modulation into both limits, resonance past 1,
// block sizes from 1 to 4096, several sample rates, the odd NaN or infinite
// input sample (one or two in a block).
TEST(FilterDifferential, MatchesPlainTranscriptionBitForBit)
{
    // The fixed seed repeats the same run with a given standard library; the distributions may
    // differ between libraries, so a scenario number means little across them.
    std::mt19937 rng(20261216);
    auto uniform = [&](float lo, float hi) {
        return std::uniform_real_distribution<float>(lo, hi)(rng);
    };
    auto chance = [&](double p) { return std::bernoulli_distribution(p)(rng); };
    const int sizes[] = {1, 2, 3, 7, 21, 63, 64, 65, 100, 128, 300, 1024, 4096};
    const float rates[] = {8000, 22050, 44100, 48000, 96000, 192000};
    long samples = 0;

    for (int scenario = 0; scenario < 60; ++scenario) {
        ZelkaState engine = freshState(scenario * 977);
        ZelkaState plain = engine;
        const float rate = rates[rng() % 6];
        // Lives across the blocks of a scenario: a parameter that is not redrawn keeps its value,
        // which mixes steady blocks with ramps.
        Params p;
        for (int block = 0; block < 24; ++block) {
            const int n = sizes[rng() % 13];
            if (chance(0.6))
                p.frequency = std::exp(uniform(std::log(0.05f), std::log(rate)));
            if (chance(0.05))
                p.frequency = chance(0.5) ? kNaN : -100.0f;
            if (chance(0.5))
                p.resonance = chance(0.2) ? uniform(-1, 12) : uniform(0.9f, 1.3f);
            if (chance(0.3))
                p.type = chance(0.2) ? 0.5f : static_cast<float>(rng() % 2);
            if (chance(0.3))
                p.noise = chance(0.3) ? 0.0f : uniform(0, 0.5f);
            if (chance(0.2))
                p.gain = uniform(0, 4);

            std::vector<float> in(n), mod(n), outEngine(n), outPlain(n);
            const float depth = chance(0.3) ? uniform(2, 50) : uniform(0, 1);
            for (int i = 0; i < n; ++i) {
                // Counts on over all blocks and scenarios, so the test signal does not restart
                // with each block.
                const long t = samples + i;
                in[i] = std::sin(t * 0.0137f) + ((t % 331) / 165.0f - 1.0f) * 0.3f;
                mod[i] = depth * std::sin(t * 0.0021f);
            }
            const float bad[] = {kNaN, -kNaN, kInf, -kInf};
            if (chance(0.08))
                for (int count = 1 + rng() % 2; count > 0; --count)
                    in[rng() % n] = bad[rng() % 4];
            run(p, in, outEngine, mod, rate, &engine);
            reference::filter(p.gain, p.frequency, p.resonance, p.type, p.noise, in.data(),
                              outPlain.data(), mod.data(), n, rate, &plain);
            // Stops at the first difference, because later blocks start from the diverged state
            // and would only repeat the failure.
            ASSERT_TRUE(sameSamples(outEngine, outPlain))
                << "scenario " << scenario << " block " << block << " n " << n;
            // Catches a state that has drifted before the difference becomes audible in the
            // output.
            ASSERT_TRUE(sameBits(&engine, &plain, sizeof engine))
                << "scenario " << scenario << " block " << block;
            samples += n;
        }
    }
    // The 1440 blocks average about 452 samples, roughly 650000 in all, so this fails only if the
    // scenarios shrink a lot.
    EXPECT_GT(samples, 100000);
}

}  // namespace
