// Pd's numbers are t_float and its samples t_sample: float in Pd, double in
// a Pd built with 64-bit floats (pd64). The engine's are float. These are the
// places where a pd64 number meets the engine; with 32-bit Pd each is the
// identity or a plain test, and nothing changes.
#pragma once

#include <m_pd.h>

#include <cfloat>
#include <cmath>
#include <cstddef>

namespace pdNumbers {

// The number in an atom as Pd holds it: flext's GetFloat would round a
// pd64 number to float first.
inline t_float numberIn(const t_atom& atom)
{
    return atom.a_w.w_float;
}

// A finite number that float cannot hold: only pd64 has them.
inline bool beyondFloat(t_float value)
{
    return std::isfinite(value) && std::isinf(static_cast<float>(value));
}

// A parameter as the engine takes it, rounded as a 32-bit Pd's parser rounds
// the same text (a number beyond float range becomes infinite, as there).
inline float parameter(t_float value)
{
    return static_cast<float>(value);
}

// Finite samples beyond float range saturate to +-FLT_MAX, so a finite pd64
// signal never reaches the filter as an infinity. An infinity or a NaN,
// which a 32-bit Pd carries too, stays what it is: the filter then does what
// it does in a 32-bit Pd. Returns whether any sample was saturated: a 32-bit
// Pd reads such a number as infinite, and the filter ends that block with
// its history emptied; the caller empties it too (see zelka.cpp), without
// which the filter would ring the huge sample down at its cutoff's pace.
inline bool narrow(const double* from, float* to, size_t count)
{
    bool saturated = false;
    for (size_t i = 0; i < count; ++i) {
        const double x = from[i];
        const float narrowed = static_cast<float>(x);
        const bool beyond = std::isinf(narrowed) && !std::isinf(x);
        to[i] = beyond ? std::copysign(FLT_MAX, narrowed) : narrowed;
        saturated |= beyond;
    }
    return saturated;
}

inline void widen(const float* from, double* to, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        to[i] = from[i];
}

}  // namespace pdNumbers
