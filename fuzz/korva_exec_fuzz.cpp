// The Korva data-unit executors on instruction words from the input, as a thread's memory holds
// them: the validity check, the template expansion, the add and subtract of groups 0 and 1, and
// the dual add, subtract and multiply that groups 0 to 4 and 6 hand on, applied in turn to one
// context whose registers, TXMODE and DSP RAM controls come from the input. Checked: nothing is
// written outside the context (guard words around it), the validity check and the expansion
// change nothing, the read pipeline holds at most 7 entries, the queue's slots stay a ring, and
// every executor returns a status of its call shape.

#include "fuzz/korva_sim_fuzz.h"
#include "korvasim/sim/korva_context_setup.h"
#include "korvasim/sim/korva_exec.h"
#include "korvasim/sim/korva_validity.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using korva_sim_fuzz::DropMessage;
using korva_sim_fuzz::Guarded;
using korva_sim_fuzz::Input;
using korva_sim_fuzz::kGuard;
using korva_sim_fuzz::kGuardWords;

void Check(bool ok, const char* what) {
    korva_sim_fuzz::Require(ok, "korva_exec_fuzz", what);
}

Guarded* guarded = new Guarded{};

// Register contents spread from a seed of the input, so that short inputs fill whole files.
struct Spread {
    std::uint32_t state;
    std::uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

void Fill(std::uint32_t* words, std::size_t count, Spread& spread) {
    for (std::size_t i = 0; i < count; ++i) {
        words[i] = spread.Next();
    }
}

void CheckContext(const Guarded& g) {
    korva_sim_fuzz::CheckContext(g, "korva_exec_fuzz");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size, 0};
    Guarded& g = *guarded;
    for (std::size_t i = 0; i < kGuardWords; ++i) {
        g.before[i] = g.after[i] = kGuard;
    }
    KORVAMARLSTONECONTEXT* k = &g.context;
    static const std::uint32_t configs[4] = {0, 1, 2, 4};
    const std::uint32_t config = configs[in.Byte() & 3];
    PelnoxInitContext(k, 0x80000000, nullptr, 0);
    k->ulCoreConfig = config;
    k->pfnLog = &DropMessage;
    k->pfnError = &DropMessage;
    Spread spread{in.Word() | 1};
    Fill(k->aulD0, 32, spread);
    Fill(k->aulD1, 32, spread);
    Fill(k->aulA0, 16, spread);
    Fill(k->aulA1, 16, spread);
    Fill(k->aulFXEven, 8, spread);
    Fill(k->aulFXOdd, 8, spread);
    Fill(k->aulPR0, 8, spread);
    Fill(k->aulPI0, 4, spread);
    Fill(k->aulLA0, 8, spread);
    Fill(k->aulMA0, 8, spread);
    Fill(k->aulPR1, 8, spread);
    Fill(k->aulPI1, 4, spread);
    Fill(k->aulLA1, 8, spread);
    Fill(k->aulMA1, 8, spread);
    Fill(k->aulDR0, 16, spread);
    Fill(k->aulDR1, 16, spread);
    Fill(k->aulTX, 16, spread);
    k->aulCT[1] = in.Word();                       // TXMODE
    k->aulCT[14] = in.Word();                      // TXDRCTRL
    k->aulCT[15] = in.Word();                      // TXDRSIZE
    k->aulCT[28] = in.Byte() & 1 ? 0x80000000 : 0; // the empty read allowed or not
    k->ulIntLevel = in.Byte() & 1;
    CheckContext(g);

    for (int steps = 0; steps < 64 && !in.Empty(); ++steps) {
        const std::uint32_t how = in.Byte();
        const std::uint32_t w = in.Word();
        // The check and the expansion change nothing.
        static KORVAMARLSTONECONTEXT before;
        std::memcpy(&before, k, sizeof before);
        const std::uint32_t invalid = PelnoxInstInvalid(k, w);
        Check(invalid <= 1, "validity answer other than 0 or 1");
        std::uint32_t t = 0;
        std::uint32_t extra = 2;
        const std::uint32_t e = PelnoxTemplateExpand(k, w, &t, &extra);
        Check(extra <= 1 && (e & 0x00fffe00) == (w & 0x00fffe00), "template expansion");
        Check(std::memcmp(&before, k, sizeof before) == 0, "the check changed the context");

        std::uint32_t out0 = 0;
        std::uint32_t out1 = 0;
        std::uint32_t status = 0;
        switch (how % 3) {
        case 0:
            status = PelnoxAddSub(k, w & 0x1fffffff, &out0, &out1);
            break;
        case 1:
            status = PelnoxDspAddSub(k, w & 0x3fffffff, &out0, &out1);
            Check(status == 0 || status == kPelnoxExecRefused, "dual add status");
            break;
        default:
            status = PelnoxDspMul(k, (w & 0x0fffffff) | (how & 8 ? 0x40000000 : 0x60000000));
            Check(status == 0 || status == kPelnoxExecRefused, "dual multiply status");
            break;
        }
        Check(status == 0 || status == kPelnoxExecRefused, "executor status");
        CheckContext(g);
        // A trap or a stop stays; the next evaluation starts afresh on the same registers.
        if (k->lHaltState != 0) {
            k->lHaltState = 0;
            k->ulHaltReason = 0;
        }
        if (k->pEventQueue->ulWriteCount >= 8) {
            PelnoxInitContext(k, 0x80000000, nullptr, 0);
            k->ulCoreConfig = config;
        }
    }
    return 0;
}
