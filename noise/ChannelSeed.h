// The generator state of channel k of a multichannel object seeded N.
// Channel 0 is NoiseGen::initialize(N), as a one-channel object's is. Channel
// k >= 1 takes the words N, N + 1, N + 2 and (N + 3) XOR (k * 0x9E3779B9):
// the first word names the seed, the last differs from N + 3 for every k
// below 2^32 (the factor is odd), so no initialize(int) makes that state and
// no two channels of one seed share one. Objects given different seeds
// therefore share no channel's noise.
#pragma once

#include <cstdint>

#include "NoiseGen.h"

inline void seedChannel(int seed, int channel, NoiseGenState* state)
{
    NoiseGen::initialize(seed, state);
    if (channel > 0)
        state->w ^= static_cast<uint32_t>(channel) * 0x9E3779B9u;
}
