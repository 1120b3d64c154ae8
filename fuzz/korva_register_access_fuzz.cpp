// The Korva simulator's register access on one context whose control registers are a thread's
// live registers from the input (core configuration, thread, then CT.0 .. CT.31), followed by
// a sequence of steps: register requests (unit, number, value, privilege) from the front end
// and from the executors, load deliveries, the FX and ACF writers, memory and data-cache
// requests, read-port reads, trigger and composed control-register reads, DSP RAM operand reads
// and writes with their pointer steps, and re-initialisation.
// Every message is formatted, so that its arguments are checked against its format. Checked
// after every step: the guard words on both sides of the context are intact, the read-pipeline
// count is at most 7, and the queue's slots are linked as a ring inside the event store with its
// read and write positions on it.

#include "korvasim/sim/korva_context_setup.h"
#include "korvasim/sim/korva_dsp_ram.h"
#include "korvasim/sim/korva_load_delivery.h"
#include "korvasim/sim/korva_memory.h"
#include "korvasim/sim/korva_register_access.h"

#include "fuzz_input.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr std::size_t kGuardWords = 64;
constexpr std::uint32_t kGuard = 0xC0DEFACE;
constexpr int kMostSteps = 512;

void Fail(const char* what) {
    std::fprintf(stderr, "korva_register_access_fuzz: %s\n", what);
    std::abort();
}

void FormatMessage(KORVAMARLSTONECONTEXT*, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
}

// The context between two guard areas.
struct Guarded {
    std::uint32_t before[kGuardWords];
    KORVAMARLSTONECONTEXT context;
    std::uint32_t after[kGuardWords];
};

void CheckContext(const Guarded& g) {
    for (std::size_t i = 0; i < kGuardWords; ++i) {
        if (g.before[i] != kGuard || g.after[i] != kGuard) {
            Fail("a guard word around the context was written");
        }
    }
    const KORVAMARLSTONECONTEXT& k = g.context;
    if (k.ulRdCount > kPelnoxRdPipeEntries) {
        Fail("more than seven read-pipeline entries");
    }
    const PelnoxEventQueue* q = k.pEventQueue;
    if (static_cast<const void*>(q) != static_cast<const void*>(k.eventStore)) {
        Fail("the queue is not in the event store");
    }
    const auto* first = reinterpret_cast<const PelnoxEvent*>(k.eventStore + sizeof *q);
    const PelnoxEvent* slot = first;
    bool sawRead = false, sawWrite = false;
    for (std::uint32_t i = 0; i < kPelnoxQueueSlots; ++i) {
        if (slot != first + i) {
            Fail("the queue's slots are not linked in order");
        }
        sawRead = sawRead || slot == q->pRead;
        sawWrite = sawWrite || slot == q->pWrite;
        slot = slot->pEvNext;
    }
    if (slot != first || !sawRead || !sawWrite) {
        Fail("the queue's slots are not a ring holding its positions");
    }
}

void LoadThread(KORVAMARLSTONECONTEXT* k, fuzz::byte_reader& in) {
    static constexpr std::uint32_t kConfigs[] = {0, 1, 2, 4};
    const std::uint8_t select = in.byte();
    const std::uint32_t thread = in.byte() & 3;
    PelnoxInitContext(k, in.word(), nullptr, thread);
    k->ulCoreConfig = kConfigs[select & 3];
    k->ulThreads = thread + 1;
    k->pfnLog = (select & 4) ? nullptr : &FormatMessage;
    k->pfnError = &FormatMessage;
    for (std::uint32_t n = 0; n < 32; ++n) {
        PelnoxRegRequest request{1, kPelnoxUnitCT, n, in.word()};
        PelnoxRegAccess(k, &request);
    }
}

