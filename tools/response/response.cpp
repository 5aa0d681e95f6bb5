// Measures the filter engine itself at 48 kHz, with the injected noise at its
// floor (noise level 0, amplitude 1e-5), and writes gnuplot data files:
//
//   magnitude.dat  stepped-sine magnitude response of both routings at
//                  several cutoffs and resonances (one gnuplot index per curve)
//   pitch.dat      self-oscillation frequency against the cutoff, from the
//                  lowest to the highest cutoff, at resonances 1.001 and 1.05
//   summary.txt    the figures quoted in the README: besides the above, the
//                  passband gain of both routings, the input level where the
//                  output limiter starts to compress, and the ring frequency
//                  of a self-oscillating filter under constant modulation
//
// Usage: zelka_response OUTDIR
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "ZelkLut.h"
#include "ZelkaProcessing.h"

namespace {

constexpr float kRate = 48000.0f;
constexpr int kBlock = 64;
constexpr double kPi = 3.14159265358979323846;

// One filter instance driven block by block, as the Pd object drives it.
class Rig {
public:
    Rig(float frequency, float resonance, float type)
        : frequency_(frequency), resonance_(resonance), type_(type)
    {
        ZelkaProcessing::initialize(&state_);
        // A fixed seed instead of the clock keeps the plots reproducible.
        NoiseGen::initialize(12345, &state_.noiseState);
        // The first two blocks ramp every parameter up from 0.
        std::vector<float> silence(kBlock, 0.0f), out(kBlock);
        for (int b = 0; b < 2; ++b)
            process(silence.data(), out.data());
    }

    void process(float* in, float* out)
    {
        ZelkaProcessing::filter(1.0f, frequency_, resonance_, type_, 0.0f, in, out, modulation_,
                                kBlock, kRate, &state_);
    }

    // A constant value at the frequency-mod inlet from the next block on.
    void modulate(float m) { std::fill(modulation_, modulation_ + kBlock, m); }

    // Runs `count` samples (rounded up to whole blocks) of a generator `in(i)`
    // and hands every output sample to `sink(i, y)`.
    template <class In, class Sink> void run(long count, In in, Sink sink)
    {
        float x[kBlock], y[kBlock];
        for (long start = 0; start < count; start += kBlock) {
            for (int i = 0; i < kBlock; ++i)
                x[i] = in(start + i);
            process(x, y);
            for (int i = 0; i < kBlock; ++i)
                sink(start + i, y[i]);
        }
    }

