#pragma once

// The host's IEEE arithmetic as the oracle of single and double results: an operation is run in
// the model's rounding mode and its flags are read back. Files that use it are compiled with
// -frounding-math and pass their operands through volatiles. Used by the tests and the fuzz
// program alike.

#include "korvasim/fp/fp_unpacked.h"

#include <cfenv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace fp_test {

inline const int kHostModes[4] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};

struct HostResult {
    std::uint64_t bits;
    int flags;
};

// Runs one host operation in the model's rounding mode and reads its flags.
inline HostResult RunOnHost(std::uint32_t mode, const std::function<std::uint64_t()>& operation) {
    std::feclearexcept(FE_ALL_EXCEPT);
    std::fesetround(kHostModes[mode]);
    const std::uint64_t bits = operation();
    const int flags = std::fetestexcept(FE_INEXACT | FE_UNDERFLOW | FE_OVERFLOW | FE_INVALID);
    std::fesetround(FE_TONEAREST);
    std::feclearexcept(FE_ALL_EXCEPT);
    return {bits, flags};
}

inline float AsFloat(std::uint32_t v) {
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

inline double AsDouble(std::uint64_t v) {
    double d;
    std::memcpy(&d, &v, 8);
    return d;
}

inline std::uint32_t Bits(float f) {
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}

inline std::uint64_t Bits(double d) {
    std::uint64_t v;
    std::memcpy(&v, &d, 8);
    return v;
}

// The format of a result for the comparison with the host.
struct ResultFormat {
    std::uint64_t signBit;
    std::uint64_t exponentMask;
    std::uint64_t smallestNormal;
    bool integer;
};

inline const ResultFormat kSingleResult = {0x80000000u, 0x7F800000u, 0x00800000u, false};
inline const ResultFormat kDoubleResult = {1ull << 63, 0x7FF0000000000000ull, 0x0010000000000000ull,
                                           false};
inline const ResultFormat kIntegerResult = {0, 0, 0, true};

inline bool IsNaN(const ResultFormat& f, std::uint64_t v) {
    return !f.integer && (v & f.exponentMask) == f.exponentMask &&
           (v & ~(f.exponentMask | f.signBit)) != 0;
}

// Value bits equal for non-NaN results; inexact, overflow and invalid equal; underflow equal
// except for results of the smallest normal magnitude, where the model finds tininess before
// rounding and the host after it.
// The empty text when the model's result and status agree with the host's by these rules.
inline std::string HostDifference(const ResultFormat& f, std::uint64_t model, FpStatus status,
                                  const HostResult& host) {
    std::string why;
    const bool hostNaN = IsNaN(f, host.bits);
    if (hostNaN != IsNaN(f, model))
        why += " NaN-ness differs;";
    if (!hostNaN && model != host.bits)
        why += " value differs;";
    if (((status & FP_INEXACT) != 0) != ((host.flags & FE_INEXACT) != 0))
        why += " inexact differs;";
    if (((status & FP_OVERFLOW) != 0) != ((host.flags & FE_OVERFLOW) != 0))
        why += " overflow differs;";
    if (((status & FP_INVALID) != 0) != ((host.flags & FE_INVALID) != 0))
        why += " invalid differs;";
    const bool modelUnderflow = (status & FP_UNDERFLOW) != 0;
    if (modelUnderflow != ((host.flags & FE_UNDERFLOW) != 0)) {
        const bool beforeRounding = modelUnderflow && (model & ~f.signBit) == f.smallestNormal;
        if (!beforeRounding)
            why += " underflow differs;";
    }
    if ((status & ~(FP_RESULT_MARK | FP_INEXACT | FP_UNDERFLOW | FP_OVERFLOW | FP_INVALID)) != 0)
        why += " stray bits;";
    if (why.empty())
        return why;
    char line[160];
    std::snprintf(line, sizeof line, "model %llx status %x, host %llx flags %x:",
                  static_cast<unsigned long long>(model), status,
                  static_cast<unsigned long long>(host.bits), host.flags);
    return line + why;
}

} // namespace fp_test
