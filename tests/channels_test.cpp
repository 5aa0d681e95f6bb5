// The lane kernels against the scalar filter: one multichannel call must
// leave every output sample and every state field exactly as
// ZelkaProcessing::filter run on one channel at a time, last to first, with
// the buffers shared as Pd shares them. Run once per width (ctest sets
// ZELKA_LANES to force the narrower ones).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "ZelkaChannels.h"
#include "ZelkaLanes.h"
#include "reference_filter.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
const float kSubnormal = std::numeric_limits<float>::denorm_min() * 7.0f;

float fromBits(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

uint32_t bitsOf(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// NaNs of both signs, with and without a payload, quiet and signalling.
const float kNaNs[] = {fromBits(0x7fc00000u), fromBits(0xffc00000u), fromBits(0x7fc12345u),
                       fromBits(0xffd0abcdu), fromBits(0x7f800001u), fromBits(0xff812345u)};

// How the object's buffers overlap.
enum class Sharing { None, OutputOverInput, OutputOverModulation };

struct Buffers {
    std::vector<float> input, modulation, output;
    float* in;
    float* mod;
    float* out;
};

// Separate storage, or the output at the input's (or the modulation's) place
// as Pd hands an object whose outlet re-uses an inlet's signal; the
// modulation inlet's buffer is then the output's first channels.
void share(Buffers& b, Sharing sharing)
{
    b.in = b.input.data();
    b.mod = b.modulation.data();
    b.out = b.output.data();
    if (sharing == Sharing::OutputOverInput) {
        b.out = b.in;
    } else if (sharing == Sharing::OutputOverModulation) {
        std::copy(b.modulation.begin(), b.modulation.end(), b.output.begin());
        b.mod = b.out;
    }
}

struct BlockParams {
    float gain, frequency, resonance, type, noise;
};

float pick(std::mt19937& rng, float low, float high)
{
    // One draw in five is hostile: NaN, an infinity, far out of range, tiny.
    static const float hostile[] = {kNaN, kInf, -kInf, -1e30f, 1e30f, 0.0f, -0.0f, kSubnormal};
    if (rng() % 5 == 0)
        return hostile[rng() % (sizeof hostile / sizeof hostile[0])];
    return std::uniform_real_distribution<float>(low, high)(rng);
}

BlockParams randomParams(std::mt19937& rng)
{
    return {pick(rng, -2.0f, 4.0f), pick(rng, -100.0f, 30000.0f), pick(rng, -1.0f, 12.0f),
            pick(rng, -0.5f, 1.5f), pick(rng, 0.0f, 40.0f)};
}

void fillSignal(std::mt19937& rng, std::vector<float>& v, float scale)
{
    static const float hostile[] = {kNaN, kInf, -kInf, kSubnormal, -kSubnormal, 1e30f};
    std::uniform_real_distribution<float> u(-scale, scale);
    for (float& x : v) {
        const unsigned r = rng() % 97;
        x = r == 0   ? hostile[rng() % (sizeof hostile / sizeof hostile[0])]
            : r == 1 ? kNaNs[rng() % (sizeof kNaNs / sizeof kNaNs[0])]
                     : u(rng);
    }
}

// A state that some lanes share with the block's targets (no ramp) and others
// do not, with the filter's history anywhere in its range.
ZelkaState randomState(std::mt19937& rng, int seed)
{
    ZelkaState s;
    std::memset(&s, 0, sizeof s);
    NoiseGen::initialize(seed, &s.noiseState);
    if (rng() % 3 == 0)
        return s;
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    s.currentFrequency = 20.0 + 10000.0 * (u(rng) + 1.0);
    s.currentType = rng() % 2;
    s.currentResonance = 5.0 * (u(rng) + 1.0);
    s.noiseAmplitude = 1e-5 + 0.1 * (u(rng) + 1.0);
    s.stage1 = u(rng);
    s.stage2 = u(rng);
    s.prevInput = u(rng);
    s.prevOutput2 = u(rng);
    s.prevOutput1 = u(rng);
    return s;
}

// Bit for bit, NaNs too: every path writes the one NaN.
bool sameSample(float a, float b)
{
    return bitsOf(a) == bitsOf(b);
}

struct Case {
    int n;
    int channels;
    int modulationChannels;
    Sharing sharing;
};

// Four blocks of one case: the lanes' call against the scalar filter channel
// by channel, from the same states and buffers.
void runCase(const Case& c, std::mt19937& rng)
{
    const size_t length = static_cast<size_t>(c.n) * c.channels;
    Buffers lanes, scalar;
    lanes.input.resize(length);
    lanes.output.resize(length);
    lanes.modulation.resize(static_cast<size_t>(c.n) * c.modulationChannels);
    std::vector<ZelkaState> laneStates(c.channels), scalarStates(c.channels);
    for (int k = 0; k < c.channels; ++k)
        laneStates[k] = scalarStates[k] = randomState(rng, static_cast<int>(rng()));
    std::vector<ZelkaState*> laneRecords(c.channels);
    for (int k = 0; k < c.channels; ++k)
        laneRecords[k] = &laneStates[k];
    const float rates[] = {44100.0f, 48000.0f, 96000.0f, 8000.0f, 1.0f};
    const float rate = rates[rng() % 5];

    BlockParams p = randomParams(rng);
    for (int block = 0; block < 4; ++block) {
        // The third block repeats the second's parameters: no lane ramps.
        if (block != 2)
            p = randomParams(rng);
        fillSignal(rng, lanes.input, 1.5f);
        fillSignal(rng, lanes.modulation, 0.8f);
        std::fill(lanes.output.begin(), lanes.output.end(), 0.0f);
        scalar.input = lanes.input;
        scalar.modulation = lanes.modulation;
        scalar.output = lanes.output;
        share(lanes, c.sharing);
        share(scalar, c.sharing);

        ZelkaChannels::filter(p.gain, p.frequency, p.resonance, p.type, p.noise, lanes.in,
                              lanes.out, lanes.mod, c.modulationChannels, c.n, rate,
                              laneRecords.data(), c.channels);
        for (int k = c.channels - 1; k >= 0; --k)
            ZelkaProcessing::filter(
                p.gain, p.frequency, p.resonance, p.type, p.noise,
                scalar.in + static_cast<size_t>(k) * c.n, scalar.out + static_cast<size_t>(k) * c.n,
                scalar.mod + static_cast<size_t>(k % c.modulationChannels) * c.n, c.n, rate,
                &scalarStates[k]);

        for (size_t i = 0; i < length; ++i)
            ASSERT_TRUE(sameSample(lanes.out[i], scalar.out[i]))
                << "block " << block << " channel " << i / c.n << " sample " << i % c.n << ": "
                << lanes.out[i] << " against " << scalar.out[i];
        for (int k = 0; k < c.channels; ++k)
            ASSERT_EQ(0, std::memcmp(&laneStates[k], &scalarStates[k], sizeof(ZelkaState)))
                << "block " << block << " state of channel " << k;
    }
}

#if defined(__x86_64__)
// AVX2 as the processor reports it and the operating system enables it
// (cpuid leaves 1 and 7, xgetbv), asked here on its own account.
bool processorHasAvx2()
{
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE))
        return false;
    unsigned low, high;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (low & 6u) == 6u && __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX2);
}
#endif

