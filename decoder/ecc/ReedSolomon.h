// Reed-Solomon codec: systematic encoding and three decoders (errors only,
// errors and erasures, and a confidence-driven decoder) over one Galois field.
//
// Ready codecs for the symbologies
// --------------------------------
//   PDF417            GF(929), primitive element 3, first root exponent 1
//   Data Matrix 200   GF(256), field polynomial 0x12D, element 2, first root 1
//   QR Code (all)     GF(256), field polynomial 0x11D, element 2, first root 0
//
//     bcrCReedSolomon rs(bcrRSCode::QR, checkCodewordsPerBlock);
//     if (!rs.IsValid()) return rs.Status();          // -2 or -4
//     std::vector<int32_t> data, errors;
//     int32_t st = rs.DecodeWithErasures(block, erased, blockLength, data, errors);
//     if (st < 0) return st;                          // bad argument, memory, ...
//     if (st == 1) ...uncorrectable...
//
// or, for a codec kept between calls, bcrMakeReedSolomon(bcrRSCode::PDF417,
// k, &status), which returns an owning pointer (null on failure).
//
// Words
// -----
// A word is an int32 array in transmission order: index 0 is the first data
// codeword (the highest-degree coefficient of the received polynomial), the
// last nsym entries are the check codewords. A word holds n symbols with
// nsym < n <= MaxLength() (q - 1: 928 for PDF417, 255 for GF(256)). Every
// symbol that is not erased must be an element 0 .. q-1.
//
// Decoder outputs (std::vector, cleared and resized by the call)
// ------------------------------------------------------------
//   data    n - nsym entries: the corrected data codewords, transmission order.
//   errors  n entries, transmission order: the value subtracted (in the field)
//           at each position, 0 where nothing changed. At an erased position
//           the value is relative to 0 (the erased symbol enters as 0), so a
//           corrected erasure whose true value is 0 shows 0.
//   flags   (DecodeByConfidence only) n entries: the erasure set of the
//           result returned, i.e. 1 where the position was erased and the
//           correction changed it, else 0. (When more than nsym symbols are
//           unknown, or the first attempt fails: the unknown symbols.)
//
// Counting corrections (for the readers' margins): a position flagged as
// erased is an erasure filled; any other position with a non-zero error
// value is an error corrected.
//
// Results
// -------
//   0   corrected, or nothing to correct
//   1   uncorrectable; the outputs hold the attempted correction and must not
//       be used
//  -1   nsym >= n, or n above MaxLength(); for Encode, k + nsym above
//       MaxLength(). Checked before any arithmetic. Also Decode with a
//       single check symbol on a damaged word (one symbol cannot locate).
//  -2   out of memory
//  -4   bad argument: null array, a symbol outside the field, invalid codec
// -14   cancelled (the decoders poll the library's cancellation between
//       Berlekamp-Massey steps and between confidence attempts)
//
// The codec holds no mutable state; a const codec may be shared by callers on
// one thread. Nothing throws.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "decoder/ecc/GaloisField.h"

// The three codes the readers use.
enum class bcrRSCode {
    PDF417,      // GF(929), alpha 3, first root alpha^1
    DataMatrix,  // GF(2^8) mod 0x12D, alpha 2, first root alpha^1
    QR,          // GF(2^8) mod 0x11D, alpha 2, first root alpha^0 (Model 1, 2, Micro)
};

class bcrCReedSolomon {
public:
    // Over GF(p): primitive element g (0: the smallest one), nsym check
    // symbols, generator roots alpha^b .. alpha^(b+nsym-1).
    bcrCReedSolomon(int32_t p, int32_t g, int32_t nsym, int32_t b);
    // Over GF(2^m): field polynomial poly (0: the smallest irreducible one
    // of degree m), primitive element g (0: the smallest one; a non-zero g
    // needs a non-zero poly), nsym and b as above.
    bcrCReedSolomon(int32_t m, int32_t poly, int32_t g, int32_t nsym, int32_t b);
    // One of the symbology codes with nsym check symbols.
    bcrCReedSolomon(bcrRSCode code, int32_t nsym);
    ~bcrCReedSolomon();

    bcrCReedSolomon(const bcrCReedSolomon&) = delete;
    bcrCReedSolomon& operator=(const bcrCReedSolomon&) = delete;

