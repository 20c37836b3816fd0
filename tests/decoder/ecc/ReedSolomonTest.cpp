// Reed-Solomon codec: encoding against published and encoder-made symbols,
// correction capacity, error values, the confidence decoder and bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bcr_types.h"
#include "decoder/detect/Cancellation.h"
#include "decoder/ecc/ReedSolomon.h"

namespace {

using Words = std::vector<int32_t>;

// The name is used only in failure messages. The fallback "?" covers a value outside the three
// enumerators.
const char* NameOf(bcrRSCode code) {
    switch (code) {
        case bcrRSCode::PDF417:
            return "PDF417";
        case bcrRSCode::DataMatrix:
            return "DataMatrix";
        case bcrRSCode::QR:
            return "QR";
    }
    return "?";
}

// Splits a complete word into data and check parts and re-encodes the data.
void ExpectChecksReproduced(bcrRSCode code, const Words& word, int32_t nsym, const char* what) {
    // Each word is checked with a codec built for its own code and check-symbol count.
    bcrCReedSolomon rs(code, nsym);
    ASSERT_TRUE(rs.IsValid()) << what;
    // The data length k is the word length minus nsym, e.g. 26 - 10 = 16 for the QR example.
    const int32_t k = static_cast<int32_t>(word.size()) - nsym;
    Words out;
    // Encode returns the data followed by the check symbols, so its output must equal the whole
    // published word.
    ASSERT_EQ(rs.Encode(word.data(), k, out), 0) << what;
    EXPECT_EQ(out, word) << what;
    // And the complete word decodes with nothing to correct.
    Words data, errors;
    // A clean word must decode with status 0. It returns the first k symbols as data and an
    // all-zero error vector as long as the word.
    EXPECT_EQ(rs.Decode(word.data(), static_cast<int32_t>(word.size()), data, errors), 0) << what;
    EXPECT_EQ(data, Words(word.begin(), word.begin() + k)) << what;
    EXPECT_EQ(errors, Words(word.size(), 0)) << what;
}

TEST(ReedSolomon, EncodeMatchesPublishedAndEncoderMadeWords) {
    struct Case {
        const char* what;
        bcrRSCode code;
        int32_t nsym;
        Words word;  // data followed by check codewords
    };
    // Each word lists the data first and the check symbols after it, and nsym says how many
    // trailing entries are checks. This gives 16 + 10, 3 + 5, 6 + 4, 20 + 16 and 20 + 64 symbols.
    const Case cases[] = {
        // QR Code "01234567", version 1-M (the worked example of the standard).
        {"QR 01234567 1-M", bcrRSCode::QR, 10, {16,  32, 12,  86,  97,  128, 236, 17,  236, 17,
                                                236, 17, 236, 17,  236, 17,  //
                                                165, 36, 212, 193, 237, 54,  199, 135, 44,  85}},
        // Data Matrix "123456" in a 10 x 10 symbol (the worked example).
        {"Data Matrix 123456 10x10",
         bcrRSCode::DataMatrix,
         5,
         {142, 164, 186, 114, 25, 5, 88, 102}},
        // PDF417 symbols made by zint (-b 55 --secure=L --cols=C), codewords
        // read from the dumped modules through the cluster tables.
        {"PDF417 'PDF417' level 1",
         bcrRSCode::PDF417,
         4,
         {6, 453, 178, 121, 239, 900, 21, 820, 818, 393}},
        {"PDF417 text level 3",
         bcrRSCode::PDF417,
         16,
         {20,  147, 527, 437, 782, 437, 514, 79,  254, 416, 441, 137, 808, 846, 179, 718, 272, 299,
          749, 900, 772, 865, 171, 208, 667, 239, 97,  830, 672, 328, 408, 375, 828, 445, 54,  21}},
        {"PDF417 digits level 5",
         bcrRSCode::PDF417,
         64,
         {20,  902, 39,  744, 167, 220, 796, 443, 879, 489, 600, 800, 13,  798, 85,  289, 900,
          900, 900, 900, 713, 455, 13,  582, 67,  786, 567, 298, 535, 405, 238, 837, 148, 790,
          253, 424, 581, 678, 870, 917, 779, 815, 245, 394, 622, 444, 163, 280, 592, 836, 536,
          922, 606, 287, 578, 657, 716, 583, 117, 799, 857, 799, 927, 488, 608, 420, 479, 389,
          831, 180, 233, 505, 821, 274, 823, 816, 340, 845, 696, 706, 670, 176, 182, 25}},
    };
    for (const Case& c : cases) ExpectChecksReproduced(c.code, c.word, c.nsym, c.what);
}

TEST(ReedSolomon, CodecParameters) {
    struct Case {
        bcrRSCode code;
        // firstRoot is the exponent b of the generator's first root. poly is the binary field
        // polynomial, and 0 marks the prime field.
        int32_t order, alpha, firstRoot, poly;
    };
    const Case cases[] = {
        {bcrRSCode::PDF417, 929, 3, 1, 0},
        {bcrRSCode::DataMatrix, 256, 2, 1, 0x12D},
        {bcrRSCode::QR, 256, 2, 0, 0x11D},
    };
    for (const Case& c : cases) {
        bcrCReedSolomon rs(c.code, 6);
        ASSERT_TRUE(rs.IsValid()) << NameOf(c.code);
        EXPECT_EQ(rs.Status(), 0);
        EXPECT_EQ(rs.Field()->Order(), c.order) << NameOf(c.code);
        EXPECT_EQ(rs.Field()->PrimitiveElement(), c.alpha) << NameOf(c.code);
        EXPECT_EQ(rs.FirstRoot(), c.firstRoot) << NameOf(c.code);
        // The longest word is one less than the field order: 928 for PDF417 and 255 for the binary
        // codes.
        EXPECT_EQ(rs.MaxLength(), c.order - 1) << NameOf(c.code);
        EXPECT_EQ(rs.CheckSymbols(), 6);
        if (c.poly != 0) {
            // The cast to the binary field type relies on only the binary codes having a nonzero
            // poly in the table.
            EXPECT_EQ(static_cast<const bcrCGFMod2Exp*>(rs.Field())->FieldPolynomial(), c.poly);
        }
        // The generator vanishes exactly at alpha^b .. alpha^(b+5).
        const bcrCGaloisField& f = *rs.Field();
        // The first six powers alpha^b..alpha^(b+5) must be roots, and the next two must not be.
        // QR starts at alpha^0, the other two codes at alpha^1.
        for (int32_t i = 0; i < 8; ++i) {
            const int32_t root = f.Power(c.alpha, c.firstRoot + i);
            EXPECT_EQ(f.PolyEvaluate(rs.Generator(), root) == 0, i < 6) << NameOf(c.code) << i;
        }
    }
}

TEST(ReedSolomon, ConstructionFailures) {
    struct Case {
        const char* what;
        // Each case builds a fresh object on the heap through its factory, and the loop deletes it
        // after the checks.
        bcrCReedSolomon* (*make)();
        int32_t status;
    };
    // When the underlying field cannot be built, the codec's status is -2. A bad check-symbol
    // count or first-root exponent gives -4. nsym + 2 may not exceed the maximum length: 254 + 2 =
    // 256 is over 255 and 927 + 2 = 929 is over 928, while 253 and 926, checked just after the
    // loop, are accepted.
    const Case cases[] = {
        {"GF(1000) is no field", [] { return new bcrCReedSolomon(1000, 0, 4, 1); }, -2},
        {"GF(929) with 2", [] { return new bcrCReedSolomon(929, 2, 4, 1); }, -2},
        {"GF(2^16)", [] { return new bcrCReedSolomon(16, 0, 0, 4, 0); }, -2},
        {"generator without polynomial", [] { return new bcrCReedSolomon(8, 0, 2, 4, 0); }, -2},
        {"nsym + 2 above 255", [] { return new bcrCReedSolomon(bcrRSCode::QR, 254); }, -4},
        {"nsym + 2 above 928", [] { return new bcrCReedSolomon(bcrRSCode::PDF417, 927); }, -4},
        {"no check symbols", [] { return new bcrCReedSolomon(bcrRSCode::QR, 0); }, -4},
        {"negative check symbols", [] { return new bcrCReedSolomon(bcrRSCode::QR, -3); }, -4},
        {"first root exponent out of range", [] { return new bcrCReedSolomon(929, 3, 4, 929); },
         -4},
    };
    Words out, data, errors, flags;
    const Words word(20, 1);
    for (const Case& c : cases) {
        bcrCReedSolomon* rs = c.make();
        EXPECT_FALSE(rs->IsValid()) << c.what;
        EXPECT_EQ(rs->Status(), c.status) << c.what;
        // Every entry point returns -4 on an invalid codec, even with arguments a valid codec
        // would take.
        EXPECT_EQ(rs->Encode(word.data(), 3, out), -4) << c.what;
        EXPECT_EQ(rs->Decode(word.data(), 20, data, errors), -4) << c.what;
        EXPECT_EQ(rs->DecodeWithErasures(word.data(), word.data(), 20, data, errors), -4) << c.what;
        EXPECT_EQ(rs->DecodeByConfidence(word.data(), word.data(), 20, data, errors, flags), -4)
            << c.what;
        delete rs;
    }
    EXPECT_TRUE(bcrCReedSolomon(bcrRSCode::QR, 253).IsValid());
    EXPECT_TRUE(bcrCReedSolomon(bcrRSCode::PDF417, 926).IsValid());
    // Degree 8 with neither polynomial nor generator uses 0x11B and finds 3, as in the field
    // construction tests.
    EXPECT_TRUE(bcrCReedSolomon(8, 0, 0, 4, 0).IsValid());  // 0x11B, alpha 3

    int32_t status = 99;
    // On failure the factory returns null and reports the codec's status through the pointer.
    EXPECT_EQ(bcrMakeReedSolomon(bcrRSCode::QR, 254, &status), nullptr);
    EXPECT_EQ(status, -4);
    auto rs = bcrMakeReedSolomon(bcrRSCode::DataMatrix, 7, &status);
    ASSERT_NE(rs, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(rs->CheckSymbols(), 7);
}

// Random codewords with symbols changed at distinct random positions.
struct Damaged {
    Words data;      // true data
    Words codeword;  // true word
    Words received;
    // Erased positions are flagged here, and their symbols are overwritten too.
    Words flags;    // 1 at the erased positions
    // Only the error positions are listed. Erased positions are not, even though their symbols
    // were changed.
    Words changed;  // positions whose received symbol differs
};

// The data of length n - nsym is random and encoded. A shuffled list of all positions then gives
// distinct damage sites: the first nerrors become errors and the next nerasures become erasures.
// The caller must keep nerrors + nerasures <= n.
Damaged MakeDamaged(const bcrCReedSolomon& rs, std::mt19937& rng, int32_t n, int32_t nerrors,
                    int32_t nerasures) {
    const int32_t q = rs.Field()->Order();
    const int32_t k = n - rs.CheckSymbols();
    Damaged d;
    d.data.resize(k);
    for (int32_t& v : d.data) v = static_cast<int32_t>(rng() % q);
    EXPECT_EQ(rs.Encode(d.data.data(), k, d.codeword), 0);
    d.received = d.codeword;
    d.flags.assign(n, 0);
    Words positions(n);
    for (int32_t i = 0; i < n; ++i) positions[i] = i;
    std::shuffle(positions.begin(), positions.end(), rng);
    for (int32_t i = 0; i < nerrors + nerasures; ++i) {
        const int32_t p = positions[i];
        if (i < nerrors) {
            // Adding 1..q-1 modulo q always changes the symbol. With q = 929, 928 + 1 wraps to 0,
            // and the value never returns to itself.
            d.received[p] = (d.received[p] + 1 + static_cast<int32_t>(rng() % (q - 1))) % q;
            d.changed.push_back(p);
        } else {
            d.flags[p] = 1;
            // An erased symbol is garbage, possibly not even a field element.
            d.received[p] = static_cast<int32_t>(rng() % (q + 100));
        }
    }
    return d;
}

// Error values: received minus true at the changed positions, 0 elsewhere;
// at an erased position, 0 minus the true value.
Words ExpectedErrors(const bcrCGaloisField& f, const Damaged& d) {
    Words e(d.received.size(), 0);
    for (size_t i = 0; i < e.size(); ++i) {
        // At an erased position the decoder works from 0, so the reported error is 0 - true. In
        // GF(256), Subtract is XOR, so these are received XOR true.
        e[i] = d.flags[i] ? f.Subtract(0, d.codeword[i]) : f.Subtract(d.received[i], d.codeword[i]);
    }
    return e;
}

const bcrRSCode kCodes[] = {bcrRSCode::PDF417, bcrRSCode::DataMatrix, bcrRSCode::QR};

TEST(ReedSolomon, CorrectsUpToHalfTheCheckSymbolsInErrors) {
    std::mt19937 rng(20261214);
    for (bcrRSCode code : kCodes) {
        // The odd check counts check that capacity rounds down, e.g. nsym 7 corrects 3.
        for (int32_t nsym : {2, 3, 4, 5, 7, 10, 16, 30, 68}) {
            bcrCReedSolomon rs(code, nsym);
            ASSERT_TRUE(rs.IsValid());
            for (int trial = 0; trial < 25; ++trial) {
                // n runs from nsym + 1 to MaxLength, so there is always at least one data symbol.
                const int32_t n = nsym + 1 + static_cast<int32_t>(rng() % (rs.MaxLength() - nsym));
                // nerr ranges over 0..floor(nsym / 2), so the clean case and the exact capacity
                // both occur.
                const int32_t nerr = static_cast<int32_t>(rng() % (nsym / 2 + 1));
                Damaged d = MakeDamaged(rs, rng, n, nerr, 0);
                Words data, errors;
                ASSERT_EQ(rs.Decode(d.received.data(), n, data, errors), 0)
                    << NameOf(code) << " nsym " << nsym << " n " << n << " errors " << nerr;
                EXPECT_EQ(data, d.data);
                EXPECT_EQ(errors, ExpectedErrors(*rs.Field(), d));
                // With no flags the erasure decoder is the same decoder.
                Words data2, errors2;
                // With every flag 0, DecodeWithErasures must match Decode in both data and error
                // values.
                ASSERT_EQ(
                    rs.DecodeWithErasures(d.received.data(), d.flags.data(), n, data2, errors2), 0);
                EXPECT_EQ(data2, d.data);
                EXPECT_EQ(errors2, errors);
            }
        }
    }
}

TEST(ReedSolomon, CorrectsErrorsAndErasuresWithinTheBound) {
    std::mt19937 rng(4711);
    for (bcrRSCode code : kCodes) {
        for (int32_t nsym : {1, 2, 3, 4, 9, 16, 30, 64}) {
            bcrCReedSolomon rs(code, nsym);
            ASSERT_TRUE(rs.IsValid());
            for (int trial = 0; trial < 25; ++trial) {
                const int32_t n = nsym + 1 + static_cast<int32_t>(rng() % (rs.MaxLength() - nsym));
                // Between 1 and nsym symbols are erased.
                const int32_t rho = 1 + static_cast<int32_t>(rng() % nsym);
                // 2 * errors + erasures stays within nsym: nsym 9 with 4 erasures allows 2 errors.
                // The n - rho cap keeps enough distinct positions when n is small.
                const int32_t nerr = std::min((nsym - rho) / 2, n - rho);
                Damaged d = MakeDamaged(rs, rng, n, nerr, rho);
                Words data, errors;
                ASSERT_EQ(rs.DecodeWithErasures(d.received.data(), d.flags.data(), n, data, errors),
                          0)
                    << NameOf(code) << " nsym " << nsym << " n " << n << " erasures " << rho
                    << " errors " << nerr;
                EXPECT_EQ(data, d.data);
                EXPECT_EQ(errors, ExpectedErrors(*rs.Field(), d));
            }
        }
    }
}

TEST(ReedSolomon, MoreErasuresThanCheckSymbolsAreUncorrectable) {
    for (bcrRSCode code : kCodes) {
        bcrCReedSolomon rs(code, 6);
        // The all-zero codeword with seven symbols erased: the zeros put in
        // their place would pass every syndrome, but seven erasures no longer
        // fix the word.
        const Words word(20, 0);
        Words flags(20, 0);
        // Positions 0, 2, ..., 12 are flagged, seven erasures against six check symbols.
        for (int i = 0; i < 7; ++i) flags[2 * i] = 1;
        Words data, errors, used;
        // Status 1 is returned even though filling the erased slots with zeros would satisfy every
        // syndrome.
        EXPECT_EQ(rs.DecodeWithErasures(word.data(), flags.data(), 20, data, errors), 1)
            << NameOf(code);
        // The confidence decoder gives up before decoding.
        Words confidence(20, 50);
        for (int i = 0; i < 7; ++i) confidence[2 * i] = 0;
        // Symbols with confidence 0 become erasures. used reports those seven, and errors is left
        // all zero.
        EXPECT_EQ(rs.DecodeByConfidence(word.data(), confidence.data(), 20, data, errors, used), 1);
        EXPECT_EQ(used, flags);
        EXPECT_EQ(errors, Words(20, 0));
        // Six erasures are still fine.
        flags[12] = 0;
        EXPECT_EQ(rs.DecodeWithErasures(word.data(), flags.data(), 20, data, errors), 0);
    }
}

// With two or three check symbols only the single-error shortcut corrects:
// every pattern of two errors gives 1, or 0 with one changed symbol (when
// the syndromes happen to look like a single error).
TEST(ReedSolomon, FewCheckSymbolsCorrectOnlySingleErrors) {
    std::mt19937 rng(99);
    for (bcrRSCode code : kCodes) {
        for (int32_t nsym : {2, 3}) {
            bcrCReedSolomon rs(code, nsym);
            int uncorrectable = 0;
            for (int trial = 0; trial < 200; ++trial) {
                // n from 8 to 47 fits every code's maximum length and leaves data room after 3
                // check symbols.
                const int32_t n = 8 + static_cast<int32_t>(rng() % 40);
                Damaged d = MakeDamaged(rs, rng, n, 2, 0);
                Words data, errors;
                const int32_t st = rs.Decode(d.received.data(), n, data, errors);
                if (st == 1) {
                    ++uncorrectable;
                    continue;
                }
                ASSERT_EQ(st, 0);
                // A successful decode must have changed exactly one symbol, never both damaged
                // ones.
                EXPECT_EQ(
                    std::count_if(errors.begin(), errors.end(), [](int32_t e) { return e != 0; }),
                    1)
                    << NameOf(code) << " nsym " << nsym;
            }
            // More than 150 of 200 two-error words must be reported uncorrectable rather than
            // miscorrected.
            EXPECT_GT(uncorrectable, 150) << NameOf(code) << " nsym " << nsym;
        }
    }
}

// A word whose syndromes point at one error just before its first symbol
// (the tail of a longer codeword) is uncorrectable: the decoders never reach
// outside the word's n positions.
TEST(ReedSolomon, SingleErrorOutsideTheWordIsUncorrectable) {
    for (bcrRSCode code : kCodes) {
        for (int32_t nsym : {2, 3, 6}) {
            bcrCReedSolomon rs(code, nsym);
            // The dropped leading 7 acts as one nonzero error just beyond the tail's n positions,
            // so the tail's syndromes look like a single error there.
            const Words longer{7, 1, 2, 3, 4, 5};
            Words codeword;
            ASSERT_EQ(rs.Encode(longer.data(), 6, codeword), 0);
            const Words tail(codeword.begin() + 1, codeword.end());
            const int32_t n = static_cast<int32_t>(tail.size());
            Words data, errors;
            EXPECT_EQ(rs.Decode(tail.data(), n, data, errors), 1) << NameOf(code) << " " << nsym;
            // The error vector is still sized n and stays all zero when decoding fails.
            EXPECT_EQ(errors, Words(n, 0)) << NameOf(code) << " " << nsym;
        }
    }
}

TEST(ReedSolomon, Gf929ErrorValueIsReceivedMinusTrue) {
    bcrCReedSolomon rs(bcrRSCode::PDF417, 8);
    // The data includes 0, 900 and 928, the two ends and a high value of GF(929).
    const Words data{12, 900, 0, 928, 5, 77};
    Words word;
    ASSERT_EQ(rs.Encode(data.data(), 6, word), 0);
    struct Case {
        int32_t position;
        int32_t delta;
    };
    // delta 924 is -5 mod 929. Positions 0 and 13 are the first data and last check symbols. The
    // errors read received minus true, so +5 shows as 5 and -5 as 924.
    for (const Case c : {Case{0, 5}, Case{3, 5}, Case{2, 924}, Case{13, 5}}) {
        Words received = word;
        received[c.position] = (received[c.position] + c.delta) % 929;
        Words got, errors;
        ASSERT_EQ(rs.Decode(received.data(), 14, got, errors), 0) << c.position;
        EXPECT_EQ(got, data);
        Words expected(14, 0);
        expected[c.position] = c.delta;
        EXPECT_EQ(errors, expected) << c.position;
    }
    // Two errors (through Berlekamp-Massey) keep the same sign.
    Words received = word;
    // Two errors exceed the single-error case, so the general path must report the same sign: 5
    // and 700, not 924 and 229.
    received[1] = (received[1] + 5) % 929;
    received[9] = (received[9] + 700) % 929;
    Words got, errors;
    ASSERT_EQ(rs.Decode(received.data(), 14, got, errors), 0);
    EXPECT_EQ(got, data);
    EXPECT_EQ(errors[1], 5);
    EXPECT_EQ(errors[9], 700);
}

TEST(ReedSolomon, TooManyErrorsAreReportedNotMiscorrectedSilently) {
    // nsym 10 over GF(256): six errors exceed the capacity; the decoder must
    // return 1 or a word that really is a codeword (checked by re-encoding).
    std::mt19937 rng(31337);
    bcrCReedSolomon rs(bcrRSCode::QR, 10);
    int failures = 0;
    for (int trial = 0; trial < 300; ++trial) {
        // With 10 check symbols the capacity is 5 errors, so 6 errors in 60 symbols are one too
        // many.
        Damaged d = MakeDamaged(rs, rng, 60, 6, 0);
        Words data, errors, again;
        const int32_t st = rs.Decode(d.received.data(), 60, data, errors);
        if (st == 1) {
            ++failures;
            continue;
        }
        ASSERT_EQ(st, 0);
        Words corrected(60);
        // In GF(256) subtraction is XOR, so XOR with the error values gives the decoder's
        // corrected word.
        for (int i = 0; i < 60; ++i) corrected[i] = d.received[i] ^ errors[i];
        // The data has 60 - 10 = 50 symbols. Re-encoding must reproduce the corrected word, so any
        // word the decoder returns is a real codeword.
        ASSERT_EQ(rs.Encode(data.data(), 50, again), 0);
        EXPECT_EQ(again, corrected);
    }
    // More than 250 of 300 attempts must end with status 1.
    EXPECT_GT(failures, 250);
}

TEST(ReedSolomon, ConfidenceZeroSymbolsBecomeErasures) {
    std::mt19937 rng(5);
    bcrCReedSolomon rs(bcrRSCode::DataMatrix, 8);
    // Six unknown symbols (beyond the four errors plain decoding could fix)
    // and one wrong symbol of ordinary confidence.
    Damaged d = MakeDamaged(rs, rng, 30, 1, 6);
    // Every symbol gets confidence 100 except the erased ones, which get 0.
    Words confidence(30, 100);
    for (int i = 0; i < 30; ++i) {
        if (d.flags[i]) confidence[i] = 0;
    }
    Words data, errors, used;
    ASSERT_EQ(rs.DecodeByConfidence(d.received.data(), confidence.data(), 30, data, errors, used),
              0);
    EXPECT_EQ(data, d.data);
    // The erasure set reported: the unknown symbols the correction changed.
    const Words expectedErrors = ExpectedErrors(*rs.Field(), d);
    for (int i = 0; i < 30; ++i) {
        // The error at an erased position is measured against 0. An erased position whose true
        // symbol is 0 needs no change and is not reported in used.
        EXPECT_EQ(used[i], d.flags[i] && expectedErrors[i] != 0 ? 1 : 0) << i;
    }
}

TEST(ReedSolomon, LowConfidenceWrongSymbolIsCorrectedWherePlainDecodingFails) {
    struct Case {
        const char* what;
        bcrRSCode code;
        int32_t nsym;
        Words received, truth, confidence;
    };
    // Found by search: plain decoding accepts a wrong codeword close to the
    // received word; erasing the least-confident symbols finds the true one.
    const Case cases[] = {
        {"QR nsym 4, three errors",
         bcrRSCode::QR,
         4,
         {19, 28, 136, 43, 174, 158, 0, 15, 238, 185, 220, 25},
         {19, 28, 136, 43, 205, 158, 0, 15, 238, 175, 220, 109},
         {100, 100, 100, 100, 10, 100, 100, 100, 100, 11, 100, 12}},
        {"PDF417 nsym 2, two errors",
         bcrRSCode::PDF417,
         2,
         {186, 240, 117, 2, 592, 701, 721, 263, 1, 741, 242, 301},
         {116, 151, 117, 2, 592, 701, 721, 263, 1, 741, 242, 301},
         {10, 11, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100}},
        {"Data Matrix nsym 2, two errors",
         bcrRSCode::DataMatrix,
         2,
         {24, 21, 61, 218, 24, 132, 129, 225, 255, 197, 14, 190},
         {218, 21, 61, 218, 24, 132, 8, 225, 255, 197, 14, 190},
         {11, 100, 100, 100, 100, 100, 10, 100, 100, 100, 100, 100}},
    };
    for (const Case& c : cases) {
        bcrCReedSolomon rs(c.code, c.nsym);
        const int32_t n = static_cast<int32_t>(c.received.size());
        // The true data is everything except the last nsym symbols.
        const Words truthData(c.truth.begin(), c.truth.end() - c.nsym);
        Words check;
        // Re-encoding confirms that each truth word is a codeword before it is used as the
        // reference.
        ASSERT_EQ(rs.Encode(truthData.data(), n - c.nsym, check), 0);
        ASSERT_EQ(check, c.truth) << c.what;

        Words data, errors, used;
        // A null flag pointer means no erasures. Decoding succeeds, but it lands on a different
        // codeword.
        EXPECT_EQ(rs.DecodeWithErasures(c.received.data(), nullptr, n, data, errors), 0) << c.what;
        EXPECT_NE(data, truthData) << c.what;

        // The lowest confidences (10, 11, 12) sit on the wrong symbols, so erasing the
        // least-confident ones leads to the true word.
        ASSERT_EQ(
            rs.DecodeByConfidence(c.received.data(), c.confidence.data(), n, data, errors, used), 0)
            << c.what;
        EXPECT_EQ(data, truthData) << c.what;
        for (int32_t i = 0; i < n; ++i) {
            // Errors are checked only where received and truth agree, and there no change may be
            // reported.
            if (c.received[i] == c.truth[i]) {
                EXPECT_EQ(errors[i], 0) << c.what << " " << i;
            }
        }
    }
}

TEST(ReedSolomon, CleanWordByConfidenceKeepsEverything) {
    bcrCReedSolomon rs(bcrRSCode::QR, 10);
    const Words data{16, 32, 12, 86, 97, 128, 236, 17, 236, 17, 236, 17, 236, 17, 236, 17};
    Words word;
    ASSERT_EQ(rs.Encode(data.data(), 16, word), 0);
    Words confidence(26);
    // The confidences are 1 + (i * 7) % 13, so they range over 1..13. None is 0, so no symbol is
    // forced to be an erasure.
    for (int i = 0; i < 26; ++i) confidence[i] = 1 + (i * 7) % 13;
    Words got, errors, used;
    ASSERT_EQ(rs.DecodeByConfidence(word.data(), confidence.data(), 26, got, errors, used), 0);
    EXPECT_EQ(got, data);
    EXPECT_EQ(errors, Words(26, 0));
    // A clean word needs no erasures, so used must be all zero.
    EXPECT_EQ(used, Words(26, 0));
}

TEST(ReedSolomon, BadArguments) {
    bcrCReedSolomon qr(bcrRSCode::QR, 4);
    bcrCReedSolomon pdf(bcrRSCode::PDF417, 4);
    // Three hundred ones are enough for every length tried, including n above 255.
    const Words word(300, 1);
    Words outOfRange(10, 1);
    outOfRange[3] = 256;
    Words negative(10, 1);
    negative[9] = -1;
    Words flags(300, 0);
    // The outputs start non-empty, and each case reuses them.
    Words out{7}, data{7}, errors{7}, used{7};
    struct Case {
        const char* what;
        int32_t got, expected;
    };
    // n must exceed nsym and not exceed 255, or the status is -1. A null pointer or an
    // out-of-range symbol gives -4. The confidence decoder returns -4 for n <= 2 but -1 for n = 4
    // = nsym. For Encode, 252 + 4 = 256 gives -1, 251 + 4 = 255 succeeds, and k = 0 succeeds even
    // with null data. Symbol 256 is rejected unless its position is flagged as erased.
    const Case cases[] = {
        {"Decode n = nsym", qr.Decode(word.data(), 4, data, errors), -1},
        {"Decode n = 0", qr.Decode(word.data(), 0, data, errors), -1},
        {"Decode n < 0", qr.Decode(word.data(), -5, data, errors), -1},
        {"Decode n above 255", qr.Decode(word.data(), 256, data, errors), -1},
        {"Decode null word", qr.Decode(nullptr, 10, data, errors), -4},
        {"Decode symbol 256", qr.Decode(outOfRange.data(), 10, data, errors), -4},
        {"Decode symbol -1", qr.Decode(negative.data(), 10, data, errors), -4},
        {"Decode 929 in GF(929)", pdf.Decode(Words(10, 929).data(), 10, data, errors), -4},
        {"Erasures n = nsym", qr.DecodeWithErasures(word.data(), flags.data(), 4, data, errors),
         -1},
        {"Erasures null word", qr.DecodeWithErasures(nullptr, flags.data(), 10, data, errors), -4},
        {"Erasures symbol 256 not erased",
         qr.DecodeWithErasures(outOfRange.data(), flags.data(), 10, data, errors), -4},
        {"Confidence n <= 2",
         qr.DecodeByConfidence(word.data(), word.data(), 2, data, errors, used), -4},
        {"Confidence n = nsym",
         qr.DecodeByConfidence(word.data(), word.data(), 4, data, errors, used), -1},
        {"Confidence null word",
         qr.DecodeByConfidence(nullptr, word.data(), 10, data, errors, used), -4},
        {"Confidence null confidence",
         qr.DecodeByConfidence(word.data(), nullptr, 10, data, errors, used), -4},
        {"Confidence symbol 256",
         qr.DecodeByConfidence(outOfRange.data(), word.data(), 10, data, errors, used), -4},
        {"Encode k < 0", qr.Encode(word.data(), -1, out), -4},
        {"Encode k + nsym above 255", qr.Encode(word.data(), 252, out), -1},
        {"Encode null data", qr.Encode(nullptr, 3, out), -4},
        {"Encode symbol 256", qr.Encode(outOfRange.data(), 10, out), -4},
        {"Encode nothing", qr.Encode(nullptr, 0, out), 0},
        {"Encode longest", qr.Encode(word.data(), 251, out), 0},
        {"Decode longest", qr.Decode(word.data(), 255, data, errors), 1},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;

    // An erased symbol may hold anything; the erased 256 is replaced by 0.
    Words erased(10, 0);
    // Only position 3 is flagged as erased.
    erased[3] = 1;
    Words clean;
    const Words cleanData{1, 2, 3, 4, 5, 6};
    ASSERT_EQ(qr.Encode(cleanData.data(), 6, clean), 0);
    // 256 is outside GF(256), which is allowed only because the position is erased.
    clean[3] = 256;
    EXPECT_EQ(qr.DecodeWithErasures(clean.data(), erased.data(), 10, data, errors), 0);
    EXPECT_EQ(data, cleanData);
    // The true symbol is 4 and the decoder works from 0, so the error is 0 XOR 4 = 4.
    EXPECT_EQ(errors[3], 4);  // relative to the 0 put in its place
}

TEST(ReedSolomon, StopsWhenCancelled) {
    bcrCReedSolomon rs(bcrRSCode::QR, 10);
    std::mt19937 rng(3);
    Damaged d = MakeDamaged(rs, rng, 40, 3, 0);
    Words confidence(40, 9), data, errors, used;
    // Setting the shared stop flag makes both decoders return BCR_ERR_CANCELLED. The flag is
    // cleared before the checks so that later tests are not affected.
    bcr::LibraryControl().stopped = 1;
    const int32_t byConfidence =
        rs.DecodeByConfidence(d.received.data(), confidence.data(), 40, data, errors, used);
    const int32_t plain = rs.Decode(d.received.data(), 40, data, errors);
    bcr::LibraryControl().stopped = 0;
    EXPECT_EQ(byConfidence, BCR_ERR_CANCELLED);
    EXPECT_EQ(plain, BCR_ERR_CANCELLED);
    // Once the flag is cleared, the same three-error word, within capacity 5, decodes normally.
    EXPECT_EQ(rs.Decode(d.received.data(), 40, data, errors), 0);
}

}  // namespace