int expectedLanes()
{
#if defined(__x86_64__)
    const int widest = processorHasAvx2() ? 4 : 2;
#elif defined(__aarch64__)
    const int widest = 2;
#else
    const int widest = 1;
#endif
    const char* forced = std::getenv("ZELKA_LANES");
    const int f = forced ? std::atoi(forced) : 0;
    return (f == 1 || f == 2 || f == 4) && f <= widest ? f : widest;
}

TEST(Lanes, WidthIsTheProcessorsOrTheForcedOne)
{
    EXPECT_EQ(expectedLanes(), ZelkaChannels::lanes());
}

TEST(Lanes, EqualTheScalarFilterChannelByChannel)
{
    std::printf("lanes: %d\n", ZelkaChannels::lanes());
    std::mt19937 rng(22);
    const Sharing sharings[] = {Sharing::None, Sharing::OutputOverInput,
                                Sharing::OutputOverModulation};
    for (int n : {1, 7, 64, 1024})
        for (int channels = 1; channels <= 17; ++channels) {
            // One modulation channel, all of them, and a count in between.
            const int counts[] = {1, channels, 1 + static_cast<int>(rng() % channels)};
            for (int modulationChannels : counts)
                for (Sharing sharing : sharings) {
                    const Case c{n, channels, modulationChannels, sharing};
                    SCOPED_TRACE(::testing::Message()
                                 << "n " << n << ", " << channels << " channels, "
                                 << modulationChannels << " modulation channels, sharing "
                                 << static_cast<int>(sharing));
                    runCase(c, rng);
                    if (::testing::Test::HasFatalFailure())
                        return;
                }
        }
}