    ZelkaState& state() { return state_; }

private:
    ZelkaState state_{};
    float frequency_, resonance_, type_;
    float modulation_[kBlock] = {};
};

// Amplitude of the component at `hz` in a Hann-windowed stretch of output.
struct Probe {
    double hz;
    long n;
    double re = 0, im = 0, wsum = 0;
    void add(long i, double y)
    {
        const double w = 0.5 - 0.5 * std::cos(2 * kPi * (i + 0.5) / n);
        const double ph = 2 * kPi * hz * i / kRate;
        re += w * y * std::cos(ph);
        im -= w * y * std::sin(ph);
        wsum += w;
    }
    double amplitude() const { return 2 * std::hypot(re, im) / wsum; }
};

// Gain in dB of the sine at `hz` through the filter, input amplitude `level`.
double sineGain(float cutoff, float resonance, float type, double hz, double level, double* peak)
{
    Rig rig(cutoff, resonance, type);
    const double w = 2 * kPi * hz / kRate;
    auto sine = [&](long i) { return static_cast<float>(level * std::sin(w * i)); };
    // A quarter second: the slowest ring here (resonance 0.9 at 125 Hz) has
    // a time constant of a few hundred samples.
    const long settle = 12000;
    rig.run(settle, sine, [](long, double) {});
    // At least 16 periods, so that the window's leakage from the sine's
    // negative-frequency image stays far below the curve at low frequencies.
    const long n = std::max<long>(16384, static_cast<long>(16 * kRate / hz));
    Probe p{hz, n};
    *peak = 0;
    rig.run(
        n, [&](long i) { return sine(settle + i); },
        [&](long i, double y) {
            if (i < n) {
                p.add(i, y);
                *peak = std::max(*peak, std::fabs(y));
            }
        });
    // The probe's phase reference starts at the window; only the magnitude is used.
    return 20 * std::log10(p.amplitude() / level);
}

struct Oscillation {
    double hz = 0;         // mean ring frequency over the window
    double drift = 0;      // relative change between the window's two halves
    double amplitude = 0;  // peak output in the window
};

// Steady output of a constant input `level` (lowpass, resonance 0): the
// filter's gain at DC, and the limiter's compression once the output nears
// its limit.
double dcOutput(float cutoff, float resonance, double level)
{
    Rig rig(cutoff, resonance, 0.0f);
    double y = 0;
    rig.run(
        24000, [&](long) { return static_cast<float>(level); }, [&](long, double v) { y = v; });
    return y;
}

// Rising zero crossings (interpolated) with hysteresis at a third of the
// peak, so that the noise near a slow crossing cannot add a second one.
Oscillation ringFrequency(const std::vector<float>& y)
{
    Oscillation o;
    for (float v : y)
        o.amplitude = std::max<double>(o.amplitude, std::fabs(v));
    if (o.amplitude < 1e-3)
        return o;
    const double arm = -o.amplitude / 3;
    std::vector<double> crossings;
    bool armed = false;
    for (size_t i = 1; i < y.size(); ++i) {
        if (y[i] < arm)
            armed = true;
        if (armed && y[i - 1] < 0 && y[i] >= 0) {
            crossings.push_back(i - 1 + y[i - 1] / (y[i - 1] - y[i]));
            armed = false;
        }
    }
    if (crossings.size() < 5)
        return o;
    const size_t last = crossings.size() - 1, mid = last / 2;
    auto rate = [&](size_t a, size_t b) { return (b - a) * kRate / (crossings[b] - crossings[a]); };
    o.hz = rate(0, last);
    o.drift = rate(mid, last) / rate(0, mid) - 1;
    return o;
}

Oscillation selfOscillation(float cutoff, float resonance, float type, float modulation = 0.0f)
{
    Rig rig(cutoff, resonance, type);
    rig.modulate(modulation);
    // Start displaced close to the limit cycle instead of waiting for the
    // noise floor to build the ring up, which at the lowest cutoffs would take
    // minutes of signal. With the cubic limiter the ring's amplitude grows
    // roughly as the square root of the resonance's excess over 1.
    const double start = std::min(0.9, 3 * std::sqrt(std::max(0.0, resonance - 1.0)));
    rig.state().stage1 = start;
    rig.state().stage2 = start;
    auto zero = [](long) { return 0.0f; };
    const double period = kRate / cutoff;
    const long settle = std::max<long>(24000, static_cast<long>(60 * period));
    rig.run(settle, zero, [](long, double) {});
    const long n = std::max<long>(48000, static_cast<long>(60 * period));
    std::vector<float> y(n);
    rig.run(n, zero, [&](long i, double v) {
        if (i < n)
            y[i] = static_cast<float>(v);
    });
    return ringFrequency(y);
}

FILE* openOut(const std::string& dir, const char* name)
{
    const std::string path = dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        std::perror(path.c_str());
        std::exit(1);
    }
    return f;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    FILE* summary = openOut(dir, "summary.txt");
    auto note = [&](const char* fmt, auto... args) {
        std::fprintf(summary, fmt, args...);
        std::printf(fmt, args...);
    };

