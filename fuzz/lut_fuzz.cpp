// Fuzz target: ZelkLut::getCoefficients with any double as normalised
// frequency and any sample rate. For every value it checks that the lookup
// stays inside the table and yields a finite triple within each column's
// range, that the clamped ends give exactly the triples of the range ends,
// that the sample rate has no effect, and that the result is continuous and
// falls (never rises) as the frequency grows.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FuzzInput.h"
#include "ZelkLut.h"

namespace {

constexpr double kLowest = 7.62939453125e-06;  // 2^-17
constexpr double kHighest = 0.4911875;

// Each column falls from row 0 to row 511; the generated table matches these
// values to a relative 1e-11, so a relative 1e-9 allows for its last digits.
constexpr double kColumnMin[3] = {2.6863595291837858e-05, 8.245968074218264e-16,
                                  1.0000000000000009};
constexpr double kColumnMax[3] = {0.99997361118455, 0.9999129195517071, 1.303013110491312};
constexpr double kTableSlack = 1e-9;

[[noreturn]] void fail(const char* what, double x, int column, double got, double want)
{
    std::fprintf(stderr, "lut_fuzz: %s at %.17g (column %d): got %.17g, expected %.17g\n", what, x,
                 column, got, want);
    std::abort();
}

void lookup(double x, double rate, double* out)
{
    // A guard on each side catches a write past the three elements.
    double buf[5] = {-7.0, -7.0, -7.0, -7.0, -7.0};
    ZelkLut::getCoefficients(x, rate, buf + 1);
    if (buf[0] != -7.0 || buf[4] != -7.0)
        fail("wrote outside the three elements", x, -1, buf[0], -7.0);
    std::memcpy(out, buf + 1, sizeof(double) * 3);
}

void check(double x, double rate)
{
    double out[3];
    lookup(x, rate, out);
    for (int k = 0; k < 3; ++k) {
        if (!std::isfinite(out[k]))
            fail("non-finite coefficient", x, k, out[k], 0);
        if (out[k] < kColumnMin[k] * (1.0 - kTableSlack))
            fail("coefficient below its column's range", x, k, out[k], kColumnMin[k]);
        if (out[k] > kColumnMax[k] * (1.0 + kTableSlack))
            fail("coefficient above its column's range", x, k, out[k], kColumnMax[k]);
    }

    double other[3];
    lookup(x, rate == 48000.0 ? 44100.0 : 48000.0, other);
    if (std::memcmp(out, other, sizeof out) != 0)
        fail("sample rate changed the result", x, -1, rate, 48000.0);

    // Values clamped to the same end must give exactly that end's triple.
    double end[3];
    if (!(x < kHighest)) {
        lookup(kHighest, rate, end);
        if (std::memcmp(out, end, sizeof out) != 0)
            fail("value above the range differs from the upper clamp", x, -1, out[2], end[2]);
    } else if (!(x > kLowest)) {
        lookup(kLowest, rate, end);
        if (std::memcmp(out, end, sizeof out) != 0)
            fail("value below the range differs from the lower clamp", x, -1, out[0], end[0]);
    }

    // One step up: never rises (beyond interpolation rounding) and never
    // jumps, across octave bounds included.
    if (std::isfinite(x) && x >= kLowest && x < kHighest) {
        const double up = std::nextafter(x, 1.0);
        double next[3];
        lookup(up, rate, next);
        for (int k = 0; k < 3; ++k) {
            const double tolerance = 4e-16 * out[k];
            if (next[k] > out[k] + tolerance)
                fail("coefficient rises with the frequency", up, k, next[k], out[k]);
            if (out[k] - next[k] > 1e-9 * out[k])
                fail("coefficient jumps between adjacent frequencies", up, k, next[k], out[k]);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    for (int i = 0; i < 64 && !in.empty(); ++i) {
        double x;
        switch (in.byte() % 4) {
        case 0:
            x = in.rawDouble();
            break;
        case 1:
            x = in.anyFloat();
            break;
        case 2:
            // A point inside the table's range, spread over its 16 octaves.
            x = std::ldexp(1.0 + in.u32() / 4294967296.0, -17 + in.byte() % 17);
            break;
        default:
            // A row frequency or an octave bound, exactly or one step off.
            x = std::ldexp(1.0 + (in.byte() % 32) / 32.0, -17 + in.byte() % 16);
            switch (in.byte() % 3) {
            case 0:
                break;
            case 1:
                x = std::nextafter(x, 1.0);
                break;
            default:
                x = std::nextafter(x, 0.0);
                break;
            }
            break;
        }
        const double rate = (in.byte() & 1) ? in.rawDouble() : in.anyFloat();
        check(x, rate);
    }
    return 0;
}
