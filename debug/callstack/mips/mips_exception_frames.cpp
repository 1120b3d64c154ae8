// Frames entered by an exception or an interrupt: the core's exception entry points, the handler
// names of the run-time support, and where the interrupted context is taken from (a kernel
// context addressed through k0 or a chain of saved contexts, an exception record in the
// handler's scope, the scheduler's saved context, the live EPC), and the EPC a handler's
// prologue saved.

#include "debug/callstack/mips/mips_call_stack.h"

#include "debug/callstack/frame_expressions.h"
#include "debug/osaware/kernel_context_layout.h"
#include "debug/threads/call_stack_frames.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/mips/mips_thread.h"
#include "targets/mips_config.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

// The run-time support's exception functions, in the order they are compared.
const char* const kSleepFunction = "_sleep";
const char* const kChainFunction = "_chain_exception";
const char* const kExceptionFunctions[] = {"_xcpt_deliver", "__excpt_ebase", "__exception_entry",
                                           kSleepFunction, kChainFunction};
const char* const kQuietHandler = "__exception_handle_quiet";

// Thread register numbers of the exception registers.
constexpr std::uint32_t kStatus = 84;
constexpr std::uint32_t kCause = 85;
constexpr std::uint32_t kEpc = 86;
constexpr std::uint32_t kIntCtl = 116;
constexpr std::uint32_t kEBase = 119;

constexpr std::uint64_t kBootBase = 0xbfc00000;
// Sign extension of a 32-bit kernel address: on a 64-bit thread the boot base becomes
// 0xffffffffbfc00000.
constexpr std::uint64_t kUpperOnes = 0xffffffff00000000;

// The kernel's context type and the chain's expressions.
const char* const kContextType = "KRN_CTX_T";
const char* const kChainContext = "_chain_ctx";
const char* const kChainStart = "_chain_chn";
// Not an expression but a marker: any non-empty chainText_ tells RecoverFromKernelContext that the
// single chained context is spent.
const char* const kChainUsed = "one unwind";
const char* const kChainContextLink = "(((reg_t *)_chain_ctx)[%d])";
// Formatted twice. The first pass inserts the chain text and turns %%d into %d, the second fills
// in the index, so "_chain_chn" and 4 give "((*(reg_t**)(_chain_chn))[4])".
const char* const kChainLink = "((*(reg_t**)(%s))[%%d])";
const char* const kDeferredContext = "(&_KRN_schedule->deferred->savedContext)";
const char* const kK0Context = "$$k0";

// The result is cut at 1023 characters. Some callers pass a format that an earlier call built, so
// text spliced into such a format must not contain a percent sign.
std::string Printed(const char* format, ...) {
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

FrameExpressionValue Kernel(CGenericThread& thread, const std::string& text) {
    return EvaluateFrameExpression(thread, text, FrameExpressionForm::kKernelContext);
}

FrameExpressionValue Integer(CGenericThread& thread, const std::string& text) {
    return EvaluateFrameExpression(thread, text, FrameExpressionForm::kInteger);
}

bool ReadThreadRegister(CGenericThread& thread, std::uint32_t number, integer_variant& value) {
    return thread.ReadRegisterValue(RegisterSpecification{number, 0, CGenericThread::kNoRegister},
                                    value);
}

} // namespace