    // Magnitude response: input sine at -40 dBFS keeps the soft clip and the
    // hard limit out of the picture even on top of a resonance peak.
    const double level = 0.01;
    const float cutoffs[] = {125.0f, 1000.0f, 8000.0f};
    const float resonances[] = {0.0f, 0.5f, 0.9f};
    const int points = 160;
    FILE* mag = openOut(dir, "magnitude.dat");
    std::fprintf(mag, "# zelka engine at 48 kHz, noise level 0, input sine amplitude %g\n", level);
    for (float type : {0.0f, 1.0f})
        for (float cutoff : cutoffs)
            for (float resonance : resonances) {
                std::fprintf(mag, "# type %g cutoff %g resonance %g\n# hz gain_db\n", type, cutoff,
                             resonance);
                double bestHz = 0, bestDb = -1e9, maxPeak = 0;
                for (int k = 0; k < points; ++k) {
                    const double hz = 10.0 * std::pow(23000.0 / 10.0, k / double(points - 1));
                    double peak;
                    const double db = sineGain(cutoff, resonance, type, hz, level, &peak);
                    maxPeak = std::max(maxPeak, peak);
                    if (db > bestDb) {
                        bestDb = db;
                        bestHz = hz;
                    }
                    std::fprintf(mag, "%.3f %.4f\n", hz, db);
                }
                std::fprintf(mag, "\n\n");
                note("magnitude type %g cutoff %6g resonance %.1f: peak %+6.2f dB at %8.1f Hz, "
                     "largest output %.3f\n",
                     type, cutoff, resonance, bestDb, bestHz, maxPeak);
            }
    std::fclose(mag);

    // Passband gain: lowpass at 20 Hz, highpass at 16 kHz, cutoff 1000 Hz.
    for (float resonance : {0.0f, 0.5f, 0.7f, 0.9f}) {
        double peak;
        const double low = sineGain(1000.0f, resonance, 0.0f, 20.0, level, &peak);
        const double high = sineGain(1000.0f, resonance, 1.0f, 16000.0, level, &peak);
        note("passband resonance %.1f: lowpass at 20 Hz %+.2f dB (x %.3f), highpass at 16 kHz "
             "%+.2f dB (x %.3f)\n",
             resonance, low, std::pow(10.0, low / 20), high, std::pow(10.0, high / 20));
    }
    // Where the output limiter starts: the smallest constant inputs whose
    // output falls 1 % and 10 % short of the small-signal gain, lowpass at
    // 1000 Hz, and the output at a few inputs.
    for (float resonance : {0.0f, 0.7f}) {
        const double gain = dcOutput(1000.0f, resonance, level) / level;
        double onset1 = 0, onset10 = 0;
        for (double x = 0.01; x <= 2.0 && onset10 == 0; x += 0.01) {
            const double y = dcOutput(1000.0f, resonance, x);
            if (onset1 == 0 && y < 0.99 * gain * x)
                onset1 = x;
            if (y < 0.9 * gain * x)
                onset10 = x;
        }
        note("limit resonance %.1f: DC gain %.4f; output 1 %% short of it from input %.2f, 10 %% "
             "from %.2f; inputs 0.1 0.2 0.3 0.42 0.6 1 give %.3f %.3f %.3f %.3f %.3f %.3f\n",
             resonance, gain, onset1, onset10, dcOutput(1000.0f, resonance, 0.1),
             dcOutput(1000.0f, resonance, 0.2), dcOutput(1000.0f, resonance, 0.3),
             dcOutput(1000.0f, resonance, 0.42), dcOutput(1000.0f, resonance, 0.6),
             dcOutput(1000.0f, resonance, 1.0));
    }

    // The modulation inlet: a filter self-oscillating at 1000 Hz under a
    // constant modulation m rings at cutoff + 1.5 * room * (x - x^3 / 3),
    // x = m * cutoff / room clamped to +-1 (docs/engine.md).
    for (float m : {-1.0f, -0.5f, -0.25f, -0.1f, -0.01f, 0.01f, 0.1f, 0.25f, 0.5f, 1.0f}) {
        const Oscillation o = selfOscillation(1000.0f, 1.05f, 0.0f, m);
        note("modulation %+.2f: 1000 Hz at resonance 1.05 rings at %.1f Hz (%+.1f %%, %.2f x m)\n",
             m, o.hz, 100 * (o.hz / 1000 - 1), (o.hz / 1000 - 1) / m);
    }

