// Coefficient table of the two-stage filter: 16 octaves of 32 rows from
// 2^-17 up to 63/128 of the sample rate, interpolated linearly.
#pragma once

class ZelkLut {
public:
    static double getMinFreq(double sampleRate);     // sampleRate * 2^-17
    static double getMaxFreq(double sampleRate);     // sampleRate * 0.4911875
    static double getMaxOscFreq(double sampleRate);  // sampleRate * 21/128
    // Writes first-stage pole, second-stage pole and feedback scale for a
    // normalised frequency (any double; clamped to [2^-17, 0.4911875]).
    // The sample rate is accepted for the caller's convenience and unused.
    static void getCoefficients(double normalisedFrequency, double sampleRate, double* out);
    // Checks the oscillation limit and one lookup at 48 kHz.
    static bool test();

    static const double lut[512][3];
};
