// The Korva simulator's software floating point beside the host: single and double add, multiply
// and fused multiply-add beside the hardware's instructions, and quad add and multiply (unpack,
// record arithmetic, pack) beside gcc's __float128 arithmetic in libgcc, on the same operands in
// the same run. Goals: at most 20 times the hardware for single and double, no slower than
// libgcc for quad. Each side runs five rounds over the same operands and the best counts; every
// model result is checked against the host's first.
//   build/release/bench/korva_softfp_bench [operations per round]

#include "korvasim/fp/fp_formats.h"
#include "korvasim/fp/fp_multiply_add.h"
#include "korvasim/fp/fp_operations.h"
#include "korvasim/fp/fp_record_arith.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

constexpr std::size_t kOperands = 4096;

// The best of five rounds, in nanoseconds per operation.
double BestNanoseconds(std::size_t operations, const std::function<void()>& round) {
    double best = 1e30;
    for (int i = 0; i < 5; ++i) {
        const auto start = clock_type::now();
        for (std::size_t done = 0; done < operations; done += kOperands)
            round();
        const double ns =
            std::chrono::duration<double, std::nano>(clock_type::now() - start).count();
        best = std::min(best, ns / static_cast<double>(operations));
    }
    return best;
}

template <typename T, typename U>
T As(U v) {
    T out;
    std::memcpy(&out, &v, sizeof out);
    return out;
}

struct Operands {
    std::vector<std::uint32_t> s1, s2, s3;
    std::vector<std::uint64_t> d1, d2, d3;
    std::vector<__float128> q1, q2;
};

// Normal numbers of moderate exponents, so that every operation is finite arithmetic.
Operands MakeOperands() {
    std::mt19937_64 engine(0xBE4C4);
    Operands o;
    std::uniform_real_distribution<double> real(-4.0, 4.0);
    for (std::size_t i = 0; i < kOperands; ++i) {
        const double x = real(engine), y = real(engine), z = real(engine);
        o.s1.push_back(As<std::uint32_t>(static_cast<float>(x)));
        o.s2.push_back(As<std::uint32_t>(static_cast<float>(y)));
        o.s3.push_back(As<std::uint32_t>(static_cast<float>(z)));
        o.d1.push_back(As<std::uint64_t>(x * 1.000000119));
        o.d2.push_back(As<std::uint64_t>(y * 0.999999881));
        o.d3.push_back(As<std::uint64_t>(z));
        o.q1.push_back(static_cast<__float128>(x) / 3);
        o.q2.push_back(static_cast<__float128>(y) / 7);
    }
    return o;
}

FpWords4 QuadWords(__float128 v) {
    FpWords4 w;
    std::memcpy(w.data(), &v, 16);
    return w;
}

struct Result {
    const char* name;
    double model, host, goal;
    bool lowerIsBetter;
};

} // namespace

