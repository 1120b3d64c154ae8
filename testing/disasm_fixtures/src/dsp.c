/* DSP ASE rev 2 operations through the compiler's built-ins. */
typedef signed char v4i8 __attribute__((vector_size(4)));
typedef short v2q15 __attribute__((vector_size(4)));

v2q15 dsp_add(v2q15 a, v2q15 b) { return __builtin_mips_addq_s_ph(a, b); }
v4i8 dsp_addu(v4i8 a, v4i8 b) { return __builtin_mips_addu_s_qb(a, b); }
v2q15 dsp_mul(v2q15 a, v2q15 b) { return __builtin_mips_mul_s_ph(a, b); }
v4i8 dsp_abs(v4i8 a) { return __builtin_mips_absq_s_qb(a); }
long long dsp_dot(long long acc, v2q15 a, v2q15 b) { return __builtin_mips_dpaq_s_w_ph(acc, a, b); }
int dsp_extract(long long acc) { return __builtin_mips_extr_w(acc, 7); }
v2q15 dsp_shift(v2q15 a, int n) { return __builtin_mips_shll_s_ph(a, n); }
int dsp_bitrev(int a) { return __builtin_mips_bitrev(a); }
v4i8 dsp_pick(v4i8 a, v4i8 b) {
    __builtin_mips_cmpu_lt_qb(a, b);
    return __builtin_mips_pick_qb(a, b);
}
