/*
 * Builds a Reed-Solomon codec over a prime or binary-extension Galois field and computes its
 * generator polynomial once, then encodes systematically and decodes in three ways. Each decoder
 * reverses the word so that index j holds the coefficient of x^j, then computes syndromes. It
 * either fixes a lone error from syndrome ratios, or runs Berlekamp-Massey (seeded with the
 * erasure locator when erasures are given) followed by Chien search and Forney in Correct.
 * DecodeConfidence calls DecodeErasures repeatedly, growing the erasure set from the least
 * confident position. The field, generator and sizes are fixed at construction and the decoders
 * only read them; the public entry points turn allocation failure into a status.
 */
#include "decoder/ecc/ReedSolomon.h"

#include <new>
#include <utility>

#include "bcr_types.h"
#include "decoder/Status.h"
#include "decoder/detect/Cancellation.h"

using bcr::kUncorrectable;

namespace {

using Poly = std::vector<int32_t>;

// Field and root choice for one symbology code; size is the prime for GF(p) and the exponent m for
// GF(2^m), and poly is not read when prime is true.
struct CodeParameters {
    bool prime;
    int32_t size;  // p, or m for GF(2^m)
    int32_t poly;
    int32_t alpha;
    int32_t firstRoot;
};

// QR has no return of its own: it breaks to the final return, which also serves any other enum
// value.
CodeParameters ParametersOf(bcrRSCode code) {
    switch (code) {
        case bcrRSCode::PDF417:
            return {true, 929, 0, 3, 1};
        case bcrRSCode::DataMatrix:
            return {false, 8, 0x12D, 2, 1};
        case bcrRSCode::QR:
            break;
    }
    return {false, 8, 0x11D, 2, 0};
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

bcrCReedSolomon::bcrCReedSolomon(int32_t p, int32_t g, int32_t nsym, int32_t b) {
    // With g == 0 the field chooses its own primitive element. A nothrow new can yield null, and
    // Build then reports BCR_ERR_NO_MEMORY instead of using the field.
    prime_.reset(g != 0 ? new (std::nothrow) bcrCGFPrime(p, g) : new (std::nothrow) bcrCGFPrime(p));
    field_ = prime_.get();
    Build(nsym, b);
}

bcrCReedSolomon::bcrCReedSolomon(int32_t m, int32_t poly, int32_t g, int32_t nsym, int32_t b) {
    // The constructor is picked by which arguments are zero, so a non-zero g with poly == 0 still
    // takes the three-argument form.
    if (g != 0) {
        binary_.reset(new (std::nothrow) bcrCGFMod2Exp(m, poly, g));
    } else if (poly != 0) {
        binary_.reset(new (std::nothrow) bcrCGFMod2Exp(m, poly));
    } else {
        binary_.reset(new (std::nothrow) bcrCGFMod2Exp(m));
    }
    field_ = binary_.get();
    Build(nsym, b);
}

bcrCReedSolomon::bcrCReedSolomon(bcrRSCode code, int32_t nsym) {
    const CodeParameters c = ParametersOf(code);
    if (c.prime) {
        prime_.reset(new (std::nothrow) bcrCGFPrime(c.size, c.alpha));
        field_ = prime_.get();
    } else {
        binary_.reset(new (std::nothrow) bcrCGFMod2Exp(c.size, c.poly, c.alpha));
        field_ = binary_.get();
    }
    // firstRoot becomes b: 0 for QR, 1 for the other two codes.
    Build(nsym, c.firstRoot);
}

bcrCReedSolomon::~bcrCReedSolomon() = default;

void bcrCReedSolomon::Build(int32_t nsym, int32_t b) {
    // valid_ is cleared first so that every early return leaves the codec unusable, with status_
    // saying why.
    valid_ = false;
    if (field_ == nullptr || !field_->IsValid()) {
        status_ = BCR_ERR_NO_MEMORY;
        return;
    }
    // maxLength_ is q - 1, e.g. 255 for GF(256) and 928 for GF(929).
    maxLength_ = field_->Order() - 1;
    nsym_ = nsym;
    alpha_ = field_->PrimitiveElement();
    firstRoot_ = b;
    alphaB_ = field_->Power(alpha_, b);
    // Rejects nsym below 1, rejects a length that cannot hold nsym checks plus two data symbols
    // (GF(256) allows nsym up to 253), and rejects a b that the field cannot raise alpha to.
    if (nsym < 1 || maxLength_ < nsym + 2 || alphaB_ < 0) {
        status_ = BCR_ERR_INVALID_ARG;
        return;
    }
    try {
        generator_.assign(1, 1);
        // Each step multiplies in one factor (x - alpha^(b+i)), and factor[0] is advanced after
        // the multiply. For nsym = 2 and b = 0 over GF(256) the result is (x - 1)(x - 2) = x^2 +
        // 3x + 2, since minus is plus there.
        Poly factor{field_->Negate(alphaB_), 1};
        int32_t s = alphaB_;
        for (int32_t i = 0; i < nsym; ++i) {
            const int32_t st = field_->PolyMultiply(generator_, factor, generator_);
            if (st != 0) {
                status_ = st;
                return;
            }
            s = field_->Multiply(s, alpha_);
            factor[0] = field_->Negate(s);
        }
    } catch (const std::bad_alloc&) {
        status_ = BCR_ERR_NO_MEMORY;
        return;
    }
    // Status and validity are set only after the whole generator has been built.
    status_ = 0;
    valid_ = true;
}

std::unique_ptr<bcrCReedSolomon> bcrMakeReedSolomon(bcrRSCode code, int32_t nsym, int32_t* status) {
    // The constructor reports failure through Status() rather than by throwing; a failed codec is
    // dropped so the caller gets null together with the code.
    std::unique_ptr<bcrCReedSolomon> rs(new (std::nothrow) bcrCReedSolomon(code, nsym));
    int32_t st = rs ? rs->Status() : BCR_ERR_NO_MEMORY;
    if (st != 0) rs.reset();
    if (status) *status = st;
    return rs;
}

// ---------------------------------------------------------------------------
// Shared steps

// -1 for a length the codec cannot take, -4 for a symbol outside the field
// (erased symbols are not looked at).
int32_t bcrCReedSolomon::CheckWord(const int32_t* word, const int32_t* flags, int32_t n) const {
    // Checks run in this order: invalid codec, then length (nsym < n <= q - 1), then null word,
    // then symbol range; erased positions may hold any value.
    if (!valid_) return BCR_ERR_INVALID_ARG;
    if (nsym_ >= n || n > maxLength_) return BCR_ERR_FAILED;
    if (word == nullptr) return BCR_ERR_INVALID_ARG;
    const int32_t q = field_->Order();
    for (int32_t i = 0; i < n; ++i) {
        if (flags != nullptr && flags[i] != 0) continue;
        if (word[i] < 0 || word[i] >= q) return BCR_ERR_INVALID_ARG;
    }
    return 0;
}

// S_i = r(alpha^(b+i)), i = 0 .. nsym-1. 1 when any syndrome is non-zero,
// 0 when all are zero, or a negative status.
int32_t bcrCReedSolomon::Syndromes(const Poly& r, Poly& s) const {
    // s[i] = r(alpha^(firstRoot_ + i)) for i in 0 .. nsym-1, where r lists the lowest-degree
    // coefficient first.
    const int32_t st = field_->PolyEvaluateAtPowers(r, firstRoot_, 1, nsym_, s);
    if (st != 0) return st;
    for (int32_t v : s) {
        if (v != 0) return kUncorrectable;
    }
    return 0;
}

namespace {

// Berlekamp-Massey from step `first` to `last` - 1 over the syndromes s,
// updating the locator lambda, the correction polynomial bpoly (kept
// multiplied by x), the length and the marker.
int32_t BerlekampMassey(const bcrCGaloisField& f, const Poly& s, int32_t first, int32_t last,
                        Poly& lambda, Poly& bpoly, int32_t length, int32_t marker) {
    // delta is the discrepancy of the current lambda at syndrome k; when it is non-zero, lambda
    // loses delta times bpoly. If the register must grow (length < k - marker), bpoly becomes
    // lambda / delta before lambda is replaced, and marker records k minus the old length.
    Poly next, scaled;
    const int32_t nsym = static_cast<int32_t>(s.size());
    for (int32_t k = first; k < last; ++k) {
        // Cancellation is polled once per step, so a long run can stop with BCR_ERR_CANCELLED.
        if (bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
        int32_t delta = 0;
        // Terms whose syndrome index falls outside 0 .. nsym-1 add nothing to the discrepancy.
        for (int32_t i = 0; i <= length && i < static_cast<int32_t>(lambda.size()); ++i) {
            const int32_t si = k - i;
            if (si < 0 || si >= nsym) continue;
            delta = f.Add(delta, f.Multiply(lambda[i], s[si]));
        }
        // A negative delta is a field error status, not an element.
        if (delta < 0) return delta;
        if (delta != 0) {
            int32_t st = f.PolyScale(delta, bpoly, scaled);
            if (st == 0) st = f.PolySubtract(lambda, scaled, next);
            if (st != 0) return st;
            if (length < k - marker) {
                const int32_t newMarker = k - length;
                st = f.PolyScale(f.Inverse(delta), lambda, bpoly);
                if (st != 0) return st;
                length = k - marker;
                marker = newMarker;
            }
            lambda.swap(next);
        }
        // bpoly is multiplied by x after every step, so it stays shifted by the number of steps
        // since the last length change.
        const int32_t st = f.PolyShift(bpoly, 1);
        if (st != 0) return st;
    }
    return 0;
}

}  // namespace

// Chien search and Forney over the n positions of r (reversed word), then the
// data correction and the final syndrome check. omegaLength: coefficients of
// S * Lambda kept in the evaluator.
int32_t bcrCReedSolomon::Correct(Poly& r, Poly& lambda, int32_t omegaLength, const Poly& s,
                                 Poly& errors) const {
    const bcrCGaloisField& f = *field_;
    const int32_t n = static_cast<int32_t>(r.size());
    Poly omega, dlambda;
    // Omega = S * Lambda, cut to omegaLength coefficients, is the error evaluator; Lambda'
    // supplies the Forney denominator.
    int32_t st = f.PolyMultiply(s, lambda, omega);
    if (st == 0) st = f.Derivative(lambda, dlambda);
    if (st != 0) return st;
    for (size_t i = static_cast<size_t>(omegaLength); i < omega.size(); ++i) omega[i] = 0;

    // Lambda(alpha^-j) for every position j at once.
    Poly atPositions;
    // atPositions[j] = Lambda(alpha^-j); a zero marks an error at r[j], which is word position
    // n-1-j.
    st = f.PolyEvaluateAtPowers(lambda, 0, -1, n, atPositions);
    if (st != 0) return st;
    for (int32_t j = 0; j < n; ++j) {
        if (atPositions[j] != 0) continue;
        const int32_t x = f.Power(alpha_, -j);
        const int32_t bigX = f.Inverse(x);
        // With x = alpha^-j and X = alpha^j, factor = 1 / (x * X^b) = X^(1-b), which is 1 when b =
        // 1.
        const int32_t factor = f.Inverse(f.Multiply(x, f.Power(bigX, firstRoot_)));
        const int32_t d = f.PolyEvaluate(dlambda, x);
        if (d <= 0) continue;  // a repeated root: no value from Forney
        // e = -X^(1-b) * Omega(x) / Lambda'(x). It is stored at the transmission index and
        // subtracted from r, so the caller's final syndrome check sees the corrected word.
        const int32_t e = f.Negate(f.Multiply(factor, f.Divide(f.PolyEvaluate(omega, x), d)));
        if (e < 0) return e;
        errors[n - 1 - j] = e;
        r[j] = f.Subtract(r[j], e);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Encoding

int32_t bcrCReedSolomon::Encode(const int32_t* data, int32_t k, Poly& out) const {
    // out is cleared first, so every failure returns an empty vector.
    out.clear();
    if (!valid_ || k < 0) return BCR_ERR_INVALID_ARG;
    const int32_t n = k + nsym_;
    if (n > maxLength_) return BCR_ERR_FAILED;
    if (data == nullptr && k > 0) return BCR_ERR_INVALID_ARG;
    const int32_t q = field_->Order();
    for (int32_t i = 0; i < k; ++i) {
        if (data[i] < 0 || data[i] >= q) return BCR_ERR_INVALID_ARG;
    }
    try {
        Poly message(n, 0), quotient, remainder;
        // data[0] goes to the highest power: for k = 2 and nsym = 2, message is [0, 0, d1, d0],
        // i.e. d0 x^3 + d1 x^2.
        for (int32_t i = 0; i < k; ++i) message[nsym_ + i] = data[k - 1 - i];
        const int32_t st = field_->PolyDivide(message, generator_, quotient, remainder);
        if (st != 0) return st;
        // The low nsym coefficients become minus the remainder, making message divisible by the
        // generator; reversing then gives data followed by checks, e.g. [d0, d1, -r1, -r0].
        for (int32_t i = 0; i < nsym_; ++i) message[i] = field_->Negate(remainder[i]);
        out.resize(n);
        for (int32_t j = 0; j < n; ++j) out[j] = message[n - 1 - j];
    } catch (const std::bad_alloc&) {
        out.clear();
        return BCR_ERR_NO_MEMORY;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Decoding

int32_t bcrCReedSolomon::Decode(const int32_t* word, int32_t n, Poly& data, Poly& errors) const {
    data.clear();
    errors.clear();
    try {
        // Vectors in the decoding helpers may throw; this wrapper turns std::bad_alloc into
        // BCR_ERR_NO_MEMORY, so nothing escapes.
        return DecodeErrors(word, n, data, errors);
    } catch (const std::bad_alloc&) {
        return BCR_ERR_NO_MEMORY;
    }
}

int32_t bcrCReedSolomon::DecodeWithErasures(const int32_t* word, const int32_t* flags, int32_t n,
                                            Poly& data, Poly& errors) const {
    data.clear();
    errors.clear();
    try {
        return DecodeErasures(word, flags, n, data, errors);
    } catch (const std::bad_alloc&) {
        return BCR_ERR_NO_MEMORY;
    }
}

int32_t bcrCReedSolomon::DecodeByConfidence(const int32_t* word, const int32_t* confidence,
                                            int32_t n, Poly& data, Poly& errors,
                                            Poly& flags) const {
    data.clear();
    errors.clear();
    flags.clear();
    try {
        return DecodeConfidence(word, confidence, n, data, errors, flags);
    } catch (const std::bad_alloc&) {
        return BCR_ERR_NO_MEMORY;
    }
}

int32_t bcrCReedSolomon::DecodeErrors(const int32_t* word, int32_t n, Poly& data,
                                      Poly& errors) const {
    int32_t st = CheckWord(word, nullptr, n);
    if (st != 0) return st;
    const bcrCGaloisField& f = *field_;
    const int32_t k = n - nsym_;
    Poly r(n), s;
    // r is the word reversed. data starts as the received data symbols and errors as all zeros, so
    // a clean word returns them unchanged.
    for (int32_t j = 0; j < n; ++j) r[j] = word[n - 1 - j];
    errors.assign(n, 0);
    data.assign(word, word + k);

    st = Syndromes(r, s);
    // 0 (already a codeword) or a negative status ends here; only 1 goes on.
    if (st <= 0) return st;
    // A single syndrome cannot locate anything, hence -1 rather than 1.
    if (nsym_ < 2) return BCR_ERR_FAILED;

    // One wrong symbol: every ratio S_i / S_(i+1) equals 1 / X.
    bool single = s[0] != 0;
    // l = S0 / S1. A single error e at X gives S_i = e X^(b+i), so each ratio is 1/X; any zero
    // syndrome or differing ratio drops to the general path.
    const int32_t l = single ? f.Divide(s[0], s[1]) : 0;
    for (int32_t i = 0; single && i + 1 < nsym_; ++i) {
        single = s[i + 1] != 0 && f.Divide(s[i], s[i + 1]) == l;
    }
    if (single) {
        // X = 1/l, and j = log X is the position in r. A j >= n points outside the word, so the
        // general path is tried.
        const int32_t j = f.Log(f.Inverse(l));
        if (j < n) {
            // e = S0 / X^b = S0 * l^b.
            const int32_t e = f.Multiply(s[0], f.Power(l, firstRoot_));
            if (e < 0) return e;
            r[j] = f.Subtract(r[j], e);
            errors[n - 1 - j] = e;
            for (int32_t i = 0; i < k; ++i) data[i] = r[n - 1 - i];
            return 0;
        }
    }
    // Berlekamp-Massey runs only with four or more syndromes; with two or three, only the
    // single-error path applies.
    if (nsym_ < 4) return kUncorrectable;

    // The step count is even: nsym = 5 runs 4 steps and leaves the fifth syndrome unused, and
    // Omega is kept to the same length.
    const int32_t steps = nsym_ & ~1;
    Poly lambda{1}, bpoly{0, 1};
    st = BerlekampMassey(f, s, 0, steps, lambda, bpoly, 0, -1);
    if (st == 0) st = Correct(r, lambda, steps, s, errors);
    if (st != 0) return st;
    // errors is in transmission order, so errors[i] lines up with data[i].
    for (int32_t i = 0; i < k; ++i) data[i] = f.Subtract(data[i], errors[i]);
    // kUncorrectable when the corrected word is still no codeword.
    return Syndromes(r, s);
}

int32_t bcrCReedSolomon::DecodeErasures(const int32_t* word, const int32_t* flags, int32_t n,
                                        Poly& data, Poly& errors) const {
    if (!valid_) return BCR_ERR_INVALID_ARG;
    // Codec and length are checked before the flags are counted, so a bad length gives -1 even
    // when flags are set.
    if (nsym_ >= n || n > maxLength_) return BCR_ERR_FAILED;
    int32_t rho = 0;
    // With a null word the count stays 0, and DecodeErrors then reports the null word.
    if (flags != nullptr && word != nullptr) {
        for (int32_t i = 0; i < n; ++i) rho += flags[i] != 0 ? 1 : 0;
    }
    if (rho == 0) return DecodeErrors(word, n, data, errors);
    int32_t st = CheckWord(word, flags, n);
    if (st != 0) return st;

    const bcrCGaloisField& f = *field_;
    const int32_t k = n - nsym_;
    Poly r(n), gamma{1}, s;
    for (int32_t j = 0; j < n; ++j) {
        const int32_t i = n - 1 - j;
        // Erased symbols enter as 0, so their error values are relative to 0.
        r[j] = flags[i] != 0 ? 0 : word[i];
    }
    errors.assign(n, 0);
    data.resize(k);
    // data is filled before the erasure-count check, so an uncorrectable result still carries the
    // known symbols, with 0 at erasures.
    for (int32_t i = 0; i < k; ++i) data[i] = r[n - 1 - i];
    // Beyond nsym erasures the non-erased symbols no longer fix the word.
    if (rho > nsym_) return kUncorrectable;

    for (int32_t j = 0; j < n; ++j) {
        if (flags[n - 1 - j] == 0) continue;
        // Gamma(x) is the product, over erased positions j of r, of (1 - alpha^j x). Its roots
        // alpha^-j are where Chien search looks, so erasures are found there too.
        const Poly factor{1, f.Negate(f.Power(alpha_, j))};
        st = f.PolyMultiply(gamma, factor, gamma);
        if (st != 0) return st;
    }

    st = Syndromes(r, s);
    if (st <= 0) return st;

    // Berlekamp-Massey starts from the erasure locator: lambda = Gamma, bpoly = x * Gamma, length
    // rho. It runs only steps rho .. nsym-1, since the first rho syndromes go to the erasures;
    // with nsym = 6 and rho = 2, four steps remain, room for two errors.
    Poly lambda = gamma, bpoly = gamma;
    st = f.PolyShift(bpoly, 1);
    if (st == 0) st = BerlekampMassey(f, s, rho, nsym_, lambda, bpoly, rho, -1);
    if (st == 0) st = Correct(r, lambda, nsym_, s, errors);
    if (st != 0) return st;
    for (int32_t i = 0; i < k; ++i) data[i] = f.Subtract(data[i], errors[i]);
    return Syndromes(r, s);
}

int32_t bcrCReedSolomon::DecodeConfidence(const int32_t* word, const int32_t* confidence, int32_t n,
                                          Poly& data, Poly& errors, Poly& flags) const {
    if (n <= 2 || word == nullptr || confidence == nullptr || !valid_) {
        return BCR_ERR_INVALID_ARG;
    }
    if (nsym_ >= n || n > maxLength_) return BCR_ERR_FAILED;

    // erased parallels the word in transmission order.
    Poly erased(n, 0);
    int32_t rho = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (confidence[i] <= 0) {
            erased[i] = 1;
            ++rho;
        }
    }
    // With too many unknowns nothing is decoded: data is the word's data symbols with 0 at
    // unknowns, and flags are the unknowns.
    if (rho > nsym_) {
        int32_t st = CheckWord(word, erased.data(), n);
        if (st != 0) return st;
        errors.assign(n, 0);
        data.resize(n - nsym_);
        for (int32_t i = 0; i < n - nsym_; ++i) data[i] = erased[i] ? 0 : word[i];
        flags = erased;
        return kUncorrectable;
    }

    // Positions by rising confidence (exchange sort; unknown symbols first).
    Poly order(n), conf(confidence, confidence + n);
    // order[i] ends as the position with the i-th lowest confidence. The rho unknowns, all <= 0,
    // take the first rho slots, so order[t] for t >= rho is the next candidate to erase.
    for (int32_t i = 0; i < n; ++i) order[i] = i;
    for (int32_t i = 0; i + 1 < n; ++i) {
        for (int32_t k = i + 1; k < n; ++k) {
            if (conf[k] < conf[i]) {
                std::swap(conf[k], conf[i]);
                std::swap(order[k], order[i]);
            }
        }
    }

    Poly tryData, tryErrors;
    bool found = false;
    int64_t bestScore = 0;
    // Each attempt decodes with the current set and then erases one more position, giving at most
    // nsym - rho + 1 attempts.
    for (int32_t t = rho; t <= nsym_; ++t) {
        if (bcrPollCancel() != 0) return BCR_ERR_CANCELLED;
        const int32_t st = DecodeErasures(word, erased.data(), n, tryData, tryErrors);
        if (st < 0) return st;
        if (st == kUncorrectable) {
            // A failure on the first attempt returns its outputs with 1; a later failure just
            // stops and keeps the result held so far.
            if (t == rho) {
                data.swap(tryData);
                errors.swap(tryErrors);
                flags = erased;
                return kUncorrectable;
            }
            break;
        }
        int64_t score = 0;
        // score adds the confidence of each unchanged position and subtracts that of each changed
        // one: confidences {5, 0, 3, 9} with only position 1 changed give 5 + 3 + 9 - 0 = 17.
        // Unchanged positions also leave the erasure set, so flags ends up marking the erased
        // positions the correction changed.
        for (int32_t i = 0; i < n; ++i) {
            if (tryErrors[i] == 0) {
                score += confidence[i];
                erased[i] = 0;  // left unchanged: no longer erased
            } else {
                score -= confidence[i];
            }
        }
        if (found) {
            // A later attempt replaces the first result only when it scores at least as well, and
            // the search stops there.
            if (score >= bestScore) {
                data.swap(tryData);
                errors.swap(tryErrors);
                flags = erased;
                break;
            }
            // The same correction outside the erasures: nothing more to learn.
            bool same = true;
            // errors still holds the first result here; only positions now outside the erasure set
            // are compared.
            for (int32_t i = 0; i < n && same; ++i) {
                if (erased[i] == 0 && tryErrors[i] != errors[i]) same = false;
            }
            if (same) break;
        } else {
            found = true;
            data.swap(tryData);
            errors.swap(tryErrors);
            flags = erased;
            bestScore = score;
        }
        // No position is added after the final attempt.
        if (t < nsym_) erased[order[t]] = 1;
    }
    // Returns the first successful result, unless a later attempt replaced it.
    return 0;
}
