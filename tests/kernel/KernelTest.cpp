// FilterSpectrum as a whole: the grid it builds, the loop, its bin-1 values,
// symmetry, aliasing, bad counts and unlisted codes.
#include "KernelTestSupport.h"
#include "MirroredPairs.h"

#include <string>

using namespace kerneltest;

namespace {

// ---------------------------------------------------------------------------
// The grid as the kernel sees it: code 21 with order 1 has the factor jk, so
// a unit input bin comes out as (0, k).

TEST(FilterSpectrumGrid, WavenumbersFollowTheIndexMap)
{
    // The sample interval stays at its default of 10, which the expected step below repeats as a
    // literal.
    KernelArguments args;
    args.derivativeOrder = 1.0;
    const std::int32_t sizes[] = {8, 7, 2, 1};
    for (const std::int32_t n : sizes) {
        const std::vector<SpectrumBin> out = factorsOf(AlongLineDerivative, args, n);
        // The wavenumber step is 2 pi over the length of the line: for n = 8, 6.2832 / 80 =
        // 0.07854.
        const double dk = 6.283185307179586 / (n * 10.0);
        for (std::int32_t i = 2; i <= n; ++i) {
            const double k = WavenumberIndex(i, n, n / 2 + 1) * dk;
            // Order 1 must pass k through without rounding, so bits can be compared. This holds
            // only if the kernel multiplies the index by the step, as here, and does not add the
            // step up from bin to bin.
            EXPECT_EQ(bits(out[i - 1].im), bits(k)) << "n = " << n << ", bin " << i;
            EXPECT_EQ(out[i - 1].re, 0.0);
        }
    }
    // The same grid against literal values, which do not depend on WavenumberIndex being right.
    const std::vector<SpectrumBin> out = factorsOf(AlongLineDerivative, args, 8);
    EXPECT_EQ(bits(out[1].im), bits(0.07853981633974483));
    EXPECT_EQ(bits(out[4].im), bits(4 * 0.07853981633974483));  // the Nyquist bin counts as positive
    EXPECT_EQ(bits(out[5].im), bits(-3 * 0.07853981633974483));
}

// ---------------------------------------------------------------------------
// The kernel against its own evaluations: whatever the loop hoists or pairs,
// every output bin must be R * in with R = f * (1 + j0), f the evaluation of
// the bin, bit for bit. The settings rows steer the loops through their
// special paths (mirrored pairs, horizontal field, reversed grid, NaN).

ComplexValue evaluate(std::int32_t code, const KernelArguments& a, std::int32_t i, double k, double absK,
                      ComplexValue& pseudoMagScale, ComplexValue& pseudoGravityScale, double& height)
{
    // Works out the factor f of one bin by the shared routines. For codes 11, 61 and 62 the call
    // with i = 1 stores a height or scale in the caller's variables and later calls read it, so
    // bins must be visited from 1 upwards.
    const ProfileDirection f = ProjectDirection(a.fieldVector.declination, a.fieldVector.inclination, a.lineAzimuth);
    // Any magMode other than 2 makes the magnetization follow the field, so codes 42 and 52 then
    // equal 41 and 51.
    const ProfileDirection m =
        a.magMode == 2 ? ProjectDirection(a.magVector.declination, a.magVector.inclination, a.lineAzimuth) : f;
    const ProfileDirection x = ProjectDirection(a.auxVector.declination, a.auxVector.inclination, a.lineAzimuth);
    switch (code) {
    case 11:
        if (i == 1) {
            // With the defaults the height is -5 - 0 = -5, and later bins get exp(-5 |k|). Bin 1
            // itself is exactly 1 and does not use the height.
            height = a.depthTop - a.continuationBase;
            return {1.0, 0.0};
        }
        return ContinuationFactor(absK, height);
    case 21: return AlongLineDerivativeFactor(i, k, a.derivativeOrder);
    case 22: return VerticalDerivativeFactor(absK, a.derivativeOrder);
    case 31: return FieldComponentFactor(f, i, k, 1);
    case 32: return FieldComponentFactor(f, i, k, 2);
    case 41: return ReduceToPoleFactor(f, m, i, k, 1);
    case 42: return ReduceToPoleFactor(f, m, i, k, 2);
    case 51: return ReduceToEquatorFactor(f, m, x, i, k, 1);
    case 52: return ReduceToEquatorFactor(f, m, x, i, k, 2);
    case 61: return PseudoGravityFactor(f, m, a.magMode, i, k, absK, a.density, a.magnetization, pseudoGravityScale);
    case 62: return PseudoMagneticFactor(f, m, a.magMode, i, k, absK, a.density, a.magnetization, pseudoMagScale);
    // The magnetization comes before the field in this call, the reverse of the other evaluations.
    case 71: return MagneticLayerFactor(m, f, i, k, absK, a.depthTop, a.depthBottom);
    case 72: return GravityLayerFactor(i, absK, a.depthTop, a.depthBottom);
    case 81: return ButterworthFactor(absK, a.butterworthCutoff, a.butterworthOrder, 0);
    case 82: return ButterworthFactor(absK, a.butterworthCutoff, a.butterworthOrder, 1);
    // An unlisted code has a zero factor, not an unchanged input; the product with the input is
    // still formed by the caller.
    default: return {0.0, 0.0};
    }
}

// The slow, plain form of the kernel: one evaluation and one product per bin, with nothing hoisted
// or paired. It returns a new array and leaves the input as it was.
std::vector<SpectrumBin> reference(std::int32_t code, const KernelArguments& a, const std::vector<SpectrumBin>& in)
{
    const auto n = static_cast<std::int32_t>(in.size());
    // Factors are grouped as n * interval before dividing, since another order could round
    // differently and break the bit comparison. A zero interval makes the step infinite, and then
    // k in bin 1 is 0 * inf = NaN; a negative one reverses the grid.
    const double dk = 6.283185307179586 / (static_cast<double>(n) * a.sampleInterval);
    ComplexValue pseudoMagScale{}, pseudoGravityScale{};
    double height = 0.0;
    std::vector<SpectrumBin> out(in.size());
    for (std::int32_t i = 1; i <= n; ++i) {
        const double k = static_cast<double>(WavenumberIndex(i, n, n / 2 + 1)) * dk;
        const ComplexValue f = evaluate(code, a, i, k, std::abs(k), pseudoMagScale, pseudoGravityScale, height);
        // The multiplications by 1 and 0 must stay. With f = (inf, 0) the terms inf * 0 turn the
        // imaginary part into NaN, and with f = (1, -0) the added zero turns -0 into +0. Both
        // effects can reach the output.
        const ComplexValue r{f.re * 1.0 - f.im * 0.0, f.im * 1.0 + f.re * 0.0};
        const SpectrumBin b = in[i - 1];
        // The full complex product, so zeros in either factor still meet infinities and NaNs in
        // the other. With an input of (1, 0) and R = (0, k) it gives (0, k).
        out[i - 1] = {b.re * r.re - r.im * b.im, r.re * b.im + b.re * r.im};
    }
    return out;
}

struct SettingsRow {
    // More than a label for failure messages: the symmetry test skips rows by this text, those
    // containing "NaN" and those beginning with "zero". A new row without finite factors needs
    // such a name.
    const char* name;
    KernelArguments args;
};

// Starts from the regular arguments and lets the caller alter a few. The parameter is a plain
// function pointer, so only lambdas without captures can be passed.
KernelArguments settingsWith(void (*change)(KernelArguments&))
{
    KernelArguments a;
    change(a);
    return a;
}

// Each row departs from the regular set in one respect. The line azimuth is 30, so a declination
// of 120 puts the field at right angles to the line. The tiny ratio is about 8.9e-310, a
// subnormal; the huge one, about 1.8e296, is still finite.
const SettingsRow kSettings[] = {
    {"regular", KernelArguments{}},
    {"arbitrary magnetization", settingsWith([](KernelArguments& a) { a.magMode = 2; })},
    {"horizontal field", settingsWith([](KernelArguments& a) { a.fieldVector.inclination = 0.0; })},
    {"vertical field", settingsWith([](KernelArguments& a) { a.fieldVector.inclination = 90.0; })},
    {"field across the line", settingsWith([](KernelArguments& a) { a.fieldVector.declination = 120.0; })},
    {"negative interval", settingsWith([](KernelArguments& a) { a.sampleInterval = -10.0; })},
    {"zero interval", settingsWith([](KernelArguments& a) { a.sampleInterval = 0.0; })},
    {"NaN interval", settingsWith([](KernelArguments& a) { a.sampleInterval = kNaN; })},
    {"NaN inclination", settingsWith([](KernelArguments& a) { a.fieldVector.inclination = kNaN; })},
    {"zero density", settingsWith([](KernelArguments& a) { a.density = 0.0; })},
    {"zero magnetization", settingsWith([](KernelArguments& a) { a.magnetization = 0.0; })},
    {"negative magnetization", settingsWith([](KernelArguments& a) { a.magnetization = -3.0; })},
    {"tiny ratio", settingsWith([](KernelArguments& a) { a.density = 1e-300; })},
    {"huge ratio", settingsWith([](KernelArguments& a) { a.magnetization = 1e-300; })},
    {"order 1", settingsWith([](KernelArguments& a) { a.derivativeOrder = 1.0; })},
    {"negative order", settingsWith([](KernelArguments& a) {
         // Codes 21 and 22 read the first order, 81 and 82 the second, so one row can serve both.
         // In bin 1 a negative order raises zero to a negative power.
         a.derivativeOrder = -2.0;
         a.butterworthOrder = -3.0;
     })},
    {"zero cut-off", settingsWith([](KernelArguments& a) { a.butterworthCutoff = 0.0; })},
};

class KernelMatchesEvaluations : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(KernelMatchesEvaluations, BitForBit)
{
    const std::int32_t code = GetParam();
    // The sizes run from no mirrored pair (1 and 2) through one (3 and 4) up to 31 and 32 (64 and
    // 65). Even sizes add a Nyquist bin that has no partner.
    for (const SettingsRow& row : kSettings)
        for (const std::int32_t n : {1, 2, 3, 4, 5, 7, 8, 64, 65}) {
            std::vector<SpectrumBin> in = sampleInput(n);
            // Element 3 of 8 has element 5 as its mirror, so the special values sit inside a pair
            // and must not disturb the other half.
            if (n == 8) in[3] = {kNaN, kInf};  // input specials flow through the product
            const std::vector<SpectrumBin> out = filter(code, row.args, in);
            const std::vector<SpectrumBin> expected = reference(code, row.args, in);
            for (std::int32_t i = 0; i < n; ++i)
                EXPECT_TRUE(sameComplex(out[i].re, out[i].im, expected[i].re, expected[i].im))
                    << row.name << ", n = " << n << ", element " << i;
        }
}

// Codes 0 and 63 are not listed ones and take the zero factor. The name function puts the code
// into the test name in place of the parameter's position.
INSTANTIATE_TEST_SUITE_P(EveryCode, KernelMatchesEvaluations,
                         ::testing::Values(0, 11, 21, 22, 31, 32, 41, 42, 51, 52, 61, 62, 63, 71, 72, 81, 82),
                         [](const auto& info) { return "code" + std::to_string(info.param); });

// Code 62 from factors that underflow to factors that overflow. The paired
// loop may run only where every pair's factor is finite and non-zero in both
// parts; a run where that fails at one end of the |k| range alone must still
// come out as the evaluation gives it. Input bins with zero parts let the
// sign of a zero in R reach the output.
TEST(FilterSpectrumPseudoMagnetic, MatchesEvaluationsFromUnderflowToOverflow)
{
    // Zeros of both signs occur in both parts, next to bins without any. Filling by i % 6 spreads
    // them over pair bins and unpaired ones as n changes.
    const SpectrumBin pattern[] = {{1.0, 0.0}, {0.0, 1.0}, {-0.0, -1.0}, {0.0, -0.0}, {0.3, -0.7}, {-1.0, -0.0}};
    // One walk through the range of S or of |k|: the starting values, the argument that moves, and
    // the value at which to stop.
    struct Sweep {
        double density, sampleInterval;
        double* swept;  // the argument multiplied by 3 at each step
        double last;
    };
    // At 60 degrees the real part of theta_F squared is 0.750 - 0.221 = 0.529; at 20 degrees it is
    // 0.117 - 0.780 = -0.663.
    for (const double inclination : {60.0, 20.0})  // theta_F^2 with a positive and a negative real part
        for (const std::int32_t magMode : {1, 2})
            for (const double sign : {1.0, -1.0})
                for (const std::int32_t n : {2, 3, 4, 5, 8, 9, 64, 65}) {
                    std::vector<SpectrumBin> in;
                    for (std::int32_t i = 0; i < n; ++i) in.push_back(pattern[i % 6]);
                    // The sweeps hold pointers into this object, so it must live as long as they
                    // do; declared here, it also starts afresh for each combination.
                    KernelArguments args;
                    args.fieldVector.inclination = inclination;
                    args.magMode = magMode;
                    args.magnetization = sign * 75.39822368615496;
                    // Density alone takes S from 0 to large; a long interval with the
                    // largest S takes the factors below the smallest subnormal.
                    const Sweep sweeps[] = {{1e-320, 10.0, &args.density, 1e300},
                                            {1e300, 1.0, &args.sampleInterval, 1e50}};
                    for (const Sweep& sweep : sweeps) {
                        // Both arguments are set again for each sweep, because the first one
                        // leaves the density at its upper end. The pointer then moves one of them
                        // from this start.
                        args.density = sweep.density;
                        args.sampleInterval = sweep.sampleInterval;
                        // Steps of 3 keep the first sweep, 620 powers of ten, to about 1300 runs,
                        // and the second to about 105. At the very first density the product with
                        // 6.6726e-11 underflows, so S is 0.
                        for (; *sweep.swept < sweep.last; *sweep.swept *= 3.0) {
                            const std::vector<SpectrumBin> out = filter(PseudoMagnetic, args, in);
                            const std::vector<SpectrumBin> expected = reference(PseudoMagnetic, args, in);
                            // Stops at the first mismatch, since one fault would otherwise be
                            // reported for hundreds of steps.
                            for (std::int32_t i = 0; i < n; ++i)
                                ASSERT_TRUE(sameComplex(out[i].re, out[i].im, expected[i].re, expected[i].im))
                                    << "density " << args.density << ", interval " << args.sampleInterval
                                    << ", inclination " << inclination << ", magMode " << magMode << ", magnetization "
                                    << args.magnetization << ", n = " << n << ", element " << i;
                        }
                    }
                }
}

// ---------------------------------------------------------------------------
// Code 62's loops over mirrored pairs, called directly so that each runs
// wherever it can: the plain loop on every machine, the AVX loop where the
// processor has AVX (FilterSpectrum takes only the second there). Runs of 1
// to 22 pairs take the wide loop's four-pair steps and its remainder, and
// the plain loop's vector body and its remainder, in place and between two
// arrays. Every pair bin must be R in with R = f (1 + j0), f the evaluation
// of its bin; no other bin may be written.

using PairLoop = void (*)(const ComplexValue& theta, double scale, double step, const SpectrumBin* in, SpectrumBin* out,
                          std::int32_t n, std::int32_t pairs);

// Runs one loop directly and judges every element of its output: pair bins against the evaluation,
// the others against what they held before. The loop is a parameter so that the plain and wide
// forms meet exactly the same cases.
void checkPairLoop(PairLoop loop)
{
    const KernelArguments a;
    const ProfileDirection f = ProjectDirection(a.fieldVector.declination, a.fieldVector.inclination, a.lineAzimuth);
    const ProfileDirection m = ProjectDirection(a.magVector.declination, a.magVector.inclination, a.lineAzimuth);
    // The loops take S as a real number, while the evaluation takes it as a complex one with a
    // zero imaginary part.
    const ComplexValue scale{PoissonRatio(a.density, a.magnetization), 0.0};
    const double step = 0.0785;
    const SpectrumBin pattern[] = {{0.75, 0.2}, {0.0, 1.0}, {-0.0, -1.0}, {0.3, -0.7}, {-1.0, -0.0}, {kNaN, kInf}};
    for (const std::int32_t magMode : {1, 2}) {
        // The loop under test is given only the theta of positive wavenumbers and must derive the
        // mirrored half from it. The check asks for both separately, so it does not rely on that
        // derivation.
        const ComplexValue thetaPositive = FieldMagnetizationTheta(f, m, magMode, 1.0);
        const ComplexValue thetaNegative = FieldMagnetizationTheta(f, m, magMode, -1.0);
        // Each number of pairs occurs with an odd and an even n: 3 and 4 both have one pair, 45
        // and 46 both have 22.
        for (std::int32_t n = 3; n <= 46; ++n)
            for (const bool inPlace : {false, true}) {
                // Leaves out element 0 and, for even n, the Nyquist element. For n = 8 the three
                // pairs are 1 and 7, 2 and 6, 3 and 5.
                const std::int32_t pairs = (n - 1) / 2;
                std::vector<SpectrumBin> in;
                // Since 5 and 6 have no common factor, i * 5 % 6 visits the whole pattern, in the
                // order 0, 5, 4, 3, 2, 1. The NaN and infinity thus land in element 1, part of the
                // first pair.
                for (std::int32_t i = 0; i < n; ++i) in.push_back(pattern[(i * 5) % 6]);
                // Every bin starts with the guard value, so a write to a bin outside the pairs
                // shows up just like one beyond the ends.
                GuardedSpectrum out(n, kGuard);
                if (inPlace)
                    for (std::int32_t i = 0; i < n; ++i)
                        out[static_cast<std::size_t>(i)] = in[static_cast<std::size_t>(i)];
                // In place, one pointer serves as both source and target, so the loop must read
                // both bins of a pair before it overwrites either. The vector in keeps the
                // original values for the check.
                loop(thetaPositive, scale.re, step, inPlace ? out.bins() : in.data(), out.bins(), n, pairs);
                ASSERT_TRUE(out.GuardsIntact());
                for (std::int32_t i = 0; i < n; ++i) {
                    const auto bin = static_cast<std::size_t>(i);
                    // For n = 8, element 5 gives 5 - 8 = -3. The Nyquist element gets an index
                    // too, but the branch below leaves before it is used.
                    const std::int32_t K = i <= pairs ? i : i - n;  // the pair index of element i
                    if (i == 0 || i == n - i) {
                        // An unpaired bin must hold what it held before the call: its input when
                        // in place, the guard value otherwise.
                        const SpectrumBin kept = inPlace ? in[bin] : kGuard;
                        EXPECT_TRUE(sameComplex(out[bin].re, out[bin].im, kept.re, kept.im))
                            << "n = " << n << ", element " << i;
                        continue;
                    }
                    const double absK = std::abs(static_cast<double>(K) * step);
                    const ComplexValue factor =
                        PseudoMagneticFromTheta(K > 0 ? thetaPositive : thetaNegative, absK, scale);
                    // Built in the same two stages as the kernel's rule, first f (1 + j0) and then
                    // the product with the input, because merging them could change signs of zero
                    // and NaNs.
                    const SpectrumBin expected = Product(in[bin], TimesReal(factor, 1.0));
                    EXPECT_TRUE(sameComplex(out[bin].re, out[bin].im, expected.re, expected.im))
                        << "magMode " << magMode << ", n = " << n << (inPlace ? " in place" : "") << ", element " << i;
                }
            }
    }
}

TEST(MirroredPairs, PlainLoopMatchesTheEvaluations)
{
    // The last two arguments are the first and last pair, counted from 1 and both included, so
    // this covers them all.
    checkPairLoop([](const ComplexValue& theta, double scale, double step, const SpectrumBin* in, SpectrumBin* out,
                     std::int32_t n, std::int32_t pairs) { MirroredPairs(theta, scale, step, in, out, n, 1, pairs); });
}

TEST(MirroredPairs, WideLoopMatchesTheEvaluations)
{
    // Asks before calling, since AVX instructions cannot run on a processor that does not have
    // them.
    if (!WidePairsAvailable()) GTEST_SKIP() << "no AVX on this processor";
    checkPairLoop([](const ComplexValue& theta, double scale, double step, const SpectrumBin* in, SpectrumBin* out,
                     std::int32_t n, std::int32_t pairs) {
        // The wide loop returns how many pairs it handled, in whole groups of four. With 7 pairs
        // it does 4 and the plain loop does 5 to 7; with 8 the plain loop starts at 9 and has
        // nothing to do.
        const std::int32_t done = MirroredPairsWide(theta, scale, step, in, out, n, pairs);
        EXPECT_EQ(done, pairs - pairs % 4);
        // The start must be done + 1: in place, repeating a pair would filter its output a second
        // time, and starting later would leave a pair unfiltered.
        MirroredPairs(theta, scale, step, in, out, n, done + 1, pairs);
    });
}

// ---------------------------------------------------------------------------
// Bin 1 (k = 0) of every code.

TEST(FilterSpectrumBinOne, FixedValuesOfEachCode)
{
    KernelArguments args;
    args.depthTop = 10.0;
    args.depthBottom = 60.0;
    // The limit of the gravity layer factor as k goes to 0, where the difference of exponentials
    // over |k| becomes the thickness, 60 - 10 = 50. The second number is 2 pi * 6.6726e-11, and
    // the product is about 0.002096.
    const double layer = 50.0 * 4.192518228068651e-10 * 100000.0;
    // For the Butterworth rows p = (0 / 0.05) ^ order. Order 4 gives p = 0, so 1 and 0; order -4
    // gives an infinite p, where the high pass must still be 1 and not inf / inf; order 0 gives p
    // = 1, so one half for each.
    const struct {
        std::int32_t code;
        double derivativeOrder, butterworthOrder, butterworthCutoff;
        double re, im;
    } rows[] = {
        {11, 1.5, 4.0, 0.05, 1.0, 0.0},  {21, 1.5, 4.0, 0.05, 0.0, 0.0},
        {22, 1.5, 4.0, 0.05, 0.0, 0.0},                                      // |k|^order at 0
        {22, 0.0, 4.0, 0.05, 1.0, 0.0},  {22, -1.0, 4.0, 0.05, kNaN, kNaN},  // +inf factor: inf * 0 in f * (1 + j0)
        {31, 1.5, 4.0, 0.05, 0.0, 0.0},  {32, 1.5, 4.0, 0.05, 0.0, 0.0},
        {41, 1.5, 4.0, 0.05, 0.0, 0.0},  {42, 1.5, 4.0, 0.05, 0.0, 0.0},
        {51, 1.5, 4.0, 0.05, 0.0, 0.0},  {52, 1.5, 4.0, 0.05, 0.0, 0.0},
        {61, 1.5, 4.0, 0.05, 0.0, 0.0},  {62, 1.5, 4.0, 0.05, 0.0, 0.0},
        {71, 1.5, 4.0, 0.05, 0.0, 0.0},  {72, 1.5, 4.0, 0.05, layer, 0.0},
        {81, 1.5, 4.0, 0.05, 1.0, 0.0},  {82, 1.5, 4.0, 0.05, 0.0, 0.0},
        {81, 1.5, -4.0, 0.05, 0.0, 0.0}, {82, 1.5, -4.0, 0.05, 1.0, 0.0},
        {81, 1.5, 0.0, 0.05, 0.5, 0.0},  {82, 1.5, 0.0, 0.05, 0.5, 0.0},
        {81, 1.5, 4.0, 0.0, kNaN, kNaN},  // 0 / 0
    };
    for (const auto& row : rows) {
        // The argument set is shared by all rows, so each row sets all three fields and nothing
        // carries over from the one before.
        args.derivativeOrder = row.derivativeOrder;
        args.butterworthOrder = row.butterworthOrder;
        args.butterworthCutoff = row.butterworthCutoff;
        const std::vector<SpectrumBin> out = factorsOf(row.code, args, 4);
        EXPECT_TRUE(sameComplex(out[0].re, out[0].im, row.re, row.im)) << "code " << row.code;
    }
}

TEST(FilterSpectrumBinOne, SingleBinOfCode62IsZero)
{
    // With one bin there are no pairs and no Nyquist bin, so bin 1 is the whole run. The input is
    // non-zero in both parts to show that the factor, not the input, gives the zeros.
    const std::vector<SpectrumBin> out = filter(PseudoMagnetic, KernelArguments{}, {{3.5, -1.25}});
    EXPECT_TRUE(sameComplex(out[0].re, out[0].im, 0.0, 0.0));
}

// ---------------------------------------------------------------------------
// k and -k get conjugate factors under every code.

TEST(FilterSpectrumSymmetry, ConjugateFactorsForOppositeWavenumbers)
{
    for (const SettingsRow& row : kSettings) {
        // Text decides here: "NaN" may stand anywhere in the name, but "zero" must come first.
        if (std::string(row.name).find("NaN") != std::string::npos || std::string(row.name).find("zero") == 0)
            continue;  // no finite factors to compare
        for (const std::int32_t code : kListedCodes)
            for (const std::int32_t n : {7, 8}) {
                const std::vector<SpectrumBin> r = factorsOf(code, row.args, n);
                // Stops short of the Nyquist bin, which has no partner: for n = 8, K runs from 1
                // to 3 and is compared with elements 7, 6 and 5.
                for (std::int32_t K = 1; K <= (n - 1) / 2; ++K) {
                    const SpectrumBin& plus = r[K];
                    const SpectrumBin& minus = r[n - K];
                    // Only the positive bin decides whether to skip, as some rows overflow under
                    // some codes. If it is finite and its mirror is not, the comparisons below
                    // fail, as they should.
                    if (!std::isfinite(plus.re) || !std::isfinite(plus.im)) continue;
                    EXPECT_EQ(minus.re, plus.re) << row.name << ", code " << code << ", K = " << K;
                    EXPECT_EQ(minus.im, -plus.im) << row.name << ", code " << code << ", K = " << K;
                }
            }
    }
}

// ---------------------------------------------------------------------------
// Arrays: in place, bad counts, unlisted codes.

TEST(FilterSpectrumArrays, InPlaceEqualsSeparateArrays)
{
    KernelArguments args;
    for (const std::int32_t code : kListedCodes)
        for (const std::int32_t magMode : {1, 2}) {
            args.magMode = magMode;
            const std::vector<SpectrumBin> in = sampleInput(8);
            // The result with separate arrays is taken first and serves as the expected value, so
            // this test is about sharing the array and not about the factors.
            const std::vector<SpectrumBin> separate = filter(code, args, in);
            GuardedSpectrum same(8);
            for (std::size_t i = 0; i < 8; ++i) same[i] = in[i];
            // Input and output are the same pointer, which catches a loop that reads a bin after
            // writing its mirror.
            runKernel(code, args, same.bins(), 8, same.bins());
            EXPECT_TRUE(same.GuardsIntact());
            for (std::size_t i = 0; i < 8; ++i)
                EXPECT_TRUE(sameComplex(same[i].re, same[i].im, separate[i].re, separate[i].im))
                    << "code " << code << ", element " << i;
        }
}

TEST(FilterSpectrumArrays, NonPositiveCountWritesNothing)
{
    for (const std::int32_t n : {0, -1, -8})
        for (const std::int32_t code : {62, 61, 11, 0}) {
            GuardedSpectrum in(4, {1.0, 2.0});
            // Four bins with known contents: a write to the first element or a count taken without
            // its sign would change them or the guards.
            GuardedSpectrum out(4, {7.0, 8.0});
            runKernel(code, KernelArguments{}, in.bins(), n, out.bins());
            EXPECT_TRUE(out.GuardsIntact());
            for (std::size_t i = 0; i < 4; ++i)
                EXPECT_TRUE(sameComplex(out[i].re, out[i].im, 7.0, 8.0)) << "n = " << n << ", code " << code;
        }
}

TEST(FilterSpectrumArrays, UnlistedCodesGiveZeroFactors)
{
    for (const std::int32_t code : {0, 63, -62, 10, 83, 1 << 30}) {
        std::vector<SpectrumBin> in = sampleInput(8);
        // A zero factor is still multiplied in, and NaN * 0 is NaN in both parts. A kernel that
        // simply stored zeros for unlisted codes would fail here.
        in[2] = {kNaN, 1.0};
        const std::vector<SpectrumBin> out = filter(code, KernelArguments{}, in);
        for (std::size_t i = 0; i < 8; ++i) {
            if (i == 2) {
                EXPECT_TRUE(std::isnan(out[i].re) && std::isnan(out[i].im)) << "NaN input stays NaN, code " << code;
                continue;
            }
            // Compared by value, so a zero of either sign passes; the signs depend on those of the
            // input.
            EXPECT_EQ(out[i].re, 0.0) << "code " << code;
            EXPECT_EQ(out[i].im, 0.0) << "code " << code;
        }
    }
}

// ---------------------------------------------------------------------------
// Per-code behaviour over a whole run.

TEST(FilterSpectrumCodes, SquareOfTheAlongLineDerivativeLeavesTheSineOfPi)
{
    KernelArguments args;
    // The power is taken in polar form, k squared at an angle of 2 * pi / 2. The sine of the
    // rounded pi is 1.2246e-16 and not 0, so at K = 1 the imaginary part is about 7.55e-19.
    args.derivativeOrder = 2.0;
    const std::vector<SpectrumBin> r = factorsOf(AlongLineDerivative, args, 8);
    const double dk = 0.07853981633974483;
    for (std::int32_t K : {1, 2, 3, 4, -3, -2, -1}) {
        const double k = K * dk;
        // Negative indices are stored from the end: K = -3 is element 5.
        const SpectrumBin& f = r[K > 0 ? K : 8 + K];
        EXPECT_NEAR(f.re, -k * k, 1e-15 * k * k) << "K = " << K;
        // The small remainder is part of the expected result. Replacing the polar power by an
        // exact square for order 2 would give 0 here and change outputs.
        EXPECT_NE(f.im, 0.0) << "K = " << K;
        EXPECT_NEAR(f.im, (K > 0 ? 1.0 : -1.0) * 1.2246467991473532e-16 * k * k, 1e-3 * 1.22e-16 * k * k)
            << "K = " << K;
    }
}

TEST(FilterSpectrumCodes, OrderZeroAndOneOfTheAlongLineDerivative)
{
    KernelArguments args;
    args.derivativeOrder = 0.0;
    const std::vector<SpectrumBin> zero = factorsOf(AlongLineDerivative, args, 8);
    // Bin 1 is left out, since k = 0 has its own value under code 21.
    for (std::size_t i = 1; i < 8; ++i) EXPECT_NEAR(zero[i].re, 1.0, 1e-15);
    args.derivativeOrder = 1.0;
    args.sampleInterval = 3.0;
    const std::vector<SpectrumBin> one = factorsOf(VerticalDerivative, args, 8);
    const double dk = 6.283185307179586 / (8 * 3.0);
    // The vertical derivative of order 1 is |k| itself, compared bit for bit. Bin 1 can be
    // included because 0 to the power 1 is 0; the last argument, 5, is 8 / 2 + 1.
    for (std::int32_t i = 1; i <= 8; ++i) EXPECT_EQ(bits(one[i - 1].re), bits(std::abs(WavenumberIndex(i, 8, 5) * dk)));
}

TEST(FilterSpectrumCodes, LevelAndThicknessOfZeroAreIdentityAndNothing)
{
    KernelArguments args;
    // One set of levels serves three filters. The height depthTop - continuationBase is 0, so
    // continuation multiplies by exp(0) = 1; the layer's top and bottom coincide, so its two
    // exponentials cancel exactly.
    args.continuationBase = 25.0;
    args.depthTop = 25.0;
    args.depthBottom = 25.0;
    const std::vector<SpectrumBin> in = sampleInput(8);
    const std::vector<SpectrumBin> same = filter(Continuation, args, in);
    const std::vector<SpectrumBin> noMagneticLayer = filter(MagneticLayer, args, in);
    const std::vector<SpectrumBin> noGravityLayer = filter(GravityLayer, args, in);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_TRUE(sameComplex(same[i].re, same[i].im, in[i].re, in[i].im)) << i;
        EXPECT_EQ(noMagneticLayer[i].re, 0.0);
        EXPECT_EQ(noMagneticLayer[i].im, 0.0);
        EXPECT_EQ(noGravityLayer[i].re, 0.0);
        EXPECT_EQ(noGravityLayer[i].im, 0.0);
    }
}