// One block of in.size() / n channels that share one modulation channel,
// through ZelkaChannels from laneStates and through the scalar filter, last
// channel first, from scalarStates; whether every output sample and every
// state field after it agree (the first difference reported with `what`).
bool sameAsScalar(const BlockParams& p, const std::vector<float>& in, const std::vector<float>& mod,
                  int n, std::vector<ZelkaState>& laneStates, std::vector<ZelkaState>& scalarStates,
                  const std::string& what)
{
    const int channels = static_cast<int>(laneStates.size());
    std::vector<float> laneIn = in, laneMod = mod, scalarIn = in, scalarMod = mod;
    std::vector<float> laneOut(in.size()), scalarOut(in.size());
    std::vector<ZelkaState*> records(channels);
    for (int k = 0; k < channels; ++k)
        records[k] = &laneStates[k];
    ZelkaChannels::filter(p.gain, p.frequency, p.resonance, p.type, p.noise, laneIn.data(),
                          laneOut.data(), laneMod.data(), 1, n, 48000.0f, records.data(), channels);
    for (int k = channels - 1; k >= 0; --k)
        ZelkaProcessing::filter(p.gain, p.frequency, p.resonance, p.type, p.noise,
                                scalarIn.data() + k * n, scalarOut.data() + k * n, scalarMod.data(),
                                n, 48000.0f, &scalarStates[k]);
    for (size_t i = 0; i < in.size(); ++i)
        if (!sameSample(laneOut[i], scalarOut[i])) {
            ADD_FAILURE() << what << ": channel " << i / n << ", sample " << i % n;
            return false;
        }
    for (int k = 0; k < channels; ++k)
        if (std::memcmp(&laneStates[k], &scalarStates[k], sizeof(ZelkaState)) != 0) {
            ADD_FAILURE() << what << ": state of channel " << k;
            return false;
        }
    return true;
}

// A channel whose parameters hold beside one whose ramp, in one group: the
// held one runs with exactly the values it holds (-0.0 kept as the scalar
// filter's first addition of +0.0 makes it, +0.0), whichever channel of the
// group ramps.
TEST(Lanes, HeldChannelBesideARampingOneEqualsTheScalarFilter)
{
    std::mt19937 rng(11);
    const int n = 64;
    const BlockParams p{1.0f, 1000.0f, 2.0f, 0.0f, 1.0f};
    for (int channels = 2; channels <= 8; ++channels) {
        for (int ramping = 0; ramping < channels; ++ramping) {
            std::vector<float> in(static_cast<size_t>(n) * channels), mod(n);
            fillSignal(rng, in, 1.0f);
            fillSignal(rng, mod, 0.5f);
            std::vector<ZelkaState> laneStates(channels);
            for (int k = 0; k < channels; ++k) {
                // At the block's targets: 1000 Hz, resonance 2, lowpass (a
                // stored -0.0), the amplitude of noise level 1.
                ZelkaState& s = laneStates[k];
                s = randomState(rng, static_cast<int>(rng()));
                s.currentFrequency = k == ramping ? 2000.0 : 1000.0;
                s.currentType = -0.0;
                s.currentResonance = 2.0;
                s.noiseAmplitude = static_cast<double>(1.0f) * 0.05;
            }
            std::vector<ZelkaState> scalarStates = laneStates;
            ASSERT_TRUE(sameAsScalar(p, in, mod, n, laneStates, scalarStates,
                                     std::to_string(channels) + " channels, channel " +
                                         std::to_string(ramping) + " ramping"));
        }
    }
}

