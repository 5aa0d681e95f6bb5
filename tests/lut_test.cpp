/*
 * Checks the 512-row, three-column table in ZelkLut, the lookup that interpolates in it and the
 * frequency limits, with frequencies given as fractions of the sample rate. The table is compared
 * with reference rows and then with the formulas that tie its columns together. The lookup tests
 * build on that: they take rows of the table, or the reference rows, as the expected result at row
 * frequencies, between rows and past both ends. The tests share only constant data, so their order
 * does not matter.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "ZelkLut.h"

namespace {

struct Row {
    int index;
    // Same order as the table's columns 0, 1 and 2.
    double p0, p1, g;
};

// Reference rows, full precision.
const Row kRows[] = {
    {0, 0.99997361118455, 0.9999129195517071, 1.303013110491312},
    {32, 0.9999472216557589, 0.9998258420349384, 1.3029959178349135},
    {64, 0.9998944402012536, 0.9996516949493984, 1.302961532005164},
    {96, 0.9997888679613013, 0.9993034334255371, 1.3028927584422907},
    {128, 0.9995776861460823, 0.9986070409926349, 1.3027552037073975},
    {160, 0.9991551730965854, 0.9972147788420186, 1.3024800638305196},
    {192, 0.9983095486910667, 0.9944323474267369, 1.3019296626779215},
    {224, 0.9966159015978903, 0.9888758723594184, 1.3008283766295823},
    {256, 0.9932189735526769, 0.9777966031208987, 1.2986238845330205},
    {288, 0.9863862516275733, 0.9557738284694332, 1.294207342653224},
    {320, 0.9725626263275207, 0.9122796816671441, 1.285345048848696},
    {325, 0.9682116521040106, 0.898880597603478, 1.2825761275914835},
    {326, 0.9673362002277539, 0.8962012672051431, 1.2820201938830658},
    {352, 0.9442596381091484, 0.8275642229428879, 1.2675125200930881},
    {384, 0.8845871309971284, 0.6671815622290939, 1.2313613955957605},
    {416, 0.7510530304065778, 0.3887881229017081, 1.158353639117406},
    {448, 0.38816060234847033, 0.04402889594038602, 1.0281793174051292},
    {458, 0.02994939442156435, 9.37735914999092e-06, 1.0000090965982242},
    {459, 0.027549363555374334, 7.11816714744094e-06, 1.0000069221154457},
    {480, 0.00476766347210664, 2.1797588853015172e-08, 1.0000000216936658},
    {510, 3.174805224298237e-05, 1.4310881471998014e-15, 1.0000000000000016},
    {511, 2.6863595291837858e-05, 8.245968074218264e-16, 1.0000000000000009},
};

void expectRow(const double* got, const Row& row, const char* what)
{
    EXPECT_NEAR(got[0], row.p0, row.p0 * 1e-11) << what << " row " << row.index;
    // Near 1 the distance from 1 is what counts, and the check above is too loose for it: in row
    // 0, 1 - p0 is about 2.6e-5, so this allows an error of 2.6e-12 instead of 1e-11. For small
    // p0, as in row 511, the check above is the tighter one.
    EXPECT_NEAR(1.0 - got[0], 1.0 - row.p0, (1.0 - row.p0) * 1e-7) << what << " row " << row.index;
    EXPECT_NEAR(got[1], row.p1, row.p1 * 1e-11) << what << " row " << row.index;
    EXPECT_NEAR(got[2], row.g, row.g * 1e-11) << what << " row " << row.index;
}

TEST(CoefficientTable, MatchesReferenceRows)
{
    for (const Row& row : kRows)
        expectRow(ZelkLut::lut[row.index], row, "table");
}

TEST(CoefficientTable, ColumnsFallStrictlyAndFeedbackScaleIsExact)
{
    for (int r = 0; r < 512; ++r) {
        const double* row = ZelkLut::lut[r];
        if (r > 0) {
            for (int k = 0; k < 3; ++k)
                EXPECT_LT(row[k], ZelkLut::lut[r - 1][k]) << "row " << r << " column " << k;
        }
        // Exact equality, so the table must hold the result of this very order of operations in
        // doubles.
        EXPECT_EQ(row[2], (1.0 - row[0] * row[1]) / (1.0 - row[1])) << "row " << r;
        EXPECT_NEAR(row[1], std::exp(3.3 * std::log(row[0])), row[1] * 1e-15) << "row " << r;
    }
}

// The loop stops at row 458 because the asin argument stays below 0.5, which keeps ring under 1/6.
// Row 459 stands for 0.16797, already beyond that. Row 0 is left out since its ring comes out a
// hair above its frequency.
TEST(CoefficientTable, LoopRingsAtTheRowFrequencyUpTo21Over128)
{
    // Zero-phase frequency of the resonance loop from the stored poles.
    for (int r = 1; r <= 458; ++r) {
        const double p0 = ZelkLut::lut[r][0];
        const double p1 = ZelkLut::lut[r][1];
        const double ring = std::asin(0.5 * std::sqrt((1.0 - p0) * (1.0 - p1))) / M_PI;
        // 32 linear steps per octave, starting at 2^-17; r / 32 is an integer division. Row 325 is
        // octave 10, step 5: 2^-7 * (1 + 5/32) = 0.009033.
        const double row = std::ldexp(1.0 + (r % 32) / 32.0, r / 32 - 17);
        EXPECT_LT(ring, row) << "row " << r;
        EXPECT_GT(ring, row * 0.999) << "row " << r;
    }
}

TEST(CoefficientLookup, RowsAtTheirFrequencies)
{
    // The largest double under row 32's frequency still belongs to the octave of rows 0 to 31, so
    // it is interpolated almost all the way to row 32.
    const double below = std::nextafter(1.52587890625e-05, 0.0);
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double f;
        int row;
    } cases[] = {
        {0.0, 0},
        {-1.0, 0},
        {-inf, 0},
        {-0.0, 0},
        {DBL_MIN, 0},
        {7.62939453125e-06, 0},
        {1.52587890625e-05, 32},
        {below, 32},
        {0.25, 480},
        {0.0078125, 320},
    };
    for (const Case& c : cases) {
        double out[3];
        ZelkLut::getCoefficients(c.f, 48000.0, out);
        const Row* row = nullptr;
        for (const Row& r : kRows)
            row = r.index == c.row ? &r : row;
        // Each row number in cases must also appear in kRows, or the test stops here.
        ASSERT_NE(row, nullptr);
        expectRow(out, *row, "lookup");
        // An interpolated result may differ from the stored row in the last bits, so only the
        // tolerance check applies to it.
        if (c.f != below) {
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(out[k], ZelkLut::lut[c.row][k]) << c.f;
        }
    }
}

TEST(CoefficientLookup, InterpolatesBetweenRows)
{
    double out[3];
    // 440 / 48000 = 0.0091667 is 1.17333 * 2^-7, which is 5.547 steps into the octave at row 320:
    // row 325 plus 0.547.
    ZelkLut::getCoefficients(440.0 / 48000.0, 48000.0, out);
    EXPECT_NEAR(out[0], 0.967733, 5e-7);
    EXPECT_NEAR(out[1], 0.897416, 5e-7);
    EXPECT_NEAR(out[2], 1.282272, 5e-7);
    // Rows 325 and 326, a little above half way.
    EXPECT_LT(out[0], ZelkLut::lut[325][0]);
    EXPECT_GT(out[0], ZelkLut::lut[326][0]);

    // Continuous across an octave bound.
    double justBelow[3];
    double at[3];
    ZelkLut::getCoefficients(std::nextafter(0.0078125, 0.0), 1.0, justBelow);
    ZelkLut::getCoefficients(0.0078125, 1.0, at);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(justBelow[k], at[k], 1e-13);
}

TEST(CoefficientLookup, UpperClampUsesRows510And511)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Row 510 stands for 31/64 and row 511 for 63/128, 1/128 apart, so the clamp at 0.4911875 lies
    // 0.872 of the way between them.
    const double frac = (0.4911875 - 31.0 / 64.0) * 128.0;
    double expected[3];
    for (int k = 0; k < 3; ++k)
        expected[k] = (ZelkLut::lut[511][k] - ZelkLut::lut[510][k]) * frac + ZelkLut::lut[510][k];
    EXPECT_EQ(expected[2], 1.0000000000000009);
    // NaN must end at the upper clamp too, not in an out-of-range row index.
    for (double f : {0.4911875, 0.4911876, 0.5, 1e300, inf, std::nan("")}) {
        double out[3];
        ZelkLut::getCoefficients(f, 44100.0, out);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(out[k], expected[k]) << f;
    }
}

TEST(CoefficientLookup, SampleRateArgumentIsIgnored)
{
    for (double f : {1e-6, 3e-5, 440.0 / 48000.0, 0.1, 0.3, 0.49}) {
        double reference[3];
        ZelkLut::getCoefficients(f, 48000.0, reference);
        // Even a zero, negative or NaN rate must leave the result unchanged to the bit, as f is
        // already relative to the rate.
        for (double rate : {0.0, -1.0, 22050.0, 96000.0, 1e9, std::nan("")}) {
            double out[3];
            ZelkLut::getCoefficients(f, rate, out);
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(out[k], reference[k]) << f << " at " << rate;
        }
    }
}

TEST(CoefficientLimits, OneMultiplicationEach)
{
    EXPECT_EQ(ZelkLut::getMinFreq(48000.0), 48000.0 * 7.62939453125e-06);
    EXPECT_EQ(ZelkLut::getMaxFreq(48000.0), 48000.0 * 0.4911875);
    EXPECT_EQ(ZelkLut::getMaxFreq(48000.0), 23577.0);
    // 7875 / 48000 = 21/128, the frequency of row 458, where the ring test ends.
    EXPECT_EQ(ZelkLut::getMaxOscFreq(48000.0), 7875.0);
    EXPECT_EQ(ZelkLut::getMinFreq(44100.0), 44100.0 * 7.62939453125e-06);
    EXPECT_EQ(ZelkLut::getMaxFreq(44100.0), 44100.0 * 0.4911875);
}

}  // namespace
