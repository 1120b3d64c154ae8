#pragma once

// MPFR as the oracle where the host has no type: records converted exactly into MPFR numbers,
// and rounding to a binary format of given precision and exponent range with subnormals.

#include "korvasim/fp/fp_unpacked.h"

// MPFR declares its intmax_t functions only after <stdint.h>.
#include <cstdint>
#include <stdint.h>

#include <mpfr.h>

namespace fp_test {

inline const mpfr_rnd_t kMpfrModes[4] = {MPFR_RNDN, MPFR_RNDZ, MPFR_RNDU, MPFR_RNDD};

// An MPFR number of 256 bits, enough for every record exactly.
class Mpfr {
public:
    Mpfr() { mpfr_init2(value_, 256); }
    explicit Mpfr(mpfr_prec_t precision) { mpfr_init2(value_, precision); }
    ~Mpfr() { mpfr_clear(value_); }
    Mpfr(const Mpfr&) = delete;
    Mpfr& operator=(const Mpfr&) = delete;
    mpfr_ptr get() { return value_; }

private:
    mpfr_t value_;
};

// The exact value of a finite, zero or infinite record.
inline void SetFromRecord(mpfr_ptr out, const FpUnpacked& r) {
    if (r.isInf) {
        mpfr_set_inf(out, r.sign ? -1 : 1);
        return;
    }
    if (r.isZero || (r.sigHi == 0 && r.sigLo == 0)) {
        mpfr_set_zero(out, r.sign ? -1 : 1);
        return;
    }
    mpfr_t low;
    mpfr_init2(low, 64);
    mpfr_set_uj(low, r.sigLo, MPFR_RNDN);
    mpfr_set_uj(out, r.sigHi, MPFR_RNDN);
    mpfr_mul_2ui(out, out, 64, MPFR_RNDN);
    mpfr_add(out, out, low, MPFR_RNDN);
    mpfr_clear(low);
    mpfr_mul_2si(out, out, static_cast<long>(r.exp) - 119, MPFR_RNDN);
    if (r.sign)
        mpfr_neg(out, out, MPFR_RNDN);
}

struct MpfrRounding {
    bool inexact;
    bool underflow;
    bool overflow;
};

// Rounds exact to an IEEE-style format of precision p (integer bit included) whose smallest
// normal exponent is emin and largest emax (the record convention: 1.0 has exponent 0).
inline MpfrRounding RoundToFormat(mpfr_ptr out, mpfr_ptr exact, long p, long emin, long emax,
                                  std::uint32_t mode) {
    const mpfr_exp_t oldMin = mpfr_get_emin(), oldMax = mpfr_get_emax();
    mpfr_clear_flags();
    mpfr_set_emin(emin - p + 2);
    mpfr_set_emax(emax + 1);
    mpfr_set_prec(out, p);
    int inex = mpfr_set(out, exact, kMpfrModes[mode]);
    inex = mpfr_check_range(out, inex, kMpfrModes[mode]);
    inex = mpfr_subnormalize(out, inex, kMpfrModes[mode]);
    // MPFR flags a tiny result as underflow even when exact; IEEE 754 asks for both.
    MpfrRounding result = {inex != 0, inex != 0 && mpfr_underflow_p() != 0, mpfr_overflow_p() != 0};
    mpfr_set_emin(oldMin);
    mpfr_set_emax(oldMax);
    mpfr_clear_flags();
    return result;
}

} // namespace fp_test
