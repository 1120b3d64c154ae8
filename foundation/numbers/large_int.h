#pragma once

// Fixed-width integers of a multiple of 32 bits for register and memory values wider than the
// host's integers. The value is held as 32-bit words, most significant word first; the signed
// form reads the words as two's complement, the unsigned form as a plain number, and copying
// between the two keeps the bits. Arithmetic wraps at the width.

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace zel {

class large_int_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class large_int_divide_by_zero_error : public large_int_error {
public:
    large_int_divide_by_zero_error();
};

class large_int_bad_string_conversion_error : public large_int_error {
public:
    large_int_bad_string_conversion_error();
};

namespace large_int_detail {

// Word-array routines shared by every width; index 0 is the most significant word.
template <std::size_t N>
using words = std::array<std::uint32_t, N>;

template <std::size_t N>
bool is_zero(const words<N>& a) {
    for (std::uint32_t w : a) {
        if (w != 0) {
            return false;
        }
    }
    return true;
}

template <std::size_t N>
void add(words<N>& a, const words<N>& b) {
    std::uint64_t carry = 0;
    for (std::size_t i = N; i-- > 0;) {
        const std::uint64_t sum = std::uint64_t{a[i]} + b[i] + carry;
        a[i] = static_cast<std::uint32_t>(sum);
        carry = sum >> 32;
    }
}

template <std::size_t N>
void subtract(words<N>& a, const words<N>& b) {
    std::uint32_t borrow = 0;
    for (std::size_t i = N; i-- > 0;) {
        const std::uint64_t subtrahend = std::uint64_t{b[i]} + borrow;
        borrow = std::uint64_t{a[i]} < subtrahend ? 1 : 0;
        a[i] = static_cast<std::uint32_t>(std::uint64_t{a[i]} - subtrahend);
    }
}

template <std::size_t N>
void negate(words<N>& a) {
    for (std::uint32_t& w : a) {
        w = ~w;
    }
    for (std::size_t i = N; i-- > 0;) {
        if (++a[i] != 0) {
            break;
        }
    }
}

template <std::size_t N>
int compare_unsigned(const words<N>& a, const words<N>& b) {
    for (std::size_t i = 0; i < N; ++i) {
        if (a[i] != b[i]) {
            return a[i] < b[i] ? -1 : 1;
        }
    }
    return 0;
}

// Positive counts shift towards the most significant end, negative ones towards the least;
// zeros come in.
template <std::size_t N>
void shift(words<N>& a, int count) {
    constexpr long total_bits = static_cast<long>(N) * 32;
    const long magnitude = count < 0 ? -static_cast<long>(count) : count;
    if (magnitude >= total_bits) {
        a.fill(0);
        return;
    }
    const std::size_t word_shift = static_cast<std::size_t>(magnitude / 32);
    const unsigned bit_shift = static_cast<unsigned>(magnitude % 32);
    words<N> r{};
    for (std::size_t i = 0; i < N; ++i) {
        if (count > 0) {
            // Result word i takes bits from source words i + word_shift and the one after it.
            const std::size_t src = i + word_shift;
            if (src < N) {
                r[i] = a[src] << bit_shift;
                if (bit_shift != 0 && src + 1 < N) {
                    r[i] |= a[src + 1] >> (32 - bit_shift);
                }
            }
        } else {
            if (i >= word_shift) {
                const std::size_t src = i - word_shift;
                r[i] = a[src] >> bit_shift;
                if (bit_shift != 0 && src >= 1) {
                    r[i] |= a[src - 1] << (32 - bit_shift);
                }
            }
        }
    }
    a = r;
}

// The low N words of the product: every pair of words gives a 64-bit partial product that is
// added in at its place.
template <std::size_t N>
words<N> multiply(const words<N>& a, const words<N>& b) {
    // Little-endian scratch so that index arithmetic follows the weight of each word.
    std::array<std::uint32_t, N> r{};
    for (std::size_t i = 0; i < N; ++i) {
        const std::uint64_t ai = a[N - 1 - i];
        std::uint64_t carry = 0;
        for (std::size_t j = 0; i + j < N; ++j) {
            const std::uint64_t t = r[i + j] + ai * b[N - 1 - j] + carry;
            r[i + j] = static_cast<std::uint32_t>(t);
            carry = t >> 32;
        }
    }
    words<N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        out[i] = r[N - 1 - i];
    }
    return out;
}

// Restoring long division of non-negative values, one bit at a time from the most
// significant. The divisor must not be zero.
template <std::size_t N>
void divide_unsigned(const words<N>& dividend, const words<N>& divisor, words<N>& quotient,
                     words<N>& remainder) {
    words<N> q{};
    words<N> r{};
    for (std::size_t bit = 0; bit < N * 32; ++bit) {
        const std::size_t word = bit / 32;
        const unsigned in = (dividend[word] >> (31 - bit % 32)) & 1u;
        shift(r, 1);
        r[N - 1] |= in;
        if (compare_unsigned(r, divisor) >= 0) {
            subtract(r, divisor);
            q[word] |= 1u << (31 - bit % 32);
        }
    }
    quotient = q;
    remainder = r;
}

// Divides in place by a small divisor and returns the remainder.
template <std::size_t N>
std::uint32_t divide_small(words<N>& a, std::uint32_t divisor) {
    std::uint64_t rest = 0;
    for (std::size_t i = 0; i < N; ++i) {
        const std::uint64_t current = (rest << 32) | a[i];
        a[i] = static_cast<std::uint32_t>(current / divisor);
        rest = current % divisor;
    }
    return static_cast<std::uint32_t>(rest);
}

// a = a * factor + addend; true when the result no longer fits (a then holds the low words).
template <std::size_t N>
bool multiply_add_small(words<N>& a, std::uint32_t factor, std::uint32_t addend) {
    std::uint64_t carry = addend;
    for (std::size_t i = N; i-- > 0;) {
        const std::uint64_t t = std::uint64_t{a[i]} * factor + carry;
        a[i] = static_cast<std::uint32_t>(t);
        carry = t >> 32;
    }
    return carry != 0;
}

// Trims the whitespace set from both ends and lower-cases the text.
std::string normalise_number_text(const std::string& text);
// The digit value of c (already lower case) when it is a digit below radix, else -1.
int digit_of(char c, unsigned radix);
std::string hex_word(std::uint32_t w, bool leading_zeros);

} // namespace large_int_detail

