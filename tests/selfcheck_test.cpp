/*
 * Checks the self-tests that the noise generator and the coefficient table carry with them, by
 * result and by printed text. The noise cases run inside captured, which hands back what was
 * printed while the lambda stores the returned value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <sstream>
#include <string>

#include "NoiseGen.h"
#include "ZelkLut.h"

namespace {

// Captures what a call writes on standard output.
template <typename F> std::string captured(F call)
{
    std::ostringstream sink;
    std::streambuf* saved = std::cout.rdbuf(sink.rdbuf());
    call();
    // Must come before sink is destroyed, or cout would keep a pointer to a dead buffer.
    std::cout.rdbuf(saved);
    return sink.str();
}

TEST(NoiseSelfCheck, QuickTestPassesAndPrintsItsLine)
{
    bool passed = false;
    const std::string line = captured([&] { passed = NoiseGen::quickTest(); });
    EXPECT_TRUE(passed);
    EXPECT_EQ(line, "correlationTest result: 0.999755\n");
}

TEST(NoiseSelfCheck, LongTestPasses)
{
    double result = 0.0;
    const std::string line = captured([&] { result = NoiseGen::correlationTest(360000000); });
    EXPECT_EQ(line, "correlationTest result: 0.999999\n");
    // Six printed digits turn 0.99999925 into 0.999999, so the returned value gets this tighter
    // check.
    EXPECT_NEAR(result, 0.99999925, 5e-9);
    bool passed = false;
    captured([&] { passed = NoiseGen::longTest(); });
    EXPECT_TRUE(passed);
}

TEST(NoiseSelfCheck, NoDrawsGiveNotANumber)
{
    for (int count : {0, -1, -1000000}) {
        double result = 0.0;
        const std::string line = captured([&] { result = NoiseGen::correlationTest(count); });
        EXPECT_TRUE(std::isnan(result)) << count;
        EXPECT_EQ(line.rfind("correlationTest result: ", 0), 0u) << line;
        // Searched for rather than compared whole, since a NaN may print with a sign.
        EXPECT_NE(line.find("nan"), std::string::npos) << line;
        // NaN compares false with any number, so a run without draws cannot pass a greater-than
        // threshold.
        EXPECT_FALSE(result > 0.999);
        EXPECT_FALSE(result > 0.9999985);
    }
}

TEST(NoiseSelfCheck, RepeatableAndLeavesTheCounterAlone)
{
    const uint32_t counter = NoiseGen::counter;
    double first = 0.0;
    double second = 0.0;
    const std::string a = captured([&] { first = NoiseGen::correlationTest(50000); });
    const std::string b = captured([&] { second = NoiseGen::correlationTest(50000); });
    EXPECT_EQ(first, second);
    EXPECT_EQ(a, b);
    // Clock seeding takes its words from this counter, so a self-test that moved it would alter
    // later seeds.
    EXPECT_EQ(NoiseGen::counter, counter);
    EXPECT_LT(first, 0.999);  // too few draws for the quick threshold
}

TEST(TableSelfCheck, Passes)
{
    EXPECT_TRUE(ZelkLut::test());
}

TEST(TableSelfCheck, LookupReferencesHoldAtAnyRate)
{
    for (double rate : {48000.0, 44100.0, 0.0, -1.0, 1e12}) {
        double out[3];
        // The normalized frequency stays at 440 / 48000 while the rate varies, even to zero and
        // below, so these coefficients must not depend on the rate.
        ZelkLut::getCoefficients(440.0 / 48000.0, rate, out);
        EXPECT_LE(std::fabs(0.967733 - out[0]), 1e-05);
        EXPECT_LE(std::fabs(0.897416 - out[1]), 1e-05);
        EXPECT_LE(std::fabs(1.282272 - out[2]), 1e-05);
    }
    // The oscillation limit sits on row 458, the last tuned row.
    EXPECT_EQ(ZelkLut::getMaxOscFreq(48000.0) / 48000.0, 21.0 / 128.0);
}

}  // namespace
