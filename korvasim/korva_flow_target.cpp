#include "korvasim/korva_flow_target.h"

#include "korvasim/sim/korva_context_setup.h"
#include "korvasim/sim/korva_step.h"
#include "targets/korva_register_table.h"

namespace {

using u32 = std::uint32_t;

constexpr u32 kFlowIdiomReturn = 0xA32008A0;
constexpr u32 kFlowIdiomCall = 0xA3200AA0;
constexpr u32 kFlowD1RtP = 116; // D1.4
constexpr u32 kFlowPCX = 41;    // PC.1
constexpr u32 kFlowTxPrivExt = 29;

void FlowIgnoreMessage(KORVAMARLSTONECONTEXT*, const char*, ...) {}
void FlowIgnoreUser(KORVAMARLSTONECONTEXT*) {}

// The core options from the upper half of TXENABLE: the core family's configuration code.
u32 FlowCoreOptions(u32 txEnable) {
    const u32 r = txEnable >> 16;
    if (r >= 0x100 && r <= 0x10F)
        return 1;
    if (r >= 0x110 && r <= 0x11F)
        return 2;
    if (r >= 0x120 && r <= 0x1FF)
        return 4;
    return 0;
}

} // namespace

std::uint32_t RegisterBlockCallback(const korvadisasm::RegisterReader* reader, std::uint32_t unit,
                                    std::uint32_t first, std::uint32_t count,
                                    std::uint32_t* values) {
    if (reader == nullptr)
        return 0;
    count = count < 32 ? count : 32;
    // The units whose thread register index runs with the register number (the others, such as
    // the trigger unit, place some registers out of order).
    const bool runs = unit <= kPelnoxUnitPC || unit == kPelnoxUnitFX;
    if (runs && count > 0 && first + count - 1 >= first) {
        const std::int32_t start = targets::korva::index_of(unit, first);
        const std::int32_t end = targets::korva::index_of(unit, first + count - 1);
        if (start >= 0 && end >= 0 && static_cast<u32>(end - start) == count - 1)
            return reader->ReadBlock(static_cast<u32>(start), count, values);
    }
    u32 read = 0;
    for (u32 n = 0; n < count; ++n) {
        const std::int32_t index = targets::korva::index_of(unit, first + n);
        if (index >= 0 && reader->Read(static_cast<u32>(index), &values[n]))
            read |= 1u << n;
    }
    return read;
}

int RegisterCallback(const korvadisasm::RegisterReader* reader, PelnoxRegRequest* request) {
    return RegisterBlockCallback(reader, request->ulUnit, request->ulReg, 1, &request->ulValue) != 0
               ? 0
               : -1;
}

void LoadEvaluation(KORVAMARLSTONECONTEXT* ctx, std::uint32_t options, std::uint32_t thread,
                    std::uint32_t address, const korvadisasm::RegisterReader* reader,
                    KorvaRegisterBlockCallback callback, const std::uint32_t ct[32]) {
    PelnoxInitContext(ctx, 0, nullptr, 0);
    const u32 version = (ct[0] >> 25) & 1 ? 0x02010000 : 0x01020000;
    // The form table depends on the version alone: one made for it before is kept.
    if (ctx->encoder.pForms == nullptr || ctx->encoder.ulVersion1 != version ||
        ctx->encoder.ulVersion2 != version)
        PyrnEncInit(&ctx->encoder, version, version);
    ctx->ulThread = thread;
    ctx->ulThreads = thread + 1;
    ctx->pMaster = ctx;
    ctx->ulCoreConfig = options;
    ctx->ulPC = address;
    ctx->pfnUser = FlowIgnoreUser;
    ctx->pfnLog = FlowIgnoreMessage;
    ctx->pfnError = FlowIgnoreMessage;

    PelnoxRegAccessBlock(ctx, 1, kPelnoxUnitCT, 0, 32, ct, nullptr);
    // One call of the callback per register file, each file written through its own unit.
    const auto load = [&](u32 unit, u32 count) {
        // A register the reader cannot give is loaded as 0, as the control registers are.
        u32 values[32] = {};
        callback(reader, unit, 0, count, values);
        PelnoxRegAccessBlock(ctx, 1, unit, 0, count, values, nullptr);
    };
    load(kPelnoxUnitD0, 32);
    load(kPelnoxUnitD1, 32);
    load(kPelnoxUnitA0, 16);
    load(kPelnoxUnitA1, 16);
    PelnoxRegRequest enable{static_cast<std::int32_t>(ctx->ulPriv & 1), kPelnoxUnitCT, 0,
                            PelnoxEnableIdentity(options, thread) | 1};
    PelnoxRegAccess(ctx, &enable);
}

std::uint32_t EvaluateInstruction(KORVAMARLSTONECONTEXT* ctx, std::uint32_t* next,
                                  std::uint32_t options, std::uint32_t thread,
                                  std::uint32_t address, std::uint32_t word,
                                  const korvadisasm::RegisterReader* reader,
                                  KorvaRegisterBlockCallback callback, const std::uint32_t ct[32]) {
    LoadEvaluation(ctx, options, thread, address, reader, callback, ct);
    do {
        if (PelnoxTricky(ctx, word) != 0) {
            PyrnEncRelease(&ctx->encoder);
            return kKorvaEvaluationFailed;
        }
    } while (ctx->ulStep != 0);

    std::uint8_t scratch[12];
    const int n = PyrnEnc(&ctx->encoder, word, scratch, 12);
    u32 pc = ctx->ulPC;
    if (((ct[kFlowTxPrivExt] >> 7) & 1) && n == 4 && pc == address + 4)
        pc = address + 8;
    *next = pc;
    return 0;
}

std::uint32_t korvadisasm::Disasm::FlowTarget(std::uint32_t word, std::uint32_t address,
                                              DisassemblyRecord& record,
                                              const RegisterReader& reader, std::uint32_t classCode,
                                              std::uint32_t disFlags) {
    u32 ct[32] = {};
    reader.ReadBlock(0, 32, ct);
    const u32 thread = (ct[0] >> 8) & 3;
    const u32 options = FlowCoreOptions(ct[0]);
    u32 next = 0;
    const u32 status = EvaluateInstruction(context_.get(), &next, options, thread, address, word,
                                           &reader, RegisterBlockCallback, ct);
    if (status != 0 && (record.flags & (kRecordTrap | kRecordExceptionReturn)) == 0)
        record.flags |= kRecordTargetUnresolved;
    if (word == kFlowIdiomReturn) {
        record.flags |= kRecordReturn;
        return next;
    }
    if (word == kFlowIdiomCall) {
        record.flags |= kRecordCall;
        return next;
    }
    if (disFlags == 0) {
        u32 link = 0;
        const bool call = reader.Read(kFlowD1RtP, &link) && link == address + 4;
        record.flags |= call ? kRecordCall : kRecordBranch;
        if ((classCode & 0xFFF0) == 0x50 && (word >> 28) == 0xC)
            record.flags |= kRecordTargetUnresolved;
        return next;
    }
    // The record already carries the flow word's trap, exception-return, paired and prefix
    // bits; adding them again would carry into their neighbours.
    record.flags |= disFlags;
    if (disFlags & kRecordTrap)
        return address + 4;
    if (disFlags & kRecordExceptionReturn) {
        u32 pcx = 0;
        if (reader.Read(kFlowPCX, &pcx))
            return pcx;
        record.flags |= kRecordTargetUnresolved;
    }
    return next;
}
