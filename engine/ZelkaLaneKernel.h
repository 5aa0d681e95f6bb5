// ZelkaProcessing::filter's arithmetic (ZelkaArithmetic.h) on kLanes
// channels at once, one channel per lane: every lane performs the scalar
// filter's IEEE operations in the same order, so each channel comes out bit
// for bit as if filtered alone.
//
// What the including file, one per instruction set, provides:
// - it defines the macro ZELKA_LANE_FILE, includes <cstddef>, <cstdint>,
//   <utility> and ZelkaLanes.h, and then this header inside its own named
//   and anonymous namespaces: every function here then has internal linkage
//   and the file's namespace in its name, and no copy compiled for one
//   instruction set can be merged with, or stand in for, another's;
// - before the include, kLanes, the doubles in one of its vector registers
//   (2 or 4); the vector types follow from it, below;
// - after the include, the definitions of the functions declared below
//   under "the instruction set's own".
// Only builtins are used: a library inline function instantiated here
// would be a weak symbol that the linker could pick for the whole plug-in.
// Read on its own (by an IDE, or by the test that compiles each kernel
// header alone), the header stands as the two-lane file includes it.
#pragma once

#if !defined(ZELKA_LANE_FILE)
#include <cstddef>
#include <cstdint>
#include <utility>