template <unsigned Bits, bool Signed>
class large_int {
    static_assert(Bits >= 64 && Bits % 32 == 0, "large_int needs a multiple of 32 bits, 64 up");

public:
    static constexpr std::size_t word_count = Bits / 32;
    static constexpr bool is_signed = Signed;
    using word_array = std::array<std::uint32_t, word_count>;

    large_int() noexcept : words_{} {}

    // Every word zero, or all ones with sign_fill; then the least significant word is low_word.
    large_int(bool sign_fill, std::uint32_t low_word) noexcept {
        fill(sign_fill);
        words_[word_count - 1] = low_word;
    }

    // From a host integer: zero-extended when its type is unsigned, sign-extended when signed.
    template <typename T,
              typename std::enable_if<std::is_integral<T>::value && !std::is_same<T, bool>::value,
                                      int>::type = 0>
    large_int(T value) noexcept {
        const bool negative = std::is_signed<T>::value && value < 0;
        fill(negative);
        // Sign- or zero-extended to 64 bits by the conversion rules of the source type.
        const auto raw = std::is_signed<T>::value
                             ? static_cast<std::uint64_t>(static_cast<std::int64_t>(value))
                             : static_cast<std::uint64_t>(value);
        words_[word_count - 1] = static_cast<std::uint32_t>(raw);
        words_[word_count - 2] = static_cast<std::uint32_t>(raw >> 32);
    }

    // From another width or signedness. The same width keeps the bits; a wider value keeps its
    // low words; a narrower one is extended by its own reading (sign for signed, zero for
    // unsigned).
    template <unsigned OtherBits, bool OtherSigned,
              typename std::enable_if<OtherBits != Bits || OtherSigned != Signed, int>::type = 0>
    explicit large_int(const large_int<OtherBits, OtherSigned>& other) noexcept {
        constexpr std::size_t other_count = OtherBits / 32;
        if (other_count >= word_count) {
            for (std::size_t i = 0; i < word_count; ++i) {
                words_[i] = other.word(other_count - word_count + i);
            }
        } else {
            fill(other.is_negative());
            for (std::size_t i = 0; i < other_count; ++i) {
                words_[word_count - other_count + i] = other.word(i);
            }
        }
    }

    void fill(bool ones) noexcept { words_.fill(ones ? 0xFFFFFFFFu : 0u); }
    static large_int filled(bool ones) noexcept {
        large_int r;
        r.fill(ones);
        return r;
    }

    std::uint32_t word(std::size_t i) const { return words_.at(i); }
    void set_word(std::size_t i, std::uint32_t value) { words_.at(i) = value; }
    const word_array& words() const noexcept { return words_; }

    bool is_zero() const noexcept { return large_int_detail::is_zero(words_); }
    bool is_negative() const noexcept { return Signed && (words_[0] & 0x80000000u) != 0; }

