/*
 * Builds the repeatable input that the measurements share: block settings, a cycle of signals, and
 * a filter state already run in on them.
 */
#include "scenario.h"

#include <cmath>
#include <cstring>

namespace bench {

Settings settingsAt(int first)
{
    const float resonance = (first / 1024) % 2 ? 1.04f : 0.98f;
    return Settings{1.0f, 700.0f, resonance, 0.0f, 0.001f};
}

Signals makeSignals(int n)
{
    Signals s;
    s.n = n;
    // n must be positive. A length of 64 gives 64 blocks, 1000 gives 4 (4000 samples), and 5000 a
    // single block.
    s.blocks = n >= kCycleSamples ? 1 : kCycleSamples / n;
    const int total = s.n * s.blocks;
    s.input.resize(total);
    s.mod.resize(total);
    for (int i = 0; i < total; ++i) {
        // A 110 Hz sawtooth at half scale into the filter; the cutoff swung by
        // +-60 % at 5 Hz.
        const double phase = std::fmod(i * (110.0 / kRate), 1.0);
        s.input[i] = static_cast<float>(phase - 0.5);
        s.mod[i] = static_cast<float>(0.6 * std::sin(i * (2.0 * M_PI * 5.0 / kRate)));
    }
    return s;
}

ZelkaState warmState(int seed)
{
    ZelkaState s;
    std::memset(&s, 0, sizeof s);
    // Seeding follows the memset, which would otherwise wipe the generator.
    NoiseGen::initialize(seed, &s.noiseState);
    Signals sig = makeSignals(64);
    std::vector<float> out(64);
    // 750 blocks of 64 are 48000 samples.
    for (int b = 0; b < 750; ++b)
        runFilter(sig, b % sig.blocks, out.data(), &s);
    return s;
}

}  // namespace bench