TEST(FilterSpectrumCodes, InducedAndArbitraryVariantsAgreeWhenMagnetizationFollowsTheField)
{
    // Codes 41 and 51 use the field twice, 42 and 52 the field and the magnetization. With magMode
    // 1 the second direction is the first, whatever magVector says.
    const KernelArguments args;  // magMode 1: M = F
    for (const auto& [induced, arbitrary] : {std::pair{41, 42}, std::pair{51, 52}}) {
        const std::vector<SpectrumBin> a = factorsOf(induced, args, 8);
        const std::vector<SpectrumBin> b = factorsOf(arbitrary, args, 8);
        for (std::size_t i = 0; i < 8; ++i) {
            // The tolerance follows each part of the first result, so a part that is exactly zero
            // there, as in bin 1, must be zero in the other as well.
            EXPECT_NEAR(a[i].re, b[i].re, 1e-14 * std::abs(a[i].re)) << induced;
            EXPECT_NEAR(a[i].im, b[i].im, 1e-14 * std::abs(a[i].im)) << induced;
        }
    }
}

TEST(FilterSpectrumCodes, ButterworthWithZeroCutOff)
{
    KernelArguments args;
    // For any k other than 0 the ratio to the cut-off is infinite: nothing passes the low pass,
    // and the high pass must give exactly 1 where p / (1 + p) taken literally would be NaN. Bin 1
    // would be 0 / 0 and is left out.
    args.butterworthCutoff = 0.0;
    const std::vector<SpectrumBin> low = factorsOf(ButterworthLowPass, args, 8);
    const std::vector<SpectrumBin> high = factorsOf(ButterworthHighPass, args, 8);
    for (std::size_t i = 1; i < 8; ++i) {
        EXPECT_EQ(bits(low[i].re), bits(0.0));
        EXPECT_EQ(bits(high[i].re), bits(1.0));
    }
}