// Collects the addresses at which the core can enter an exception handler, as its current mode
// registers place them. If a needed register cannot be read, nothing is added.
void CCallStack_MIPS::BuildExceptionVectors() {
    // A first unwind reads these every time: Status and Cause come with the general registers,
    // EBase and IntCtl (in one request) only where the vectors depend on them.
    const auto read = [this](const std::vector<std::uint32_t>& numbers,
                             std::vector<integer_variant>& values) {
        try {
            values = thread_.ReadRegisters(numbers);
        } catch (const std::exception&) {
            // A register the thread does not have, or comms that refuse them: not read.
            return false;
        }
        // A short answer or one invalid value counts as a failed read, so the indexing below can
        // rely on both the count and the contents.
        return values.size() == numbers.size() &&
               std::all_of(values.begin(), values.end(),
                           [](const integer_variant& v) { return v.valid(); });
    };
    std::vector<integer_variant> modes;
    if (!read({kStatus, kCause}, modes)) {
        return;
    }
    const integer_variant& status = modes[0];
    const integer_variant& cause = modes[1];
    // Status bit 22 (BEV) selects the boot vectors, and Cause bit 23 (IV) gives interrupts an
    // entry of their own.
    const bool bootVectors = ((status.to_uint64() >> 22) & 1) != 0;
    const bool vectored = ((cause.to_uint64() >> 23) & 1) != 0;
    // Zero stands in for a register that is not requested. An IntCtl of zero yields a spacing of
    // zero, which keeps the vectored branch from being taken.
    std::vector<integer_variant> bases{integer_variant(std::uint32_t{0}),
                                       integer_variant(std::uint32_t{0})};
    if (!bootVectors) {
        std::vector<std::uint32_t> numbers{kEBase};
        if (vectored) {
            numbers.push_back(kIntCtl);
        }
        std::vector<integer_variant> values;
        if (!read(numbers, values)) {
            return;
        }
        // Copies as many values as were requested, so IntCtl stays zero when only EBase was read.
        std::copy(values.begin(), values.end(), bases.begin());
    }
    const integer_variant& ebase = bases[0];
    const integer_variant& intctl = bases[1];
    try {
        const bool bev = ((status.to_uint64() >> 22) & 1) != 0;
        const bool iv = ((cause.to_uint64() >> 23) & 1) != 0;
        // The spacing of the vectors in units of 32 bytes.
        const std::uint64_t spacing = (intctl.to_uint64() >> 5) & 0x1f;
        // A core that hands over 32-bit registers to a 64-bit thread has its EBase at the
        // address the register sign-extends to, as its pc is.
        std::uint64_t e = ebase.to_uint64() & ~std::uint64_t{0xfff};
        if (SignExtendsValues()) {
            e = static_cast<std::uint64_t>(
                static_cast<std::int64_t>(static_cast<std::int32_t>(e & 0xffffffff)));
        }
        const std::uint64_t boot =
            thread_.addressKind() == TargetAddress::kind_64 ? kBootBase | kUpperOnes : kBootBase;
        const auto insert = [this](std::uint64_t address) {
            if (thread_.addressKind() != TargetAddress::kind_64) {
                // Drops the upper half on a 32-bit thread, so the stored address has the same form
                // as that thread's pc.
                address &= 0xffffffff;
            }
            exceptionVectors_.insert(address);
        };
        if (iv && !bev && spacing != 0) {
            // These casts are to references, so a mismatch throws std::bad_cast and ends in the
            // handler below, unlike the pointer casts elsewhere that yield null.
            const auto& mips = dynamic_cast<CThreadMIPS&>(thread_);
            const auto& config =
                dynamic_cast<const targets::mips::config&>(*mips.description().cpuInfo);
            const std::uint64_t vectors = ((config.config_register(3) >> 5) & 1) != 0 ? 8 : 64;
            for (std::uint64_t n = 0; n < vectors; ++n) {
                // With spacing 1 the entries are e + 0x200, e + 0x220 and so on; for 8 vectors the
                // last is e + 0x2e0.
                insert(e + 0x200 + n * spacing * 32);
            }
            insert(e);
            insert(e + 0x180);
            return;
        }
        const std::uint64_t base = bev ? boot : e;
        insert(base + 0x180);
        insert(base + 0x200);
        if (bev) {
            // The boot vectors sit at fixed offsets from the boot base, so on a 32-bit thread
            // 0x380 gives 0xbfc00380.
            for (std::uint64_t offset : {0x200, 0x300, 0x380, 0x400}) {
                insert(boot + offset);
            }
        } else {
            insert(e);
            insert(e + 0x180);
        }
    } catch (const std::exception&) {
        // Not a MIPS thread or not a MIPS configuration: no entry points are known, and the
        // frames are unwound without them.
        exceptionVectors_.clear();
    }
}

