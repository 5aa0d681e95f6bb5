// Several channels of one object filtered side by side, one channel per SIMD
// lane of doubles. Internal to ZelkaChannels, which picks the width once.
#pragma once

#include "NoiseGenParts.h"
#include "ZelkaArithmetic.h"

// One group of channels: lane l reads input[l] and frequencyMod[l], writes
// output[l] (which may alias either) and keeps its state in *states[l].
// Every call reads a chunk's samples of all its lanes before it writes any.
void zelkaFilterLanes2(const ZelkaBlock& block, const float* const* input, float* const* output,
                       const float* const* frequencyMod, ZelkaState* const* states);
// Only where the processor has AVX2.
void zelkaFilterLanes4Avx2(const ZelkaBlock& block, const float* const* input, float* const* output,
                           const float* const* frequencyMod, ZelkaState* const* states);
// One channel, or two side by side (channels 1 or 2), each with its
// history-free work made ahead in AVX2 vectors of four samples, and each as
// the scalar filter would filter it alone; only where the processor has
// AVX2. Every call reads a chunk's samples of all its channels before it
// writes any.
void zelkaFilterAheadAvx2(const ZelkaBlock& block, const float* const* input, float* const* output,
                          const float* const* frequencyMod, ZelkaState* const* states,
                          int channels);

// A strip's wn and a limit on |h * wn| that decides rnor's fast test
// exactly as |float(h)| < float(kn) does, side by side at i and again at
// i + 128, so that a word's low byte indexes its strip. ZelkaChannels.cpp
// fills the table when the plug-in is loaded (and says why the test is
// the same).
struct ZelkaStrip {
    double wn, limit;
};
extern ZelkaStrip gZelkaStrips[256];

// ZelkLut::lut by coefficient: gZelkaRows[c][r] is lut[r][c], so that a
// coefficient's values at two adjacent rows are adjacent too (the last
// entry repeats the last row). ZelkaChannels.cpp fills it at load.
extern double gZelkaRows[3][513];

// Bounds on exp(t) over the values t = (g * g) * -0.5 that the ziggurat's
// wedge test can meet in each strip, [from, to], which decide the test
// without exp wherever they can (see ZelkaChannels.cpp, which builds them
// when the plug-in is loaded). Strip 0, the tail, has none.
struct ZelkaWedgeBound {
    double from, to;
    // exp(t) > (t + lowerOffset) * lowerScale
    double lowerOffset, lowerScale;
    // exp(t) < t * upperSlope + upperOffset
    double upperSlope, upperOffset;
};
extern ZelkaWedgeBound gZelkaWedge[128];
