// The pieces of NoiseGen's draws that the filter's vector kernels make
// again in their own way: the generator's rule, the uniform number, the
// ziggurat's strip test, its tail and its wedge. NoiseGen.cpp and the
// kernels both compile these, so each rule is written here only.
//
// Everything is internal to each file that includes this one (an anonymous
// namespace) and always inlined, and only builtins are called: a kernel
// compiled for another instruction set then never leaves a copy that the
// linker could pick for the whole plug-in, nor one outside its own code.
#pragma once

#include <cstdint>

#include "NoiseGen.h"

namespace {

// Right edge of the base strip, where the tail begins.
constexpr double kTailStart = 3.442619855899;
// Minus 1/r to thirteen digits: this literal, not -1/r evaluated from r.
constexpr double kTailScale = -0.2904764516147;
static_assert(kTailScale != -1.0 / kTailStart && kTailScale + 1.0 / kTailStart < 5e-14 &&
                  kTailScale + 1.0 / kTailStart > -5e-14,
              "-1/r rounded to thirteen digits, not -1/r itself");
// 2^-32: a signed word times this, plus 0.5, is exactly (w + 2^31) / 2^32.
constexpr double kUniformScale = 2.3283064365386963e-10;
static_assert(kUniformScale * 4294967296.0 == 1.0, "2^-32");

// The generator's new word from its oldest word x and its newest w (the
// other two only move): L(w) ^ c(x), shifts 15, 21, 4, not the published
// example's 11, 19, 8. Words are unsigned, so every shift is logical; Word
// may be a vector of words, one generator per element.
template <class Word> __attribute__((always_inline)) inline Word fromNewest(Word w)
{
    return w ^ (w >> 21);
}

template <class Word> __attribute__((always_inline)) inline Word fromOldest(Word x)
{
    const Word t = x ^ (x << 15);
    return t ^ (t >> 4);
}

template <class Word> __attribute__((always_inline)) inline Word nextWord(Word x, Word w)
{
    return fromNewest(w) ^ fromOldest(x);
}

// One generator step on a state held by value.
__attribute__((always_inline)) inline uint32_t stepWords(NoiseGenState& s)
{
    const uint32_t next = nextWord(s.x, s.w);
    s.x = s.y;
    s.y = s.z;
    s.z = s.w;
    s.w = next;
    return next;
}

// uni's value for a generator word; both operations are exact, so a fused
// multiply-add changes nothing.
__attribute__((always_inline)) inline double uniformOf(uint32_t word)
{
    return static_cast<double>(static_cast<int32_t>(word)) * kUniformScale + 0.5;
}

// The fast test, in single precision: both sides are rounded to 24
// significant bits before the comparison.
__attribute__((always_inline)) inline bool insideStrip(int32_t h, uint32_t i)
{
    return __builtin_fabsf(static_cast<float>(h)) < static_cast<float>(NoiseGen::kn[i]);
}

// The strip of a draw: its low seven bits.
__attribute__((always_inline)) inline uint32_t stripOf(int32_t h)
{
    return static_cast<uint32_t>(h) & 127u;
}

// The tail's distance beyond r, a, from a first uniform draw, and b from a
// second; the pair is accepted unless b + b < a * a.
__attribute__((always_inline)) inline double tailValue(double uniform)
{
    return kTailScale * __builtin_log(uniform);
}

__attribute__((always_inline)) inline double tailCheck(double uniform)
{
    return -__builtin_log(uniform);
}

__attribute__((always_inline)) inline bool tailRejected(double a, double b)
{
    return b + b < a * a;
}

// The tail's value on the side of the draw: beyond r, or beyond -r.
__attribute__((always_inline)) inline double tailAbove(double a)
{
    return a + kTailStart;
}

__attribute__((always_inline)) inline double tailBelow(double a)
{
    return -kTailStart - a;
}

// The wedge of strip i: the height e that a uniform draw u picks between
// the strip's bottom fn[i] and its top fn[i - 1], and the exponent whose
// exp it is compared with, for the draw's abscissa g.
__attribute__((always_inline)) inline double wedgeHeight(uint32_t i, double u)
{
    return (NoiseGen::fn[i - 1] - NoiseGen::fn[i]) * u + NoiseGen::fn[i];
}

__attribute__((always_inline)) inline double wedgeExponent(double g)
{
    return (g * g) * -0.5;
}

}  // namespace