// A frame counts as an exception frame by its function's name or, whatever the name, because its
// prologue starts at a scan boundary. The flag decides whether ComputeCallerFrame looks for a
// saved context.
void CCallStack_MIPS::DetectExceptionFunction(CStackFrame& frame,
                                              mips_unwind::PrologueAnalysis& analysis) {
    analysis.exceptionFrame = false;
    const std::string name = GetFunctionName(frame.functionSymbol);
    for (const char* known : kExceptionFunctions) {
        if (name.empty() || name != known) {
            continue;
        }
        // A sleeping core is in an exception frame only once something interrupted it.
        analysis.exceptionFrame = name != kSleepFunction || frame.GetCalleeFrame() != nullptr;
        if (name == kChainFunction) {
            // Makes RecoverExceptionContext read the chain and not the handler's exception record.
            analysis.chainException = true;
        }
        break;
    }
    if (IsScanBoundary(analysis.prologueStart)) {
        analysis.exceptionFrame = true;
    }
}

// ValidateReturnAddress uses this flag to accept a readable return address that does not follow a
// call.
void CCallStack_MIPS::DetectQuietHandler(CStackFrame& frame,
                                         mips_unwind::PrologueAnalysis& analysis) {
    analysis.exceptionHandleQuiet = GetFunctionName(frame.functionSymbol) == kQuietHandler;
}

// Tries the sources from the most specific to the least: a kernel context through k0 or the chain,
// the handler's xcp record, the deferred context, then the live EPC. The first one that applies is
// final; if reading it fails, the later ones are not tried.
bool CCallStack_MIPS::RecoverExceptionContext(CStackFrame& frame,
                                              mips_unwind::PrologueAnalysis& analysis) {
    CFrameInfo& info = *frame.GetFrameInfo();
    CFrameInfo& caller = *frame.GetUnwoundFrameInfo();
    KernelContextLayout* layout = KernelContextLayoutOf(thread_);
    TargetAddress pc;
    FrameExpressionValue epc;
    if (analysis.k0ContextFrame || analysis.chainException) {
        // Cleared while the context is being read and set again on success. A failure therefore
        // leaves the frame marked as ordinary, and the stack arithmetic that follows handles it
        // that way.
        analysis.exceptionFrame = false;
        const bool chainContext = Kernel(thread_, kChainContext).read;
        const std::uint32_t kind = analysis.k0ContextFrame ? kK0ContextKind
                                   : chainContext          ? kChainContextKind
                                                           : kChainKind;
        if (!RecoverFromKernelContext(frame, pc, kind)) {
            return false;
        }
        analysis.exceptionFrame = true;
    } else if ((epc = Integer(thread_, "xcp->epc")).read) {
        analysis.exceptionFrame = false;
        pc = caller.AsAddress(epc.number);
        // Registers are stored as they are read, so a failure part way leaves the earlier ones in
        // the caller.
        for (std::int32_t reg = 0; reg < 32; ++reg) {
            const FrameExpressionValue value = Integer(thread_, Printed("xcp->regs[%d]", reg));
            if (!value.read) {
                return false;
            }
            caller.SetRegister(reg, value.number, CFrameInfo::kKnown);
        }
        CopyRegisterAs(caller, mips_frame::kFp, mips_frame::kFrameBase);
        // Requires a callee frame: for the innermost frame the live registers are still the ones
        // to use.
        analysis.exceptionFrame = true;
    } else if (layout != nullptr && layout->OverlaysCoreRegisters() &&
               frame.GetCalleeFrame() != nullptr) {
        analysis.exceptionFrame = false;
        if (!RecoverFromKernelContext(frame, pc, kDeferredContextKind)) {
            return false;
        }
        analysis.exceptionFrame = true;
    } else {
        integer_variant live;
        integer_variant ra;
        // Both registers are read before either is stored, so a failure here changes nothing.
        // Apart from ra, the caller's general registers stay as they were.
        if (!ReadThreadRegister(thread_, kEpc, live) ||
            !ReadThreadRegister(thread_, mips_frame::kRa, ra)) {
            return false;
        }
        caller.SetRegister(mips_frame::kRa, variant::from_integer_variant(ra, false, 0),
                           CFrameInfo::kKnown);
        info.SetRegister(mips_frame::kEpc, variant::from_integer_variant(live, false, 0),
                         CFrameInfo::kKnown);
        pc = caller.AsAddress(variant::from_integer_variant(live, false, 0));
    }
    // EPC carries the ISA mode in bit 0 just as a return address does.
    pc = ClearIsaBit(pc, caller);
    // The code was interrupted at this pc and made no call, so the call site is the pc itself and
    // not an earlier instruction.
    caller.SetRegisterAddress(mips_frame::kCallSite, pc, CFrameInfo::kKnown);
    caller.SetPcAddress(pc, CFrameInfo::kKnown);
    // The context's sp is the interrupted code's own stack pointer, so it becomes the frame
    // address without any frame-size arithmetic.
    analysis.frameAddress = caller.HasRegister(mips_frame::kSp)
                                ? caller.RegisterValue(mips_frame::kSp)
                                : NullCallStackAddress();
    if (!IsNullCallStackAddress(analysis.frameAddress)) {
        caller.SetRegisterAddress(mips_frame::kSp, analysis.frameAddress, CFrameInfo::kKnown);
    }
    info.exceptionFrame = true;
    return true;
}

