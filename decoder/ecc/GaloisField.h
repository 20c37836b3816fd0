// Finite-field arithmetic for the Reed-Solomon codec.
//
// bcrCGaloisField holds the log and antilog tables of a field with q elements
// and does all table-driven arithmetic; bcrCGFPrime (GF(p), integers mod p)
// and bcrCGFMod2Exp (GF(2^m), bit patterns of polynomial residues, bit i the
// coefficient of x^i) supply what depends on the kind of field.
//
// Elements are int32 values 0 .. q-1. Every operation returns an int32: a
// value 0 .. q-1 is an element, -4 (BCR_ERR_INVALID_ARG) means an operand was
// out of range or the field is not valid. A negative result must never be fed
// back in as an element (it would be rejected with -4 again).
//
// Construction never throws: a failed construction leaves IsValid() false and
// Status() tells why (-4 bad parameters or not primitive, -2 out of memory,
// -1 no primitive element / no irreducible polynomial). Every operation of an
// invalid field returns -4 without touching the tables.
//
// Polynomials are std::vector<int32_t>, coefficient of x^i at index i. The
// polynomial routines clear and resize their output first; outputs may be the
// same object as an input. They return 0 (or the result element), -4 for an
// empty input or a bad argument, -2 when memory runs out.
//
// The destructor is deliberately not virtual: fields are always deleted
// through their concrete (final) type.
#pragma once

#include <cstdint>
#include <vector>

class bcrCGaloisField {
public:
    bcrCGaloisField(const bcrCGaloisField&) = delete;
    bcrCGaloisField& operator=(const bcrCGaloisField&) = delete;

    // Virtual operations, in slot order.
    // 0: walks the powers of g. 0 when g generates every non-zero element
    //    (and, with build set, fills the tables from the walk); 1 when g is
    //    not primitive; -4 when g is outside 0 .. q-1; -2 out of memory.
    virtual int32_t TestGenerator(int32_t g, bool build) = 0;
    // 1: a + b.
    virtual int32_t Add(int32_t a, int32_t b) const = 0;
    // 2: -a.
    virtual int32_t Negate(int32_t a) const = 0;
    // 3: a - b.
    virtual int32_t Subtract(int32_t a, int32_t b) const;
    // 4: a * b through the tables.
    virtual int32_t Multiply(int32_t a, int32_t b) const;
    // 5: 1 / a for 0 < a < q.
    virtual int32_t Inverse(int32_t a) const;
    // 6: a / b for 0 < b < q.
    virtual int32_t Divide(int32_t a, int32_t b) const;
    // 7: a^n for 0 < a < q and |n| < q (a = 0 is rejected for every n);
    //    a^0 = 1, a^-n = 1 / a^n.
    virtual int32_t Power(int32_t a, int32_t n) const;
    // 8: formal derivative; out gets deg P entries (empty for a constant).
    //    0, -4 for an empty P, -2.
    virtual int32_t Derivative(const std::vector<int32_t>& p, std::vector<int32_t>& out) const = 0;

    bool IsValid() const { return valid_; }
    // 0 once construction succeeded, else the reason it failed.
    int32_t Status() const { return status_; }
    // Number of elements q (p or 2^m).
    int32_t Order() const { return order_; }
    // The primitive element the tables are built from.
    int32_t PrimitiveElement() const { return alpha_; }

    // Discrete logarithm: x >= q is reduced mod q first; 0 for x <= 1; else
    // i with alpha^i = x. Only meaningful for elements 1 .. q-1.
    int32_t Log(int32_t x) const;

    // Tries g = 2, 3, .. q-1 with TestGenerator(g, true); the first that
    // passes becomes the primitive element (tables filled) and 0 is
    // returned. A negative result of the test ends the search with it; -1
    // when no element qualifies.
    int32_t FindPrimitiveElement();