void Step(KORVAMARLSTONECONTEXT* k, fuzz::byte_reader& in) {
    // The low four bits choose the step (12 to 15 re-initialise), the high four are its options.
    const std::uint8_t op = in.byte();
    switch (op & 15) {
    case 0: {
        PelnoxRegRequest request{};
        request.lPrivileged = in.byte() & 1;
        request.ulUnit = in.byte() % 12;
        request.ulReg = in.word();
        request.ulValue = in.word();
        PelnoxRegAccess(k, &request);
        break;
    }
    case 1: {
        std::uint32_t old = 0;
        const std::uint32_t unit = in.byte();
        const std::uint32_t reg = in.byte();
        PelnoxWriteReg(k, unit, reg, in.word(), (op & 0x80) ? &old : nullptr);
        break;
    }
    case 2: {
        const std::uint32_t ud = in.byte() % 12;
        const std::uint32_t res = in.byte();
        const std::uint32_t low = in.word();
        PelnoxDeliverLoad(k, ud, res, low, in.word());
        break;
    }
    case 3: {
        const std::uint32_t pair = in.byte();
        const std::uint32_t reg = in.word();
        const std::uint32_t low = in.word();
        const std::uint32_t high = in.word();
        if (pair & 2) {
            PelnoxWriteACF(k, reg, low, high);
        } else {
            PelnoxWriteFX(k, pair & 1, reg, low, high);
        }
        break;
    }
    case 4: {
        const std::uint32_t high = in.word();
        const std::uint32_t low = in.word();
        PelnoxSetACF(k, high, low, in.word());
        std::uint32_t o[4];
        PelnoxGetACF(k, &o[0], &o[1], &o[2], &o[3]);
        break;
    }
    case 5: {
        const std::uint32_t addr = in.word();
        const std::uint32_t unit = in.byte() % 11;
        IssueReadAddress(k, addr, unit, in.byte());
        break;
    }
    case 6: {
        const std::uint32_t addr = in.word();
        const std::uint32_t mask = in.byte();
        const std::uint32_t d0 = in.word();
        if (op & 0x80) {
            CoproWrite(k, mask, d0, in.word());
        } else {
            MemWrite(k, addr, mask, d0, in.word());
        }
        break;
    }
    case 7: {
        const std::uint32_t addr = in.word();
        const std::uint32_t kind = in.byte();
        const std::uint32_t size = in.byte();
        if (op & 0x80) {
            const std::uint32_t low = in.word();
            DCacheWriteOp(k, addr, low, in.word(), kind, size);
        } else {
            const std::uint32_t unit = in.byte();
            DCacheReadOp(k, addr, kind, size, unit, in.byte());
        }
        break;
    }
    case 8: {
        std::uint32_t w0 = 0, w1 = 0;
        GetReadData(k, &w0, &w1);
        PelnoxReportIllegal(k, in.word(), (op & 0x80) ? kPelnoxIllegalPrivilege : 1);
        PelnoxRaiseIllegal(k, (op & 0x40) ? kPelnoxIllegalPrivilege : 1);
        break;
    }
    case 9: {
        const std::uint32_t reg = in.byte();
        if (op & 0x80) {
            KorvaTRWrite(k, reg, in.word());
        } else {
            PelnoxClearTR2(k);
        }
        PelnoxReadTR(k, reg);
        PelnoxDefrPending(k);
        PelnoxTimerTick(k);
        break;
    }
    case 10: {
        const std::uint32_t n = in.byte();
        k->dCycles = static_cast<double>(in.word()) * ((op & 0x80) ? 1e12 : 1.0);
        PelnoxReadCT(k, n);
        PelnoxSetRdMode(k, in.word());
        PelnoxSetFlags(k, in.byte() & 0x1F);
        PelnoxModeField0(k);
        PelnoxModeBit7(k);
        PelnoxModeBit31(k);
        PelnoxModeField8(k, op & 0x10);
        PelnoxModeField12(k, op & 0x20);
        const std::uint32_t reg = in.byte();
        const std::uint32_t low = in.word();
        PelnoxWriteDualD(k, op & 0x40, op & 0x20, reg, low, in.word());
        PelnoxAdvancePC(k);
        break;
    }
    case 11: {
        // DSP RAM operands through the pointer registers, which stand for the thread's too.
        const std::uint32_t unit = in.byte() & 1;
        const std::uint32_t pos = in.byte() & 15;
        if (op & 0x80) {
            (unit ? k->aulDR1 : k->aulDR0)[pos] = in.word();
            break;
        }
        const std::uint32_t field = 0x10 | (in.byte() & 15);
        std::uint32_t at = 0, d0 = 0, d1 = 0;
        PelnoxDspRamRead(k, field, op & 0x10, &at, &d0, &d1);
        PelnoxDspRamWrite(k, unit, op & 0x20, field, d0, d1);
        PelnoxDspPtrUpdate(k, pos, in.byte() & 3, unit, op & 0x40);
        PelnoxDspTableIndex(k, unit, pos);
        PelnoxDspModulo(k, op & 0x10);
        break;
    }
    default:
        PelnoxInitContext(k, in.word(), nullptr, in.byte() & 3);
        k->ulCoreConfig = in.byte() & 7;
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Guarded* guarded = [] {
        void* storage = std::calloc(1, sizeof(Guarded));
        if (!storage) {
            Fail("no memory for the context");
        }
        return static_cast<Guarded*>(storage);
    }();
    // The context carries over between inputs as it does between evaluations: only its
    // initialisation resets it.
    for (std::size_t i = 0; i < kGuardWords; ++i) {
        guarded->before[i] = kGuard;
        guarded->after[i] = kGuard;
    }
    KORVAMARLSTONECONTEXT* k = &guarded->context;
    fuzz::byte_reader in(data, size);
    LoadThread(k, in);
    CheckContext(*guarded);
    for (int steps = 0; !in.empty() && steps < kMostSteps; ++steps) {
        Step(k, in);
        CheckContext(*guarded);
    }
    return 0;
}