// The generators' rare slow path (wedges and tail) in every lane: a noise
// level that makes every draw count, and long blocks.
TEST(Lanes, EqualTheScalarFilterThroughTheNoiseSlowPath)
{
    std::mt19937 rng(7);
    const BlockParams p{1.0f, 1000.0f, 0.5f, 0.0f, 20.0f};
    for (int channels : {2, 3, 4, 5, 6, 7, 8, 16}) {
        const int n = 4096;
        std::vector<float> in(static_cast<size_t>(n) * channels, 0.0f), mod(n, 0.0f);
        std::vector<ZelkaState> laneStates(channels);
        for (int k = 0; k < channels; ++k) {
            std::memset(&laneStates[k], 0, sizeof(ZelkaState));
            NoiseGen::initialize(static_cast<int>(rng()), &laneStates[k].noiseState);
        }
        std::vector<ZelkaState> scalarStates = laneStates;
        for (int block = 0; block < 3; ++block)
            ASSERT_TRUE(sameAsScalar(p, in, mod, n, laneStates, scalarStates,
                                     std::to_string(channels) + " channels, block " +
                                         std::to_string(block)));
    }
}

// One channel, as a one-channel object filters it: ZelkaChannels takes its
// one-channel path (the history-free work made ahead in vectors, where the
// processor has 4 lanes; the scalar filter itself otherwise). Block after
// block on one state, each block's output and the whole state after it must
// be the scalar filter's.
void runOneChannel(const std::vector<int>& lengths, Sharing sharing, std::mt19937& rng)
{
    ZelkaState oneState = randomState(rng, static_cast<int>(rng()));
    ZelkaState scalarState = oneState;
    ZelkaState* record = &oneState;
    const float rates[] = {44100.0f, 48000.0f, 96000.0f, 8000.0f, 1.0f};
    const float rate = rates[rng() % 5];
    BlockParams p = randomParams(rng);
    for (size_t block = 0; block < lengths.size(); ++block) {
        const int n = lengths[block];
        // Every fourth block keeps the previous parameters: no ramp.
        if (block % 4 != 3)
            p = randomParams(rng);
        Buffers one, scalar;
        one.input.resize(n);
        one.modulation.resize(n);
        one.output.assign(n, 0.0f);
        fillSignal(rng, one.input, 1.5f);
        fillSignal(rng, one.modulation, 0.8f);
        scalar.input = one.input;
        scalar.modulation = one.modulation;
        scalar.output = one.output;
        share(one, sharing);
        share(scalar, sharing);
        ZelkaChannels::filter(p.gain, p.frequency, p.resonance, p.type, p.noise, one.in, one.out,
                              one.mod, 1, n, rate, &record, 1);
        ZelkaProcessing::filter(p.gain, p.frequency, p.resonance, p.type, p.noise, scalar.in,
                                scalar.out, scalar.mod, n, rate, &scalarState);
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(sameSample(one.out[i], scalar.out[i]))
                << "block " << block << " (n " << n << ") sample " << i << ": " << one.out[i]
                << " against " << scalar.out[i];
        ASSERT_EQ(0, std::memcmp(&oneState, &scalarState, sizeof(ZelkaState)))
            << "state after block " << block << " (n " << n << ")";
    }
}

// The differential tests below compare something only where the one-channel
// path is not the scalar filter itself: with 4 lanes.
TEST(OneChannel, RunsInVectorsWhereTheLanesHaveFour)
{
    EXPECT_EQ(expectedLanes() == 4 ? 4 : 1, ZelkaChannels::oneChannelRun());
}

