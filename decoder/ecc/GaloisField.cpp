/*
 * Builds finite fields, either integers modulo a prime p or GF(2) bit-pattern polynomials reduced
 * by an irreducible polynomial, as log/antilog tables. Every constructor runs the subclass Setup
 * (check parameters, allocate zeroed tables) and then finds or tests a primitive element.
 * TestGenerator and Walk then fill the tables with the powers of g, and Finish records the status
 * and drops the tables on failure. The base class then performs multiply, inverse, divide, power
 * and the polynomial routines as table look-ups. Only addition, negation, the generator step and
 * the derivative differ between the two kinds of field.
 */
#include "decoder/ecc/GaloisField.h"

#include <cstdlib>
#include <new>

#include "bcr_types.h"
#include "decoder/Status.h"

using bcr::kNotPrimitive;

namespace {

// Largest prime accepted by bcrCGFPrime::Setup.
constexpr int32_t kMaxPrime = 32768;
// Largest m accepted for GF(2^m), which bounds the tables at 2^15 entries.
constexpr int32_t kMaxDegree = 15;

using Poly = std::vector<int32_t>;

// p = n zeros; 0, or BCR_ERR_NO_MEMORY when memory runs out.
int32_t Zeroes(size_t n, Poly& p) {
    try {
        p.assign(n, 0);
    } catch (const std::bad_alloc&) {
        return BCR_ERR_NO_MEMORY;
    }
    return 0;
}

// Replaces out by tmp without copying (tmp may have been built from out).
void Take(Poly& out, Poly& tmp) { out.swap(tmp); }

}  // namespace

// ---------------------------------------------------------------------------
// Free functions

bool IsPrime(int32_t a) {
    if (a <= 0) return false;
    if (a <= 3) return true;
    if (a % 2 == 0) return false;
    // Only odd divisors up to sqrt(a) are tried. d * d is formed in int64 so it cannot overflow,
    // and 65536 squared exceeds every int32.
    for (int32_t d = 3; d < 65536; d += 2) {
        if (static_cast<int64_t>(d) * d > a) return true;
        if (a % d == 0) return false;
    }
    return true;
}

int32_t HighestBit(int32_t a) {
    // Working in unsigned means a negative a yields 31, with no sign-extension loop.
    uint32_t v = static_cast<uint32_t>(a);
    int32_t bit = -1;
    while (v != 0) {
        v >>= 1;
        ++bit;
    }
    return bit;
}

int32_t CarrylessMultiply(int32_t a, int32_t b) {
    uint32_t ua = static_cast<uint32_t>(a);
    uint32_t ub = static_cast<uint32_t>(b);
    uint32_t product = 0;
    // Shift-and-XOR multiplication: 0b11 * 0b11 = 0b11 ^ 0b110 = 0b101, i.e. (x + 1)^2 = x^2 + 1.
    for (int32_t i = 0; ua != 0; ++i, ua >>= 1) {
        if (ua & 1u) product ^= ub << i;
    }
    return static_cast<int32_t>(product);
}

int32_t CarrylessDivide(int32_t a, int32_t b, int32_t* quotient, int32_t* remainder) {
    if (quotient) *quotient = 0;
    if (remainder) *remainder = 0;
    if (b == 0) return BCR_ERR_INVALID_ARG;
    uint32_t rem = static_cast<uint32_t>(a);
    uint32_t div = static_cast<uint32_t>(b);
    uint32_t quot = 0;
    const int32_t db = HighestBit(b);
    // Long division on bit patterns: each step cancels the top bit of rem. For a = 0b1011 and b =
    // 0b11, rem goes to 0b111 and then 0b1, with quot = 0b110. The loop stops once rem's top bit
    // is below b's, or rem is 0 (HighestBit -1).
    for (int32_t dr = HighestBit(static_cast<int32_t>(rem)); dr >= db;
         dr = HighestBit(static_cast<int32_t>(rem))) {
        rem ^= div << (dr - db);
        quot |= 1u << (dr - db);
    }
    if (quotient) *quotient = static_cast<int32_t>(quot);
    if (remainder) *remainder = static_cast<int32_t>(rem);
    return 0;
}