#include "ZelkaLanes.h"
#define ZELKA_LANE_KERNEL_ALONE
namespace alone {
namespace {
constexpr int kLanes = 2;
#endif

static_assert(kLanes == 2 || kLanes == 4, "two or four lanes of doubles");
typedef double Vec __attribute__((vector_size(kLanes * sizeof(double))));
typedef int64_t Mask __attribute__((vector_size(kLanes * sizeof(int64_t))));
typedef uint64_t Bits __attribute__((vector_size(kLanes * sizeof(uint64_t))));
typedef uint32_t Words __attribute__((vector_size(kLanes * sizeof(uint32_t))));
typedef int32_t Ints __attribute__((vector_size(kLanes * sizeof(int32_t))));
typedef float Floats __attribute__((vector_size(kLanes * sizeof(float))));

// The instruction set's own, each the fastest way it has:
// NoiseGen::rnor's fast path for the words just stored: each lane's draw
// h * wn at its strip, and one bit per lane that passes the strip test
// (lane 0 lowest), decided by the strip table's limit on |h * wn| (see
// ZelkaChannels.cpp).
inline unsigned drawStrips(const Words& stored, Vec& value);
// Exact widenings to double, each lane's.
inline Vec widen(Ints v);
inline Vec widen(Floats v);
// The two table rows around a clamped normalised frequency a and the
// fraction between them, from a's bits (tableRow, tableFractionBits).
inline void lookupRows(Vec a, Vec& frac, Vec (&lo)[3], Vec (&hi)[3]);

// Samples per chunk, as in the scalar filter (which see); with four lanes a
// chunk of two samples already has as much work beside the recursion as the
// processor can hold, and longer ones measure slower.
constexpr int kChunk = 2;

inline Vec splat(double value)
{
    Vec v = {};
    for (int l = 0; l < kLanes; ++l)
        v[l] = value;
    return v;
}

// The vector of kLanes scalars, built in registers: element stores into a
// vector in memory would make its next load wait for them.
template <size_t... Lane>
inline Vec gatherLanes(const double (&v)[kLanes], std::index_sequence<Lane...>)
{
    return Vec{v[Lane]...};
}

inline Vec gather(const double (&v)[kLanes])
{
    return gatherLanes(v, std::make_index_sequence<kLanes>());
}

template <size_t... Lane>
inline Floats gatherFloatLanes(const float (&v)[kLanes], std::index_sequence<Lane...>)
{
    return Floats{v[Lane]...};
}

inline Floats gatherFloats(const float (&v)[kLanes])
{
    return gatherFloatLanes(v, std::make_index_sequence<kLanes>());
}

// Draws are made a chunk ahead, each lane's fast path only and without a
// branch: the next chunk's draws are made before this chunk is filtered,
// and their strip tests are looked at only after that, when their results
// are at hand. A failed test then costs a branch decided at once rather than
// one decided long after the processor has run on past it.
constexpr int kAhead = 4 * kChunk;
// Room after them for the two draws that a lane's slow path can move into
// the chunk.
constexpr int kSpare = 2;
static_assert((kAhead + kSpare) * kLanes <= 64, "one bit per lane and draw");

struct Ahead {
    Vec value[kAhead + kSpare];
    // words[d + 4] is w after draw d, every lane's; words[0..3] are x, y, z
    // and w before the first draw. Words d + 1 to d + 4 are therefore the
    // generators' state after draw d.
    Words words[kAhead + 4 + kSpare];
    // Bit kLanes * d + l: lane l's draw d failed the strip test.
    uint64_t failed;
};

// Bits for the first `count` draws of Ahead::failed.
inline uint64_t drawsWanted(int count)
{
    return count * kLanes >= 64 ? ~uint64_t{0} : (uint64_t{1} << (count * kLanes)) - 1;
}

// NoiseGen::rnor's fast path in every lane, for the draws from From on:
// the same step and product, and a strip test that decides as rnor's. Each
// start is its own unrolled copy, with its shifts and offsets constant.
template <int From> inline uint64_t speculateFrom(Ahead& a)
{
    Words x = a.words[From], y = a.words[From + 1], z = a.words[From + 2], w = a.words[From + 3];
    uint64_t inside = 0;
#pragma GCC unroll 16
    for (int d = From; d < kAhead; ++d) {
        const Words next = nextWord(x, w);
        x = y;
        y = z;
        z = w;
        w = next;
        a.words[d + 4] = w;
        inside |= static_cast<uint64_t>(drawStrips(a.words[d + 4], a.value[d])) << (kLanes * d);
    }
    return ~inside & (drawsWanted(kAhead) & ~drawsWanted(From));
}

template <int... From>
inline uint64_t speculateAt(Ahead& a, int from, std::integer_sequence<int, From...>)
{
    uint64_t failed = 0;
    // Exactly one of the copies runs: the one whose start is `from`.
    (void)((From == from ? (failed = speculateFrom<From>(a), true) : false) || ...);
    return failed;
}

inline uint64_t speculate(Ahead& a, int from)
{
    return speculateAt(a, from, std::make_integer_sequence<int, kAhead>());
}

// NoiseGen::nfix for a draw h of the base strip: its first round (two
// words, two logarithms), which accepts nearly always, with the side chosen
// by a mask (h's sign goes either way). A rejection is nfix's own, from the
// start. `used` as for finishDraw.
inline double finishTail(int32_t h, NoiseGenState& s, int& used)
{
    NoiseGenState t = s;
    const double a = tailValue(uniformOf(stepWords(t)));
    const double b = tailCheck(uniformOf(stepWords(t)));
    if (__builtin_expect(tailRejected(a, b), 0)) {
        used = 0;
        return NoiseGen::nfix(h, 0, &s);
    }
    used = 2;
    const uint64_t positive = 0u - static_cast<uint64_t>(h > 0);
    return fromBits((bitsOf(tailAbove(a)) & positive) | (bitsOf(tailBelow(a)) & ~positive));
}

// NoiseGen::nfix for a draw h outside its strip i, its first round without
// a branch on the wedge test: both outcomes are computed, the test (decided
// by the strip's bounds on exp where they can, by the library's exp where
// they cannot: the same decision either way), then the new draw after a
// rejection and its strip test, and the outcome is chosen with masks.
// Whatever that round leaves open (the tail, or a rejection whose new draw
// is outside its strip again) is nfix's own, from exactly where its loop
// would stand. `used` is the number of words taken beyond the draw's own:
// 1 or 2, with s left as it was; or 0 after nfix, which does not tell, with
// s its state after. With TailRound, the tail's first round is made here
// too (finishTail).
template <bool TailRound = false> inline double finishDraw(int32_t h, NoiseGenState& s, int& used)
{
    const uint32_t i = stripOf(h);
    if (__builtin_expect(i == 0, 0)) {
        if (TailRound)
            return finishTail(h, s, used);
        used = 0;
        return NoiseGen::nfix(h, 0, &s);
    }
    const double g = h * NoiseGen::wn[i];
    NoiseGenState accepted = s;
    const double u = uniformOf(stepWords(accepted));
    const double e = wedgeHeight(i, u);
    NoiseGenState rejected = accepted;
    const int32_t h2 = static_cast<int32_t>(stepWords(rejected));
    const uint32_t i2 = stripOf(h2);
    const bool inside = insideStrip(h2, i2);
    const double next = h2 * NoiseGen::wn[i2];
    const double t = wedgeExponent(g);
    const ZelkaWedgeBound& b = gZelkaWedge[i];
    const bool below = e < (t + b.lowerOffset) * b.lowerScale;
    const bool above = e >= t * b.upperSlope + b.upperOffset;
    bool accept = below;
    if (__builtin_expect(!((t >= b.from) & (t <= b.to) & (below | above)), 0))
        accept = e < __builtin_exp(t);
    if (__builtin_expect(!accept && !inside, 0)) {
        s = rejected;
        used = 0;
        return NoiseGen::nfix(h2, static_cast<int>(i2), &s);
    }
    used = 2 - static_cast<int>(accept);
    // Not a branch on the outcome, which goes either way.
    __asm__("" : "+r"(used));
    const uint64_t wide = 0u - static_cast<uint64_t>(accept);
    return fromBits((bitsOf(g) & wide) | (bitsOf(next) & ~wide));
}

// Bit 0 of every draw's group of kLanes bits in Ahead::failed.
constexpr uint64_t kEveryDraw = ~uint64_t{0} / ((uint64_t{1} << kLanes) - 1);

// A lane's element of Ahead's vectors, read and written as a scalar.
typedef uint32_t LaneWord __attribute__((may_alias));
typedef double LaneValue __attribute__((may_alias));

// Lane l's draw d failed the strip test: the lane finishes it as the
// library's slow path would, from its state after that draw. The slow path
// takes the generator's next words, so each later draw of the lane is the
// one made ahead `used` places on: the lane's words, values and test bits
// move down by that much, and only the last `used` draws are new. After
// nfix, which does not say how many words it took, every lane's later
// draws are made again (the other lanes' come out as they were).
inline void fixLane(Ahead& a, unsigned d, unsigned l)
{
    // Lane l's words and values: place k at words[kLanes * k], values[kLanes * k],
    // one base address each and constant offsets.
    LaneWord* const words = reinterpret_cast<LaneWord*>(a.words) + l;
    LaneValue* const values = reinterpret_cast<LaneValue*>(a.value) + l;
    LaneWord* const after = words + kLanes * d;
    NoiseGenState s{after[kLanes], after[2 * kLanes], after[3 * kLanes], after[4 * kLanes]};
    int used;
    values[kLanes * d] = finishDraw(static_cast<int32_t>(s.w), s, used);
    const uint64_t later = ~uint64_t{0} << (kLanes * (d + 1));
    if (__builtin_expect(used == 0, 0)) {
        after[kLanes] = s.x;
        after[2 * kLanes] = s.y;
        after[3 * kLanes] = s.z;
        after[4 * kLanes] = s.w;
        a.failed = (a.failed & ~later) | speculate(a, static_cast<int>(d) + 1);
        return;
    }
    // The generator's next two words after the last made ahead, and the
    // draws they make, are the lane's spares.
    NoiseGenState end{words[kLanes * kAhead], words[kLanes * (kAhead + 1)],
                      words[kLanes * (kAhead + 2)], words[kLanes * (kAhead + 3)]};
    uint64_t failed = a.failed & (kEveryDraw << l);
    for (int k = 0; k < kSpare; ++k) {
        const uint32_t w = stepWords(end);
        words[kLanes * (kAhead + 4 + k)] = w;
        const int32_t h = static_cast<int32_t>(w);
        const uint32_t i = stripOf(h);
        values[kLanes * (kAhead + k)] = h * NoiseGen::wn[i];
        const bool inside = insideStrip(h, i);
        failed |= static_cast<uint64_t>(!inside) << (kLanes * (kAhead + k) + l);
    }
    // Every place after d moves down, with a mask rather than a branch on d
    // (which would go a different way almost every time): bit k of `moves`
    // is set for k > d. The compiler is kept from turning it back into one.
    uint64_t moves = ~uint64_t{0} << (d + 1);
    __asm__("" : "+r"(moves));
    const int64_t shift = static_cast<int64_t>(used) * kLanes;
#pragma GCC unroll 16
    for (int k = 1; k < kAhead + 4; ++k) {
        // Bit k of moves, spread over the word by an arithmetic shift.
        const int64_t from = shift & (static_cast<int64_t>(moves << (63 - k)) >> 63);
        LaneWord* const word = words + kLanes * k;
        word[0] = word[from];
        if (k < kAhead) {
            LaneValue* const value = values + kLanes * k;
            value[0] = value[from];
        }
    }
    const uint64_t lane = (kEveryDraw << l) & later & drawsWanted(kAhead);
    a.failed = (a.failed & ~lane) | ((failed >> (kLanes * used)) & lane);
}

// The first `count` draws made ahead, made final: each failed test, in the
// order of the draws, finished by the slow path of its lane.
// Takes no 64-bit argument: uint64_t is unsigned long on Linux and unsigned
// long long on macOS, and the function's name would differ between the two.
__attribute__((noinline)) void settleFailed(Ahead& a, int count)
{
    const uint64_t wanted = drawsWanted(count);
    uint64_t failed = a.failed & wanted;
    do {
        const unsigned bit = static_cast<unsigned>(__builtin_ctzll(failed));
        fixLane(a, bit / kLanes, bit % kLanes);
        failed = a.failed & wanted & (~uint64_t{1} << bit);
    } while (failed != 0);
}

inline void settle(Ahead& a, int count)
{
    if (__builtin_expect((a.failed & drawsWanted(count)) != 0, 0))
        settleFailed(a, count);
}

// The block's values in every lane, and each lane's own ramp steps.
struct Constants {
    Vec invRate, minF, maxF, gain, hpGain;
    Ramps<Vec> steps;
};

// The running copies of every lane's fields.
struct Running {
    Ramps<Vec> ramps;
    History<Vec> history;
    Vec prevInput;
};

// ZelkLut::getCoefficients in every lane, with the table's rows read lane
// by lane (lookupRows).
inline void coefficients(Vec normalisedFrequency, Vec& k0, Vec& k1, Vec& k2)
{
    Vec frac, lo[3], hi[3];
    lookupRows(clampNormalised(normalisedFrequency), frac, lo, hi);
    k0 = interpolate(lo[0], hi[0], frac);
    k1 = interpolate(lo[1], hi[1], frac);
    k2 = interpolate(lo[2], hi[2], frac);
}

// The modulated cutoff's coefficients in every lane.
inline void cutoffCoefficients(const Constants& b, Vec g1, const Ramps<Vec>& now, Vec m, Vec& k0,
                               Vec& k1, Vec& k2)
{
    coefficients(modulatedCutoff(g1, now.amplitude, m, now.frequency, b.minF, b.maxF, b.invRate),
                 k0, k1, k2);
}

// processChunk of the scalar filter. Every lane's input and modulation
// samples of the chunk are read before the first output is written: a lane's
// output may be another lane's modulation channel.
template <bool Ramp, int Len>
__attribute__((always_inline)) inline void
laneChunk(const Constants& b, Running& r, Ahead& ahead, const float* const* input,
          float* const* output, const float* const* frequencyMod, int offset, bool more)
{
    settle(ahead, 4 * Len);
    Vec g1[Len], g2[Len], g3[Len], g4[Len];
    for (int j = 0; j < Len; ++j) {
        g1[j] = ahead.value[4 * j];
        g2[j] = ahead.value[4 * j + 1];
        g3[j] = ahead.value[4 * j + 2];
        g4[j] = ahead.value[4 * j + 3];
    }
    for (int k = 0; k < 4; ++k)
        ahead.words[k] = ahead.words[4 * Len + k];
    if (more)
        ahead.failed = speculate(ahead, 0);

    Ramps<Vec> ramped[Len];
    if (Ramp) {
        for (int j = 0; j < Len; ++j) {
            rampStep(r.ramps, b.steps);
            ramped[j] = r.ramps;
        }
    }

    Vec xIn[Len], m[Len];
    for (int j = 0; j < Len; ++j) {
        float x[kLanes], mj[kLanes];
        for (int l = 0; l < kLanes; ++l) {
            x[l] = input[l][offset + j];
            mj[l] = frequencyMod[l][offset + j];
        }
        // Widened in one conversion, exact as the scalar filter's.
        xIn[j] = widen(gatherFloats(x));
        m[j] = widen(gatherFloats(mj));
    }

    Vec k0[Len], k1[Len], k2[Len];
#pragma GCC unroll 16
    for (int j = 0; j < Len; ++j)
        cutoffCoefficients(b, g1[j], Ramp ? ramped[j] : r.ramps, m[j], k0[j], k1[j], k2[j]);

    History<Vec> h = r.history;
    Vec prevInput = r.prevInput;
#pragma GCC unroll 16
    for (int j = 0; j < Len; ++j) {
        const Terms<Vec> t =
            termsOf(k0[j], k1[j], k2[j], xIn[j], prevInput, Ramp ? ramped[j] : r.ramps, g2[j],
                    g3[j], g4[j], b.gain, b.hpGain);
        // Narrowed in one conversion, rounded as static_cast<float> rounds.
        // The lanes are written in order: where two write one place, the
        // later one's sample stands.
        const Floats scaled = __builtin_convertvector(recursionStep(t, h), Floats);
        for (int l = 0; l < kLanes; ++l)
            output[l][offset + j] = scaled[l];
        prevInput = xIn[j];
    }
    r.history = h;
    r.prevInput = prevInput;
}

template <bool Ramp>
void laneBlock(const Constants& b, Running& r, Ahead& ahead, const float* const* input,
               float* const* output, const float* const* frequencyMod, int n)
{
    ahead.failed = speculate(ahead, 0);
    int i = 0;
    for (; i + kChunk <= n; i += kChunk)
        laneChunk<Ramp, kChunk>(b, r, ahead, input, output, frequencyMod, i, i + kChunk < n);
    for (; i < n; ++i)
        laneChunk<Ramp, 1>(b, r, ahead, input, output, frequencyMod, i, i + 1 < n);
}

// The block's constants, the same for every channel; the ramp steps are
// each channel's own.
inline Constants constantsOf(const ZelkaBlock& block)
{
    Constants b;
    b.invRate = splat(block.invRate);
    b.minF = splat(block.minF);
    b.maxF = splat(block.maxF);
    b.gain = splat(block.gain);
    b.hpGain = splat(block.hpGain);
    return b;
}

void filterLanes(const ZelkaBlock& block, const float* const* input, float* const* output,
                 const float* const* frequencyMod, ZelkaState* const* states)
{
    Constants b = constantsOf(block);
    Ramps<double> steps[kLanes];
    bool ramp = false;
    for (int l = 0; l < kLanes; ++l) {
        steps[l] = rampSteps(block, *states[l]);
        ramp = ramp || ramping(steps[l]);
    }
    // A lane whose four steps are all +0.0 ramps to the values that it holds
    // (rampStart), so one ramping lane can carry the others along.
    Running r;
    Ahead ahead;
    for (int l = 0; l < kLanes; ++l) {
        const ZelkaState& s = *states[l];
        setLane(r.ramps, l, ramp ? rampStart<false>(s) : rampStart<true>(s));
        const History<double> h = historyOf(s);
        r.history.stage1[l] = h.stage1;
        r.history.stage2[l] = h.stage2;
        r.history.prevOutput2[l] = h.prevOutput2;
        r.history.prevOutput1[l] = h.prevOutput1;
        r.prevInput[l] = s.prevInput;
        setLane(b.steps, l, steps[l]);
        ahead.words[0][l] = s.noiseState.x;
        ahead.words[1][l] = s.noiseState.y;
        ahead.words[2][l] = s.noiseState.z;
        ahead.words[3][l] = s.noiseState.w;
    }
    if (ramp)
        laneBlock<true>(b, r, ahead, input, output, frequencyMod, block.n);
    else
        laneBlock<false>(b, r, ahead, input, output, frequencyMod, block.n);

    for (int l = 0; l < kLanes; ++l) {
        endBlock(block, historyLane(r.history, l), r.prevInput[l], output[l], *states[l]);
        states[l]->noiseState = NoiseGenState{ahead.words[0][l], ahead.words[1][l],
                                              ahead.words[2][l], ahead.words[3][l]};
    }
}

#if defined(ZELKA_LANE_KERNEL_ALONE)
}  // namespace
}  // namespace alone
#endif
