// Checks of the PowerPC noise generator object (deliverables/NoiseGen.o),
// linked statically and run under qemu-ppc. The exact word sequences show
// that nothing in the generator depends on byte order.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <sstream>
#include <string>

#include "NoiseGen.h"

namespace {

// Running tally shared by the checks below: check() adds to it and carries on, so one run reports
// every mismatch, and main() turns a nonzero tally into the exit status.
int failures = 0;

void check(bool ok, const std::string& what)
{
    if (!ok) {
        ++failures;
        std::printf("FAIL %s\n", what.c_str());
    }
}

uint64_t bitsOf(double v)
{
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Runs first: the seed counter is 0 only in a fresh process.
void clockSeeding()
{
    check(NoiseGen::counter == 0, "counter starts at 0");
    NoiseGenState first;
    NoiseGenState second;
    // The clock may tick between the two seedings, so these readings bracket them and any second
    // in the range is accepted.
    const uint32_t before = static_cast<uint32_t>(std::time(nullptr));
    NoiseGen::initialize(&first);
    NoiseGen::initialize(&second);
    const uint32_t after = static_cast<uint32_t>(std::time(nullptr));

    // c is the counter value each seeding should have used: the first takes 0 and moves the
    // counter on by 4, so the second takes 4.
    struct Case {
        const NoiseGenState* state;
        uint32_t c;
    } const cases[] = {{&first, 0}, {&second, 4}};
    for (const Case& k : cases) {
        const std::string name = "clock seeding with counter " + std::to_string(k.c);
        check(k.state->x == k.c && k.state->y == k.c + 1 && k.state->z == k.c + 2,
              name + ": x, y, z");
        bool timeMatches = false;
        // Comparing distances from before, not the times themselves, keeps the loop right even if
        // the 32-bit time wraps between the readings. Equal readings still give one pass.
        for (uint32_t t = before; t - before <= after - before; ++t)
            timeMatches = timeMatches || k.state->w == (k.c + 3u) * t;
        check(timeMatches, name + ": w is (c + 3) * time");
    }
    check(NoiseGen::counter == 8, "counter is 8 after two clock seedings");
}

void fixedSeeding()
{
    // Each word is the seed plus 0 to 3, modulo 2^32: -1 wraps to 0 at the second word, and
    // 0x7FFFFFFE passes the largest int without signed overflow.
    struct Case {
        int seed;
        uint32_t words[4];
    } const cases[] = {
        {0, {0u, 1u, 2u, 3u}},
        {-1, {0xFFFFFFFFu, 0u, 1u, 2u}},
        {0x7FFFFFFE, {0x7FFFFFFEu, 0x7FFFFFFFu, 0x80000000u, 0x80000001u}},
    };
    for (const Case& k : cases) {
        NoiseGenState s;
        NoiseGen::initialize(k.seed, &s);
        check(s.x == k.words[0] && s.y == k.words[1] && s.z == k.words[2] && s.w == k.words[3],
              "initialize(" + std::to_string(k.seed) + ") words");
    }
}

void generatorSequence()
{
    // The first word is 3 because x = 0 contributes nothing and w = 3 has no bits left after its
    // right shift.
    const uint32_t expected[] = {3u,          34818u,      104448u,     3u,          104448u,
                                 1077938306u, 2155973376u, 2155878151u, 1078039171u, 34955u};
    NoiseGenState s;
    NoiseGen::initialize(0, &s);
    for (int i = 0; i < 10; ++i) {
        const int32_t w = NoiseGen::xor128(&s);
        check(static_cast<uint32_t>(w) == expected[i] && static_cast<uint32_t>(w) == s.w,
              "xor128 step " + std::to_string(i + 1));
    }
    NoiseGen::initialize(0, &s);
    for (int i = 0; i < 7; ++i)
        NoiseGen::xor128(&s);
    // The same 32 bits read as signed: 2155973376 - 2^32 = -2138993920.
    check(s.w == 2155973376u && static_cast<int32_t>(s.w) == -2138993920,
          "seventh word read as signed");

    NoiseGen::initialize(0, &s);
    const double u = NoiseGen::uni(&s);
    check(bitsOf(u) == bitsOf(0.5000000006984919), "first uni is (3 + 2^31) / 2^32");
}

void normalSequence()
{
    // Ten significant digits, compared as printed.
    const char* const expected[] = {"5.958806533e-10",  "5.883377738e-06", "1.805948244e-04",
                                    "5.958806533e-10",  "1.805948244e-04", "1.821448168e-01",
                                    "-3.643958061e+00", "-7.713916177e-01"};
    NoiseGenState s;
    NoiseGen::initialize(0, &s);
    for (int i = 0; i < 8; ++i) {
        char text[32];
        // Printing one digit before the point and nine after it tolerates differences in the last
        // bits of a double. Draws 1 and 4 agree because both start from the word 3, and draw 7,
        // about -3.64, lies beyond 3.442619855899 and so covers the tail.
        std::snprintf(text, sizeof text, "%.9e", NoiseGen::rnor(&s));
        check(std::strcmp(text, expected[i]) == 0,
              "rnor " + std::to_string(i + 1) + ": " + text + ", expected " + expected[i]);
    }
}

void topBitDraw()
{
    // x = 0 makes t = 0; w ^ (w >> 21) is then 0x80000000, the word -2^31.
    const NoiseGenState start = {0u, 5u, 6u, 0x80000400u};
    // Every draw advances the state, so each check below restarts from the same copy.
    NoiseGenState s = start;
    check(NoiseGen::xor128(&s) == INT32_MIN, "constructed state steps to -2^31");
    s = start;
    check(NoiseGen::uni(&s) == 0.0, "uni of the word -2^31 is 0");
    s = start;
    const double g = NoiseGen::rnor(&s);
    check(g <= -3.442619855899, "rnor of the word -2^31 comes from the negative tail");
}

void selfCheck()
{
    std::ostringstream captured;
    // quickTest writes to std::cout, so its buffer is swapped for the string's. It must be put
    // back before captured is destroyed, or std::cout would keep a dangling pointer.
    std::streambuf* const saved = std::cout.rdbuf(captured.rdbuf());
    const bool passed = NoiseGen::quickTest();
    std::cout.rdbuf(saved);
    const std::string line = captured.str();
    std::cout << "quickTest printed: " << line << std::flush;

    check(passed, "quickTest returns true");
    const std::string prefix = "correlationTest result: ";
    // The prefix comparison comes first because back() is undefined on an empty string; with no
    // output it fails and the rest is skipped.
    check(line.compare(0, prefix.size(), prefix) == 0 && line.back() == '\n' &&
              line.find('\n') == line.size() - 1,
          "quickTest prints one result line");
    // Fused multiply-adds change the sums in their last bits only, far below
    // the six printed digits of 0.999755.
    check(line == prefix + "0.999755\n", "quickTest prints 0.999755");
}

}  // namespace

int main()
{
    clockSeeding();
    fixedSeeding();
    generatorSequence();
    normalSequence();
    topBitDraw();
    selfCheck();
    // The count itself is not returned, since an exit status keeps only eight bits and 256
    // failures would read as success.
    if (failures != 0) {
        std::printf("noise object: %d check(s) failed\n", failures);
        return 1;
    }
    std::printf("noise object: all checks passed\n");
    return 0;
}
