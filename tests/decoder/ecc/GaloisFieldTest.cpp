// Galois field arithmetic: the three fields the readers use, construction
// failures, free functions and polynomial routines.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bcr_types.h"
#include "decoder/ecc/GaloisField.h"

namespace {

using Poly = std::vector<int32_t>;

// Function-local statics build each field once, on first use. Every test then shares the same
// instance, and GfQr and GfDm below work the same way.
const bcrCGFPrime& Gf929() {
    // GF(929) is built with 3 given as the primitive element. The PDF417 codec in the Reed-Solomon
    // tests reports the same order and generator.
    static const bcrCGFPrime f(929, 3);
    return f;
}
const bcrCGFMod2Exp& GfQr() {
    // This is a degree-8 binary field over 0x11D with 2 as generator, the field the table labels
    // QR. A product that overflows bit 7 is reduced by XOR with 0x11D.
    static const bcrCGFMod2Exp f(8, 0x11D, 2);
    return f;
}
const bcrCGFMod2Exp& GfDm() {
    // Same degree and generator as the QR field, but the reduction polynomial is 0x12D. Products
    // past 0xFF therefore reduce differently: 0x80 * 2 gives 0x1D in one field and 0x2D in the
    // other.
    static const bcrCGFMod2Exp f(8, 0x12D, 2);
    return f;
}

// Each row of the table-driven test holds a label printed on failure, a function returning the
// field to use, the operation to run on it and its expected result.
struct FieldFact {
    const char* what;
    // The field is returned as the base class so that one table can mix prime and binary fields.
    // P, Q and D adapt the concrete accessors to this signature.
    const bcrCGaloisField& (*field)();
    std::function<int32_t(const bcrCGaloisField&)> op;
    int32_t expected;
};

// These wrappers turn the concrete-field accessors into the base-class accessor type that
// FieldFact::field holds.
const bcrCGaloisField& P() { return Gf929(); }
const bcrCGaloisField& Q() { return GfQr(); }
const bcrCGaloisField& D() { return GfDm(); }

TEST(GaloisField, FactsOfTheReaderFields) {
    using F = const bcrCGaloisField&;
    // In GF(929), Add, Subtract and Negate wrap modulo 929 (928 + 2 = 930 = 1). Power takes
    // negative exponents as powers of the inverse and accepts exponents from -928 to 928, but 929
    // or -929 gives -4. A zero base gives -4 even with exponent 0. Log reduces its argument mod
    // 929 (932 acts as 3), while Multiply, Add, Negate and Subtract return -4 for any operand
    // outside 0..928. In the binary fields, Add is XOR (0x53 ^ 0xCA = 0x99), so Negate is the
    // identity. Inverse checks out too: 2 * 0x8E = 0x11C, and XOR 0x11D leaves 1.
    const FieldFact facts[] = {
        // GF(929), alpha 3
        {"3 * 310 = 930 = 1", P, [](F f) { return f.Multiply(3, 310); }, 1},
        {"1 / 3", P, [](F f) { return f.Inverse(3); }, 310},
        {"-0", P, [](F f) { return f.Negate(0); }, 0},
        {"-1", P, [](F f) { return f.Negate(1); }, 928},
        {"928 + 2 wraps", P, [](F f) { return f.Add(928, 2); }, 1},
        {"1 - 2 wraps", P, [](F f) { return f.Subtract(1, 2); }, 928},
        {"a - a", P, [](F f) { return f.Subtract(17, 17); }, 0},
        {"1 / 3 by Divide", P, [](F f) { return f.Divide(1, 3); }, 310},
        {"0 / b", P, [](F f) { return f.Divide(0, 7); }, 0},
        {"a / 0", P, [](F f) { return f.Divide(5, 0); }, -4},
        {"a / 1", P, [](F f) { return f.Divide(5, 1); }, 5},
        {"3^0", P, [](F f) { return f.Power(3, 0); }, 1},
        {"3^-1 is the inverse", P, [](F f) { return f.Power(3, -1); }, 310},
        {"3^928 (Fermat)", P, [](F f) { return f.Power(3, 928); }, 1},
        {"3^-928", P, [](F f) { return f.Power(3, -928); }, 1},
        {"3^7 = 2187 mod 929", P, [](F f) { return f.Power(3, 7); }, 2187 % 929},
        {"0^5", P, [](F f) { return f.Power(0, 5); }, -4},
        {"0^0", P, [](F f) { return f.Power(0, 0); }, -4},
        {"exponent 929", P, [](F f) { return f.Power(3, 929); }, -4},
        {"exponent -929", P, [](F f) { return f.Power(3, -929); }, -4},
        {"Log 3", P, [](F f) { return f.Log(3); }, 1},
        {"Log 1", P, [](F f) { return f.Log(1); }, 0},
        {"Log reduces mod q", P, [](F f) { return f.Log(929 + 3); }, 1},
        {"Multiply 929", P, [](F f) { return f.Multiply(929, 1); }, -4},
        {"Multiply -1", P, [](F f) { return f.Multiply(1, -1); }, -4},
        {"Add 929", P, [](F f) { return f.Add(929, 0); }, -4},
        {"Negate 929", P, [](F f) { return f.Negate(929); }, -4},
        {"Subtract out of range, b = 0", P, [](F f) { return f.Subtract(929, 0); }, -4},
        {"Subtract out of range, a = b", P, [](F f) { return f.Subtract(-4, -4); }, -4},
        {"Inverse 0", P, [](F f) { return f.Inverse(0); }, -4},
        // GF(256) of QR Code, 0x11D
        {"QR 0x80 * 2", Q, [](F f) { return f.Multiply(0x80, 2); }, 0x1D},
        {"QR 1 / 2", Q, [](F f) { return f.Inverse(2); }, 0x8E},
        {"QR alpha^8", Q, [](F f) { return f.Power(2, 8); }, 0x1D},
        {"QR Log 0x1D", Q, [](F f) { return f.Log(0x1D); }, 8},
        {"QR alpha^255", Q, [](F f) { return f.Power(2, 255); }, 1},
        {"QR a + b is XOR", Q, [](F f) { return f.Add(0x53, 0xCA); }, 0x99},
        {"QR -a = a", Q, [](F f) { return f.Negate(0x53); }, 0x53},
        {"QR a - b = a + b", Q, [](F f) { return f.Subtract(0x53, 0xCA); }, 0x99},
        {"QR Add 256", Q, [](F f) { return f.Add(256, 1); }, -4},
        {"QR Negate -1", Q, [](F f) { return f.Negate(-1); }, -4},
        {"QR Multiply 256", Q, [](F f) { return f.Multiply(256, 1); }, -4},
        {"QR Divide by 0", Q, [](F f) { return f.Divide(1, 0); }, -4},
        // GF(256) of Data Matrix, 0x12D
        {"DM 0x80 * 2", D, [](F f) { return f.Multiply(0x80, 2); }, 0x2D},
        {"DM 1 / 2", D, [](F f) { return f.Inverse(2); }, 0x96},
        {"DM Log 0x2D", D, [](F f) { return f.Log(0x2D); }, 8},
    };
    // EXPECT rather than ASSERT lets every row run after a mismatch, and the label streamed with
    // the failure names the fact that broke.
    for (const FieldFact& fact : facts) {
        EXPECT_EQ(fact.op(fact.field()), fact.expected) << fact.what;
    }
}

// Every product of the tables against direct arithmetic: integers mod 929
// and carry-less products reduced by the field polynomial.
TEST(GaloisField, TableArithmeticAgreesWithDirectArithmetic) {
    // Multiply is compared with plain (a * b) % 929. The largest product, 928 * 928 = 861184, fits
    // in int32_t, so the direct formula cannot overflow.
    const bcrCGFPrime& p = Gf929();
    for (int32_t a = 0; a < 929; ++a) {
        // Stepping b by 7 samples 133 multipliers (0, 7, ..., 924) for each a rather than all 929.
        for (int32_t b = 0; b < 929; b += 7) {
            ASSERT_EQ(p.Multiply(a, b), (a * b) % 929) << a << " * " << b;
        }
        if (a > 0) {
            // Every nonzero element times its Inverse must give 1, so the inverse table is checked
            // against the multiplication table.
            ASSERT_EQ(p.Multiply(a, p.Inverse(a)), 1) << a;
        }
    }
    // For both 256-element fields all 65536 pairs are checked. CarrylessDivide gets a null
    // quotient pointer, so only the remainder is written, and that remainder is the reduced
    // product.
    for (const bcrCGFMod2Exp* f : {&GfQr(), &GfDm()}) {
        for (int32_t a = 0; a < 256; ++a) {
            for (int32_t b = 0; b < 256; ++b) {
                int32_t expected = 0;
                // A carry-less product of two bytes has degree at most 14. Its remainder modulo
                // the degree-8 field polynomial is the field product, e.g. 0x80 * 2 = 0x100 leaves
                // 0x1D under 0x11D.
                CarrylessDivide(CarrylessMultiply(a, b), f->FieldPolynomial(), nullptr, &expected);
                ASSERT_EQ(f->Multiply(a, b), expected) << a << " * " << b;
            }
            // Zero is skipped here because it has neither an inverse nor a logarithm.
            if (a > 0) {
                ASSERT_EQ(f->Multiply(a, f->Inverse(a)), 1) << a;
                // Exponent -1 must agree with Inverse, exponent 0 must give 1, and exponent 3 must
                // equal two chained Multiply calls.
                ASSERT_EQ(f->Power(a, -1), f->Inverse(a)) << a;
                ASSERT_EQ(f->Power(a, 0), 1) << a;
                ASSERT_EQ(f->Power(a, 3), f->Multiply(a, f->Multiply(a, a))) << a;
                // The generator is 2 in both fields, so raising 2 to Log(a) must give back a. This
                // ties the log table to the power table for every nonzero element.
                ASSERT_EQ(f->Power(2, f->Log(a)), a) << a;
            }
        }
    }
}

TEST(GaloisField, Derivative) {
    // status is what Derivative returns. The expected polynomial is compared only when status is
    // 0.
    struct Case {
        const char* what;
        const bcrCGaloisField& field;
        Poly p;
        int32_t status;
        Poly expected;
    };
    // In GF(929) the coefficient c_i of x^i becomes i * c_i mod 929: {5, 3, 7, 2} gives {3, 2*7,
    // 3*2} = {3, 14, 6}, and 500x^2 gives 1000 mod 929 = 71. In characteristic 2, i * c_i vanishes
    // for even i, so {9, 5, 6, 7, 8} gives {5, 0, 7, 0}. The output length is the input's degree
    // after trailing zeros are dropped ({3, 4, 0, 0} acts as degree 1 and gives {4}), but zeros
    // the derivative itself ends with are kept ({1, 1, 1} gives {1, 0}). An empty input returns
    // -4.
    const Case cases[] = {
        {"GF(929): 5 + 3x + 7x^2 + 2x^3", Gf929(), {5, 3, 7, 2}, 0, {3, 14, 6}},
        {"GF(929): coefficient times index wraps", Gf929(), {0, 0, 500}, 0, {0, 1000 % 929}},
        {"GF(929): constant", Gf929(), {7}, 0, {}},
        {"GF(929): empty", Gf929(), {}, -4, {}},
        {"GF(256): x^2 + x + 1", GfQr(), {1, 1, 1}, 0, {1, 0}},
        {"GF(256): odd powers only", GfQr(), {9, 5, 6, 7, 8}, 0, {5, 0, 7, 0}},
        {"GF(256): constant", GfQr(), {3}, 0, {}},
        {"GF(256): trailing zeros ignored", GfQr(), {3, 4, 0, 0}, 0, {4}},
    };
    for (const Case& c : cases) {
        // out starts as {99}, so the cases whose expected result is empty show that Derivative
        // replaces the output instead of appending to it.
        Poly out{99};
        EXPECT_EQ(c.field.Derivative(c.p, out), c.status) << c.what;
        if (c.status == 0) {
            EXPECT_EQ(out, c.expected) << c.what;
        }
    }
}

TEST(GaloisField, Construction) {
    struct Case {
        const char* what;
        // Each builder writes the status and primitive element through the two pointers. It
        // returns true only if the field is valid and 1 * 1 comes out as 1.
        std::function<bool(int32_t*, int32_t*)> build;  // valid, status, alpha
        bool valid;
        int32_t status;
        int32_t alpha;
    };
    auto prime = [](int32_t p, int32_t g) {
        return [p, g](int32_t* st, int32_t* alpha) {
            // A generator of 0 selects the one-argument constructor, which must find a primitive
            // element by itself.
            bcrCGFPrime f = g ? bcrCGFPrime(p, g) : bcrCGFPrime(p);
            *st = f.Status();
            *alpha = f.PrimitiveElement();
            return f.IsValid() && f.Multiply(1, 1) == 1;
        };
    };
    auto binary = [](int32_t m, int32_t poly, int32_t g) {
        return [m, poly, g](int32_t* st, int32_t* alpha) {
            // Passing g = 0 with a polynomial uses the two-argument constructor. If poly is also
            // 0, the degree-only constructor must choose a polynomial as well.
            bcrCGFMod2Exp f =
                g ? bcrCGFMod2Exp(m, poly, g) : (poly ? bcrCGFMod2Exp(m, poly) : bcrCGFMod2Exp(m));
            *st = f.Status();
            *alpha = f.PrimitiveElement();
            return f.IsValid() && f.Multiply(1, 1) == 1;
        };
    };
    // 2 is a square mod 929, so it cannot generate the group, and the search settles on 3. For
    // degree 8 alone the constructor takes 0x11B, the value SmallestIrreducible(8) returns. In
    // that field 2 is not primitive, so 3 is found. Degrees 16 and 0 have no polynomial
    // (SmallestIrreducible gives 0 for both) and end with -1. An explicit degree-16 polynomial is
    // rejected with -4. 0x21D has degree 9, and 0x101 = x^8 + 1 = (x + 1)^8 over GF(2).
    const Case cases[] = {
        {"GF(929) with 3", prime(929, 3), true, 0, 3},
        {"GF(929) finds 3 (2 is a square mod 929)", prime(929, 0), true, 0, 3},
        {"GF(929) with 2 is not primitive", prime(929, 2), false, -4, 0},
        {"GF(929) with 929 out of range", prime(929, 929), false, -4, 0},
        {"1000 is not prime", prime(1000, 0), false, -4, 0},
        {"32771 is above the largest size", prime(32771, 0), false, -4, 0},
        {"negative size", prime(-7, 0), false, -4, 0},
        {"GF(7) finds 3", prime(7, 0), true, 0, 3},
        {"QR field", binary(8, 0x11D, 2), true, 0, 2},
        {"Data Matrix field", binary(8, 0x12D, 2), true, 0, 2},
        {"0x11B finds 3", binary(8, 0x11B, 0), true, 0, 3},
        {"0x11B with 2 is not primitive", binary(8, 0x11B, 2), false, -4, 0},
        {"degree 8 alone takes 0x11B", binary(8, 0, 0), true, 0, 3},
        {"degree 16: no polynomial", binary(16, 0, 0), false, -1, 0},
        {"degree 16 with a polynomial", binary(16, 0x1100B, 2), false, -4, 0},
        {"degree 0: no polynomial", binary(0, 0, 0), false, -1, 0},
        {"polynomial of another degree", binary(8, 0x21D, 2), false, -4, 0},
        {"reducible polynomial (x^8 + 1)", binary(8, 0x101, 0), false, -4, 0},
        {"GF(16) over x^4 + x + 1", binary(4, 0x13, 2), true, 0, 2},
    };
    for (const Case& c : cases) {
        // st and alpha start at 99 and -1, so each builder must overwrite them. alpha is compared
        // only for valid fields.
        int32_t st = 99, alpha = -1;
        EXPECT_EQ(c.build(&st, &alpha), c.valid) << c.what;
        EXPECT_EQ(st, c.status) << c.what;
        if (c.valid) {
            EXPECT_EQ(alpha, c.alpha) << c.what;
        }
    }
}

TEST(GaloisField, InvalidFieldAnswersMinusFourEverywhere) {
    // 1000 is not prime, and degree 16 gets no default polynomial, so both objects are invalid, as
    // in the construction cases.
    bcrCGFPrime bad(1000);
    bcrCGFMod2Exp bad2(16);
    for (const bcrCGaloisField* f :
         {static_cast<const bcrCGaloisField*>(&bad), static_cast<const bcrCGaloisField*>(&bad2)}) {
        EXPECT_FALSE(f->IsValid());
        // Operands that would be legal in any field, such as 1 and 1, still give -4. An invalid
        // field rejects every operation, not just bad operands.
        EXPECT_EQ(f->Add(1, 1), -4);
        EXPECT_EQ(f->Negate(1), -4);
        EXPECT_EQ(f->Subtract(1, 0), -4);
        EXPECT_EQ(f->Multiply(1, 1), -4);
        EXPECT_EQ(f->Inverse(1), -4);
        EXPECT_EQ(f->Divide(1, 1), -4);
        EXPECT_EQ(f->Power(1, 1), -4);
        // Polynomial evaluation follows the same rule as the scalar operations.
        EXPECT_EQ(f->PolyEvaluate({1, 1}, 1), -4);
    }
}

TEST(GaloisField, FreeFunctions) {
    struct IntCase {
        const char* what;
        int32_t got;
        int32_t expected;
    };
    // q and r start at -1 so that the expected values prove CarrylessDivide wrote both outputs.
    int32_t q = -1, r = -1;
    // x^8 divided by x^8 + ...: the degrees are equal, so the quotient is 1 and the remainder is
    // 0x100 XOR 0x11D = 0x1D.
    const int32_t divStatus = CarrylessDivide(0x100, 0x11D, &q, &r);
    int32_t q2 = -1, r2 = -1;
    // Over GF(2), x^2 + 1 = (x + 1)^2, so dividing 0x5 by 0x3 gives quotient 0x3 and remainder 0.
    const int32_t divStatus2 = CarrylessDivide(0x5, 0x3, &q2, &r2);
    int32_t q3 = -1, r3 = -1;
    // Dividing by the zero polynomial returns -4, and q3 and r3 are not checked afterwards.
    const int32_t divZero = CarrylessDivide(0x5, 0, &q3, &r3);
    // HighestBit gives the index of the top set bit: 0x11D gives 8, 0 gives -1, and -1, with all
    // 32 bits set, gives 31. 46337 * 46337 = 2147117569 is a perfect square just under the int32_t
    // maximum. CarrylessMultiply(3, 3) is 5 because the two cross terms x cancel. IsIrreducible
    // rejects 0x100 because it is divisible by x, and it rejects 0x15 = (x^2 + x + 1)^2.
    const IntCase cases[] = {
        {"IsPrime 0", IsPrime(0), 0},
        {"IsPrime 1", IsPrime(1), 1},
        {"IsPrime 2", IsPrime(2), 1},
        {"IsPrime 3", IsPrime(3), 1},
        {"IsPrime 9", IsPrime(9), 0},
        {"IsPrime 25", IsPrime(25), 0},
        {"IsPrime 929", IsPrime(929), 1},
        {"IsPrime 32749", IsPrime(32749), 1},
        {"IsPrime 32767 = 7 * 31 * 151", IsPrime(32767), 0},
        {"IsPrime 65537", IsPrime(65537), 1},
        {"IsPrime 2^31 - 1", IsPrime(2147483647), 1},
        {"IsPrime 46337^2", IsPrime(46337 * 46337), 0},
        {"IsPrime -3", IsPrime(-3), 0},
        {"HighestBit 0", HighestBit(0), -1},
        {"HighestBit 1", HighestBit(1), 0},
        {"HighestBit 0x11D", HighestBit(0x11D), 8},
        {"HighestBit -1", HighestBit(-1), 31},
        {"(x+1)^2", CarrylessMultiply(3, 3), 5},
        {"x^7 * x", CarrylessMultiply(0x80, 2), 0x100},
        {"0 * b", CarrylessMultiply(0, 5), 0},
        {"a * 0", CarrylessMultiply(5, 0), 0},
        {"x^8 / 0x11D status", divStatus, 0},
        {"x^8 / 0x11D quotient", q, 1},
        {"x^8 / 0x11D remainder", r, 0x1D},
        {"(x^2+1) / (x+1) status", divStatus2, 0},
        {"(x^2+1) / (x+1) quotient", q2, 3},
        {"(x^2+1) / (x+1) remainder", r2, 0},
        {"divide by 0", divZero, -4},
        {"IsIrreducible 0x11B", IsIrreducible(0x11B), 1},
        {"IsIrreducible 0x11D", IsIrreducible(0x11D), 1},
        {"IsIrreducible 0x12D", IsIrreducible(0x12D), 1},
        {"IsIrreducible x^2+x+1", IsIrreducible(7), 1},
        {"IsIrreducible x+1", IsIrreducible(3), 1},
        {"IsIrreducible (x+1)^2", IsIrreducible(5), 0},
        {"IsIrreducible (x^2+x+1)^2", IsIrreducible(0x15), 0},
        {"IsIrreducible even", IsIrreducible(0x100), 0},
        {"IsIrreducible x^15+x+1", IsIrreducible(0x8003), 1},
        {"SmallestIrreducible 0", SmallestIrreducible(0), 0},
        {"SmallestIrreducible 1", SmallestIrreducible(1), 3},
        {"SmallestIrreducible 2", SmallestIrreducible(2), 7},
        {"SmallestIrreducible 4", SmallestIrreducible(4), 0x13},
        {"SmallestIrreducible 8", SmallestIrreducible(8), 0x11B},
        {"SmallestIrreducible 16", SmallestIrreducible(16), 0},
    };
    // The range-for uses EXPECT, so every row is reported even after an earlier one fails.
    for (const IntCase& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

TEST(GaloisField, PolynomialRoutines) {
    const bcrCGFPrime& f = Gf929();
    // Coefficients run from low order to high. PolyDegree returns -4 for an empty vector, 0 for
    // all zeros, and otherwise the index of the highest nonzero coefficient, so {1, 0, 5, 0} gives
    // 2.
    EXPECT_EQ(f.PolyDegree({}), -4);
    EXPECT_EQ(f.PolyDegree({0, 0, 0}), 0);
    EXPECT_EQ(f.PolyDegree({1, 0, 5, 0}), 2);

    // Shift within the array's spare room, and past it.
    Poly p{1, 2, 0, 0};
    // A shift by 2 multiplies by x^2. Here the two trailing zeros absorb the move, so the vector
    // keeps size 4.
    EXPECT_EQ(f.PolyShift(p, 2), 0);
    EXPECT_EQ(p, (Poly{0, 0, 1, 2}));
    // A further shift by 1 needs a slot beyond the end, so the vector grows to five entries.
    EXPECT_EQ(f.PolyShift(p, 1), 0);
    EXPECT_EQ(p, (Poly{0, 0, 0, 1, 2}));
    Poly zero{0, 0};
    // The zero polynomial shifted by 3 stays {0, 0} and does not grow.
    EXPECT_EQ(f.PolyShift(zero, 3), 0);
    EXPECT_EQ(zero, (Poly{0, 0}));
    EXPECT_EQ(f.PolyShift(p, -1), -4);

    Poly out;
    // The shorter operand is padded with zeros: {1 - 5, 2 - 0, 0 - 3} mod 929 = {925, 2, 926}.
    EXPECT_EQ(f.PolySubtract({1, 2}, {5, 0, 3}, out), 0);
    EXPECT_EQ(out, (Poly{925, 2, 926}));
    EXPECT_EQ(f.PolySubtract({}, {1}, out), -4);
    // 310 is the inverse of 3, so scaling {3, 6} by it gives {1, 2}.
    EXPECT_EQ(f.PolyScale(310, {3, 6}, out), 0);
    EXPECT_EQ(out, (Poly{1, 2}));
    // (1 + x)(x - 1) = x^2 - 1 gives {928, 0, 1}. The output has size(a) + size(b) = 4 entries, so
    // a trailing 0 remains.
    EXPECT_EQ(f.PolyMultiply({1, 1}, {928, 1}, out), 0);  // (1 + x)(-1 + x)
    EXPECT_EQ(out, (Poly{928, 0, 1, 0}));
    // An empty factor makes PolyMultiply return -1, not the -4 the other routines return for empty
    // input.
    EXPECT_EQ(f.PolyMultiply({}, {1}, out), -1);

    Poly quot, rem;
    // Both divisors have degree 0, since the trailing zero of {5, 0} is ignored, and both are
    // rejected with -4.
    EXPECT_EQ(f.PolyDivide({1, 2, 3}, {5}, quot, rem), -4);
    EXPECT_EQ(f.PolyDivide({1, 2, 3}, {5, 0}, quot, rem), -4);
    // When the dividend's degree is below the divisor's, the quotient is {0} and the remainder is
    // the dividend unchanged.
    EXPECT_EQ(f.PolyDivide({1, 2}, {1, 0, 1}, quot, rem), 0);
    EXPECT_EQ(quot, (Poly{0}));
    EXPECT_EQ(rem, (Poly{1, 2}));

    // 5 + 3 * 10 + 2 * 100 = 235, which is below 929, so no reduction takes place.
    EXPECT_EQ(f.PolyEvaluate({5, 3, 2}, 10), (5 + 30 + 200) % 929);
    // An empty polynomial evaluates to 0 rather than an error.
    EXPECT_EQ(f.PolyEvaluate({}, 10), 0);
    // An evaluation point of 929 and a coefficient of 929 are both outside the field and give -4.
    EXPECT_EQ(f.PolyEvaluate({1}, 929), -4);
    EXPECT_EQ(f.PolyEvaluate({1, 929}, 1), -4);
    // values starts as {5}. A failing call leaves it empty, so callers never see stale results.
    Poly values{5};
    EXPECT_EQ(f.PolyEvaluateAtPowers({1, 929}, 0, 1, 3, values), -4);
    EXPECT_TRUE(values.empty());
    EXPECT_EQ(f.PolyEvaluateAtPowers({}, 0, 1, 3, values), -4);
    // A count of 0 succeeds and produces no values.
    EXPECT_EQ(f.PolyEvaluateAtPowers({4, 1}, 0, 1, 0, values), 0);
    EXPECT_TRUE(values.empty());
}

// Product and division identities on random polynomials in both kinds of
// field: (A B)(x) = A(x) B(x) and N = Q D + R with deg R < deg D.
TEST(GaloisField, PolynomialIdentities) {
    // A fixed seed makes every random polynomial, point and exponent the same on each run.
    std::mt19937 rng(12345);
    for (const bcrCGaloisField* f : {static_cast<const bcrCGaloisField*>(&Gf929()),
                                     static_cast<const bcrCGaloisField*>(&GfQr())}) {
        // q is the number of field elements: 929 for the prime field and 256 for the QR field.
        const int32_t q = f->Order();
        for (int trial = 0; trial < 200; ++trial) {
            // a gets 1 to 12 coefficients and d gets 2 to 7, so d has degree at least 1 once its
            // top coefficient is nonzero.
            Poly a(1 + rng() % 12), d(2 + rng() % 6);
            for (int32_t& c : a) c = static_cast<int32_t>(rng() % q);
            for (int32_t& c : d) c = static_cast<int32_t>(rng() % q);
            // Forcing the leading coefficient of d into 1..q-1 keeps PolyDivide from seeing a
            // degree-0 divisor, which it rejects.
            d.back() = 1 + static_cast<int32_t>(rng() % (q - 1));
            Poly prod, quot, rem, back, sum;
            ASSERT_EQ(f->PolyMultiply(a, d, prod), 0);
            const int32_t x = static_cast<int32_t>(rng() % q);
            ASSERT_EQ(f->PolyEvaluate(prod, x),
                      f->Multiply(f->PolyEvaluate(a, x), f->PolyEvaluate(d, x)));

            // Evaluation at a run of powers of alpha, forwards and backwards.
            const int32_t first = static_cast<int32_t>(rng() % (2 * q)) - q / 2;
            // step alternates between trials, so half of them walk the powers of alpha downward.
            // first spans -q/2 to 3q/2 - 1, so both negative exponents and exponents above q - 1
            // occur.
            const int32_t step = trial % 2 ? 1 : -1;
            Poly values;
            ASSERT_EQ(f->PolyEvaluateAtPowers(prod, first, step, 40, values), 0);
            ASSERT_EQ(values.size(), 40u);
            const int32_t alpha = f->PrimitiveElement();
            for (int32_t i = 0; i < 40; ++i) {
                // C++ % keeps the sign of the dividend, so e can be negative but always lies
                // strictly between -(q - 1) and q - 1. Power accepts that range.
                const int32_t e = (first + step * i) % (q - 1);
                const int32_t point = f->Power(alpha, e);
                ASSERT_EQ(values[i], f->PolyEvaluate(prod, point)) << i;
            }

            ASSERT_EQ(f->PolyDivide(a, d, quot, rem), 0);
            // PolyDegree returns 0 for an all-zero remainder, which is still below the divisor's
            // degree of at least 1.
            ASSERT_TRUE(f->PolyDegree(rem) < f->PolyDegree(d));
            ASSERT_EQ(f->PolyMultiply(quot, d, back), 0);
            Poly negRem;
            // The test adds R by subtracting -R. Negate(1) is 928 in GF(929) and 1 in GF(256), so
            // scaling by it negates R in either field.
            ASSERT_EQ(f->PolyScale(f->Negate(1), rem, negRem), 0);
            ASSERT_EQ(f->PolySubtract(back, negRem, sum), 0);  // Q D + R
            Poly diff;
            ASSERT_EQ(f->PolySubtract(sum, a, diff), 0);
            // A degree of 0 with a zero constant term means every coefficient of Q D + R - N is
            // zero.
            ASSERT_EQ(f->PolyDegree(diff), 0);
            ASSERT_EQ(diff[0], 0);
        }
    }
}

}  // namespace