bool IsIrreducible(int32_t b) {
    if (b <= 1 || (b & 1) == 0) return false;
    // A reducible polynomial has a factor of at most half its degree, and
    // that factor has bit 0 set because b has; so trying the odd candidates
    // up to that degree decides.
    const int32_t half = HighestBit(b) / 2;
    // The search starts at 3 (x + 1). x itself cannot divide b, because b has bit 0 set. For b = 9
    // (x^3 + 1), half is 1 and 9 divided by 3 leaves 0, so 9 is reducible.
    for (int32_t i = 3; HighestBit(i) <= half; i += 2) {
        int32_t rem = 0;
        CarrylessDivide(b, i, nullptr, &rem);
        if (rem == 0) return false;
    }
    return true;
}

int32_t SmallestIrreducible(int32_t m) {
    if (m <= 0 || m > kMaxDegree) return 0;
    const int32_t last = (1 << (m + 1)) - 1;
    // Only odd patterns with bit m set are tried, so bit 0 is always set. The all-ones pattern
    // last is never tested and is returned when no smaller one passed. For m = 2, 5 is reducible
    // and 7 is returned; for m = 3, 9 fails and 11 is returned.
    for (int32_t i = (1 << m) + 1; i < last; i += 2) {
        if (IsIrreducible(i)) return i;
    }
    return last;
}

// ---------------------------------------------------------------------------
// bcrCGaloisField

int32_t bcrCGaloisField::AllocateTables(int32_t q) {
    // The old tables are dropped first. order_ changes only once both allocations succeed.
    ReleaseTables();
    try {
        log_.assign(static_cast<size_t>(q), 0);
        exp_.assign(static_cast<size_t>(q), 0);
    } catch (const std::bad_alloc&) {
        ReleaseTables();
        return BCR_ERR_NO_MEMORY;
    }
    order_ = q;
    return 0;
}

void bcrCGaloisField::ReleaseTables() {
    // Assigning fresh empty vectors frees the storage, not just the size.
    log_ = Poly();
    exp_ = Poly();
}

void bcrCGaloisField::Finish(int32_t status) {
    status_ = status;
    // Only status 0 makes the field usable; any other status frees the tables, so an invalid field
    // holds no memory.
    valid_ = (status == 0);
    if (!valid_) ReleaseTables();
}

template <typename Next>
int32_t bcrCGaloisField::Walk(int32_t g, bool build, Next next) {
    const int32_t q = order_;
    if (q < 2 || g < 0 || g >= q) return BCR_ERR_INVALID_ARG;
    // The walk fills local arrays, so a failed test leaves the field's tables as they were.
    Poly logs, exps;
    try {
        logs.assign(q, 0);
        exps.assign(q, 0);
    } catch (const std::bad_alloc&) {
        return BCR_ERR_NO_MEMORY;
    }
    exps[0] = 1;
    logs[1] = 0;
    int32_t c = g;
    // Step i records g^i in exps and i in logs[g^i]. Meeting an element that already has a log
    // means g's powers cycle before reaching all q - 1 non-zero elements.
    for (int32_t i = 1; i <= q - 1; ++i) {
        if (logs[c] != 0) return kNotPrimitive;
        logs[c] = i;
        exps[i] = c;
        c = next(c);
        if (c < 0 || c >= q) return kNotPrimitive;
    }
    for (int32_t x = 1; x < q; ++x) {
        if (logs[x] == 0) return kNotPrimitive;
    }
    // The tables are copied only when they are allocated; otherwise a passing test changes
    // nothing.
    if (build && !log_.empty() && !exp_.empty()) {
        for (int32_t i = 0; i < q; ++i) {
            log_[i] = logs[i];
            exp_[i] = exps[i];
        }
        log_[1] = 0;
        alpha_ = g;
    }
    return 0;
}

int32_t bcrCGaloisField::FindPrimitiveElement() {
    // Candidates start at 2. A positive result (not primitive) moves on, while a negative one ends
    // the search with that status.
    for (int32_t g = 2; g < order_; ++g) {
        int32_t st = TestGenerator(g, true);
        if (st == 0) return 0;
        if (st < 0) return st;
    }
    return BCR_ERR_FAILED;
}

int32_t bcrCGaloisField::Subtract(int32_t a, int32_t b) const {
    if (!valid_ || a < 0 || a >= order_ || b < 0 || b >= order_) return BCR_ERR_INVALID_ARG;
    // Both shortcuts avoid the Negate and Add calls.
    if (b == 0) return a;
    if (a == b) return 0;
    return Add(a, Negate(b));
}

