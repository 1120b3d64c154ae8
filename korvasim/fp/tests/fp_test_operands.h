#pragma once

// Operands in the manner of TestFloat: boundary exponents and significands (zeros, the smallest
// subnormal and normal, the largest finite, halfway and one-ulp-either-side patterns, powers of
// two, NaNs of both kinds) and random bits, for single and double encodings.

#include <cstdint>
#include <random>
#include <vector>

namespace fp_test {

inline std::vector<std::uint32_t> SingleBoundaries() {
    const std::uint32_t exponents[] = {0, 1, 2, 24, 25, 100, 126, 127, 128, 150, 253, 254, 255};
    const std::uint32_t fractions[] = {0,        1,        2,        0x3FFFFF, 0x400000,
                                       0x400001, 0x7FFFFE, 0x7FFFFF, 0x155555};
    std::vector<std::uint32_t> out;
    for (std::uint32_t e : exponents)
        for (std::uint32_t f : fractions)
            for (std::uint32_t s : {0u, 1u})
                out.push_back(s << 31 | e << 23 | f);
    return out;
}

inline std::vector<std::uint64_t> DoubleBoundaries() {
    const std::uint64_t exponents[] = {0,    1,    2,    53,   54,   500, 1022,
                                       1023, 1024, 1075, 2045, 2046, 2047};
    const std::uint64_t fractions[] = {0,
                                       1,
                                       2,
                                       0x7FFFFFFFFFFFFull,
                                       0x8000000000000ull,
                                       0x8000000000001ull,
                                       0xFFFFFFFFFFFFEull,
                                       0xFFFFFFFFFFFFFull,
                                       0x5555555555555ull,
                                       0x0000000100000ull};
    std::vector<std::uint64_t> out;
    for (std::uint64_t e : exponents)
        for (std::uint64_t f : fractions)
            for (std::uint64_t s : {0ull, 1ull})
                out.push_back(s << 63 | e << 52 | f);
    return out;
}

// Random encodings; half of them near a partner's exponent, so that additions cancel and round.
class RandomOperands {
public:
    explicit RandomOperands(std::uint64_t seed) : engine_(seed) {}

    std::uint32_t Single() { return static_cast<std::uint32_t>(engine_()); }
    std::uint64_t Double() { return engine_(); }

    std::uint32_t SingleNear(std::uint32_t other) {
        const std::uint32_t shift = static_cast<std::uint32_t>(engine_() % 30);
        std::uint32_t e = (other >> 23 & 0xFF);
        e = e > shift ? e - shift : e + shift;
        return (Single() & 0x807FFFFFu) | (e & 0xFF) << 23;
    }

    std::uint64_t DoubleNear(std::uint64_t other) {
        const std::uint64_t shift = engine_() % 60;
        std::uint64_t e = (other >> 52 & 0x7FF);
        e = e > shift ? e - shift : e + shift;
        return (Double() & 0x800FFFFFFFFFFFFFull) | (e & 0x7FF) << 52;
    }

    std::uint64_t Bits() { return engine_(); }

private:
    std::mt19937_64 engine_;
};

} // namespace fp_test