TEST(OneChannel, EqualsTheScalarFilterBlockAfterBlock)
{
    std::printf("lanes: %d, one channel: %d\n", ZelkaChannels::lanes(),
                ZelkaChannels::oneChannelRun());
    std::mt19937 rng(31);
    // Block lengths: Pd's usual ones, every remainder of a chunk of 4 in
    // turn, and random ones.
    std::vector<std::vector<int>> runs = {std::vector<int>(40, 1),
                                          std::vector<int>(40, 7),
                                          std::vector<int>(40, 64),
                                          std::vector<int>(12, 1024),
                                          {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16, 17}};
    for (int k = 0; k < 8; ++k) {
        std::vector<int> lengths(30);
        for (int& n : lengths)
            n = 1 + static_cast<int>(rng() % (k % 2 == 0 ? 9 : 700));
        runs.push_back(lengths);
    }
    const Sharing sharings[] = {Sharing::None, Sharing::OutputOverInput,
                                Sharing::OutputOverModulation};
    for (size_t r = 0; r < runs.size(); ++r)
        for (Sharing sharing : sharings)
            for (int repeat = 0; repeat < 4; ++repeat) {
                SCOPED_TRACE(::testing::Message()
                             << "run " << r << ", sharing " << static_cast<int>(sharing)
                             << ", repeat " << repeat);
                runOneChannel(runs[r], sharing, rng);
                if (::testing::Test::HasFatalFailure())
                    return;
            }
}

// Long enough for thousands of draws through the slow path, tails included:
// every word whose strip is 0 fails the fast test.
TEST(OneChannel, EqualsTheScalarFilterThroughTheNoiseSlowPath)
{
    std::mt19937 rng(5);
    const int lengths[] = {64, 1024, 61};
    ZelkaState oneState;
    std::memset(&oneState, 0, sizeof oneState);
    NoiseGen::initialize(12345, &oneState.noiseState);
    ZelkaState scalarState = oneState;
    ZelkaState* record = &oneState;
    long tails = 0;
    for (int block = 0; block < 1200; ++block) {
        const int n = lengths[block % 3];
        std::vector<float> in(n), mod(n), oneOut(n), scalarOut(n);
        fillSignal(rng, in, 1.0f);
        fillSignal(rng, mod, 0.5f);
        const float resonance = block % 2 == 0 ? 0.98f : 1.04f;
        NoiseGenState words = scalarState.noiseState;
        ZelkaChannels::filter(1.0f, 700.0f, resonance, 0.0f, 1.0f, in.data(), oneOut.data(),
                              mod.data(), 1, n, 48000.0f, &record, 1);
        ZelkaProcessing::filter(1.0f, 700.0f, resonance, 0.0f, 1.0f, in.data(), scalarOut.data(),
                                mod.data(), n, 48000.0f, &scalarState);
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(sameSample(oneOut[i], scalarOut[i]))
                << "block " << block << ", sample " << i;
        ASSERT_EQ(0, std::memcmp(&oneState, &scalarState, sizeof(ZelkaState))) << "block " << block;
        // The block's first four draws per sample, their words followed again.
        for (int d = 0; d < 4 * n; ++d)
            tails += (NoiseGen::xor128(&words) & 127) == 0;
    }
    EXPECT_GT(tails, 5000);
}

// Infinite samples and NaNs of either sign and any payload in one block:
// where two NaNs meet, which one an operation passes on depends on the
// operand order and the processor, yet every path (the lanes at this run's
// width, the one-channel path, the scalar filter, the transcription) writes
// the same bits, every NaN as the one quiet NaN 0x7fc00000, and the next
// block is finite again.
struct BadSample {
    int at;
    uint32_t bits;
};

struct BadBlockCase {
    const char* name;
    std::vector<BadSample> samples;
    float gain, type;
};