    std::uint32_t low_uint32() const noexcept { return words_[word_count - 1]; }
    std::uint64_t low_uint64() const noexcept {
        return (std::uint64_t{words_[word_count - 2]} << 32) | words_[word_count - 1];
    }

    large_int& negate() noexcept {
        large_int_detail::negate(words_);
        return *this;
    }
    large_int& shift(int count) noexcept {
        large_int_detail::shift(words_, count);
        return *this;
    }
    // Reverses the order of all the bytes.
    large_int& byte_swap() noexcept {
        word_array r;
        for (std::size_t i = 0; i < word_count; ++i) {
            const std::uint32_t w = words_[word_count - 1 - i];
            r[i] = (w >> 24) | ((w >> 8) & 0xFF00u) | ((w << 8) & 0xFF0000u) | (w << 24);
        }
        words_ = r;
        return *this;
    }

    // Truncating division as in C: the quotient rounds toward zero and the remainder takes the
    // sign of the dividend. Both values are widened by one word first, so that the magnitude of
    // every value of either reading fits.
    static void divide(const large_int& dividend, const large_int& divisor, large_int& quotient,
                       large_int& remainder) {
        using wide = large_int<Bits + 32, true>;
        if (divisor.is_zero()) {
            throw large_int_divide_by_zero_error();
        }
        if (dividend.is_zero()) {
            quotient = large_int();
            remainder = large_int();
            return;
        }
        wide a(dividend);
        wide b(divisor);
        const bool a_negative = a.is_negative();
        const bool b_negative = b.is_negative();
        if (a_negative) {
            a.negate();
        }
        if (b_negative) {
            b.negate();
        }
        typename wide::word_array q;
        typename wide::word_array r;
        large_int_detail::divide_unsigned(a.words(), b.words(), q, r);
        if (a_negative != b_negative) {
            large_int_detail::negate(q);
        }
        if (a_negative) {
            large_int_detail::negate(r);
        }
        quotient = large_int(wide::from_words(q));
        remainder = large_int(wide::from_words(r));
    }

    static large_int from_words(const word_array& w) noexcept {
        large_int r;
        r.words_ = w;
        return r;
    }

    // Decimal text of the value in this type's reading, with "-" in front of a negative value.
    std::string to_string() const {
        word_array magnitude = words_;
        const bool negative = is_negative();
        if (negative) {
            large_int_detail::negate(magnitude);
        }
        std::string digits;
        do {
            const std::uint32_t d = large_int_detail::divide_small(magnitude, 10);
            digits.insert(digits.begin(), static_cast<char>('0' + d));
        } while (!large_int_detail::is_zero(magnitude));
        if (negative) {
            digits.insert(digits.begin(), '-');
        }
        return digits;
    }

    // Every word as eight lower-case hexadecimal digits, no prefix.
    std::string to_hex_string() const {
        std::string r;
        for (std::uint32_t w : words_) {
            r += large_int_detail::hex_word(w, true);
        }
        return r;
    }

    // Hexadecimal without leading zeros ("0" for zero), no prefix.
    std::string to_short_hex_string() const {
        std::string r;
        for (std::uint32_t w : words_) {
            if (r.empty()) {
                if (w != 0) {
                    r = large_int_detail::hex_word(w, false);
                }
            } else {
                r += large_int_detail::hex_word(w, true);
            }
        }
        return r.empty() ? std::string("0") : r;
    }

    // Reads an optional "-", then "0x" and hexadecimal digits, "0b" and binary digits, "0o" or
    // a leading "0" and octal digits, or decimal digits; case and surrounding whitespace do not
    // matter. A value that needs more than the width, a text without digits and any character
    // that is not a digit of the radix fail.
    static large_int from_string(const std::string& text) {
        const std::string s = large_int_detail::normalise_number_text(text);
        std::size_t pos = 0;
        const bool negative = !s.empty() && s[0] == '-';
        if (negative) {
            pos = 1;
        }
        unsigned radix = 10;
        if (s.compare(pos, 2, "0x") == 0) {
            radix = 16;
            pos += 2;
        } else if (s.compare(pos, 2, "0b") == 0) {
            radix = 2;
            pos += 2;
        } else if (s.compare(pos, 2, "0o") == 0) {
            radix = 8;
            pos += 2;
        } else if (s.compare(pos, 1, "0") == 0) {
            // The leading zero stays as a digit, so that "0" reads as zero.
            radix = 8;
        }
        if (pos >= s.size()) {
            throw large_int_bad_string_conversion_error();
        }
        large_int r;
        if (radix == 16 || radix == 2) {
            const unsigned bits_per_digit = radix == 16 ? 4 : 1;
            const std::size_t first = s.find_first_not_of('0', pos);
            const std::size_t significant = first == std::string::npos ? 0 : s.size() - first;
            if (significant * bits_per_digit > Bits) {
                throw large_int_bad_string_conversion_error();
            }
            unsigned bit = 0;
            for (std::size_t i = s.size(); i-- > pos;) {
                const int d = large_int_detail::digit_of(s[i], radix);
                if (d < 0) {
                    throw large_int_bad_string_conversion_error();
                }
                if (bit < Bits) {
                    r.words_[word_count - 1 - bit / 32] |= static_cast<std::uint32_t>(d)
                                                           << (bit % 32);
                }
                bit += bits_per_digit;
            }
        } else {
            for (std::size_t i = pos; i < s.size(); ++i) {
                const int d = large_int_detail::digit_of(s[i], radix);
                if (d < 0 || large_int_detail::multiply_add_small(r.words_, radix,
                                                                  static_cast<std::uint32_t>(d))) {
                    throw large_int_bad_string_conversion_error();
                }
            }
        }
        if (negative) {
            r.negate();
        }
        return r;
    }