// S = 0 (no density) divides by (0, 0): NaN in both parts. S = +inf (no
// magnetization) gives zero factors for code 62, and for code 61 the
// quotient (inf, 0) / (theta_F^2 |k|): with the default field theta_F^2 has
// a positive real part smaller than its imaginary part, so Smith's second
// branch gives the exact infinities (+inf, -sign(k) inf). f (1 + j0) then
// meets inf * 0 in both parts, and every output bin is NaN in both parts.
TEST(FilterSpectrumCodes, DegenerateRatiosOfThePoissonTransforms)
{
    const std::vector<SpectrumBin> in = sampleInput(8);
    KernelArguments noDensity;
    noDensity.density = 0.0;
    KernelArguments noMagnetization;
    noMagnetization.magnetization = 0.0;
    const std::vector<SpectrumBin> nan = filter(PseudoMagnetic, noDensity, in);
    const std::vector<SpectrumBin> zero = filter(PseudoMagnetic, noMagnetization, in);
    const std::vector<SpectrumBin> gravity = filter(PseudoGravity, noMagnetization, in);
    // Bin 1 is fixed at zero before S matters, so even a degenerate ratio leaves it alone; the
    // loop below therefore starts at the second element.
    EXPECT_TRUE(sameComplex(nan[0].re, nan[0].im, 0.0, 0.0));
    EXPECT_TRUE(sameComplex(gravity[0].re, gravity[0].im, 0.0, 0.0));
    for (std::size_t i = 1; i < 8; ++i) {
        EXPECT_TRUE(std::isnan(nan[i].re) && std::isnan(nan[i].im)) << i;
        EXPECT_EQ(zero[i].re, 0.0) << i;  // zeros of either sign, as the input bin's signs give
        EXPECT_EQ(zero[i].im, 0.0) << i;
        EXPECT_TRUE(std::isnan(gravity[i].re) && std::isnan(gravity[i].im)) << i;
    }

    // The evaluation is called directly because the kernel's output is NaN throughout and hides
    // the signs of the infinities.
    const KernelArguments& a = noMagnetization;
    const ProfileDirection f = ProjectDirection(a.fieldVector.declination, a.fieldVector.inclination, a.lineAzimuth);
    ComplexValue scale{};
    // Stores the infinite S in scale for the calls that follow.
    PseudoGravityFactor(f, f, 1, 1, 0.0, 0.0, a.density, a.magnetization, scale);
    EXPECT_EQ(bits(scale.re), bits(kInf));
    for (const double k : {0.0785, -0.0785, 3.0}) {
        const ComplexValue g = PseudoGravityFactor(f, f, 1, 2, k, std::abs(k), a.density, a.magnetization, scale);
        // For k > 0 theta_F squared is about (0.529, 0.814), so r and den are both positive and
        // the quotient is (+inf, -inf). For k < 0 both change sign, which leaves the real part and
        // turns the imaginary one.
        EXPECT_EQ(bits(g.re), bits(kInf)) << k;
        EXPECT_EQ(bits(g.im), bits(k > 0.0 ? -kInf : kInf)) << k;
    }
}

