#include "pi_hex_digits.h"

// Machin's formula, pi = 16 atan(1/5) - 4 atan(1/239), in fixed point with
// one integer word and the fraction in base 2^32. A few guard words absorb the
// truncation of every division.
namespace {

using Fixed = std::vector<uint32_t>;  // [0] integer part, then the fraction

// x /= d in place; returns false once x is zero.
bool DivideInPlace(Fixed& x, uint32_t d, std::size_t& firstNonZero) {
    uint64_t rem = 0;
    for (std::size_t i = firstNonZero; i < x.size(); ++i) {
        const uint64_t cur = (rem << 32) | x[i];
        x[i] = static_cast<uint32_t>(cur / d);
        rem = cur % d;
    }
    while (firstNonZero < x.size() && x[firstNonZero] == 0) ++firstNonZero;
    return firstNonZero < x.size();
}

void Divide(const Fixed& x, uint32_t d, std::size_t from, Fixed& out) {
    uint64_t rem = 0;
    for (std::size_t i = 0; i < from; ++i) out[i] = 0;
    for (std::size_t i = from; i < x.size(); ++i) {
        const uint64_t cur = (rem << 32) | x[i];
        out[i] = static_cast<uint32_t>(cur / d);
        rem = cur % d;
    }
}

void AddScaled(Fixed& acc, const Fixed& x, uint32_t factor, bool subtract) {
    uint64_t carry = 0;
    for (std::size_t i = acc.size(); i-- > 0;) {
        const uint64_t term = uint64_t{x[i]} * factor + carry;
        carry = term >> 32;
        const uint32_t low = static_cast<uint32_t>(term);
        if (!subtract) {
            const uint64_t sum = uint64_t{acc[i]} + low;
            acc[i] = static_cast<uint32_t>(sum);
            carry += sum >> 32;
        } else {
            const uint32_t before = acc[i];
            acc[i] = before - low;
            carry += before < low ? 1 : 0;
        }
    }
}

// acc += sign * factor * atan(1/x)
void AddArctanInverse(Fixed& acc, uint32_t x, uint32_t factor, bool subtract) {
    Fixed power(acc.size(), 0);
    Fixed term(acc.size(), 0);
    power[0] = 1;
    std::size_t first = 0;
    DivideInPlace(power, x, first);  // 1/x
    const uint32_t xx = x * x;
    for (uint32_t k = 0;; ++k) {
        Divide(power, 2 * k + 1, first, term);
        const bool negative = (k % 2 == 1) != subtract;
        AddScaled(acc, term, factor, negative);
        if (!DivideInPlace(power, xx, first)) break;
    }
}

}  // namespace

std::vector<uint32_t> QVPiFractionWords(std::size_t count) {
    constexpr std::size_t kGuardWords = 4;
    Fixed pi(1 + count + kGuardWords, 0);
    AddArctanInverse(pi, 5, 16, false);
    AddArctanInverse(pi, 239, 4, true);
    return std::vector<uint32_t>(pi.begin() + 1, pi.begin() + 1 + static_cast<std::ptrdiff_t>(count));
}