// Builds a debugger expression for the context's address and reads the registers through it one at
// a time. pc is assigned only after they have all been read, but the caller may already hold some
// of them when this returns false.
bool CCallStack_MIPS::RecoverFromKernelContext(CStackFrame& frame, TargetAddress& pc,
                                               std::uint32_t kind) {
    CFrameInfo& caller = *frame.GetUnwoundFrameInfo();
    KernelContextLayout* layout = KernelContextLayoutOf(thread_);
    const std::string type =
        layout != nullptr ? layout->ResolvedTypeName(kContextType) : std::string(kContextType);
    // Register 0 is hardwired to zero and needs no read, which is why the loop below starts at 1.
    caller.SetRegister(mips_frame::kZero, variant(std::uint64_t{0}), CFrameInfo::kKnown);
    std::string base;
    std::string link;
    int pcIndex = 1;
    if (kind == kChainKind) {
        if (chainText_.empty()) {
            chainText_ = kChainStart;
        }
        link = Printed(kChainLink, chainText_.c_str());
        // Element 4 of the link addresses the context and element 2 holds the resume address. For
        // a chained context, those are elements 0 and 1.
        base = Printed(link.c_str(), 4);
        // The next frame through the chain reads the link that element 0 of this one addresses.
        chainText_ = Printed("&(%s)", Printed(link.c_str(), 0).c_str());
        pcIndex = 2;
    } else if (kind == kChainContextKind) {
        if (!chainText_.empty()) {
            // The one chained context has been used by an inner frame.
            chainStopped_ = true;
            return false;
        }
        chainText_ = kChainUsed;
        link = kChainContextLink;
        base = Printed(link.c_str(), 0);
    } else if (kind == kDeferredContextKind) {
        base = kDeferredContext;
    } else {
        base = kK0Context;
    }
    for (std::int32_t reg = 1; reg < 32; ++reg) {
        const std::string member =
            layout != nullptr ? layout->ContextMemberName(reg) : Printed("gp.r[%d]", reg);
        std::string text = Printed("(((%s *)%s)->%s)", type.c_str(), base.c_str(), member.c_str());
        if (kind == kChainContextKind && reg == 27) {
            text += "+1";
        }
        const FrameExpressionValue value = Kernel(thread_, text);
        if (!value.read) {
            return false;
        }
        caller.SetRegister(reg, value.number, CFrameInfo::kKnown);
    }
    const std::string pcMember =
        layout != nullptr ? layout->ContextMemberName(mips_frame::kThreadPc) : "gp.epc";
    const FrameExpressionValue saved =
        Kernel(thread_, Printed("((%s *)%s)->%s", type.c_str(), base.c_str(), pcMember.c_str()));
    if (!saved.read) {
        return false;
    }
    // The context's own pc stands if the chain's address cannot be read below.
    caller.SetRegister(mips_frame::kEpc, saved.number, CFrameInfo::kKnown);
    pc = caller.AsAddress(saved.number);
    if (kind == kChainKind || kind == kChainContextKind) {
        // The chain keeps the address after the interrupted instruction.
        const FrameExpressionValue after = Kernel(thread_, Printed(link.c_str(), pcIndex) + "-4");
        if (after.read) {
            caller.SetRegister(mips_frame::kEpc, after.number, CFrameInfo::kKnown);
            pc = caller.AsAddress(after.number);
        }
    }
    CopyRegisterAs(caller, mips_frame::kFp, mips_frame::kFrameBase);
    return true;
}

