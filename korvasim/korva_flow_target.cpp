#include "korvasim/korva_flow_target.h"

#include "korvasim/sim/korva_context_setup.h"
#include "korvasim/sim/korva_step.h"
#include "targets/korva_register_table.h"

#include <exception>

namespace {

using u32 = std::uint32_t;

constexpr u32 kFlowIdiomReturn = 0xA32008A0;
constexpr u32 kFlowIdiomCall = 0xA3200AA0;
constexpr u32 kFlowD1RtP = 116; // D1.4
constexpr u32 kFlowPCX = 41;    // PC.1
constexpr u32 kFlowTxPrivExt = 29;

void FlowIgnoreMessage(KORVAMARLSTONECONTEXT*, const char*, ...) {}
void FlowIgnoreUser(KORVAMARLSTONECONTEXT*) {}

// The thread register through the reader, when it can be read.
bool FlowRead(const korvadisasm::RegisterReader& reader, u32 index, u32* value) {
    try {
        const integer_variant v = reader(index);
        if (!v.valid())
            return false;
        *value = static_cast<u32>(v.to_uint64());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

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

int RegisterCallback(const korvadisasm::RegisterReader* reader, PelnoxRegRequest* request) {
    const std::int32_t index = targets::korva::index_of(request->ulUnit, request->ulReg);
    u32 value = 0;
    if (index < 0 || !reader || !FlowRead(*reader, static_cast<u32>(index), &value))
        return -1;
    request->ulValue = value;
    return 0;
}

void LoadEvaluation(KORVAMARLSTONECONTEXT* ctx, std::uint32_t options, std::uint32_t thread,
                    std::uint32_t address, const korvadisasm::RegisterReader* reader,
                    KorvaRegisterCallback callback, const std::uint32_t ct[32]) {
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

    for (u32 n = 0; n < 32; ++n) {
        PelnoxRegRequest request{1, kPelnoxUnitCT, n, ct[n]};
        PelnoxRegAccess(ctx, &request);
    }
    // One loop per register file, so that each writes through its own unit's access.
    const auto load = [&](u32 unit, u32 count) {
        for (u32 n = 0; n < count; ++n) {
            // A register the reader cannot give is loaded as 0, as the control registers are.
            PelnoxRegRequest request{1, unit, n, 0};
            callback(reader, &request);
            PelnoxRegAccess(ctx, &request);
        }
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
                                  KorvaRegisterCallback callback, const std::uint32_t ct[32]) {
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
    u32 ct[32];
    for (u32 n = 0; n < 32; ++n) {
        ct[n] = 0;
        FlowRead(reader, n, &ct[n]);
    }
    const u32 thread = (ct[0] >> 8) & 3;
    const u32 options = FlowCoreOptions(ct[0]);
    u32 next = 0;
    const RegisterReader copy = reader;
    const u32 status = EvaluateInstruction(context_.get(), &next, options, thread, address, word,
                                           &copy, RegisterCallback, ct);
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
        const bool call = FlowRead(reader, kFlowD1RtP, &link) && link == address + 4;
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
        if (FlowRead(reader, kFlowPCX, &pcx))
            return pcx;
        record.flags |= kRecordTargetUnresolved;
    }
    return next;
}