    // Polynomial routines.
    // Highest index with a non-zero coefficient; 0 for the zero polynomial;
    // -4 for an empty array.
    int32_t PolyDegree(const std::vector<int32_t>& p) const;
    // P = P * x^k in place; -4 for k < 0 or an empty P.
    int32_t PolyShift(std::vector<int32_t>& p, int32_t k) const;
    // out = A - B (max(deg A, deg B) + 1 entries).
    int32_t PolySubtract(const std::vector<int32_t>& a, const std::vector<int32_t>& b,
                         std::vector<int32_t>& out) const;
    // out = c * P (deg P + 1 entries).
    int32_t PolyScale(int32_t c, const std::vector<int32_t>& p, std::vector<int32_t>& out) const;
    // out = A * B (deg A + deg B + 2 entries, the last one 0); -1 for an empty
    // input.
    int32_t PolyMultiply(const std::vector<int32_t>& a, const std::vector<int32_t>& b,
                         std::vector<int32_t>& out) const;
    // N = quotient * D + remainder; -4 unless D has degree >= 1. The
    // remainder keeps N's length; a quotient of degree < 0 is the single 0.
    int32_t PolyDivide(const std::vector<int32_t>& n, const std::vector<int32_t>& d,
                       std::vector<int32_t>& quotient, std::vector<int32_t>& remainder) const;
    // P(x) by Horner's rule (0 for an empty P); -4 when x is not an element.
    int32_t PolyEvaluate(const std::vector<int32_t>& p, int32_t x) const;
    // out[i] = P(alpha^(first + step i)) for i = 0 .. count-1: the same
    // values as PolyEvaluate at each point, computed together (syndromes,
    // Chien search). 0, -4 for an empty P, a coefficient outside the field
    // or count < 0, -2.
    int32_t PolyEvaluateAtPowers(const std::vector<int32_t>& p, int32_t first, int32_t step,
                                 int32_t count, std::vector<int32_t>& out) const;

protected:
    bcrCGaloisField() = default;
    ~bcrCGaloisField() = default;

    // Allocates both tables of q entries (zeroed); 0 or -2 (tables released).
    int32_t AllocateTables(int32_t q);
    void ReleaseTables();
    // The shared walk of TestGenerator: next(c) is the product g * c.
    template <typename Next>
    int32_t Walk(int32_t g, bool build, Next next);
    // Records the outcome of construction.
    void Finish(int32_t status);

    bool valid_ = false;
    int32_t order_ = 0;
    int32_t alpha_ = 0;
    std::vector<int32_t> log_;  // q entries once built
    std::vector<int32_t> exp_;
    int32_t status_ = -4;
};

// GF(p) for a prime p <= 32768.
class bcrCGFPrime final : public bcrCGaloisField {
public:
    // Smallest primitive element.
    explicit bcrCGFPrime(int32_t p);
    // Primitive element g, accepted only when it generates the field.
    bcrCGFPrime(int32_t p, int32_t g);

    int32_t TestGenerator(int32_t g, bool build) override;
    int32_t Add(int32_t a, int32_t b) const override;
    int32_t Negate(int32_t a) const override;
    int32_t Derivative(const std::vector<int32_t>& p, std::vector<int32_t>& out) const override;

private:
    int32_t Setup(int32_t p);
};

// GF(2^m), m = 1 .. 15, over an irreducible field polynomial (bit m and bit
// 0 set).
class bcrCGFMod2Exp final : public bcrCGaloisField {
public:
    // Field polynomial SmallestIrreducible(m) (status -1 when m is outside
    // 1 .. 15), smallest primitive element.
    explicit bcrCGFMod2Exp(int32_t m);
    // Given field polynomial, smallest primitive element.
    bcrCGFMod2Exp(int32_t m, int32_t poly);
    // Given field polynomial and primitive element.
    bcrCGFMod2Exp(int32_t m, int32_t poly, int32_t g);

    int32_t TestGenerator(int32_t g, bool build) override;
    int32_t Add(int32_t a, int32_t b) const override;
    int32_t Negate(int32_t a) const override;
    int32_t Derivative(const std::vector<int32_t>& p, std::vector<int32_t>& out) const override;

    int32_t Degree() const { return degree_; }
    int32_t FieldPolynomial() const { return poly_; }

private:
    int32_t Setup(int32_t m, int32_t poly);

    int32_t degree_ = 0;
    int32_t poly_ = 0;
};

// Free functions.
// Primality by trial division; false for a <= 0, true for 1, 2 and 3.
bool IsPrime(int32_t a);
// Index 0 .. 31 of the highest set bit (a taken as 32 unsigned bits); -1 for 0.
int32_t HighestBit(int32_t a);
// Product of a and b as GF(2) polynomials (bits above 31 are lost).
int32_t CarrylessMultiply(int32_t a, int32_t b);
// Quotient and remainder of a by b as GF(2) polynomials; 0, or -4 for b = 0
// (both outputs 0). Either output pointer may be null.
int32_t CarrylessDivide(int32_t a, int32_t b, int32_t* quotient, int32_t* remainder);
// True when b (as a GF(2) polynomial of degree >= 1, bit 0 set) has no
// factor but 1 and itself; false for even or non-positive b.
bool IsIrreducible(int32_t b);
// First irreducible polynomial of degree m (1 .. 15) with bit 0 set; 0 for
// other m.
int32_t SmallestIrreducible(int32_t m);
