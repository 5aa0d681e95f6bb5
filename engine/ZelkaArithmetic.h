// The filter's arithmetic, each rule written once: its constants, the block's
// set-up and end, the ramps, the modulated cutoff, the soft limit, the
// table's row and fraction, and the recursion. Every path compiles these:
// the scalar filter (ZelkaProcessing.cpp, also the PowerPC object), the
// lanes and the one-channel path. The functions are templates on the value
// type V: double, or a GCC vector of doubles, whose operators work lane by
// lane, so that each lane performs exactly the scalar filter's operations.
//
// Every operation is one IEEE double operation in the order written; the
// parentheses belong to the arithmetic and must not be regrouped.
//
// Everything but the block record is internal to each file that includes
// this one (an anonymous namespace) and always inlined, and only builtins
// are called: a kernel compiled for another instruction set then never
// leaves a copy that the linker could pick for the whole plug-in, nor one
// outside its own code.
#pragma once

#include <cstdint>

#include "ZelkLut.h"
#include "ZelkaProcessing.h"

// What a block derives from its arguments before the first sample; the same
// for every channel of the block.
struct ZelkaBlock {
    double rate, invRate, minF, maxF;
    double frequencyTarget, typeTarget, resonanceTarget, amplitudeTarget, invN;
    double gain, hpGain;
    int n;
};