int32_t bcrCGaloisField::Multiply(int32_t a, int32_t b) const {
    if (!valid_ || a < 0 || a >= order_ || b < 0 || b >= order_) return BCR_ERR_INVALID_ARG;
    if (a == 0 || b == 0) return 0;
    // Adding two logs below q - 1 stays below 2(q - 1), so one subtraction reduces the sum. In
    // GF(7), 4 + 5 = 9 becomes index 3.
    int32_t s = log_[a] + log_[b];
    if (s >= order_ - 1) s -= order_ - 1;
    return exp_[s];
}

int32_t bcrCGaloisField::Inverse(int32_t a) const {
    if (!valid_ || a <= 0 || a >= order_) return BCR_ERR_INVALID_ARG;
    // 1 is handled separately because log 1 = 0 would index exp_[q - 1], one past the last power.
    // Every other a has its log in 1 .. q - 2.
    if (a == 1) return 1;
    return exp_[order_ - 1 - log_[a]];
}

int32_t bcrCGaloisField::Divide(int32_t a, int32_t b) const {
    if (!valid_ || a < 0 || a >= order_ || b <= 0 || b >= order_) return BCR_ERR_INVALID_ARG;
    if (b == 1) return a;
    if (a == b) return 1;
    return Multiply(a, Inverse(b));
}

int32_t bcrCGaloisField::Power(int32_t a, int32_t n) const {
    if (!valid_ || a <= 0 || a >= order_ || n <= -order_ || n >= order_) {
        return BCR_ERR_INVALID_ARG;
    }
    if (n == 0) return 1;
    // |n| < q and the log is below q - 1, so the product fits in int64 before reduction. A
    // negative n inverts the positive power, which is non-zero.
    const int64_t magnitude = n < 0 ? -static_cast<int64_t>(n) : n;
    const int32_t e = static_cast<int32_t>((magnitude * log_[a]) % (order_ - 1));
    const int32_t v = exp_[e];
    return n < 0 ? Inverse(v) : v;
}

int32_t bcrCGaloisField::Log(int32_t x) const {
    if (!valid_ || order_ <= 0) return 0;
    // Values of q and above are reduced mod q first. Negative values, 0 and 1 all fall to 0, since
    // no log exists for 0 and log 1 is 0.
    if (x >= order_) x %= order_;
    if (x <= 1) return 0;
    return log_[x];
}

// ---------------------------------------------------------------------------
// Polynomials

int32_t bcrCGaloisField::PolyDegree(const Poly& p) const {
    if (p.empty()) return BCR_ERR_INVALID_ARG;
    // Index 0 is never tested, so a constant and the zero polynomial both have degree 0.
    for (int32_t i = static_cast<int32_t>(p.size()) - 1; i > 0; --i) {
        if (p[i] != 0) return i;
    }
    return 0;
}

int32_t bcrCGaloisField::PolyShift(Poly& p, int32_t k) const {
    const int32_t deg = PolyDegree(p);
    if (deg < 0 || k < 0) return BCR_ERR_INVALID_ARG;
    // Shifting the zero polynomial changes nothing, so only a non-zero P is moved.
    if (k == 0 || (deg == 0 && p[0] == 0)) return 0;
    try {
        const int32_t length = static_cast<int32_t>(p.size());
        // The vector grows only when there are fewer than k spare zero slots above the top term.
        // For P = {a, b} and k = 2, the length becomes 4.
        if (length - deg - 1 < k) p.resize(static_cast<size_t>(deg) + k + 1, 0);
    } catch (const std::bad_alloc&) {
        return BCR_ERR_NO_MEMORY;
    }
    // Copying from the top down lets the shift overlap in place without overwriting unread
    // coefficients; {a, b} becomes {0, 0, a, b}.
    for (int32_t i = deg; i >= 0; --i) p[i + k] = p[i];
    for (int32_t i = 0; i < k; ++i) p[i] = 0;
    return 0;
}

int32_t bcrCGaloisField::PolySubtract(const Poly& a, const Poly& b, Poly& out) const {
    const int32_t da = PolyDegree(a);
    const int32_t db = PolyDegree(b);
    if (da < 0 || db < 0) return BCR_ERR_INVALID_ARG;
    const int32_t d = da > db ? da : db;
    Poly tmp;
    // The result is built in tmp and swapped into out, so out may be the same object as a or b.
    if (Zeroes(static_cast<size_t>(d) + 1, tmp) != 0) return BCR_ERR_NO_MEMORY;
    for (int32_t i = 0; i <= d; ++i) {
        tmp[i] = Subtract(i <= da ? a[i] : 0, i <= db ? b[i] : 0);
    }
    Take(out, tmp);
    return 0;
}

