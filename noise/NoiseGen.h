// Gaussian noise source: a four-word xorshift generator and Marsaglia and
// Tsang's ziggurat (128 strips) on top of it. Static functions over a state
// record that the caller owns; nothing here allocates or locks.
#pragma once

#include <cstdint>

struct NoiseGenState {
    uint32_t x;  // oldest word
    uint32_t y;
    uint32_t z;
    uint32_t w;  // newest word, the value of the last step
};

class NoiseGen {
public:
    // One generator step; the new w read as a signed word.
    static int32_t xor128(NoiseGenState* state);
    // Uniform in [0, 1): one of the 2^32 values k / 2^32.
    static double uni(NoiseGenState* state);
    // Words seed, seed + 1, seed + 2, seed + 3 (mod 2^32).
    static void initialize(int seed, NoiseGenState* state);
    // Words c, c + 1, c + 2, (c + 3) * time(0) with c = counter; counter += 4.
    static void initialize(NoiseGenState* state);
    // One standard normal number (mean 0, deviation 1).
    static double rnor(NoiseGenState* state);
    // Slow path of rnor: wedges and the tail beyond 3.442619855899.
    static double nfix(int h, int i, NoiseGenState* state);

    // Self-check: Pearson correlation of a 1024-bin histogram of count draws
    // (seed 0) with the normal density; prints one line on standard output.
    static double correlationTest(int count);
    static bool quickTest();  // correlationTest(1000000) > 0.999
    static bool longTest();   // correlationTest(360000000) > 0.9999985

    static const int32_t kn[128];
    static const double wn[128];
    static const double fn[128];
    // Process-wide seed counter, advanced by 4 per clock seeding; wraps.
    static uint32_t counter;
};
