// EAN-13 and EAN-8 ciphers and decoders against symbols encoded by zint.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bcr_types.h"
#include "decoder/linear/CipherEAN.h"
#include "decoder/linear/DecoderEAN.h"
#include "decoder/linear/EdgeProfile.h"
#include "tests/decoder/linear/ZintWidths.h"

namespace {

// Passed as zint's type for both symbols; ZintEanWidths chooses the module count from the data
// length.
constexpr int kZintEan = 13;  // EAN-13 for 12 digits, EAN-8 for 7

struct EanCase {
    const char* data;  // without the check digit
    const char* text;  // all digits
};

// Every first digit 0..9 of EAN-13, so every left parity pattern.
const EanCase kEan13[] = {
    {"400638133393", "4006381333931"}, {"012345678905", "0123456789050"},
    {"978020137962", "9780201379624"}, {"590123412345", "5901234123457"},
    {"123456789012", "1234567890128"}, {"234567890123", "2345678901234"},
    {"345678901234", "3456789012340"}, {"456789012345", "4567890123456"},
    {"678901234567", "6789012345678"}, {"789012345678", "7890123456784"},
    {"890123456789", "8901234567890"},
};
const EanCase kEan8[] = {
    {"1234567", "12345670"},
    {"9638507", "96385074"},
    {"0000000", "00000000"},
    {"5512345", "55123457"},
};

// 95 modules are 3 + 42 + 5 + 42 + 3 for EAN-13, and 67 are 3 + 28 + 5 + 28 + 3 for EAN-8. EAN-13
// gives 3 + 24 + 5 + 24 + 3 = 59 elements, and EAN-8 gives 43 elements with 44 edges.
std::vector<int32_t> ZintEanWidths(const std::string& data) {
    const size_t modules = data.size() == 12 ? 95 : 67;
    return lintest::RunWidths(lintest::ZintModules(kZintEan, data, modules));
}

// Decode must return all digits, check digit included. Encode gets the data without the check and
// must rebuild zint's row, so it has to compute the check digit itself.
template <class Cipher>
void ExpectCipherMatchesZint(const EanCase& c) {
    const std::vector<int32_t> widths = ZintEanWidths(c.data);
    ASSERT_FALSE(widths.empty()) << "zint failed for " << c.data;
    Cipher cipher;
    std::string text;
    ASSERT_EQ(cipher.Decode(widths.data(), static_cast<int32_t>(widths.size()), text), 0) << c.data;
    EXPECT_EQ(text, c.text);
    std::vector<int32_t> encoded;
    ASSERT_EQ(cipher.Encode(c.data, static_cast<int32_t>(std::string(c.data).size()), encoded), 0);
    EXPECT_EQ(encoded, widths) << c.data;
}

TEST(CipherEAN, DecodesAndEncodesLikeZint) {
    for (const EanCase& c : kEan13) ExpectCipherMatchesZint<bcrCCipherEan13>(c);
    for (const EanCase& c : kEan8) ExpectCipherMatchesZint<bcrCCipherEan8>(c);
}

// Replaces the last (check) character by the set C pattern of another digit.
std::vector<int32_t> WithCheckDigit(std::vector<int32_t> widths, int digit) {
    // The last character holds the four elements before the three-element end guard. For 59
    // elements it starts at 52. Set A widths written bar first give the set C pattern of the same
    // digit.
    const size_t first = widths.size() - 3 - 4;
    for (int j = 0; j < 4; ++j) {
        const int32_t w = bcrCCipherEAN::kWidthsA[digit][j];
        widths[first + j] = j % 2 == 0 ? w : -w;
    }
    return widths;
}

TEST(CipherEAN, RefusesBadSymbols) {
    const std::vector<int32_t> good = ZintEanWidths("400638133393");
    ASSERT_EQ(good.size(), 59u);
    std::vector<int32_t> wrongCheck = WithCheckDigit(good, 2);
    std::vector<int32_t> badGuard = good;
    // Widens the start guard's space to two modules.
    badGuard[1] = -2;
    std::vector<int32_t> badCentre = good;
    // The centre guard starts at element 27, after 3 guard and 24 left-half elements. Element 28
    // is its first bar.
    badCentre[3 + 24 + 1] = 2;  // a centre-guard bar two modules wide
    std::vector<int32_t> badSign = good;
    // A flipped sign breaks the bar/space alternation.
    badSign[4] = -badSign[4];
    std::vector<int32_t> badSum = good;
    // Element 3 is the first space of the first left character, which starts with a space.
    badSum[3] = -4;  // character of 10 modules
    // First character in set B: no first digit exists for such a parity.
    std::vector<int32_t> setBFirst = good;
    for (int j = 0; j < 4; ++j) {
        const int32_t w = bcrCCipherEAN::kWidthsB[0][j];
        // Set B digit 0 is written space first, as a left-half character.
        setBFirst[3 + j] = j % 2 == 0 ? -w : w;
    }
    const std::vector<int32_t> shortRow(good.begin(), good.end() - 1);
    struct Case {
        const char* what;
        const std::vector<int32_t>& widths;
    } cases[] = {{"wrong check digit", wrongCheck},
                 {"guard", badGuard},
                 {"centre", badCentre},
                 {"sign", badSign},
                 {"7 modules", badSum},
                 {"set B first", setBFirst},
                 {"58 elements", shortRow}};
    bcrCCipherEan13 cipher;
    for (const Case& c : cases) {
        // Starting from "x" checks that a failed Decode leaves text empty.
        std::string text = "x";
        EXPECT_EQ(cipher.Decode(c.widths.data(), static_cast<int32_t>(c.widths.size()), text), 2)
            << c.what;
        EXPECT_TRUE(text.empty()) << c.what;
    }
    // An EAN-13 row is no EAN-8 symbol.
    bcrCCipherEan8 ean8;
    std::string text;
    // The EAN-8 cipher refuses a 59-element row.
    EXPECT_EQ(ean8.Decode(good.data(), 59, text), 2);
}

TEST(CipherEAN, EncodeRefusesWrongInput) {
    bcrCCipherEan13 ean13;
    bcrCCipherEan8 ean8;
    std::vector<int32_t> widths;
    // EAN-13 takes exactly 12 digits and EAN-8 exactly 7. A longer input that includes the check
    // digit, or a non-digit, gives -5, and empty input gives -4.
    EXPECT_EQ(ean13.Encode("", 0, widths), -4);
    EXPECT_EQ(ean13.Encode("4006381333931", 13, widths), -5);  // check digit included
    EXPECT_EQ(ean13.Encode("40063813339A", 12, widths), -5);
    EXPECT_EQ(ean8.Encode("123456", 6, widths), -5);
    EXPECT_EQ(ean8.Encode("12345678", 8, widths), -5);
    // None of the failed calls wrote into widths.
    EXPECT_TRUE(widths.empty());
}

TEST(CipherEAN, KeyTablesHoldEveryCharacterOnce) {
    int left = 0, right = 0;
    // Keys 0 to 31 are probed, and a negative entry marks an unused key. Each table must hold
    // exactly 20 entries.
    for (int32_t key = 0; key < 32; ++key) {
        if (bcrCCipherEAN::LeftKeyEntry(key) >= 0) ++left;
        if (bcrCCipherEAN::RightKeyEntry(key) >= 0) ++right;
    }
    EXPECT_EQ(left, 20);   // sets A and B
    EXPECT_EQ(right, 20);  // set C and the complements of set B
    // Edge-to-similar-edge sums of the standard's tables.
    const char* sumsA[] = {"532", "443", "334", "552", "245", "354", "225", "443", "334", "423"};
    const char* sumsB[] = {"235", "344", "433", "255", "542", "453", "522", "344", "433", "324"};
    for (int d = 0; d < 10; ++d) {
        const uint8_t* a = bcrCCipherEAN::kWidthsA[d];
        const uint8_t* b = bcrCCipherEAN::kWidthsB[d];
        EXPECT_EQ(a[0] + a[1] + a[2] + a[3], 7);
        EXPECT_EQ(b[0] + b[1] + b[2] + b[3], 7);
        // Sums of neighbouring widths are the distances between similar edges. Set A digit 0 is 3
        // 2 1 1, giving "532". Each sum is at most 5 in a 7-module character, so it fits one digit
        // character. Digits 1 and 7 share "443", and 2 and 8 share "334", in both sets.
        const std::string sa = {char('0' + a[0] + a[1]), char('0' + a[1] + a[2]),
                                char('0' + a[2] + a[3])};
        const std::string sb = {char('0' + b[0] + b[1]), char('0' + b[1] + b[2]),
                                char('0' + b[2] + b[3])};
        EXPECT_EQ(sa, sumsA[d]);
        EXPECT_EQ(sb, sumsB[d]);
    }
}

const lintest::Rendering kRenderings[] = {
    {"clean 3 px", 3.0, 0.0},         {"2.3 px", 2.3, 0.0},
    {"bars 15% wider", 3.0, 0.15},    {"bars 40% wider", 2.7, 0.40},
    {"bars 25% thinner", 4.0, -0.25},
};

// Reads the row forward and mirrored with one decoder. Both directions must give the same text,
// and out in zint's order. EAN guards score 64. An EAN-13 has 12 characters, because its first
// digit carries no pattern of its own.
template <class Decoder>
void ExpectDecoderReads(const EanCase& c, const lintest::Rendering& r) {
    const std::vector<int32_t> widths = ZintEanWidths(c.data);
    ASSERT_FALSE(widths.empty());
    const std::vector<int32_t> forward = lintest::EdgesOf(widths, r.module, 20.0, r.spread);
    const std::vector<int32_t> backward = lintest::MirrorEdges(forward);
    Decoder decoder;
    for (int direction = 0; direction < 2; ++direction) {
        const std::vector<int32_t>& edges = direction == 0 ? forward : backward;
        const int32_t n = static_cast<int32_t>(edges.size());
        ASSERT_EQ(decoder.Orient(edges.data(), n), 0)
            << c.data << " " << r.what << " " << direction;
        EXPECT_EQ(decoder.reversed, direction);
        EXPECT_EQ(decoder.guardScore, 64);
        std::vector<int32_t> out;
        std::string text;
        ASSERT_EQ(decoder.Decode(edges.data(), n, nullptr, nullptr, out, text), 0)
            << c.data << " " << r.what;
        EXPECT_EQ(text, c.text) << r.what;
        EXPECT_EQ(out, widths) << r.what;
        // The first EAN-13 digit is not a character of its own, so 12 characters give 13 digits.
        EXPECT_EQ(decoder.characterCount, std::string(c.data).size() == 12 ? 12 : 8);
    }
}

TEST(DecoderEAN, ReadsZintSymbolsBothWaysUnderDistortion) {
    for (const lintest::Rendering& r : kRenderings) {
        for (const EanCase& c : kEan13) ExpectDecoderReads<bcrCDecoderEan13>(c, r);
        for (const EanCase& c : kEan8) ExpectDecoderReads<bcrCDecoderEan8>(c, r);
    }
}

TEST(DecoderEAN, IdentityOfTheDecoders) {
    bcrCDecoderEan13 ean13;
    bcrCDecoderEan8 ean8;
    EXPECT_EQ(ean13.code, BCR_SYM_EAN13);
    EXPECT_STREQ(ean13.name, "EAN-13");
    EXPECT_EQ(ean8.code, BCR_SYM_EAN8);
    EXPECT_STREQ(ean8.name, "EAN-8");
}

TEST(DecoderEAN, SimilarEdgeMeasurementReadsHeavyInkSpread) {
    // Bars 60% of a module wider: single-module spaces shrink below half a
    // module and direct measurement fails, while the distances between
    // similar edges stay exact. (Digits without the 1/7 and 2/8 pairs.)
    const EanCase c = {"9030566", "90305665"};
    const std::vector<int32_t> widths = ZintEanWidths(c.data);
    const std::vector<int32_t> edges = lintest::EdgesOf(widths, 3.0, 20.0, 0.6);
    bcrCDecoderEan8 decoder;
    // The 43 elements of an EAN-8 give 44 edges.
    ASSERT_EQ(decoder.Orient(edges.data(), 44), 0);
    std::vector<int32_t> out;
    std::string text;
    ASSERT_EQ(decoder.Decode(edges.data(), 44, nullptr, nullptr, out, text), 0);
    EXPECT_EQ(text, c.text);
}

TEST(DecoderEAN, RefusesWrongCheckDigitAndWrongEdgeCounts) {
    const std::vector<int32_t> widths = WithCheckDigit(ZintEanWidths("400638133393"), 7);
    const std::vector<int32_t> edges = lintest::EdgesOf(widths, 3.0);
    bcrCDecoderEan13 decoder;
    // The guards are intact, yet Orient fails and leaves the guard score at 0 when the check digit
    // is wrong.
    EXPECT_EQ(decoder.Orient(edges.data(), 60), 2);
    EXPECT_EQ(decoder.guardScore, 0);
    for (int direction = 0; direction < 2; ++direction) {
        decoder.reversed = direction;
        std::vector<int32_t> out;
        std::string text;
        EXPECT_EQ(decoder.Decode(edges.data(), 60, nullptr, nullptr, out, text), 2);
        EXPECT_TRUE(text.empty());
    }
    const std::vector<int32_t> good = lintest::EdgesOf(ZintEanWidths("400638133393"), 3.0);
    // The EAN-13 decoder needs exactly 60 edges, and the EAN-8 decoder refuses 60.
    EXPECT_EQ(decoder.Orient(good.data(), 59), 2);
    EXPECT_EQ(decoder.Orient(good.data(), 60), 0);
    bcrCDecoderEan8 ean8;
    EXPECT_EQ(ean8.Orient(good.data(), 60), 2);
}

TEST(DecoderEAN, RefusesModuleWidthsSpreadBeyondTwo) {
    const std::vector<int32_t> widths = ZintEanWidths("400638133393");
    // The left half drawn at 2 px a module, the right half at 4.5 px.
    const std::vector<int32_t> edges = lintest::EdgesDrawn(
        widths, 20.0, [&](size_t i) { return std::abs(widths[i]) * (i < 30 ? 2.0 : 4.5); });
    bcrCDecoderEan13 decoder;
    std::vector<int32_t> out;
    std::string text;
    decoder.reversed = 0;
    EXPECT_EQ(decoder.Decode(edges.data(), 60, nullptr, nullptr, out, text), 2);
    EXPECT_GT(decoder.maxModuleWidth, 2.0 * decoder.minModuleWidth);
    EXPECT_EQ(decoder.Orient(edges.data(), 60), 2);
}

TEST(DecoderEAN, StrengthsAndPolaritiesChangeNothing) {
    const std::vector<int32_t> edges =
        lintest::EdgesOf(ZintEanWidths("978020137962"), 2.5, 3.0, 0.1);
    std::vector<int32_t> strengths(edges.size());
    std::vector<uint8_t> polarities(edges.size());
    for (size_t i = 0; i < edges.size(); ++i) {
        // Arbitrary strengths and mixed polarities give the same text and widths as passing null
        // for both.
        strengths[i] = static_cast<int32_t>(i * 7 % 32);
        polarities[i] = i % 3 == 0 ? 255 : 1;
    }
    bcrCDecoderEan13 decoder;
    ASSERT_EQ(decoder.Orient(edges.data(), 60), 0);
    std::vector<int32_t> out1, out2;
    std::string text1, text2;
    ASSERT_EQ(decoder.Decode(edges.data(), 60, nullptr, nullptr, out1, text1), 0);
    ASSERT_EQ(decoder.Decode(edges.data(), 60, strengths.data(), polarities.data(), out2, text2),
              0);
    EXPECT_EQ(text1, text2);
    EXPECT_EQ(out1, out2);
}

// A scan line through a printed symbol: grey values from the area each pixel
// covers, softened by a [1 2 1] blur, then measured and decoded.
TEST(DecoderEAN, ReadsEdgesMeasuredOnAGreyRow) {
    for (double module : {3.0, 2.5, 1.8}) {
        const std::vector<int32_t> widths = ZintEanWidths("978020137962");
        std::vector<double> dark;  // coverage per pixel
        // 15 px of paper on each side.
        const double quiet = 15.0;
        double x = quiet;
        std::vector<std::pair<double, double>> bars;
        for (int32_t w : widths) {
            const double end = x + std::abs(w) * module;
            if (w > 0) bars.push_back({x, end});
            x = end;
        }
        const int32_t length = static_cast<int32_t>(x + quiet);
        dark.assign(static_cast<size_t>(length), 0.0);
        for (const auto& bar : bars) {
            // The loop starts at the pixel holding the bar's start and runs one pixel past its
            // end, so the partly covered last pixel is included. It adds only the overlap [lo, hi)
            // to each pixel.
            for (int32_t p = static_cast<int32_t>(bar.first); p < length && p < bar.second + 1;
                 ++p) {
                const double lo = std::max(bar.first, static_cast<double>(p));
                const double hi = std::min(bar.second, p + 1.0);
                if (hi > lo) dark[static_cast<size_t>(p)] += hi - lo;
            }
        }
        std::vector<uint8_t> row(static_cast<size_t>(length));
        for (int32_t p = 0; p < length; ++p) {
            // The ends are clamped, so the first and last pixels repeat themselves in the [1 2 1]
            // blur.
            const double a = dark[static_cast<size_t>(std::max(p - 1, 0))];
            const double b = dark[static_cast<size_t>(p)];
            const double c = dark[static_cast<size_t>(std::min(p + 1, length - 1))];
            // Paper is 215 and full ink is 215 - 180 = 35.
            row[static_cast<size_t>(p)] = static_cast<uint8_t>(215 - 180 * (a + 2 * b + c) / 4);
        }
        bcrCEdgeProfile profile;
        ASSERT_EQ(profile.ExtractEdges(row.data(), length), 0) << module;
        // The measurement must find all 60 edges: 59 elements plus the closing edge.
        ASSERT_EQ(profile.edgeCount, 60) << module;
        bcrCDecoderEan13 decoder;
        ASSERT_EQ(decoder.Orient(profile.positions.data(), 60), 0) << module;
        std::vector<int32_t> out;
        std::string text;
        // Real strengths and polarities from the profile are passed here.
        ASSERT_EQ(decoder.Decode(profile.positions.data(), 60, profile.strengths.data(),
                                 profile.polarities.data(), out, text),
                  0)
            << module;
        EXPECT_EQ(text, "9780201379624");
    }
}

}  // namespace