// Completes an exception frame whose prologue copied EPC away, by following where the rules say it
// went. Needs analysis.frameAddress from ComputeCallerStackPointer, since both the general
// registers and a stacked EPC are read relative to it.
void CCallStack_MIPS::FinishFromSavedEpc(CStackFrame& frame,
                                         const mips_unwind::PrologueAnalysis& analysis,
                                         const mips_unwind::RegisterRules& rules) {
    CFrameInfo& info = *frame.GetFrameInfo();
    CFrameInfo& caller = *frame.GetUnwoundFrameInfo();
    ApplyAllSaveRules(frame, analysis, rules);
    const mips_unwind::RegisterRule& rule = rules[mips_frame::kEpc];
    // If the thread cannot supply EPC, the frame keeps the value it had.
    const auto liveEpc = [&]() {
        integer_variant live;
        if (ReadThreadRegister(thread_, kEpc, live)) {
            info.SetRegister(mips_frame::kEpc, variant::from_integer_variant(live, false, 0),
                             CFrameInfo::kKnown);
        }
    };
    // The prologue has not moved EPC, so the core's register still holds the interrupted address.
    if (rule.kind == mips_unwind::RegisterRule::kSameValue) {
        liveEpc();
    } else if (rule.kind == mips_unwind::RegisterRule::kInRegister) {
        if (info.HasRegister(rule.reg)) {
            info.SetRegister(mips_frame::kEpc, info.GetRegisterValue(rule.reg), CFrameInfo::kKnown);
        }
    } else if (rule.kind == mips_unwind::RegisterRule::kOnStack && rule.offset != -1) {
        // An offset larger than the frame cannot be a slot in it, so the live register is used, as
        // ApplySaveRule does for general registers.
        if (std::int64_t{rule.offset} > std::llabs(std::int64_t{analysis.frameSize})) {
            liveEpc();
        } else {
            TargetAddress slot = analysis.frameAddress;
            // With frameSize -64 and offset 56 the slot is 8 bytes below the frame address.
            slot += integer_variant(
                static_cast<std::uint64_t>(std::int64_t{analysis.frameSize} + rule.offset));
            // Two numberings meet here: the value is read under the thread's register number and
            // stored under the frame's.
            info.SetRegister(mips_frame::kEpc, ReadRegisterFromMemory(slot, kEpc),
                             CFrameInfo::kKnown);
        }
    }
    const TargetAddress pc = ClearIsaBit(info.RegisterValue(mips_frame::kEpc), caller);
    caller.SetRegisterAddress(mips_frame::kCallSite, pc, CFrameInfo::kKnown);
    caller.SetPcAddress(pc, CFrameInfo::kKnown);
    // Lets ValidateReturnAddress recognise this frame as an exception frame when it checks the
    // next one out.
    info.exceptionFrame = true;
}