namespace {

namespace cube {

// Whole numbers of up to 192 bits, 32 bits a limb, lowest first: enough to
// cube a double's significand, at compile time.
struct Wide {
    uint64_t limb[6];
};

constexpr Wide wide(uint64_t v)
{
    return Wide{{v & 0xffffffffu, v >> 32, 0, 0, 0, 0}};
}

constexpr Wide times(const Wide& a, const Wide& b)
{
    Wide r{};
    for (int i = 0; i < 6; ++i) {
        uint64_t carry = 0;
        for (int j = 0; i + j < 6; ++j) {
            const uint64_t t = r.limb[i + j] + a.limb[i] * b.limb[j] + carry;
            r.limb[i + j] = t & 0xffffffffu;
            carry = t >> 32;
        }
    }
    return r;
}

constexpr bool less(const Wide& a, const Wide& b)
{
    for (int i = 5; i >= 0; --i)
        if (a.limb[i] != b.limb[i])
            return a.limb[i] < b.limb[i];
    return false;
}

// Whether c, in [1/2, 1), is the double nearest (1/6)^(1/3): with c = m /
// 2^53, whether (m - 1/2)^3 < 2^159 / 6 < (m + 1/2)^3, that is 6 (2m - 1)^3
// < 2^162 < 6 (2m + 1)^3 (the root is irrational: no tie).
constexpr bool nearestRootOfSixth(double c)
{
    const uint64_t m = static_cast<uint64_t>(c * 9007199254740992.0);
    const Wide limit{{0, 0, 0, 0, 0, 4}};
    const Wide below = wide(2 * m - 1), above = wide(2 * m + 1);
    return less(times(wide(6), times(below, times(below, below))), limit) &&
           less(limit, times(wide(6), times(above, times(above, above))));
}

}  // namespace cube

// The input scale: the double nearest 30/19.
constexpr double kInputScale = 1.5789473684210527;
static_assert(kInputScale == 30.0 / 19.0, "the double nearest 30/19");
// The double nearest (1/6)^(1/3): (u * (u * u)) * -2 with u = kCubeScale * x
// is -x^3/3 to rounding. A cube root computed at run time can miss it by an
// ulp.
constexpr double kCubeScale = 0.5503212081491045;
static_assert(kCubeScale >= 0.5 && kCubeScale < 1.0 && cube::nearestRootOfSixth(kCubeScale),
              "the double nearest (1/6)^(1/3)");
// 1.5 * 0.95 in double arithmetic, one ulp below the double nearest 1.425.
constexpr double kOutputScale = 1.4249999999999998;
static_assert(kOutputScale == 1.5 * 0.95 && kOutputScale < 1.425, "1.5 * 0.95, below 1.425");

// The table's clamp limits: 2^-17, row 0, and a frequency between rows 510
// (2^-2 * (1 + 30/32)) and 511 (2^-2 * (1 + 31/32)).
constexpr double kLowest = 7.62939453125e-06;
static_assert(kLowest == 1.0 / 131072.0, "2^-17");
constexpr double kHighest = 0.4911875;
static_assert(kHighest > 0.484375 && kHighest < 0.4921875, "between rows 510 and 511");

// The vector form of `condition ? a : b` too, lane by lane.
template <class C, class V> __attribute__((always_inline)) inline V select(C condition, V a, V b)
{
    return condition ? a : b;
}

// The value c in every lane; c must not be -0.0 (0.0 + c would not keep it).
template <class V> __attribute__((always_inline)) inline V constant(double c)
{
    return V{} + c;
}

__attribute__((always_inline)) inline uint64_t bitsOf(double v)
{
    uint64_t b;
    __builtin_memcpy(&b, &v, sizeof b);
    return b;
}

__attribute__((always_inline)) inline double fromBits(uint64_t b)
{
    double v;
    __builtin_memcpy(&v, &b, sizeof v);
    return v;
}

// The parameter values that ramp across a block, or the steps they ramp by.
template <class V> struct Ramps {
    V frequency, type, resonance, amplitude;
};

// The state the recursion carries from one sample to the next.
template <class V> struct History {
    V stage1, stage2, prevOutput2, prevOutput1;
};

// Lane l of vector ramps, written from ramps of doubles; lane l of a vector
// history, read into a history of doubles.
template <class V>
__attribute__((always_inline)) inline void setLane(Ramps<V>& r, int l, const Ramps<double>& v)
{
    r.frequency[l] = v.frequency;
    r.type[l] = v.type;
    r.resonance[l] = v.resonance;
    r.amplitude[l] = v.amplitude;
}

template <class V>
__attribute__((always_inline)) inline History<double> historyLane(const History<V>& h, int l)
{
    return {h.stage1[l], h.stage2[l], h.prevOutput2[l], h.prevOutput1[l]};
}

// What one sample's recursion reads, none of it depending on the history:
// the coefficients, the resonance, the input's drive of the first stage and
// its highpass into the second, and the three later draws times the noise
// amplitude.
template <class V> struct Terms {
    V k0, k1, oneMinusK1, k2, resonance, drive, highpass, noise2, noise3, noise4;
};

// value if |value| >= 1e-6, otherwise +0.0 (NaN included).
__attribute__((always_inline)) inline double checkStep(double value)
{
    return __builtin_fabs(value) >= 1e-6 ? value : 0.0;
}

// The block's set-up: the limits at the rate, the clamped targets (in single
// precision where the clamp is in single) and the reciprocals. NaN fails
// every comparison: the frequency gets the upper limit, the resonance 10,
// the type 0 and the noise amplitude its least.
__attribute__((always_inline)) inline ZelkaBlock blockSetUp(float inputGain, float frequency,
                                                            float resonance, float type,
                                                            float noiseLevel, int n,
                                                            float sampleRate)
{
    ZelkaBlock b;
    b.rate = sampleRate;
    b.minF = ZelkLut::getMinFreq(b.rate);
    b.maxF = ZelkLut::getMaxFreq(b.rate);
    const double f = frequency;
    if (b.minF > f)
        b.frequencyTarget = static_cast<float>(b.minF);
    else if (b.maxF >= f)
        b.frequencyTarget = f;
    else
        b.frequencyTarget = static_cast<float>(b.maxF);
    float r = resonance < 10.0f ? resonance : 10.0f;
    r = r > 0.0f ? r : 0.0f;
    b.resonanceTarget = r;
    b.invRate = 1.0 / b.rate;
    b.typeTarget = type >= 0.5f ? 1.0 : 0.0;
    const double a = static_cast<double>(noiseLevel) * 0.05;
    b.amplitudeTarget = a > 1e-5 ? a : 1e-5;
    b.invN = 1.0 / static_cast<double>(n);
    b.gain = inputGain;
    b.hpGain = kInputScale * b.gain;
    b.n = n;
    return b;
}

// A channel's steps over the block, from its state towards the targets.
__attribute__((always_inline)) inline Ramps<double> rampSteps(const ZelkaBlock& b,
                                                              const ZelkaState& s)
{
    return {checkStep((b.frequencyTarget - s.currentFrequency) * b.invN),
            checkStep((b.typeTarget - s.currentType) * b.invN),
            checkStep((b.resonanceTarget - s.currentResonance) * b.invN),
            checkStep((b.amplitudeTarget - s.noiseAmplitude) * b.invN)};
}

__attribute__((always_inline)) inline bool ramping(const Ramps<double>& steps)
{
    return steps.frequency != 0.0 || steps.type != 0.0 || steps.resonance != 0.0 ||
           steps.amplitude != 0.0;
}

// The ramp's start: the state's values. Held, when no step ramps: the values
// that the first addition of the four +0.0 steps makes of them, which no
// later one changes (+0.0 for a stored -0.0), so that a path may make that
// addition once, or carry a held channel along with a ramping one.
template <bool Held>
__attribute__((always_inline)) inline Ramps<double> rampStart(const ZelkaState& s)
{
    const double add = Held ? 0.0 : -0.0;
    return {s.currentFrequency + add, s.currentType + add, s.currentResonance + add,
            s.noiseAmplitude + add};
}

// One sample's step of the ramps, by repeated addition.
template <class V>
__attribute__((always_inline)) inline void rampStep(Ramps<V>& r, const Ramps<V>& d)
{
    r.frequency += d.frequency;
    r.type += d.type;
    r.resonance += d.resonance;
    r.amplitude += d.amplitude;
}

__attribute__((always_inline)) inline History<double> historyOf(const ZelkaState& s)
{
    return {s.stage1, s.stage2, s.prevOutput2, s.prevOutput1};
}

// Every NaN of a block's output becomes this one quiet NaN, 0x7fc00000:
// sign clear, no payload. Where two NaNs meet in an operation, which one it
// passes on depends on the operand order that the compiler chose and on the
// processor (x86's own NaN is 0xffc00000, ARM's and PowerPC's 0x7fc00000);
// with the rule the NaN samples of a render carry the same bits on every
// path and every processor. Finite and infinite samples stay as they are.
// A NaN output is a NaN y, which the next sample's feedback carries into
// stage1 for good: only a block that ends with a history that is not finite
// can hold one, and only there does the pass run (endBlock).
__attribute__((always_inline)) inline void writeOneNaN(float* output, int n)
{
    for (int i = 0; i < n; ++i)
        if (output[i] != output[i])
            output[i] = __builtin_nanf("");
}

// What a block leaves in a channel's state and output: the targets, and the
// history, all of it zeroed where any of it is not finite (one bad input
// sample would otherwise poison it for good), and then the output's NaNs
// made the one NaN. Runs after the block's last output sample is written;
// the generator is the caller's to store.
__attribute__((always_inline)) inline void endBlock(const ZelkaBlock& b, History<double> h,
                                                    double prevInput, float* output, ZelkaState& s)
{
    if (!__builtin_isfinite(h.stage1) || !__builtin_isfinite(h.stage2) ||
        !__builtin_isfinite(prevInput) || !__builtin_isfinite(h.prevOutput2) ||
        !__builtin_isfinite(h.prevOutput1)) {
        writeOneNaN(output, b.n);
        h = History<double>{0.0, 0.0, 0.0, 0.0};
        prevInput = 0.0;
    }
    s.currentFrequency = b.frequencyTarget;
    s.currentType = b.typeTarget;
    s.currentResonance = b.resonanceTarget;
    s.noiseAmplitude = b.amplitudeTarget;
    s.stage1 = h.stage1;
    s.stage2 = h.stage2;
    s.prevInput = prevInput;
    s.prevOutput2 = h.prevOutput2;
    s.prevOutput1 = h.prevOutput1;
}

// The soft limit's cubic term, -x^3/3 to rounding: the cutoff's limiter is
// x plus it, the output's soft clip the second stage plus it (and noise).
template <class V> __attribute__((always_inline)) inline V softCubic(V x)
{
    const V u = kCubeScale * x;
    return (u * (u * u)) * -2.0;
}

// fc * invRate, with fc the running cutoff modulated by g1 * amplitude + m
// of itself and soft-limited into [minF, maxF]: x - x^3/3 scaled by 1.5 *
// room meets the limit on the side of the deviation with zero slope.
// Without branches: the quotient and the limiter are evaluated for every
// sample and kept only where the room exceeds 0.1, which gives the same
// values as evaluating them only there, and no sign change of the deviation
// costs a mispredicted branch.
template <class V>
__attribute__((always_inline)) inline V modulatedCutoff(V g1, V amplitude, V m, V frequency, V minF,
                                                        V maxF, V invRate)
{
    const V dev = (g1 * amplitude + m) * frequency;
    const V room = select(dev >= 0.0, maxF - frequency, frequency - minF);
    V x = dev / room;
    x = select(x < 1.0, x, constant<V>(1.0));
    x = select(x > -1.0, x, constant<V>(-1.0));
    const V limited = ((1.5 * room) * (x + softCubic(x))) + frequency;
    return select(room > 0.1, limited, frequency) * invRate;
}

// The table's lookup. A normalised frequency is clamped to [kLowest,
// kHighest] (NaN to kLowest); the row and the fraction then come from the
// bits of a, a positive normal double below 1/2: the position in the
// octave, 32 (a - base) / base with base the power of two at or below a, is
// exact, 32 times a's significand less one, so its integer part is the
// significand's top five bits and its fraction the other 47. The row (32 per
// octave from 2^-17, the exponent 1006) is therefore a's bits above the
// lowest 47 less 1006 * 32; the fraction is those 47 bits over 2^47, made
// exactly by placing them at the top of the significand of a number in [1,
// 2) and taking 1 away. Bits is uint64_t, or a vector of them.
template <class V> __attribute__((always_inline)) inline V clampNormalised(V normalisedFrequency)
{
    const V a = select(normalisedFrequency < kHighest, normalisedFrequency, constant<V>(kHighest));
    return select(a > kLowest, a, constant<V>(kLowest));
}

template <class Bits> __attribute__((always_inline)) inline Bits tableRow(Bits bits)
{
    return (bits >> 47) - (uint64_t{1006} << 5);
}

// The fraction plus one, as the bits of a double in [1, 2).
template <class Bits> __attribute__((always_inline)) inline Bits tableFractionBits(Bits bits)
{
    return ((bits << 5) & 0x000fffffffffffffu) | 0x3ff0000000000000u;
}

// A coefficient between its values at the rows around the frequency.
template <class V> __attribute__((always_inline)) inline V interpolate(V lo, V hi, V frac)
{
    return (hi - lo) * frac + lo;
}

// A sample's terms from its coefficients, its input x and the input before
// it, its ramped values and its last three draws.
template <class V>
__attribute__((always_inline)) inline Terms<V>
termsOf(V k0, V k1, V k2, V x, V previousX, const Ramps<V>& now, V g2, V g3, V g4, V gain, V hpGain)
{
    Terms<V> t;
    t.k0 = k0;
    t.k1 = k1;
    t.oneMinusK1 = 1.0 - k1;
    t.k2 = k2;
    t.resonance = now.resonance;
    const V lp = ((1.0 - k0) * x) * kInputScale;
    t.drive = (lp * gain) * (1.0 - now.type);
    t.highpass = ((x - previousX) * now.type) * hpGain;
    t.noise2 = g2 * now.amplitude;
    t.noise3 = g3 * now.amplitude;
    t.noise4 = g4 * now.amplitude;
    return t;
}

// One sample of the recursion: the resonance's feedback, the first stage,
// the second stage hard-limited to [-1, 1] (NaN passes), the output soft
// clip with its noise; returns the scaled output, to be rounded to single.
template <class V>
__attribute__((always_inline)) inline V recursionStep(const Terms<V>& t, History<V>& h)
{
    const V fb = ((h.prevOutput1 - h.prevOutput2) * t.resonance) * t.k2;
    h.stage1 = t.noise2 + (t.drive + (fb + h.stage1 * t.k0));
    const V v = t.oneMinusK1 * h.stage1 + (t.noise3 + (t.highpass + h.stage2 * t.k1));
    const V limited = select(1.0 < v, constant<V>(1.0), v);
    h.stage2 = select(-1.0 > limited, constant<V>(-1.0), limited);
    const V y = (t.noise4 + softCubic(h.stage2)) + h.stage2;
    h.prevOutput2 = h.prevOutput1;
    h.prevOutput1 = y;
    return kOutputScale * y;
}

}  // namespace