TEST(BadSamples, EveryPathWritesTheOneNaN)
{
    const uint32_t plusInf = 0x7f800000u, minusInf = 0xff800000u;
    const std::vector<BadBlockCase> cases = {
        {"+inf then +NaN", {{0, plusInf}, {1, 0x7fc00000u}}, 1.0f, 0.0f},
        {"+inf then -NaN", {{0, plusInf}, {1, 0xffc00000u}}, 1.0f, 0.0f},
        {"-NaN then -inf", {{1, 0xffc00000u}, {2, minusInf}}, 1.0f, 0.0f},
        {"payloads of both signs around infinities",
         {{1, 0x7fc12345u}, {2, minusInf}, {3, 0xffd0abcdu}, {5, plusInf}, {6, 0x7f800001u}},
         1.0f,
         0.0f},
        {"signalling NaNs, highpass",
         {{0, 0xff812345u}, {2, plusInf}, {3, 0x7f800001u}},
         1.0f,
         1.0f},
        {"+inf at gain 0 (infinity times 0) then a NaN",
         {{0, plusInf}, {3, 0x7fd00001u}},
         0.0f,
         0.0f},
        {"an infinity in the last sample", {{2, 0xffc00001u}, {-1, minusInf}}, 1.0f, 0.0f},
        // x86's own NaN from the infinity, then the input's +NaN for a while:
        // where the two meet, which one an operation keeps depends on the
        // path's operand order (the lanes and the scalar filter differ).
        {"+inf then a run of +NaN",
         {{0, plusInf},
          {1, 0x7fc00000u},
          {2, 0x7fc00000u},
          {3, 0x7fc00000u},
          {4, 0x7fc00000u},
          {5, 0x7fc00000u},
          {6, 0x7fc00000u}},
         1.0f,
         0.0f},
    };
    const uint32_t oneNaN = 0x7fc00000u;
    long nans = 0;
    for (const BadBlockCase& c : cases)
        for (int channels : {1, 2, 3, 4, 5, 8})
            for (int n : {1, 4, 7, 64, 67}) {
                SCOPED_TRACE(::testing::Message() << c.name << ", " << channels << " channels, n "
                                                  << n << ", lanes " << ZelkaChannels::lanes());
                const size_t length = static_cast<size_t>(n) * channels;
                std::vector<float> in(length), mod(length);
                for (size_t i = 0; i < length; ++i) {
                    in[i] = 0.5f * std::sin(0.05f * static_cast<float>(i));
                    mod[i] = 0.25f * std::cos(0.01f * static_cast<float>(i));
                }
                // Each channel its bad samples a little later than the one before.
                for (int k = 0; k < channels; ++k)
                    for (const BadSample& b : c.samples) {
                        const int at = b.at < 0 ? n - 1 : (b.at + k) % n;
                        in[static_cast<size_t>(k) * n + at] = fromBits(b.bits);
                    }
                std::vector<ZelkaState> states(channels);
                std::vector<ZelkaState*> records(channels);
                for (int k = 0; k < channels; ++k) {
                    std::memset(&states[k], 0, sizeof(ZelkaState));
                    NoiseGen::initialize(42 + k, &states[k].noiseState);
                    records[k] = &states[k];
                }
                std::vector<ZelkaState> scalarStates = states, plainStates = states;
                for (int block = 0; block < 2; ++block) {
                    std::vector<float> out(length), scalarOut(length), plainOut(length);
                    ZelkaChannels::filter(c.gain, 2000.0f, 0.9f, c.type, 0.1f, in.data(),
                                          out.data(), mod.data(), channels, n, 48000.0f,
                                          records.data(), channels);
                    for (int k = 0; k < channels; ++k) {
                        const size_t at = static_cast<size_t>(k) * n;
                        ZelkaProcessing::filter(c.gain, 2000.0f, 0.9f, c.type, 0.1f, in.data() + at,
                                                scalarOut.data() + at, mod.data() + at, n, 48000.0f,
                                                &scalarStates[k]);
                        reference::filter(c.gain, 2000.0f, 0.9f, c.type, 0.1f, in.data() + at,
                                          plainOut.data() + at, mod.data() + at, n, 48000.0f,
                                          &plainStates[k]);
                    }
                    for (size_t i = 0; i < length; ++i) {
                        SCOPED_TRACE(::testing::Message() << "block " << block << ", channel "
                                                          << i / n << ", sample " << i % n);
                        ASSERT_EQ(bitsOf(scalarOut[i]), bitsOf(out[i]));
                        ASSERT_EQ(bitsOf(plainOut[i]), bitsOf(out[i]));
                        if (std::isnan(out[i])) {
                            ASSERT_EQ(oneNaN, bitsOf(out[i]));
                            ++nans;
                        }
                        if (block == 1) {
                            ASSERT_TRUE(std::isfinite(out[i]));
                        }
                    }
                    for (int k = 0; k < channels; ++k) {
                        ASSERT_EQ(0, std::memcmp(&states[k], &scalarStates[k], sizeof(ZelkaState)));
                        ASSERT_EQ(0, std::memcmp(&states[k], &plainStates[k], sizeof(ZelkaState)));
                    }
                    // The next block: clean input.
                    for (size_t i = 0; i < length; ++i)
                        if (!std::isfinite(in[i]))
                            in[i] = 0.0f;
                }
            }
    // The bad samples made NaNs in most blocks that held them.
    EXPECT_GT(nans, 10000);
}