    // False when construction failed; Status() then says why: -2 the field
    // could not be built (or memory ran out), -4 nsym < 1, nsym + 2 above
    // the maximum word length, or b out of range. 0 when valid.
    bool IsValid() const { return valid_; }
    int32_t Status() const { return status_; }

    int32_t CheckSymbols() const { return nsym_; }
    // Longest word, q - 1.
    int32_t MaxLength() const { return maxLength_; }
    int32_t FirstRoot() const { return firstRoot_; }
    // The field in use (null when construction failed before it existed).
    const bcrCGaloisField* Field() const { return field_; }
    // g(x) = (x - alpha^b)(x - alpha^(b+1)) .. (x - alpha^(b+nsym-1)),
    // coefficient of x^i at index i (may carry trailing zeros).
    const std::vector<int32_t>& Generator() const { return generator_; }

    // out = the k data symbols followed by their nsym check symbols.
    // -4 for k < 0, null data with k > 0 or a symbol outside the field;
    // -1 when k + nsym > MaxLength().
    int32_t Encode(const int32_t* data, int32_t k, std::vector<int32_t>& out) const;

    // Errors only. A single wrong symbol is found directly from the syndrome
    // ratios (any nsym >= 2); with nsym >= 4 up to floor(nsym / 2) errors
    // are corrected by Berlekamp-Massey, Chien search and Forney.
    int32_t Decode(const int32_t* word, int32_t n, std::vector<int32_t>& data,
                   std::vector<int32_t>& errors) const;

    // Errors and erasures: flags is parallel to word, non-zero marking an
    // erased symbol (its value is ignored), or null. rho erasures and e
    // errors are corrected while rho + 2e <= nsym; more than nsym erasures
    // give 1. Null flags or no flag set: Decode.
    int32_t DecodeWithErasures(const int32_t* word, const int32_t* flags, int32_t n,
                               std::vector<int32_t>& data, std::vector<int32_t>& errors) const;

    // confidence is parallel to word: 0 (or below) means the symbol is
    // unknown and is erased, larger means more reliable. Decodes with the
    // unknown symbols erased, then erases the least-confident symbols one by
    // one and keeps the best-scoring correction. More unknown symbols than
    // nsym give 1 without decoding; a failure of the first attempt gives 1.
    // -4 for n <= 2 or a null array.
    int32_t DecodeByConfidence(const int32_t* word, const int32_t* confidence, int32_t n,
                               std::vector<int32_t>& data, std::vector<int32_t>& errors,
                               std::vector<int32_t>& flags) const;

private:
    void Build(int32_t nsym, int32_t b);
    int32_t CheckWord(const int32_t* word, const int32_t* flags, int32_t n) const;
    int32_t Syndromes(const std::vector<int32_t>& r, std::vector<int32_t>& s) const;
    int32_t Correct(std::vector<int32_t>& r, std::vector<int32_t>& lambda, int32_t omegaLength,
                    const std::vector<int32_t>& s, std::vector<int32_t>& errors) const;
    int32_t DecodeErrors(const int32_t* word, int32_t n, std::vector<int32_t>& data,
                         std::vector<int32_t>& errors) const;
    int32_t DecodeErasures(const int32_t* word, const int32_t* flags, int32_t n,
                           std::vector<int32_t>& data, std::vector<int32_t>& errors) const;
    int32_t DecodeConfidence(const int32_t* word, const int32_t* confidence, int32_t n,
                             std::vector<int32_t>& data, std::vector<int32_t>& errors,
                             std::vector<int32_t>& flags) const;

    bool valid_ = false;
    // The field of the code: one of the two owners below holds it.
    bcrCGaloisField* field_ = nullptr;
    std::unique_ptr<bcrCGFPrime> prime_;
    std::unique_ptr<bcrCGFMod2Exp> binary_;
    int32_t maxLength_ = 0;
    int32_t nsym_ = 0;
    int32_t alpha_ = 0;
    int32_t firstRoot_ = 0;
    int32_t alphaB_ = 0;
    std::vector<int32_t> generator_;
    int32_t status_ = -2;
};

// An owning pointer to a ready codec for one of the symbology codes; null on
// failure with *status (when given) set to -2 or -4, else *status = 0.
std::unique_ptr<bcrCReedSolomon> bcrMakeReedSolomon(bcrRSCode code, int32_t nsym, int32_t* status);
