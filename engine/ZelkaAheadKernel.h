// One channel with ZelkaProcessing::filter's arithmetic: the recursion in
// scalar code (recursionStep), and everything that does not depend on the
// filter's history made ahead of it, one vector per term for kLanes samples:
// each sample's four draws, the ramps, the modulated cutoff, the table's rows
// and fraction, the drive and highpass terms. Included, as the lane kernel
// is and right after it, whose pieces it uses (cutoffCoefficients,
// drawStrips, finishDraw, the widenings), by the instruction-set file whose
// vector of words holds a sample's four draws (kLanes 4). Read on its own,
// it stands as the AVX2 file includes it.
//
// The work is pipelined over chunks of kLanes samples: while the recursion
// runs through chunk c, the terms of chunk c + 1 are made from its settled
// draws, and the draws of chunk c + 2 are made on the fast path alone; their
// strip tests are acted on only in the next round, when their results are
// at hand, as the lanes do.

#pragma once

#if !defined(ZELKA_LANE_FILE)
#include <cstddef>
#include <cstdint>
#include <utility>

#include "ZelkaLanes.h"
#define ZELKA_LANE_FILE
#define ZELKA_AHEAD_KERNEL_ALONE
namespace alone {
namespace {
constexpr int kLanes = 4;
#include "ZelkaLaneKernel.h"
#endif

static_assert(kLanes == 4, "a sample's four draws are one vector of words");

constexpr int kRun = kLanes;
constexpr int kRunDraws = 4 * kRun;
static_assert(kRunDraws + kSpare <= 32, "one bit per draw");

// The slow path's moves (fixRunDraw) copy whole vectors, kMovedWords words
// and kMovedValues values, from place d + 1 + used at the farthest, with d
// a draw of the chunk and used at most kSpare.
constexpr int kMovedWords = 3 * 8;
constexpr int kMovedValues = 4 * 4;
constexpr int kFarthestMove = kRunDraws + kSpare;

// A chunk's draws, made ahead. Slot 4 + d of words holds the generator's word
// of draw d and slots 0 to 3 its state before the first, so slots d + 1 to
// d + 4 are its state after draw d; each sample's four words are one vector.
// Both arrays have room for the moves beyond the chunk's draws and the
// spares.
struct RunDraws {
    Words words[(kFarthestMove + kMovedWords + kLanes - 1) / kLanes];
    Vec value[(kFarthestMove + kMovedValues + kLanes - 1) / kLanes];
    // Bit d: draw d failed its strip test.
    unsigned failed;
};

// Two generators' states side by side, one in each half.
typedef uint32_t TwoWords __attribute__((vector_size(2 * sizeof(Words))));

// Within each generator's four words x, y, z, w: 0, 0, x, y; 0, x, y, z;
// and L(w), w, L(w), w with L = fromNewest.
inline Words upTwo(Words c)
{
    return __builtin_shufflevector(Words{}, c, 0, 1, 4, 5);
}

inline TwoWords upTwo(TwoWords c)
{
    return __builtin_shufflevector(TwoWords{}, c, 0, 1, 8, 9, 0, 1, 12, 13);
}

inline Words upOne(Words c)
{
    return __builtin_shufflevector(Words{}, c, 0, 4, 5, 6);
}

inline TwoWords upOne(TwoWords c)
{
    return __builtin_shufflevector(TwoWords{}, c, 0, 8, 9, 10, 0, 12, 13, 14);
}

inline Words newestTwice(Words s)
{
    return __builtin_shufflevector(fromNewest(s), s, 3, 7, 3, 7);
}

inline TwoWords newestTwice(TwoWords s)
{
    const TwoWords l = fromNewest(s);
    return __builtin_shufflevector(l, s, 3, 11, 3, 11, 7, 15, 7, 15);
}

// The generator's next four words from its state x, y, z, w, in one vector
// step (of each generator in W's halves). Each new word is L(previous word)
// ^ c with L = fromNewest and c = fromOldest of the word four places back.
// L is linear and L(L(a)) = a on 32 bits, so word k is w or L(w), xored
// with the c's, every other one through L: no chain of four dependent
// steps.
template <class W> inline W nextWords(W s)
{
    const W c = fromOldest(s);
    // c2 ^ c0 and c3 ^ c1 in lanes 2 and 3: the c's that reach word k unchanged.
    const W even = c ^ upTwo(c);
    return (even ^ upOne(fromNewest(even))) ^ newestTwice(s);
}

// NoiseGen::rnor's fast path for sample j's four draws, made from the
// state s (the previous sample's words) in one step, with their strip tests
// noted in `inside`; returns the new words.
inline Words speculateSample(RunDraws& a, Words s, int j, unsigned& inside)
{
    s = nextWords(s);
    a.words[j + 1] = s;
    inside |= drawStrips(a.words[j + 1], a.value[j]) << (4 * j);
    return s;
}

// A chunk's draws on the fast path alone, from the generator's state s,
// their strip tests noted in a.failed.
inline void speculateChunk(RunDraws& a, Words s)
{
    unsigned inside = 0;
#pragma GCC unroll 4
    for (int j = 0; j < kRun; ++j)
        s = speculateSample(a, s, j, inside);
    a.failed = ~inside & ((1u << kRunDraws) - 1);
}

inline void speculateRun(RunDraws& a)
{
    speculateChunk(a, a.words[0]);
}

typedef uint32_t WordsAnywhere __attribute__((vector_size(32), aligned(4), may_alias));
typedef double ValuesAnywhere __attribute__((vector_size(32), aligned(8), may_alias));
static_assert(3 * sizeof(WordsAnywhere) == kMovedWords * sizeof(uint32_t) &&
                  4 * sizeof(ValuesAnywhere) == kMovedValues * sizeof(double),
              "the moves' vectors");
static_assert(sizeof(RunDraws::words) >= (kRunDraws + 4 + kSpare) * sizeof(uint32_t) &&
                  sizeof(RunDraws::value) >= (kRunDraws + kSpare) * sizeof(double),
              "room for the chunk's draws and the spares");

// rnor's fast path for the word w: its value, and whether it passed the
// strip test (decided by the strip table, as drawStrips decides it).
inline bool drawOne(uint32_t w, double& value)
{
    const ZelkaStrip& strip = gZelkaStrips[w & 255u];
    value = static_cast<int32_t>(w) * strip.wn;
    return __builtin_fabs(value) < strip.limit;
}

// Draw d failed its strip test: finished as the library's slow path would,
// from the state after it (finishDraw, the lanes' own, with the tail's first
// round too, so that a tail draw takes the moves below rather than the
// chunk drawn again). The slow path takes the generator's next words, so
// each later draw is the one made ahead `used` places on: the words, values
// and test bits after d move down by that much, and two spare draws made
// from the chunk's last words fill the end. After nfix, which does not say
// how many words it took, the rest of the chunk is drawn again.
inline void fixRunDraw(RunDraws& a, unsigned d)
{
    LaneWord* const words = reinterpret_cast<LaneWord*>(a.words);
    LaneValue* const values = reinterpret_cast<LaneValue*>(a.value);
    NoiseGenState s{words[d + 1], words[d + 2], words[d + 3], words[d + 4]};
    int used;
    values[d] = finishDraw<true>(static_cast<int32_t>(s.w), s, used);
    const unsigned settled = (2u << d) - 1;
    if (__builtin_expect(used == 0, 0)) {
        words[d + 1] = s.x;
        words[d + 2] = s.y;
        words[d + 3] = s.z;
        words[d + 4] = s.w;
        unsigned failed = 0;
        for (unsigned k = d + 1; k < kRunDraws; ++k) {
            const uint32_t w = stepWords(s);
            words[k + 4] = w;
            failed |= static_cast<unsigned>(!drawOne(w, values[k])) << k;
        }
        a.failed = (a.failed & settled) | failed;
        return;
    }
    NoiseGenState end{words[kRunDraws], words[kRunDraws + 1], words[kRunDraws + 2],
                      words[kRunDraws + 3]};
    unsigned failed = a.failed;
    for (int k = 0; k < kSpare; ++k) {
        const uint32_t w = stepWords(end);
        words[kRunDraws + 4 + k] = w;
        failed |= static_cast<unsigned>(!drawOne(w, values[kRunDraws + k])) << (kRunDraws + k);
    }
    // Slots d + 1 to kRunDraws + 3 and draws d + 1 to kRunDraws - 1, as
    // whole vectors, every load before the first store.
    const unsigned to = d + 1, from = d + 1 + static_cast<unsigned>(used);
    const WordsAnywhere w0 = *reinterpret_cast<const WordsAnywhere*>(words + from);
    const WordsAnywhere w1 = *reinterpret_cast<const WordsAnywhere*>(words + from + 8);
    const WordsAnywhere w2 = *reinterpret_cast<const WordsAnywhere*>(words + from + 16);
    const ValuesAnywhere v0 = *reinterpret_cast<const ValuesAnywhere*>(values + from);
    const ValuesAnywhere v1 = *reinterpret_cast<const ValuesAnywhere*>(values + from + 4);
    const ValuesAnywhere v2 = *reinterpret_cast<const ValuesAnywhere*>(values + from + 8);
    const ValuesAnywhere v3 = *reinterpret_cast<const ValuesAnywhere*>(values + from + 12);
    *reinterpret_cast<WordsAnywhere*>(words + to) = w0;
    *reinterpret_cast<WordsAnywhere*>(words + to + 8) = w1;
    *reinterpret_cast<WordsAnywhere*>(words + to + 16) = w2;
    *reinterpret_cast<ValuesAnywhere*>(values + to) = v0;
    *reinterpret_cast<ValuesAnywhere*>(values + to + 4) = v1;
    *reinterpret_cast<ValuesAnywhere*>(values + to + 8) = v2;
    *reinterpret_cast<ValuesAnywhere*>(values + to + 12) = v3;
    a.failed = (a.failed & settled) | ((failed >> used) & ~settled & ((1u << kRunDraws) - 1));
}

__attribute__((noinline)) void settleRunFailed(RunDraws& a, unsigned wanted)
{
    unsigned failed = a.failed & wanted;
    do {
        const unsigned d = static_cast<unsigned>(__builtin_ctz(failed));
        fixRunDraw(a, d);
        failed = a.failed & wanted & (~1u << d);
    } while (failed != 0);
}

// The draws of the chunk's first `samples` samples made final.
inline void settleRun(RunDraws& a, int samples)
{
    const unsigned wanted = (1u << (4 * samples)) - 1;
    if (__builtin_expect((a.failed & wanted) != 0, 0))
        settleRunFailed(a, wanted);
}

// The running value after each of the chunk's samples, lane j after
// sample j, by the scalar filter's repeated additions from start.
inline Ramps<Vec> rampsAhead(Ramps<double> now, const Ramps<double>& step)
{
    Ramps<Vec> r;
    for (int j = 0; j < kRun; ++j) {
        rampStep(now, step);
        r.frequency[j] = now.frequency;
        r.type[j] = now.type;
        r.resonance[j] = now.resonance;
        r.amplitude[j] = now.amplitude;
    }
    return r;
}

// Lane j holds the value after sample j; the same addition kRun more times in
// every lane gives it after sample j + kRun, as the scalar filter's sequence
// of additions would.
inline void rampOn(Ramps<Vec>& r, const Ramps<Vec>& step)
{
    for (int j = 0; j < kRun; ++j)
        rampStep(r, step);
}

// A chunk's samples of one signal, zeros after the first `samples`.
inline Floats loadRun(const float* p, int samples)
{
    Floats f = {};
    if (samples == kRun)
        __builtin_memcpy(&f, p, sizeof f);
    else
        for (int j = 0; j < samples; ++j)
            f[j] = p[j];
    return f;
}

inline Vec widenRun(const float* p, int samples)
{
    return widen(loadRun(p, samples));
}

// Four vectors of four draws each (a sample's, modulation to output)
// transposed into the four draws by use, each in the order p, q, r, s.
inline void drawsByUse(Vec p, Vec q, Vec r, Vec s, Vec& g1, Vec& g2, Vec& g3, Vec& g4)
{
    const Vec lowPQ = __builtin_shufflevector(p, q, 0, 4, 2, 6);
    const Vec highPQ = __builtin_shufflevector(p, q, 1, 5, 3, 7);
    const Vec lowRS = __builtin_shufflevector(r, s, 0, 4, 2, 6);
    const Vec highRS = __builtin_shufflevector(r, s, 1, 5, 3, 7);
    g1 = __builtin_shufflevector(lowPQ, lowRS, 0, 1, 4, 5);
    g2 = __builtin_shufflevector(highPQ, highRS, 0, 1, 4, 5);
    g3 = __builtin_shufflevector(lowPQ, lowRS, 2, 3, 6, 7);
    g4 = __builtin_shufflevector(highPQ, highRS, 2, 3, 6, 7);
}

// The chunk's terms from its settled draws, its input x and modulation m.
// previousX holds the previous chunk's input (its last lane is the sample
// before this chunk) and becomes this one's.
template <bool Ramp>
inline void makeTerms(const Constants& b, Ramps<Vec>& r, const Vec (&drawn)[kRun], Vec x, Vec m,
                      Vec& previousX, Terms<Vec>& t)
{
    // The draws by sample, transposed into the draws by use.
    Vec g1, g2, g3, g4;
    drawsByUse(drawn[0], drawn[1], drawn[2], drawn[3], g1, g2, g3, g4);

    Vec k0, k1, k2;
    cutoffCoefficients(b, g1, r, m, k0, k1, k2);
    const Vec before = __builtin_shufflevector(previousX, x, 3, 4, 5, 6);
    t = termsOf(k0, k1, k2, x, before, r, g2, g3, g4, b.gain, b.hpGain);
    previousX = x;
    if (Ramp)
        rampOn(r, b.steps);
}

// Lane j of v, read from memory as a scalar.
inline double laneOf(const Vec& v, int j)
{
    return reinterpret_cast<const LaneValue*>(&v)[j];
}

// Sample j's recursion, from lane j of the chunk's terms.
inline float recurseSample(const Terms<Vec>& t, int j, History<double>& h)
{
    const Terms<double> one{laneOf(t.k0, j),       laneOf(t.k1, j),        laneOf(t.oneMinusK1, j),
                            laneOf(t.k2, j),       laneOf(t.resonance, j), laneOf(t.drive, j),
                            laneOf(t.highpass, j), laneOf(t.noise2, j),    laneOf(t.noise3, j),
                            laneOf(t.noise4, j)};
    return static_cast<float>(recursionStep(one, h));
}

// The settled draws of the chunk whose terms are made next, taken out of a
// before the chunk after it is drawn there; a's state becomes that after
// the chunk's `samples` samples.
inline Words takeDraws(RunDraws& a, int samples, Vec (&drawn)[kRun])
{
    for (int j = 0; j < kRun; ++j)
        drawn[j] = a.value[j];
    a.words[0] = a.words[samples];
    return a.words[0];
}

// A round: chunk c + 1's draws settled and its terms made, chunk c + 2's
// draws made ahead, and chunk c's recursion. The recursion is a chain of
// dependent operations that leaves the processor idle; the terms are
// written between its samples, so that they are fetched, executed and
// retired while the chain runs rather than piling up behind it. The draws
// come first: the next round's branch on their strip tests is then decided
// as soon as it is reached, and a wrong guess costs little. Chunk c + 1's
// input and modulation are read before chunk c's output is written, and no
// output of an earlier chunk lies on them: output may alias either input.
template <bool Ramp>
void aheadBlock(const Constants& b, Ramps<Vec>& r, RunDraws& a, History<double>& h, Vec& previousX,
                const float* input, float* output, const float* frequencyMod, int n)
{
    const int chunks = (n + kRun - 1) / kRun;
    const int last = n - kRun * (chunks - 1);
    Terms<Vec> terms[2];
    Vec drawn[kRun];
    speculateRun(a);
    const int first = chunks > 1 ? kRun : last;
    settleRun(a, first);
    takeDraws(a, first, drawn);
    makeTerms<Ramp>(b, r, drawn, widenRun(input, first), widenRun(frequencyMod, first), previousX,
                    terms[0]);
    speculateRun(a);
    for (int c = 0; c + 1 < chunks; ++c) {
        const int samples = c + 2 < chunks ? kRun : last;
        const ptrdiff_t next = static_cast<ptrdiff_t>(kRun) * (c + 1);
        settleRun(a, samples);
        const Words s = takeDraws(a, samples, drawn);
        const Vec x = widenRun(input + next, samples);
        const Vec m = widenRun(frequencyMod + next, samples);
        const Terms<Vec>& now = terms[c & 1];
        float* const out = output + static_cast<ptrdiff_t>(kRun) * c;
        speculateChunk(a, s);
        out[0] = recurseSample(now, 0, h);
        out[1] = recurseSample(now, 1, h);
        makeTerms<Ramp>(b, r, drawn, x, m, previousX, terms[(c + 1) & 1]);
        out[2] = recurseSample(now, 2, h);
        out[3] = recurseSample(now, 3, h);
    }
    const Terms<Vec>& now = terms[(chunks - 1) & 1];
    float* const out = output + static_cast<ptrdiff_t>(kRun) * (chunks - 1);
    for (int j = 0; j < last; ++j)
        out[j] = recurseSample(now, j, h);
    // The block's last input sample, for the next block's highpass.
    const Vec lastX = previousX;
    previousX = splat(lastX[last - 1]);
}

void filterAhead(const ZelkaBlock& block, const float* input, float* output,
                 const float* frequencyMod, ZelkaState* state)
{
    ZelkaState& s = *state;
    Constants b = constantsOf(block);
    const Ramps<double> steps = rampSteps(block, s);
    b.steps = Ramps<Vec>{splat(steps.frequency), splat(steps.type), splat(steps.resonance),
                         splat(steps.amplitude)};
    // Zeroed: the slow path's moves copy whole vectors, beyond the draws too.
    RunDraws a = {};
    a.words[0] = Words{s.noiseState.x, s.noiseState.y, s.noiseState.z, s.noiseState.w};
    History<double> h = historyOf(s);
    Vec previousX = splat(s.prevInput);
    if (ramping(steps)) {
        Ramps<Vec> r = rampsAhead(rampStart<false>(s), steps);
        aheadBlock<true>(b, r, a, h, previousX, input, output, frequencyMod, block.n);
    } else {
        const Ramps<double> held = rampStart<true>(s);
        Ramps<Vec> r{splat(held.frequency), splat(held.type), splat(held.resonance),
                     splat(held.amplitude)};
        aheadBlock<false>(b, r, a, h, previousX, input, output, frequencyMod, block.n);
    }
    endBlock(block, h, previousX[0], output, s);
    s.noiseState = NoiseGenState{a.words[0][0], a.words[0][1], a.words[0][2], a.words[0][3]};
}

// Two channels, each with its own draws made ahead as above, and their
// history-free work made in vectors of two samples of both channels (lanes
// channel 0, channel 1 of a sample, then of the next), so that every vector
// operation serves both; their recursions then run side by side in the
// vectors' halves, one sample of both channels per step, rather than in two
// chains of scalar code.
typedef double Pair __attribute__((vector_size(2 * sizeof(double))));
typedef float PairFloats __attribute__((vector_size(2 * sizeof(float))));

// Everything of the two channels but their draws, which are kept apart:
// the slow path is called with a draws record's address, and whatever lies
// beside it in one object would then be kept in memory throughout.
struct PairRun {
    // The block's values, and the ramp steps in the channels' lanes.
    Constants b;
    // Lanes channel 0, 1 after a sample, then after the next.
    Ramps<Vec> r;
    History<Pair> h;
    // The input of the two samples made last, in the lanes of r.
    Vec previousX;
    const float* input[2];
    float* output[2];
    const float* frequencyMod[2];
};

// A chunk's samples of both channels' signal p, from `at`, two samples a
// vector in the lanes of PairRun::r; zeros after the first `samples`.
inline void pairSamples(const float* const (&p)[2], ptrdiff_t at, int samples, Vec (&v)[2])
{
    const Floats f0 = loadRun(p[0] + at, samples), f1 = loadRun(p[1] + at, samples);
    v[0] = widen(Floats{__builtin_shufflevector(f0, f1, 0, 4, 1, 5)});
    v[1] = widen(Floats{__builtin_shufflevector(f0, f1, 2, 6, 3, 7)});
}

// One half of the chunk's terms of both channels (its two samples), from
// their settled draws, input x and modulation m.
template <bool Ramp>
inline void makePairTerms(PairRun& p, const Vec (&drawn)[2][kRun], const Vec (&x)[2],
                          const Vec (&m)[2], int half, Terms<Vec>& t)
{
    Vec g1, g2, g3, g4;
    drawsByUse(drawn[0][2 * half], drawn[1][2 * half], drawn[0][2 * half + 1],
               drawn[1][2 * half + 1], g1, g2, g3, g4);
    Vec k0, k1, k2;
    cutoffCoefficients(p.b, g1, p.r, m[half], k0, k1, k2);
    const Vec before = __builtin_shufflevector(p.previousX, x[half], 2, 3, 4, 5);
    t = termsOf(k0, k1, k2, x[half], before, p.r, g2, g3, g4, p.b.gain, p.b.hpGain);
    p.previousX = x[half];
    if (Ramp) {
        rampStep(p.r, p.b.steps);
        rampStep(p.r, p.b.steps);
    }
}

template <int Half> inline Pair halfOf(Vec v)
{
    return __builtin_shufflevector(v, v, 2 * Half, 2 * Half + 1);
}

// One sample of both channels, from one half of a chunk's terms.
template <int Half>
inline void recursePair(const Terms<Vec>& t, History<Pair>& h, float* const (&output)[2],
                        ptrdiff_t i)
{
    const Terms<Pair> both{halfOf<Half>(t.k0),         halfOf<Half>(t.k1),
                           halfOf<Half>(t.oneMinusK1), halfOf<Half>(t.k2),
                           halfOf<Half>(t.resonance),  halfOf<Half>(t.drive),
                           halfOf<Half>(t.highpass),   halfOf<Half>(t.noise2),
                           halfOf<Half>(t.noise3),     halfOf<Half>(t.noise4)};
    // Narrowed in one conversion, rounded as static_cast<float> rounds.
    const PairFloats scaled = __builtin_convertvector(recursionStep(both, h), PairFloats);
    output[0][i] = scaled[0];
    output[1][i] = scaled[1];
}

// Chunk c + 1's draws of both channels settled, chunk c + 2's made ahead.
// Both generators step in one vector of two states.
inline void drawPair(RunDraws (&draws)[2], int samples, Vec (&drawn)[2][kRun])
{
    Words start[2];
    for (int k = 0; k < 2; ++k) {
        settleRun(draws[k], samples);
        start[k] = takeDraws(draws[k], samples, drawn[k]);
    }
    TwoWords s = __builtin_shufflevector(start[0], start[1], 0, 1, 2, 3, 4, 5, 6, 7);
    unsigned inside[2] = {0, 0};
#pragma GCC unroll 4
    for (int j = 0; j < kRun; ++j) {
        s = nextWords(s);
        draws[0].words[j + 1] = __builtin_shufflevector(s, s, 0, 1, 2, 3);
        draws[1].words[j + 1] = __builtin_shufflevector(s, s, 4, 5, 6, 7);
        for (int k = 0; k < 2; ++k)
            inside[k] |= drawStrips(draws[k].words[j + 1], draws[k].value[j]) << (4 * j);
    }
    for (int k = 0; k < 2; ++k)
        draws[k].failed = ~inside[k] & ((1u << kRunDraws) - 1);
}

// The rounds of aheadBlock for the two channels. Returns the input of the
// block's last two samples, in the lanes of PairRun::r, and the lane pair
// (0 or 1) of the last sample in `lastHalf`.
template <bool Ramp> Vec pairBlock(PairRun& p, RunDraws (&a)[2], int n, int& lastHalf)
{
    const int chunks = (n + kRun - 1) / kRun;
    const int last = n - kRun * (chunks - 1);
    Terms<Vec> terms[2][2];
    Vec drawn[2][kRun], x[2], m[2];
    const int first = chunks > 1 ? kRun : last;
    for (int k = 0; k < 2; ++k) {
        speculateRun(a[k]);
        settleRun(a[k], first);
        takeDraws(a[k], first, drawn[k]);
    }
    pairSamples(p.input, 0, first, x);
    pairSamples(p.frequencyMod, 0, first, m);
    makePairTerms<Ramp>(p, drawn, x, m, 0, terms[0][0]);
    makePairTerms<Ramp>(p, drawn, x, m, 1, terms[0][1]);
    Vec lastX[2] = {x[0], x[1]};
    for (int k = 0; k < 2; ++k)
        speculateRun(a[k]);
    for (int c = 0; c + 1 < chunks; ++c) {
        const int samples = c + 2 < chunks ? kRun : last;
        const ptrdiff_t at = static_cast<ptrdiff_t>(kRun) * c;
        drawPair(a, samples, drawn);
        pairSamples(p.input, at + kRun, samples, x);
        pairSamples(p.frequencyMod, at + kRun, samples, m);
        const Terms<Vec>(&now)[2] = terms[c & 1];
        Terms<Vec>(&next)[2] = terms[(c + 1) & 1];
        recursePair<0>(now[0], p.h, p.output, at);
        makePairTerms<Ramp>(p, drawn, x, m, 0, next[0]);
        recursePair<1>(now[0], p.h, p.output, at + 1);
        recursePair<0>(now[1], p.h, p.output, at + 2);
        makePairTerms<Ramp>(p, drawn, x, m, 1, next[1]);
        recursePair<1>(now[1], p.h, p.output, at + 3);
        lastX[0] = x[0];
        lastX[1] = x[1];
    }
    const Terms<Vec>(&now)[2] = terms[(chunks - 1) & 1];
    const ptrdiff_t at = static_cast<ptrdiff_t>(kRun) * (chunks - 1);
    recursePair<0>(now[0], p.h, p.output, at);
    if (last > 1)
        recursePair<1>(now[0], p.h, p.output, at + 1);
    if (last > 2)
        recursePair<0>(now[1], p.h, p.output, at + 2);
    if (last > 3)
        recursePair<1>(now[1], p.h, p.output, at + 3);
    lastHalf = (last - 1) % 2;
    return lastX[(last - 1) / 2];
}

// Two channels, each as the scalar filter would filter it alone. A channel
// whose four steps are all +0.0 ramps, beside one that ramps, to the values
// it holds (rampStart).
void filterPair(const ZelkaBlock& block, const float* const* input, float* const* output,
                const float* const* frequencyMod, ZelkaState* const* states)
{
    const Ramps<double> steps[2] = {rampSteps(block, *states[0]), rampSteps(block, *states[1])};
    const bool ramp = ramping(steps[0]) || ramping(steps[1]);
    PairRun p;
    RunDraws a[2];
    p.b = constantsOf(block);
    Ramps<double> now[2];
    for (int k = 0; k < 2; ++k) {
        const ZelkaState& s = *states[k];
        now[k] = ramp ? rampStart<false>(s) : rampStart<true>(s);
        const History<double> h = historyOf(s);
        p.h.stage1[k] = h.stage1;
        p.h.stage2[k] = h.stage2;
        p.h.prevOutput2[k] = h.prevOutput2;
        p.h.prevOutput1[k] = h.prevOutput1;
        // The input before the block, where the lanes of the sample before
        // the first take it.
        p.previousX[2 + k] = s.prevInput;
        p.previousX[k] = 0.0;
        // Zeroed: the slow path's moves copy whole vectors, beyond the draws too.
        a[k] = RunDraws{};
        a[k].words[0] = Words{s.noiseState.x, s.noiseState.y, s.noiseState.z, s.noiseState.w};
        p.input[k] = input[k];
        p.output[k] = output[k];
        p.frequencyMod[k] = frequencyMod[k];
    }
    for (int j = 0; j < 2; ++j) {
        for (int k = 0; k < 2; ++k) {
            if (ramp)
                rampStep(now[k], steps[k]);
            const int lane = 2 * j + k;
            setLane(p.r, lane, now[k]);
            setLane(p.b.steps, lane, steps[k]);
        }
    }
    int lastHalf;
    const Vec lastX =
        ramp ? pairBlock<true>(p, a, block.n, lastHalf) : pairBlock<false>(p, a, block.n, lastHalf);
    for (int k = 0; k < 2; ++k) {
        ZelkaState& s = *states[k];
        const Words w = a[k].words[0];
        endBlock(block, historyLane(p.h, k), lastX[2 * lastHalf + k], p.output[k], s);
        s.noiseState = NoiseGenState{w[0], w[1], w[2], w[3]};
    }
}

#if defined(ZELKA_AHEAD_KERNEL_ALONE)
}  // namespace
}  // namespace alone
#endif