int32_t bcrCGaloisField::PolyScale(int32_t c, const Poly& p, Poly& out) const {
    const int32_t d = PolyDegree(p);
    if (d < 0) return BCR_ERR_INVALID_ARG;
    Poly tmp;
    if (Zeroes(static_cast<size_t>(d) + 1, tmp) != 0) return BCR_ERR_NO_MEMORY;
    for (int32_t i = 0; i <= d; ++i) tmp[i] = Multiply(c, p[i]);
    Take(out, tmp);
    return 0;
}

int32_t bcrCGaloisField::PolyMultiply(const Poly& a, const Poly& b, Poly& out) const {
    const int32_t da = PolyDegree(a);
    const int32_t db = PolyDegree(b);
    if (da < 0 || db < 0) return BCR_ERR_FAILED;
    Poly tmp;
    // One entry more than deg A + deg B + 1 is allocated, so the top entry stays 0.
    if (Zeroes(static_cast<size_t>(da) + db + 2, tmp) != 0) return BCR_ERR_NO_MEMORY;
    for (int32_t i = 0; i <= da; ++i) {
        // Zero coefficients of A contribute nothing and are skipped.
        if (a[i] == 0) continue;
        for (int32_t j = 0; j <= db; ++j) tmp[i + j] = Add(tmp[i + j], Multiply(a[i], b[j]));
    }
    Take(out, tmp);
    return 0;
}

int32_t bcrCGaloisField::PolyDivide(const Poly& n, const Poly& d, Poly& quotient,
                                    Poly& remainder) const {
    const int32_t dn = PolyDegree(n);
    const int32_t dd = PolyDegree(d);
    if (dn < 0 || dd < 1) return BCR_ERR_INVALID_ARG;
    Poly quot, rem;
    try {
        // rem starts as a copy of N, so when deg N < deg D the loop never runs and N itself is the
        // remainder, with quotient {0}.
        rem = n;
        if (dn < dd) {
            quot.assign(1, 0);
        } else {
            quot.assign(static_cast<size_t>(dn - dd) + 1, 0);
        }
    } catch (const std::bad_alloc&) {
        return BCR_ERR_NO_MEMORY;
    }
    // The inverse of D's leading coefficient is computed once; each step scales it by rem's top
    // term to get the quotient term that cancels that term.
    const int32_t lead = Inverse(d[dd]);
    for (int32_t dr = PolyDegree(rem); dr >= dd; dr = PolyDegree(rem)) {
        const int32_t c = Multiply(lead, rem[dr]);
        if (c < 0) return c;
        quot[dr - dd] = c;
        for (int32_t i = 0; i <= dd; ++i) {
            rem[dr - dd + i] = Add(rem[dr - dd + i], Negate(Multiply(d[i], c)));
        }
        // After subtracting c * D * x^(dr - dd), rem[dr] must be 0. Otherwise the degree would not
        // drop and the loop would never end.
        if (rem[dr] != 0) return BCR_ERR_INVALID_ARG;  // only when an operand was bad
    }
    Take(quotient, quot);
    Take(remainder, rem);
    return 0;
}

int32_t bcrCGaloisField::PolyEvaluate(const Poly& p, int32_t x) const {
    if (!valid_ || x < 0 || x >= order_) return BCR_ERR_INVALID_ARG;
    const int32_t d = PolyDegree(p);
    if (d < 0) return 0;  // the empty polynomial is zero
    // Horner's rule v = (v + P[i]) x from the top, with the field's sum and
    // the table product written out: this is the decoders' inner loop.
    const int32_t q = order_;
    // A power-of-two order means characteristic 2, where the sum is an XOR and never reaches q.
    // For a prime order, one subtraction of q suffices.
    const bool binary = (q & (q - 1)) == 0;  // 2^m (GF(2) adds by XOR as well)
    const int32_t lx = log_[x];
    int32_t v = 0;
    for (int32_t i = d; i >= 0; --i) {
        const int32_t c = p[i];
        if (c < 0 || c >= q) return BCR_ERR_INVALID_ARG;
        int32_t sum = binary ? (v ^ c) : v + c;
        if (sum >= q) sum -= q;
        // The constant term is added without a further multiplication by x.
        if (i == 0) return sum;
        // 0 has no log, so a zero sum or x = 0 gives product 0 without a table look-up.
        if (sum == 0 || x == 0) {
            v = 0;
        } else {
            int32_t e = log_[sum] + lx;
            if (e >= q - 1) e -= q - 1;
            v = exp_[e];
        }
    }
    return v;
}