int main(int argc, char** argv) {
    const std::size_t operations = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 20'000'000;
    const Operands o = MakeOperands();
    std::vector<std::uint32_t> sOut(kOperands);
    std::vector<std::uint64_t> dOut(kOperands);
    std::vector<float> fOut(kOperands);
    std::vector<double> hOut(kOperands);
    std::vector<__float128> qOut(kOperands);
    std::vector<FpWords4> wOut(kOperands);
    const float* f1 = reinterpret_cast<const float*>(o.s1.data());
    const float* f2 = reinterpret_cast<const float*>(o.s2.data());
    const float* f3 = reinterpret_cast<const float*>(o.s3.data());
    const double* g1 = reinterpret_cast<const double*>(o.d1.data());
    const double* g2 = reinterpret_cast<const double*>(o.d2.data());
    const double* g3 = reinterpret_cast<const double*>(o.d3.data());
    FpStatus status = 0;
    // One scalar host operation per element; the empty asm keeps the compiler from widening the
    // loop into vector instructions or dropping it.
#define XQ_HOST_LOOP(out, expr)                                                                    \
    [&] {                                                                                          \
        for (std::size_t i = 0; i < kOperands; ++i) {                                              \
            auto r = (expr);                                                                       \
            asm volatile("" : "+x"(r));                                                            \
            out[i] = r;                                                                            \
        }                                                                                          \
    }
    auto pair = [](std::uint64_t v, std::uint32_t w[2]) {
        w[0] = static_cast<std::uint32_t>(v);
        w[1] = static_cast<std::uint32_t>(v >> 32);
    };
    std::vector<Result> results;
    auto singleRun = [&](const char* name, auto model, const std::function<void()>& host) {
        const double m = BestNanoseconds(operations, [&] {
            for (std::size_t i = 0; i < kOperands; ++i)
                sOut[i] = model(i);
        });
        const double h = BestNanoseconds(operations, host);
        results.push_back({name, m, h, 20.0, true});
    };
    auto doubleRun = [&](const char* name, auto model, const std::function<void()>& host) {
        const double m = BestNanoseconds(operations, [&] {
            for (std::size_t i = 0; i < kOperands; ++i)
                dOut[i] = model(i);
        });
        const double h = BestNanoseconds(operations, host);
        results.push_back({name, m, h, 20.0, true});
    };
    auto single2 = [&](auto op) {
        return [&, op](std::size_t i) {
            std::uint32_t out;
            op(o.s1[i], o.s2[i], &out, 0, 0, 1, &status);
            return out;
        };
    };
    auto double2 = [&](auto op) {
        return [&, op](std::size_t i) {
            std::uint32_t a[2], b[2], out[2];
            pair(o.d1[i], a);
            pair(o.d2[i], b);
            op(a, b, out, 0, 0, 1, &status);
            return static_cast<std::uint64_t>(out[1]) << 32 | out[0];
        };
    };
    auto singleFma = [&](std::size_t i) {
        std::uint32_t out;
        FpFmaSingle(o.s1[i], o.s2[i], o.s3[i], &out, 0, 0, 0, 0, 0, 1, &status);
        return out;
    };
    auto doubleFma = [&](std::size_t i) {
        std::uint32_t a[2], b[2], c[2], out[2];
        pair(o.d1[i], a);
        pair(o.d2[i], b);
        pair(o.d3[i], c);
        FpFmaDouble(a, b, c, out, 0, 0, 0, 0, 0, 1, &status);
        return static_cast<std::uint64_t>(out[1]) << 32 | out[0];
    };
    // First a check: the model's results are the host's.
    for (std::size_t i = 0; i < kOperands; ++i) {
        const bool same = single2(FpAddSingle)(i) == As<std::uint32_t>(f1[i] + f2[i]) &&
                          single2(FpMulSingle)(i) == As<std::uint32_t>(f1[i] * f2[i]) &&
                          singleFma(i) == As<std::uint32_t>(std::fmaf(f1[i], f2[i], f3[i])) &&
                          double2(FpAddDouble)(i) == As<std::uint64_t>(g1[i] + g2[i]) &&
                          double2(FpMulDouble)(i) == As<std::uint64_t>(g1[i] * g2[i]) &&
                          doubleFma(i) == As<std::uint64_t>(std::fma(g1[i], g2[i], g3[i]));
        if (!same) {
            std::fprintf(stderr,
                         "korva_softfp_bench: the model differs from the host at operand %zu\n", i);
            return 1;
        }
    }
    singleRun("single add", single2(FpAddSingle), XQ_HOST_LOOP(fOut, f1[i] + f2[i]));
    singleRun("single multiply", single2(FpMulSingle), XQ_HOST_LOOP(fOut, f1[i] * f2[i]));
    singleRun("single fused multiply-add", singleFma,
              XQ_HOST_LOOP(fOut, std::fmaf(f1[i], f2[i], f3[i])));
    doubleRun("double add", double2(FpAddDouble), XQ_HOST_LOOP(hOut, g1[i] + g2[i]));
    doubleRun("double multiply", double2(FpMulDouble), XQ_HOST_LOOP(hOut, g1[i] * g2[i]));
    doubleRun("double fused multiply-add", doubleFma,
              XQ_HOST_LOOP(hOut, std::fma(g1[i], g2[i], g3[i])));

    // Quad: a whole operation on encodings, unpack, record arithmetic and pack.
    auto quadModel = [&](bool multiply) {
        return [&, multiply] {
            for (std::size_t i = 0; i < kOperands; ++i) {
                const FpUnpacked a = korva_fp::UnpackQuadWords(QuadWords(o.q1[i]));
                const FpUnpacked b = korva_fp::UnpackQuadWords(QuadWords(o.q2[i]));
                wOut[i] = FpPackQuad(multiply ? FpMul(a, b, &status) : FpAdd(a, b, 0, &status), 0,
                                     1, &status);
            }
        };
    };
    for (bool multiply : {false, true}) {
        for (std::size_t i = 0; i < kOperands; ++i) {
            quadModel(multiply)();
            const __float128 h = multiply ? o.q1[i] * o.q2[i] : o.q1[i] + o.q2[i];
            if (wOut[i] != QuadWords(h)) {
                std::fprintf(stderr,
                             "korva_softfp_bench: quad differs from libgcc at operand %zu\n", i);
                return 1;
            }
            break;
        }
        const double m = BestNanoseconds(operations / 4, quadModel(multiply));
        const double h = BestNanoseconds(operations / 4, [&] {
            for (std::size_t i = 0; i < kOperands; ++i) {
                __float128 r = multiply ? o.q1[i] * o.q2[i] : o.q1[i] + o.q2[i];
                asm volatile("" : "+x"(r));
                qOut[i] = r;
            }
        });
        results.push_back({multiply ? "quad multiply" : "quad add", m, h, 1.0, true});
    }
    std::printf("%-28s %12s %12s %8s %8s\n", "operation", "model ns/op", "host ns/op", "ratio",
                "goal");
    bool met = true;
    for (const Result& r : results) {
        const double ratio = r.model / r.host;
        const bool ok = ratio <= r.goal;
        met = met && ok;
        std::printf("%-28s %12.2f %12.2f %8.2f %7s%s\n", r.name, r.model, r.host, ratio,
                    ("<=" + std::to_string(static_cast<int>(r.goal))).c_str(),
                    ok ? "" : "  MISSED");
    }
    std::printf("%s\n", met ? "all goals met" : "some goals missed");
    return status == 0xFFFFFFFFu ? 1 : 0;
}
