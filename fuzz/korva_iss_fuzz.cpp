// One Korva instruction through the flow-target evaluation and through the step loop: the
// instruction word, the 32 control registers, the data and address registers (spread from a
// seed) and the core options from the input. The evaluation reads the thread's registers through
// a reader over the input (some of them unreadable, some throwing); the step runs on a context
// initialised with the same registers, twice. Checked: nothing is written outside the context
// (guard words around it), the read pipeline holds at most 7 entries, the queue's slots stay a
// ring holding at most what one step posts, the second step is refused, and every evaluation
// status is 0 or 2.

#include "fuzz/korva_sim_fuzz.h"
#include "korvasim/korva_flow_target.h"
#include "korvasim/sim/korva_context_setup.h"
#include "korvasim/sim/korva_step.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

using korva_sim_fuzz::Guarded;
using korva_sim_fuzz::Input;

constexpr const char* kIssFuzz = "korva_iss_fuzz";

void Check(bool ok, const char* what) {
    korva_sim_fuzz::Require(ok, kIssFuzz, what);
}

// The thread's registers by index (0..31 CT, 48..79 A0 and A1, 80..143 D0 and D1, 40 and 41 PC
// and PCX), spread from a seed so that short inputs fill whole files.
struct Thread {
    std::uint32_t values[160];
    std::uint32_t unreadable; // an index that reads as nothing
    std::uint32_t throwing;   // an index whose read throws
};

void CheckStep(const Guarded& g, std::uint32_t maxEvents) {
    korva_sim_fuzz::CheckContext(g, kIssFuzz);
    Check(g.context.pEventQueue->ulWriteCount <= maxEvents, "more events than one step posts");
}

// Events one step may post: its fetch notice and the requests of a multiple transfer.
constexpr std::uint32_t kStepEvents = kPelnoxQueueSlots;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Guarded* guarded = new Guarded{};
    static korvadisasm::Disasm* disasm = new korvadisasm::Disasm();
    Input in{data, size, 0};
    const std::uint32_t word = in.Word();
    const std::uint32_t options = in.Byte();
    Thread t{};
    std::uint32_t seed = in.Word() | 1;
    for (std::uint32_t& v : t.values) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        v = seed;
    }
    for (std::uint32_t n = 0; n < 32 && in.at < size; ++n)
        t.values[n] = in.Word();
    t.unreadable = in.Byte() + 16;
    t.throwing = in.Byte() + 16;
    const std::uint32_t address = t.values[40] & ~3u;

    // The evaluation through the disassembler's entry, reading the thread through the input.
    const korvadisasm::RegisterReader reader = [&t](std::uint32_t index) -> integer_variant {
        if (index == t.throwing)
            throw std::runtime_error("unreadable");
        if (index >= 160 || index == t.unreadable)
            return integer_variant();
        return integer_variant(t.values[index]);
    };
    korvadisasm::DisassemblyRecord record;
    record.flags = 0x20000 | ((options & 0x30) >> 1);
    const std::uint32_t target =
        disasm->FlowTarget(word, address, record, reader, options & 0x50, (options >> 6) * 8);
    KORVAMARLSTONECONTEXT* evaluated = disasm->context().get();
    Check(evaluated->ulRdCount <= kPelnoxRdPipeEntries, "evaluation: read pipeline above 7");
    std::uint32_t next = 0;
    const std::uint32_t status =
        EvaluateInstruction(evaluated, &next, options & 7, options & 3, address, word, &reader,
                            RegisterBlockCallback, t.values);
    Check(status == 0 || status == kKorvaEvaluationFailed, "evaluation status");

    // The same evaluation through a reader that also reads runs of registers: the same result
    // and the same registers, the run with a throwing register read again one by one.
    const korvadisasm::RegisterReader blockReader(
        reader, [&t](std::uint32_t first, std::uint32_t count, std::uint32_t* values) {
            std::uint32_t read = 0;
            for (std::uint32_t n = 0; n < count; ++n) {
                const std::uint32_t index = first + n;
                if (index == t.throwing)
                    throw std::runtime_error("unreadable");
                if (index < 160 && index != t.unreadable) {
                    values[n] = t.values[index];
                    read |= 1u << n;
                }
            }
            return read;
        });
    const KORVAMARLSTONECONTEXT one = *evaluated;
    std::uint32_t blockNext = 0;
    const std::uint32_t blockStatus =
        EvaluateInstruction(evaluated, &blockNext, options & 7, options & 3, address, word,
                            &blockReader, RegisterBlockCallback, t.values);
    Check(blockStatus == status && blockNext == next && evaluated->ulPC == one.ulPC &&
              std::memcmp(evaluated->aulD0, one.aulD0, sizeof one.aulD0) == 0 &&
              std::memcmp(evaluated->aulD1, one.aulD1, sizeof one.aulD1) == 0 &&
              std::memcmp(evaluated->aulA0, one.aulA0, sizeof one.aulA0) == 0 &&
              std::memcmp(evaluated->aulA1, one.aulA1, sizeof one.aulA1) == 0 &&
              std::memcmp(evaluated->aulCT, one.aulCT, sizeof one.aulCT) == 0,
          "evaluation through runs of registers");
    korvadisasm::DisassemblyRecord blockRecord;
    blockRecord.flags = 0x20000 | ((options & 0x30) >> 1);
    Check(disasm->FlowTarget(word, address, blockRecord, blockReader, options & 0x50,
                             (options >> 6) * 8) == target &&
              blockRecord.flags == record.flags,
          "flow target through runs of registers");

    // The step loop on a context of the same registers: one step, and the next one refused.
    Guarded& g = *guarded;
    korva_sim_fuzz::SetGuards(g);
    KORVAMARLSTONECONTEXT* k = &g.context;
    PelnoxInitContext(k, address, nullptr, options & 3);
    static const std::uint32_t configs[4] = {0, 1, 2, 4};
    k->ulCoreConfig = configs[(options >> 2) & 3];
    k->pfnLog = &korva_sim_fuzz::DropMessage;
    k->pfnError = &korva_sim_fuzz::DropMessage;
    for (std::uint32_t n = 0; n < 32; ++n) {
        PelnoxRegRequest ct{1, 0, n, t.values[n]};
        PelnoxRegAccess(k, &ct);
        k->aulD0[n] = t.values[80 + n];
        k->aulD1[n] = t.values[112 + n];
    }
    for (std::uint32_t n = 0; n < 16; ++n) {
        k->aulA0[n] = t.values[48 + n];
        k->aulA1[n] = t.values[64 + n];
    }
    k->ulPC = address;
    CheckStep(g, 0);
    PelnoxTricky(k, word);
    CheckStep(g, kStepEvents);
    if (k->pEventQueue->ulWriteCount != 0)
        Check(PelnoxTricky(k, word) == kPelnoxStepBlocked, "a second step ran");
    CheckStep(g, kStepEvents);
    return 0;
}
