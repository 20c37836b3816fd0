// Check-digit algorithms over decimal data.
#include "decoder/linear/CheckDigit.h"

#include <new>

#include "bcr_types.h"
#include "decoder/Status.h"
#include "decoder/detect/BigInt.h"

namespace {

// Weighted sum of the digits, weights repeating from the rightmost digit.
int64_t WeightedSum(const char* digits, int32_t count, const int32_t* weights, int32_t period) {
    int64_t sum = 0;
    for (int32_t k = 0; k < count; ++k) {
        // Position k counts from the right end and takes weight weights[k % period]; with weights
        // {3, 1}, "12" gives 2*3 + 1*1 = 7.
        const int32_t digit = digits[count - 1 - k] - '0';
        sum += digit * weights[k % period];
    }
    return sum;
}

// The digits as one decimal number, modulo 7 (exact for any length).
int32_t DecimalModulo7(const char* digits, int32_t count, int32_t* remainder) {
    *remainder = 0;
    // Zero digits give remainder 0 without building a big integer.
    if (count == 0) return 0;
    try {
        // A big integer keeps the remainder exact past 64 bits; allocation failure becomes
        // BCR_ERR_NO_MEMORY.
        bcrCBigInt value;
        int32_t status = value.ParseDecimal(digits, count);
        if (status != 0) return status;
        uint32_t r = 0;
        status = value.RemainderSmall(7, &r);
        if (status != 0) return status;
        *remainder = static_cast<int32_t>(r);
        return 0;
    } catch (const std::bad_alloc&) {
        return BCR_ERR_NO_MEMORY;
    }
}

}  // namespace

bool CheckDigitModeKnown(int32_t mode) { return mode >= 2 && mode <= 9; }

int32_t CheckDigit(int32_t mode, const char* digits, int32_t count, char* check) {
    // Argument and digit checks come before the mode check, so bad digits with an unknown mode
    // give BCR_ERR_INVALID_ARG.
    if (check == nullptr || count < 0 || (digits == nullptr && count > 0))
        return BCR_ERR_INVALID_ARG;
    for (int32_t k = 0; k < count; ++k) {
        if (digits[k] < '0' || digits[k] > '9') return BCR_ERR_INVALID_ARG;
    }
    if (!CheckDigitModeKnown(mode)) return bcr::kUnknownCheckMode;

    int32_t result = 0;
    switch (mode) {
        case 2:
        case 3: {
            int32_t r = 0;
            const int32_t status = DecimalModulo7(digits, count, &r);
            if (status != 0) return status;
            // Mode 2 is the remainder itself; mode 3 is the amount that completes a multiple of 7.
            // For "15", r = 1, giving 1 or 6.
            result = mode == 2 ? r : (r == 0 ? 0 : 7 - r);
            break;
        }
        case 4:
        case 5: {
            static const int32_t kOnes[1] = {1};
            // Digit sum mod 9 with the same split: "25" gives 7, so the check is 7 or 2.
            const int32_t r = static_cast<int32_t>(WeightedSum(digits, count, kOnes, 1) % 9);
            result = mode == 4 ? r : (r == 0 ? 0 : 9 - r);
            break;
        }
        case 6: {
            int64_t sum = 0;
            for (int32_t k = 0; k < count; ++k) {
                int32_t digit = digits[count - 1 - k] - '0';
                // Doubles the rightmost digit and every second one to its left, adding the two
                // digits of each product: "7" gives 14, then 5, so the check is 5.
                if ((k & 1) == 0) {
                    digit *= 2;
                    digit = digit / 10 + digit % 10;
                }
                sum += digit;
            }
            result = static_cast<int32_t>((10 - sum % 10) % 10);
            break;
        }
        case 7: {
            static const int32_t kWeights[2] = {3, 1};
            // The outer % 10 turns a sum ending in 0 into check 0: "12" gives 7, so the check is
            // 3.
            result = static_cast<int32_t>((10 - WeightedSum(digits, count, kWeights, 2) % 10) % 10);
            break;
        }
        case 8: {
            static const int32_t kWeights[6] = {2, 3, 4, 5, 6, 7};
            const int32_t r = static_cast<int32_t>(WeightedSum(digits, count, kWeights, 6) % 11);
            // Weights 2..7 run from the right, so "12" gives 2*2 + 1*3 = 7 and check 4. Remainders
            // 0 and 1 both give 0, keeping the check to one digit.
            result = r <= 1 ? 0 : 11 - r;
            break;
        }
        case 9: {
            static const int32_t kFirst[12] = {2, 6, 3, 5, 4, 8, 7, 10, 9, 5, 3, 6};
            static const int32_t kSecond[12] = {9, 5, 8, 6, 7, 3, 4, 10, 2, 6, 8, 5};
            const int32_t r = static_cast<int32_t>(WeightedSum(digits, count, kFirst, 12) % 11);
            result = r == 0 ? 0 : 11 - r;
            // When the first weighting asks for 10, a second table decides, and its remainders 0
            // and 1 give 0.
            if (result == 10) {
                const int32_t r2 =
                    static_cast<int32_t>(WeightedSum(digits, count, kSecond, 12) % 11);
                result = r2 <= 1 ? 0 : 11 - r2;
            }
            break;
        }
        default:
            return bcr::kUnknownCheckMode;
    }
    *check = static_cast<char>('0' + result);
    return 0;
}
