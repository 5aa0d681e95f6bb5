#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <ctime>

#include "ChannelSeed.h"
#include "NoiseGen.h"

namespace {

NoiseGenState seeded(int seed)
{
    NoiseGenState s;
    NoiseGen::initialize(seed, &s);
    return s;
}

TEST(NoiseGenerator, XorshiftSequenceFromSeedZero)
{
    // Shifts 15, 21, 4; the seventh word has its top bit set.
    const uint32_t expected[] = {3u,          34818u,      104448u,     3u,          104448u,
                                 1077938306u, 2155973376u, 2155878151u, 1078039171u, 34955u};
    NoiseGenState s = seeded(0);
    for (uint32_t word : expected)
        EXPECT_EQ(static_cast<uint32_t>(NoiseGen::xor128(&s)), word);

    s = seeded(0);
    for (int k = 0; k < 6; ++k)
        NoiseGen::xor128(&s);
    EXPECT_EQ(NoiseGen::xor128(&s), -2138993920);
}

TEST(NoiseGenerator, UniformIsExactScaledWord)
{
    NoiseGenState s = seeded(0);
    EXPECT_EQ(NoiseGen::uni(&s), 0.5000000006984919);
    EXPECT_EQ(0.5000000006984919, (3.0 + 2147483648.0) / 4294967296.0);

    // The word with only its top bit set gives exactly 0; the largest gives < 1.
    NoiseGenState low = {0u, 0u, 0u, 0u};
    NoiseGenState high = low;
    // Solve one step backwards: with x = 0 the new w is w ^ (w >> 21).
    low.w = 0x80000000u ^ (0x80000000u >> 21) ^ ((0x80000000u >> 21) >> 21);
    ASSERT_EQ(static_cast<uint32_t>(low.w ^ (low.w >> 21)), 0x80000000u);
    EXPECT_EQ(NoiseGen::uni(&low), 0.0);
    high.w = 0x7fffffffu ^ (0x7fffffffu >> 21) ^ ((0x7fffffffu >> 21) >> 21);
    ASSERT_EQ(static_cast<uint32_t>(high.w ^ (high.w >> 21)), 0x7fffffffu);
    EXPECT_LT(NoiseGen::uni(&high), 1.0);
}

TEST(NoiseGenerator, FirstNormalsFromSeedZero)
{
    // The first six take the fast path, the seventh the negative tail.
    const double expected[] = {5.958806533e-10, 5.883377738e-06, 1.805948244e-04, 5.958806533e-10,
                               1.805948244e-04, 0.1821448168,    -3.643958061,    -0.7713916177};
    NoiseGenState s = seeded(0);
    for (double e : expected) {
        const double v = NoiseGen::rnor(&s);
        EXPECT_NEAR(v, e, std::fabs(e) * 5e-10) << "expected " << e;
    }
}

TEST(NoiseGenerator, SeedWordsWrap)
{
    struct Case {
        int seed;
        uint32_t x, y, z, w;
    } cases[] = {
        {0, 0u, 1u, 2u, 3u},
        {-1, 0xffffffffu, 0u, 1u, 2u},
        {-3, 0xfffffffdu, 0xfffffffeu, 0xffffffffu, 0u},
        {2147483647, 0x7fffffffu, 0x80000000u, 0x80000001u, 0x80000002u},
    };
    for (const Case& c : cases) {
        const NoiseGenState s = seeded(c.seed);
        EXPECT_EQ(s.x, c.x) << c.seed;
        EXPECT_EQ(s.y, c.y) << c.seed;
        EXPECT_EQ(s.z, c.z) << c.seed;
        EXPECT_EQ(s.w, c.w) << c.seed;
    }
}

bool sameState(const NoiseGenState& a, const NoiseGenState& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

// Channel 0 is a one-channel object's seeding; every other channel has a
// state that no seed of a one-channel object makes and that no other channel
// or seed shares.
TEST(ChannelSeed, ChannelsShareNoStateWithOtherChannelsOrSeeds)
{
    const int seeds[] = {0, 100, 104, -1, INT_MAX, INT_MIN};
    const int channels[] = {1, 2, 3, 4, 255, 65536, INT_MAX};
    for (int seed : seeds) {
        NoiseGenState first;
        seedChannel(seed, 0, &first);
        EXPECT_TRUE(sameState(first, seeded(seed))) << "seed " << seed;
        for (int k : channels) {
            NoiseGenState s;
            seedChannel(seed, k, &s);
            // Its first word names the seed, so only initialize(seed) could
            // match, and the last word differs from that.
            EXPECT_EQ(s.x, static_cast<uint32_t>(seed));
            EXPECT_FALSE(sameState(s, seeded(static_cast<int>(s.x)))) << seed << " " << k;
            // The rule of seed + 4k that channels once followed.
            EXPECT_FALSE(sameState(s, seeded(static_cast<int>(static_cast<uint32_t>(seed) +
                                                              4u * static_cast<uint32_t>(k)))));
            for (int j : channels) {
                NoiseGenState other;
                seedChannel(seed, j, &other);
                EXPECT_EQ(j == k, sameState(s, other)) << seed << ": " << k << " and " << j;
            }
        }
    }
    // The words of channel 1 of seed 100: 100, 101, 102, 103 ^ 0x9E3779B9.
    NoiseGenState s;
    seedChannel(100, 1, &s);
    EXPECT_EQ(s.w, 0x9E3779DEu);
}

TEST(ChannelSeed, SecondChannelOf100SoundsUnlikeSeed104)
{
    NoiseGenState channel, object = seeded(104);
    seedChannel(100, 1, &channel);
    int same = 0;
    for (int i = 0; i < 64; ++i)
        same += NoiseGen::rnor(&channel) == NoiseGen::rnor(&object);
    EXPECT_EQ(same, 0);
}

TEST(NoiseGenerator, ClockSeedingUsesCounterAndTime)
{
    const uint32_t saved = NoiseGen::counter;
    NoiseGen::counter = 0;
    NoiseGenState first;
    NoiseGenState second;
    const uint32_t before = static_cast<uint32_t>(std::time(nullptr));
    NoiseGen::initialize(&first);
    NoiseGen::initialize(&second);
    const uint32_t after = static_cast<uint32_t>(std::time(nullptr));
    EXPECT_EQ(NoiseGen::counter, 8u);
    EXPECT_EQ(first.x, 0u);
    EXPECT_EQ(first.y, 1u);
    EXPECT_EQ(first.z, 2u);
    EXPECT_EQ(second.x, 4u);
    EXPECT_EQ(second.y, 5u);
    EXPECT_EQ(second.z, 6u);
    bool firstMatches = false;
    bool secondMatches = false;
    for (uint32_t t = before; t - before <= after - before; ++t) {
        firstMatches = firstMatches || first.w == 3u * t;
        secondMatches = secondMatches || second.w == 7u * t;
    }
    EXPECT_TRUE(firstMatches);
    EXPECT_TRUE(secondMatches);

    // The counter wraps like the words.
    NoiseGen::counter = 0xfffffffeu;
    NoiseGenState wrapped;
    NoiseGen::initialize(&wrapped);
    EXPECT_EQ(wrapped.x, 0xfffffffeu);
    EXPECT_EQ(wrapped.y, 0xffffffffu);
    EXPECT_EQ(wrapped.z, 0u);
    EXPECT_EQ(NoiseGen::counter, 2u);
    NoiseGen::counter = saved;
}

TEST(NoiseGenerator, TopBitDrawAlwaysTakesTheNegativeTail)
{
    // A state whose next step returns -2^31: strip 0, magnitude 2^31.
    NoiseGenState s = {0u, 0u, 0u, 0x80000400u};
    NoiseGenState probe = s;
    ASSERT_EQ(NoiseGen::xor128(&probe), INT32_MIN);
    EXPECT_LE(NoiseGen::rnor(&s), -3.442619855899);
}

TEST(NoiseGenerator, StripOneAlwaysTakesTheSlowPath)
{
    // kn[1] is 0, so no word in strip 1 passes the fast test: rnor then
    // draws at least one more word than the fast path would.
    NoiseGenState s = seeded(12345);
    int found = 0;
    for (int k = 0; k < 200000 && found < 20; ++k) {
        NoiseGenState probe = s;
        const int32_t h = NoiseGen::xor128(&probe);
        if ((h & 127) == 1) {
            NoiseGenState drawn = s;
            NoiseGen::rnor(&drawn);
            EXPECT_FALSE(std::memcmp(&drawn, &probe, sizeof drawn) == 0);
            ++found;
        }
        NoiseGen::xor128(&s);
    }
    EXPECT_EQ(found, 20);
}

TEST(NoiseTables, KnExactAndTellingValues)
{
    EXPECT_EQ(NoiseGen::kn[0], 1991057938);
    EXPECT_EQ(NoiseGen::kn[1], 0);
    EXPECT_EQ(NoiseGen::kn[2], 1611602771);
    EXPECT_EQ(NoiseGen::kn[126], 2054300022);
    EXPECT_EQ(NoiseGen::kn[127], 2010539237);
    int largest = 0;
    for (int i = 0; i < 128; ++i) {
        EXPECT_GE(NoiseGen::kn[i], 0);
        EXPECT_LE(NoiseGen::kn[i], 2129278312);
        if (NoiseGen::kn[i] > NoiseGen::kn[largest])
            largest = i;
    }
    EXPECT_EQ(largest, 79);
    EXPECT_EQ(NoiseGen::kn[79], 2129278312);

    EXPECT_NEAR(NoiseGen::wn[0], 1.729040521542798e-09, 1.729040521542798e-09 * 1e-13);
    EXPECT_EQ(NoiseGen::wn[127], 1.6030947938091123e-09);
    EXPECT_EQ(NoiseGen::fn[0], 1.0);
    EXPECT_EQ(NoiseGen::fn[127], 0.002669629083880923);
    // Strip edges grow outward and densities fall.
    EXPECT_GT(NoiseGen::wn[1], 0.0);
    for (int i = 2; i < 128; ++i)
        EXPECT_GT(NoiseGen::wn[i], NoiseGen::wn[i - 1]);
    for (int i = 1; i < 128; ++i)
        EXPECT_LT(NoiseGen::fn[i], NoiseGen::fn[i - 1]);
}

}  // namespace