    // The value in this type's reading, accumulated word by word from the most significant.
    long double to_long_double() const noexcept {
        word_array magnitude = words_;
        const bool negative = is_negative();
        if (negative) {
            large_int_detail::negate(magnitude);
        }
        long double v = 0.0L;
        for (std::uint32_t w : magnitude) {
            v = v * 4294967296.0L + static_cast<long double>(w);
        }
        return negative ? -v : v;
    }
    double to_double() const noexcept { return static_cast<double>(to_long_double()); }

    // Orders by this type's reading: two's complement for the signed form.
    int compare(const large_int& other) const noexcept {
        if (Signed) {
            const auto a = static_cast<std::int32_t>(words_[0]);
            const auto b = static_cast<std::int32_t>(other.words_[0]);
            if (a != b) {
                return a < b ? -1 : 1;
            }
        }
        return large_int_detail::compare_unsigned(words_, other.words_);
    }

    large_int& operator+=(const large_int& b) noexcept {
        large_int_detail::add(words_, b.words_);
        return *this;
    }
    large_int& operator-=(const large_int& b) noexcept {
        large_int_detail::subtract(words_, b.words_);
        return *this;
    }
    large_int& operator*=(const large_int& b) noexcept {
        words_ = large_int_detail::multiply(words_, b.words_);
        return *this;
    }
    large_int& operator/=(const large_int& b) {
        large_int remainder;
        divide(*this, b, *this, remainder);
        return *this;
    }
    large_int& operator%=(const large_int& b) {
        large_int quotient;
        divide(*this, b, quotient, *this);
        return *this;
    }
    // Word by word; the result keeps this type's reading.
    large_int& operator&=(const large_int& b) noexcept {
        for (std::size_t i = 0; i < word_count; ++i) {
            words_[i] &= b.words_[i];
        }
        return *this;
    }
    large_int& operator<<=(int count) noexcept { return shift(count); }
    large_int& operator>>=(int count) noexcept { return shift(-count); }

    friend large_int operator+(large_int a, const large_int& b) noexcept { return a += b; }
    friend large_int operator-(large_int a, const large_int& b) noexcept { return a -= b; }
    friend large_int operator*(large_int a, const large_int& b) noexcept { return a *= b; }
    friend large_int operator/(large_int a, const large_int& b) { return a /= b; }
    friend large_int operator%(large_int a, const large_int& b) { return a %= b; }
    friend large_int operator-(large_int a) noexcept { return a.negate(); }
    friend large_int operator&(large_int a, const large_int& b) noexcept { return a &= b; }
    friend large_int operator<<(large_int a, int count) noexcept { return a.shift(count); }
    friend large_int operator>>(large_int a, int count) noexcept { return a.shift(-count); }

    friend bool operator==(const large_int& a, const large_int& b) noexcept {
        return a.words_ == b.words_;
    }
    friend bool operator!=(const large_int& a, const large_int& b) noexcept {
        return a.words_ != b.words_;
    }
    friend bool operator<(const large_int& a, const large_int& b) noexcept {
        return a.compare(b) < 0;
    }
    friend bool operator>(const large_int& a, const large_int& b) noexcept {
        return a.compare(b) > 0;
    }
    friend bool operator<=(const large_int& a, const large_int& b) noexcept {
        return a.compare(b) <= 0;
    }
    friend bool operator>=(const large_int& a, const large_int& b) noexcept {
        return a.compare(b) >= 0;
    }

private:
    word_array words_;
};

using uint128 = large_int<128u, false>;
using int128 = large_int<128u, true>;

} // namespace zel