// The strip table's bound on |h * wn| decides the fast test as rnor's
// single-precision comparison does, strip by strip, for the draws of the
// strip around the test's limit, the smallest and the largest.
TEST(Lanes, StripBoundsDecideAsTheFastTest)
{
    for (int i = 0; i < 128; ++i) {
        SCOPED_TRACE(::testing::Message() << "strip " << i);
        std::vector<int64_t> draws = {i, -i, 0x7fffff80 | i, -int64_t{0x80000000} | i};
        for (int64_t q = (NoiseGen::kn[i] >> 7) - 3; q <= (NoiseGen::kn[i] >> 7) + 3; ++q)
            draws.insert(draws.end(), {q * 128 + i, i - q * 128});
        for (int64_t wide : draws) {
            if (wide < INT32_MIN || wide > INT32_MAX)
                continue;
            const int32_t h = static_cast<int32_t>(wide);
            const bool fast =
                std::fabs(static_cast<float>(h)) < static_cast<float>(NoiseGen::kn[i]);
            for (int entry : {i, i + 128}) {
                ASSERT_EQ(NoiseGen::wn[i], gZelkaStrips[entry].wn);
                EXPECT_EQ(fast, std::fabs(h * gZelkaStrips[entry].wn) < gZelkaStrips[entry].limit)
                    << "h " << h;
            }
        }
    }
}

// The lanes' bounds on exp for the wedge test, strip by strip: below and
// above the library's exp across the strip's range of t, and that range
// holding the t of every draw that fails the strip's fast test (from the
// smallest such |h| to the largest), so that exp is rarely needed.
TEST(Lanes, WedgeBoundsEncloseExpOverEachStrip)
{
    for (int i = 1; i < 128; ++i) {
        SCOPED_TRACE(::testing::Message() << "strip " << i);
        const ZelkaWedgeBound& b = gZelkaWedge[i];
        ASSERT_LT(b.from, b.to);
        for (int k = 0; k <= 1000; ++k) {
            const double t = k == 1000 ? b.to : b.from + (b.to - b.from) * (k / 1000.0);
            EXPECT_LT((t + b.lowerOffset) * b.lowerScale, std::exp(t)) << "t " << t;
            EXPECT_GE(t * b.upperSlope + b.upperOffset, std::exp(t)) << "t " << t;
        }
        // Draws of this strip (low seven bits i) around the fast test's
        // limit, and the largest of either sign.
        std::vector<int32_t> draws = {static_cast<int32_t>(0x7fffff80u | i),
                                      static_cast<int32_t>(0x80000000u | i)};
        for (int64_t q = (NoiseGen::kn[i] >> 7) - 3; q <= (NoiseGen::kn[i] >> 7) + 3; ++q)
            for (int64_t h : {q * 128 + i, i - q * 128})
                if (h >= INT32_MIN && h <= INT32_MAX)
                    draws.push_back(static_cast<int32_t>(h));
        for (int32_t h : draws) {
            ASSERT_EQ(static_cast<uint32_t>(i), static_cast<uint32_t>(h) & 127u);
            if (std::fabs(static_cast<float>(h)) < static_cast<float>(NoiseGen::kn[i]))
                continue;  // the fast path takes it
            const double g = h * NoiseGen::wn[i];
            const double t = (g * g) * -0.5;
            EXPECT_TRUE(t >= b.from && t <= b.to) << "h " << h << ", t " << t;
        }
    }
}

}  // namespace