int32_t bcrCGaloisField::PolyEvaluateAtPowers(const Poly& p, int32_t first, int32_t step,
                                              int32_t count, Poly& out) const {
    out.clear();
    const int32_t d = PolyDegree(p);
    if (!valid_ || d < 0 || count < 0) return BCR_ERR_INVALID_ARG;
    const int32_t q = order_;
    const int32_t q1 = q - 1;
    const bool binary = (q & (q - 1)) == 0;
    Poly logs;
    try {
        logs.assign(static_cast<size_t>(d) + 1, -1);
        out.assign(count, 0);
    } catch (const std::bad_alloc&) {
        out.clear();
        return BCR_ERR_NO_MEMORY;
    }
    for (int32_t j = 0; j <= d; ++j) {
        const int32_t c = p[j];
        if (c < 0 || c >= q) {
            out.clear();
            return BCR_ERR_INVALID_ARG;
        }
        // -1 marks zero coefficients; they have no log and contribute nothing to any sum.
        if (c != 0) logs[j] = log_[c];
    }
    // Sum over j of P[j] alpha^(a j), a = first + step i (mod q - 1): the
    // terms are independent table look-ups, a j kept modulo q - 1 by
    // adding a at each j.
    int32_t a = first % q1;
    // first and step are brought into 0 .. q - 2, so negative exponents count back from alpha^(q -
    // 1) = 1.
    if (a < 0) a += q1;
    int32_t da = step % q1;
    if (da < 0) da += q1;
    for (int32_t i = 0; i < count; ++i) {
        int64_t sum = 0;
        int32_t aj = 0;  // a j mod (q - 1)
        // P[j] * alpha^(a j) = exp_[log P[j] + a j]. aj grows by a at each j and stays below q -
        // 1, so no product is ever formed.
        for (int32_t j = 0; j <= d; ++j) {
            if (logs[j] >= 0) {
                int32_t e = logs[j] + aj;
                if (e >= q1) e -= q1;
                if (binary) {
                    sum ^= exp_[e];
                } else {
                    sum += exp_[e];
                }
            }
            aj += a;
            if (aj >= q1) aj -= q1;
        }
        // Prime-field sums build up in int64 and are reduced mod q once per point.
        out[i] = static_cast<int32_t>(binary ? sum : sum % q);
        a += da;
        if (a >= q1) a -= q1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// GF(p)

bcrCGFPrime::bcrCGFPrime(int32_t p) {
    int32_t st = Setup(p);
    if (st == 0) st = FindPrimitiveElement();
    Finish(st);
}

bcrCGFPrime::bcrCGFPrime(int32_t p, int32_t g) {
    int32_t st = Setup(p);
    if (st == 0) {
        st = TestGenerator(g, true);
        // A positive "not primitive" result becomes -4, so Status stays negative for every failed
        // construction.
        if (st > 0) st = BCR_ERR_INVALID_ARG;
    }
    Finish(st);
}

int32_t bcrCGFPrime::Setup(int32_t p) {
    if (!IsPrime(p) || p > kMaxPrime) return BCR_ERR_INVALID_ARG;
    return AllocateTables(p);
}

int32_t bcrCGFPrime::TestGenerator(int32_t g, bool build) {
    const int64_t p = order_;
    // The next power is g * c mod p, formed in int64 so the product cannot overflow.
    return Walk(g, build, [g, p](int32_t c) { return static_cast<int32_t>((int64_t{g} * c) % p); });
}

int32_t bcrCGFPrime::Add(int32_t a, int32_t b) const {
    if (!valid_ || a < 0 || a >= order_ || b < 0 || b >= order_) return BCR_ERR_INVALID_ARG;
    const int32_t s = a + b;
    // a + b is at most 2q - 2, so one subtraction reduces it.
    return s >= order_ ? s - order_ : s;
}

int32_t bcrCGFPrime::Negate(int32_t a) const {
    if (!valid_ || a < 0 || a >= order_) return BCR_ERR_INVALID_ARG;
    return a == 0 ? 0 : order_ - a;
}

int32_t bcrCGFPrime::Derivative(const Poly& p, Poly& out) const {
    const int32_t d = PolyDegree(p);
    if (d < 0) return BCR_ERR_INVALID_ARG;
    Poly tmp;
    if (Zeroes(static_cast<size_t>(d), tmp) != 0) return BCR_ERR_NO_MEMORY;
    // The coefficient of x^(i-1) is i * P[i], with i reduced mod p first. In GF(7), {5, 3, 2}
    // gives {3, 4}.
    for (int32_t i = 1; i <= d; ++i) tmp[i - 1] = Multiply(p[i], i % order_);
    Take(out, tmp);
    return 0;
}

// ---------------------------------------------------------------------------
// GF(2^m)

bcrCGFMod2Exp::bcrCGFMod2Exp(int32_t m) {
    const int32_t poly = SmallestIrreducible(m);  // 0 unless m is 1 .. 15
    // SmallestIrreducible returns 0 for m outside 1 .. 15, which becomes status -1.
    int32_t st = poly == 0 ? BCR_ERR_FAILED : Setup(m, poly);
    if (st == 0) st = FindPrimitiveElement();
    Finish(st);
}

bcrCGFMod2Exp::bcrCGFMod2Exp(int32_t m, int32_t poly) {
    int32_t st = Setup(m, poly);
    if (st == 0) st = FindPrimitiveElement();
    Finish(st);
}

bcrCGFMod2Exp::bcrCGFMod2Exp(int32_t m, int32_t poly, int32_t g) {
    int32_t st = Setup(m, poly);
    if (st == 0) {
        st = TestGenerator(g, true);
        if (st > 0) st = BCR_ERR_INVALID_ARG;
    }
    Finish(st);
}

int32_t bcrCGFMod2Exp::Setup(int32_t m, int32_t poly) {
    if (m < 1 || m > kMaxDegree) return BCR_ERR_INVALID_ARG;
    // The tables are allocated before the polynomial is checked. A failed check then leaves them
    // to Finish, which frees them.
    const int32_t st = AllocateTables(1 << m);
    if (st != 0) return st;
    // The polynomial must have degree exactly m and no factors, or the residues would not form a
    // field.
    if (HighestBit(poly) != m || !IsIrreducible(poly)) return BCR_ERR_INVALID_ARG;
    degree_ = m;
    poly_ = poly;
    return 0;
}

int32_t bcrCGFMod2Exp::TestGenerator(int32_t g, bool build) {
    // poly_ is 0 until Setup succeeds, so a generator cannot be tested before the field polynomial
    // is known.
    if (poly_ == 0) return BCR_ERR_INVALID_ARG;
    const int32_t poly = poly_;
    return Walk(g, build, [g, poly](int32_t c) {
        int32_t rem = 0;
        // The next power is the carry-less product g * c reduced by the field polynomial. Both
        // factors are below 2^15, so the product fits in 32 bits.
        CarrylessDivide(CarrylessMultiply(g, c), poly, nullptr, &rem);
        return rem;
    });
}

int32_t bcrCGFMod2Exp::Add(int32_t a, int32_t b) const {
    if (!valid_ || a < 0 || a >= order_ || b < 0 || b >= order_) return BCR_ERR_INVALID_ARG;
    return a ^ b;
}

int32_t bcrCGFMod2Exp::Negate(int32_t a) const {
    if (!valid_ || a < 0 || a >= order_) return BCR_ERR_INVALID_ARG;
    // In characteristic 2, -a = a.
    return a;
}

int32_t bcrCGFMod2Exp::Derivative(const Poly& p, Poly& out) const {
    const int32_t d = PolyDegree(p);
    if (d < 0) return BCR_ERR_INVALID_ARG;
    Poly tmp;
    if (Zeroes(static_cast<size_t>(d), tmp) != 0) return BCR_ERR_NO_MEMORY;
    // In characteristic 2, i * P[i] vanishes for even i and equals P[i] for odd i, so the even
    // slots stay 0. {a, b, c, d} becomes {b, 0, d}.
    for (int32_t i = 1; i <= d; i += 2) tmp[i - 1] = p[i];
    Take(out, tmp);
    return 0;
}