// Code 62 with magMode 2 uses theta_F theta_M, and the magnetization
// direction changes the result; with any other magMode it is ignored.
TEST(FilterSpectrumCodes, MagnetizationDirectionOfThePoissonTransforms)
{
    for (const std::int32_t code : {62, 61}) {
        KernelArguments induced;
        KernelArguments ignored;
        ignored.magMode = 3;
        KernelArguments arbitrary;
        arbitrary.magMode = 2;
        KernelArguments alongField = arbitrary;
        // Copies the first component, 50000, along with the two angles. The results still agree
        // with the induced ones, so only the direction matters.
        alongField.magVector = alongField.fieldVector;
        const std::vector<SpectrumBin> a = factorsOf(code, induced, 8);
        const std::vector<SpectrumBin> b = factorsOf(code, ignored, 8);
        const std::vector<SpectrumBin> c = factorsOf(code, arbitrary, 8);
        const std::vector<SpectrumBin> d = factorsOf(code, alongField, 8);
        // Bin 1 is zero in all four variants and would fail the check that the results differ.
        for (std::size_t i = 1; i < 8; ++i) {
            EXPECT_TRUE(sameComplex(a[i].re, a[i].im, b[i].re, b[i].im)) << code;
            // Without this check the test would also pass if magMode 2 were ignored altogether.
            // The two values beside it use bit equality for an ignored direction and a tolerance
            // for one projected separately.
            EXPECT_GT(std::abs(c[i].re - a[i].re) + std::abs(c[i].im - a[i].im), 1e-6 * std::abs(a[i].re)) << code;
            EXPECT_NEAR(d[i].re, a[i].re, 1e-14 * std::abs(a[i].re)) << code;
            EXPECT_NEAR(d[i].im, a[i].im, 1e-14 * std::abs(a[i].im)) << code;
        }
    }
}

}  // namespace