    // Self-oscillation pitch across the whole cutoff range, 8 points per
    // octave, then finely around the highest tuned cutoff. With zero input the
    // type parameter has no effect (it only routes the input), so one routing
    // stands for both.
    const double minF = ZelkLut::getMinFreq(kRate), maxF = ZelkLut::getMaxFreq(kRate);
    const double oscLimit = ZelkLut::getMaxOscFreq(kRate);
    std::vector<double> sweep;
    for (int k = 0; minF * std::pow(2.0, k / 8.0) <= maxF; ++k)
        sweep.push_back(minF * std::pow(2.0, k / 8.0));
    sweep.push_back(maxF);
    std::vector<double> fine;
    for (double c = 7500.0; c <= 8500.0; c += 12.5)
        fine.push_back(c);

    // Just above the onset, where the table was tuned, and further above it,
    // where the limiters shape the ring.
    const float oscillationResonances[] = {1.001f, 1.05f};
    FILE* pitch = openOut(dir, "pitch.dat");
    std::fprintf(pitch, "# zelka engine at 48 kHz, zero input, noise level 0; per resonance the\n"
                        "# whole range (8 per octave) and 7.5 to 8.5 kHz in steps of 12.5 Hz\n");
    const double stopError = 0.0025;  // clearly beyond the tuned region's error
    for (float resonance : oscillationResonances) {
        // Worst error over the whole tuned range and over its audible part: at
        // the lowest cutoffs a ring barely above the onset is weak and slow,
        // and the noise floor jitters its phase.
        double worst = 0, worstAt = 0, worstAudible = 0, worstAudibleAt = 0, stopsAt = 0;
        for (const auto* cutoffs : {&sweep, &fine}) {
            std::fprintf(pitch, "# resonance %g\n# cutoff_hz ring_hz error_cents amplitude drift\n",
                         resonance);
            for (double cutoff : *cutoffs) {
                const float c = static_cast<float>(cutoff);
                const Oscillation o = selfOscillation(c, resonance, 0.0f);
                const double cents = o.hz > 0 ? 1200 * std::log2(o.hz / c) : NAN;
                std::fprintf(pitch, "%.6g %.8g %.4f %.4f %.3g\n", double(c), o.hz, cents,
                             o.amplitude, o.drift);
                const double rel = o.hz > 0 ? std::fabs(o.hz / c - 1) : INFINITY;
                if (c <= oscLimit && rel > worst) {
                    worst = rel;
                    worstAt = c;
                }
                if (c >= 20 && c <= oscLimit && rel > worstAudible) {
                    worstAudible = rel;
                    worstAudibleAt = c;
                }
                if (cutoffs == &fine && rel > stopError && stopsAt == 0)
                    stopsAt = c;
                if (cutoffs == &fine && (c == 7875.0f || c == 7900.0f || c == 8000.0f))
                    note("pitch r %g: cutoff %.1f Hz rings at %.2f Hz (%+.3f %%)\n", resonance,
                         double(c), o.hz, 100 * (o.hz / c - 1));
                if (cutoffs == &sweep && cutoff == sweep.back())
                    note("pitch r %g: cutoff %.1f Hz (the highest) rings at %.2f Hz\n", resonance,
                         double(c), o.hz);
            }
            std::fprintf(pitch, "\n\n");
        }
        note("pitch r %g: largest error from 20 Hz to %g Hz: %.3f %% = %.2f cents (at %.2f Hz)\n",
             resonance, oscLimit, 100 * worstAudible, 1200 * std::log2(1 + worstAudible),
             worstAudibleAt);
        note("pitch r %g: largest error from %.3g Hz to %g Hz: %.3f %% = %.2f cents (at %.3g Hz)\n",
             resonance, minF, oscLimit, 100 * worst, 1200 * std::log2(1 + worst), worstAt);
        note("pitch r %g: first cutoff off by more than %.2f %%: %.1f Hz\n", resonance,
             100 * stopError, stopsAt);
    }
    std::fclose(pitch);
    note("pitch: cutoff range %g..%g Hz, tuned oscillation limit %g Hz\n", minF, maxF, oscLimit);
    std::fclose(summary);
    return 0;
}
