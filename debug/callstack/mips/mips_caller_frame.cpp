// From a frame's analysed prologue to its caller's registers: the caller's stack pointer with
// the pc in the prologue, the body or an epilogue, the saved registers read back, the return
// address found and checked, and the fallback for leaf functions without symbols.

#include "debug/callstack/mips/mips_call_stack.h"

#include "debug/osaware/kernel_context_layout.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/mips/mips_thread.h"
#include "debug/threads/previous_address.h"

#include <cstdlib>
#include <vector>

using namespace mips_unwind;

namespace {

// A negative delta goes in as its 64-bit two's-complement pattern, so moving down relies on the
// addition wrapping: -32 is passed as 0xffffffffffffffe0.
TargetAddress OffsetBy(const TargetAddress& address, std::int64_t delta) {
    TargetAddress moved = address;
    moved += integer_variant(static_cast<std::uint64_t>(delta));
    return moved;
}

// The copy keeps the confidence state the register has in the inner frame. An absent register
// leaves whatever the target already holds.
void CopyCallerRegister(CFrameInfo& from, CFrameInfo& to, std::int32_t reg) {
    const std::uint32_t state = from.GetRegisterState(reg);
    if (state != CFrameInfo::kAbsent) {
        to.SetRegister(reg, from.GetRegisterValue(reg), state);
    }
}

// The frame's stack pointer; the null address when the frame has none.
TargetAddress StackPointerOfFrame(CFrameInfo& info) {
    if (!info.HasRegister(mips_frame::kSp)) {
        return NullCallStackAddress();
    }
    return info.RegisterValue(mips_frame::kSp);
}

} // namespace

// Bit 0 of a MIPS code address selects the compressed instruction set and is not part of the
// address: 0x80001001 becomes 0x80001000, with the ISA bit recorded on the caller. An even address
// does not reset that bit, so FinishCaller puts the old value back itself when it gives up on an
// address.
TargetAddress CCallStack_MIPS::ClearIsaBit(TargetAddress address, CFrameInfo& caller) {
    if ((address.value & 1) != 0) {
        address.value &= ~std::uint64_t{1};
        if (auto* mips = dynamic_cast<CFrameInfo_MIPS*>(&caller)) {
            mips->SetIsaBit(true);
        }
    }
    return address;
}

void CCallStack_MIPS::SeedCallerRegisters(CStackFrame& frame, PrologueAnalysis& analysis) {
    CFrameInfo& info = *frame.GetFrameInfo();
    CFrameInfo& caller = *frame.GetUnwoundFrameInfo();
    if (analysis.pcInPrologue || (!info.framePointer && GetCurrentFrameIndex() == 0)) {
        // Register 31 is left out because it holds this function's own return address, not the
        // caller's ra. An exception is not a call and leaves ra alone, so for an exception frame
        // it is copied as well.
        for (std::int32_t reg = 0; reg <= 30; ++reg) {
            CopyCallerRegister(info, caller, reg);
        }
        if (analysis.exceptionFrame) {
            CopyCallerRegister(info, caller, mips_frame::kRa);
        }
    } else if (assumePreserved()) {
        // Skips 24 to 27 (t8, t9, k0 and k1), which a call does not preserve. The rest are marked
        // unverified whatever their state here, since the function's body may have saved and
        // reused them.
        for (std::int32_t reg = 16; reg <= 31; ++reg) {
            if ((reg <= 23 || reg >= 28) && info.HasRegister(reg)) {
                caller.SetRegister(reg, info.GetRegisterValue(reg), CFrameInfo::kUnverified);
            }
        }
        if (frame.symbolSource == CStackFrame::kFromDebugInformation &&
            frame.GetCalleeFrame() == nullptr && caller.HasRegister(mips_frame::kRa)) {
            caller.SetRegister(mips_frame::kRa, caller.GetRegisterValue(mips_frame::kRa),
                               CFrameInfo::kKnown);
        }
    }
    // Below a frame the kernel's registers stood in for, the caller runs in the context the
    // scheduler deferred.
    CStackFrame* callee = frame.GetCalleeFrame();
    if (callee != nullptr && callee->GetFrameInfo() != nullptr &&
        callee->GetFrameInfo()->interruptFrame) {
        TargetAddress unused;
        // Runs after the seeding so that the context's values replace the copied ones. The pc it
        // reports is dropped, because FinishCaller sets the caller's pc from the return address.
        RecoverFromKernelContext(frame, unused, kDeferredContextKind);
    }
}

// Tries a saved context first for an exception frame and falls through to stack arithmetic when
// that fails; by then RecoverExceptionContext may have cleared analysis.exceptionFrame, so later
// steps treat the frame as an ordinary one. A prologue that reads EPC takes the stack route at
// once, because a stacked EPC is located from the caller's stack pointer, which must be computed
// first.
void CCallStack_MIPS::ComputeCallerFrame(CStackFrame& frame, PrologueAnalysis& analysis,
                                         RegisterRules& rules) {
    if (analysis.exceptionFrame && !analysis.prologueReadsEpc &&
        RecoverExceptionContext(frame, analysis)) {
        return;
    }
    if (ComputeCallerStackPointer(frame, analysis, rules) && analysis.prologueReadsEpc) {
        FinishFromSavedEpc(frame, analysis, rules);
    }
}

// frameSize is the signed change the prologue makes to sp, negative for a frame that grows down:
// with sp 0x1000 and frameSize -32 the caller's sp is 0x1020. False means that instructions or a
// saved frame base could not be read. A frame without sp can still return true, with no caller sp
// set.
bool CCallStack_MIPS::ComputeCallerStackPointer(CStackFrame& frame, PrologueAnalysis& analysis,
                                                RegisterRules& rules) {
    CFrameInfo& info = *frame.GetFrameInfo();
    CFrameInfo& caller = *frame.GetUnwoundFrameInfo();
    const TargetAddress sp = StackPointerOfFrame(info);
    const bool haveSp = !IsNullCallStackAddress(sp);
    const auto setCallerSp = [&](const TargetAddress& address) {
        // Recorded even when null, since ApplySaveRule takes a null frame address to mean there
        // are no slots to read.
        analysis.frameAddress = address;
        if (!IsNullCallStackAddress(address)) {
            caller.SetRegisterAddress(mips_frame::kSp, address, CFrameInfo::kKnown);
        }
    };
    const TargetAddress pc = info.PCValue();

    if (analysis.pcInPrologue) {
        if (haveSp) {
            setCallerSp(analysis.hasFrameBaseOffset ? OffsetBy(sp, analysis.frameBaseOffset)
                                                    : OffsetBy(sp, -analysis.frameSize));
        }
        if (analysis.usesFramePointer && analysis.framePointerRegister >= 0) {
            CopyRegisterAs(info, analysis.framePointerRegister, mips_frame::kFrameBase);
        } else if (haveSp) {
            // While the pc is in the prologue sp may still have to move, so the frame base is sp
            // shifted by the pending amount and not sp itself.
            info.SetRegisterAddress(mips_frame::kFrameBase, OffsetBy(sp, analysis.pendingFrameSize),
                                    CFrameInfo::kKnown);
        }
        return true;
    }

    // The pc may be in an epilogue that has already moved sp, so the function is replayed up to
    // the pc. Without a known extent of bounded size, the plain body arithmetic further down is
    // used instead.
    if (analysis.extentFound && !(pc < analysis.prologueEnd) &&
        WithinScanLimit(analysis.extentStart, analysis.extentEnd)) {
        std::vector<std::pair<TargetAddress, InstructionRecord>> records;
        if (!ReadInstructions(analysis.extentStart, analysis.extentEnd, records)) {
            return false;
        }
        std::vector<AddressedInstruction> epilogue;
        epilogue.reserve(records.size());
        for (const auto& [address, record] : records) {
            epilogue.push_back({address.value, Instruction(record)});
        }
        const EpilogueReplay replay = ReplayEpilogue(epilogue, pc.value, analysis, rules);
        if (!haveSp) {
            return true;
        }
        if (replay.spRestored) {
            setCallerSp(sp);
        } else if (analysis.hasFrameBaseOffset) {
            setCallerSp(OffsetBy(sp, analysis.frameBaseOffset));
        } else {
            // With frameSize -32, an adjustment of 0 gives sp + 32. Once the epilogue has added 32
            // to sp the two cancel, and the caller's sp is sp itself.
            setCallerSp(OffsetBy(sp, -(std::int64_t{replay.adjustment} + analysis.frameSize)));
        }
        // Taken before the frame base is written below, otherwise the later test could not tell
        // whether the frame had one of its own.
        const bool frameBase = info.HasRegister(mips_frame::kFrameBase);
        if (!(info.framePointer && frameBase && replay.adjustment == 0)) {
            info.SetRegisterAddress(mips_frame::kFrameBase, analysis.frameAddress,
                                    CFrameInfo::kKnown);
        }
        if (info.framePointer && frameBase) {
            const RegisterRule& baseRule = rules[mips_frame::kFrameBase];
            if (baseRule.kind == RegisterRule::kNothing) {
                caller.SetRegisterAddress(mips_frame::kFrameBase, analysis.frameAddress,
                                          CFrameInfo::kKnown);
            } else {
                // The slot counts up from the bottom of the frame: frame address 0x1020, frameSize
                // -32 and offset 24 read the caller's frame base from 0x1018.
                const TargetAddress saved = ReadAddress(OffsetBy(
                    analysis.frameAddress, std::int64_t{analysis.frameSize} + baseRule.offset));
                if (IsNullCallStackAddress(saved)) {
                    return false;
                }
                caller.SetRegisterAddress(mips_frame::kFrameBase, saved, CFrameInfo::kKnown);
            }
        }
        return true;
    }

    // The frame base is preferred to sp because the body may move sp while the frame pointer stays
    // put. With base 0x1010, frameSize -32 and framePointerOffset 16 the caller's sp is 0x1020. A
    // base of zero counts as missing.
    if (info.framePointer && info.HasRegister(mips_frame::kFrameBase) &&
        info.GetRegisterValue(mips_frame::kFrameBase).to_uint64() != 0) {
        const TargetAddress base = info.RegisterValue(mips_frame::kFrameBase);
        setCallerSp(
            OffsetBy(base, -(std::int64_t{analysis.frameSize}) - analysis.framePointerOffset));
    } else if (analysis.hasFrameBaseOffset) {
        if (haveSp) {
            info.SetRegisterAddress(mips_frame::kFrameBase, sp, CFrameInfo::kKnown);
            setCallerSp(OffsetBy(sp, analysis.frameBaseOffset));
        }
    } else if (haveSp) {
        setCallerSp(OffsetBy(sp, -analysis.frameSize));
    }
    return true;
}

// Unlike CopyCallerRegister, this marks the copy known even if the source was unverified.
void CCallStack_MIPS::CopyRegisterAs(CFrameInfo& info, std::int32_t from, std::int32_t to) {
    const std::uint32_t state = info.GetRegisterState(from);
    if (state != CFrameInfo::kAbsent) {
        info.SetRegister(to, info.GetRegisterValue(from), CFrameInfo::kKnown);
    }
}

// Save offsets count up from the frame's lowest address, while frameAddress is its top. With
// frameAddress 0x1020, frameSize -32 and offset 28, the register is read from 0x101c. An offset of
// -1 means there is no slot.
void CCallStack_MIPS::ApplySaveRule(CStackFrame& frame, const PrologueAnalysis& analysis,
                                    const RegisterRules& rules, std::int32_t reg) {
    const RegisterRule& rule = rules[static_cast<std::size_t>(reg)];
    if (rule.kind != RegisterRule::kOnStack || rule.offset == -1) {
        return;
    }
    // Without a frame address there is no slot to read.
    if (IsNullCallStackAddress(analysis.frameAddress)) {
        return;
    }
    CFrameInfo& info = *frame.GetFrameInfo();
    CFrameInfo& caller = *frame.GetUnwoundFrameInfo();
    std::int64_t base = analysis.frameSize;
    if (base == 0 && analysis.hasFrameBaseOffset) {
        // The frame base offset points upward where frameSize points downward, so it is negated to
        // serve as the same kind of base.
        base = -std::int64_t{analysis.frameBaseOffset};
    }
    // An offset beyond the frame's size, such as 40 in a 32-byte frame, would lie in the caller's
    // own frame, so the live register is copied instead. An offset equal to the size is still
    // read.
    if (std::int64_t{rule.offset} > std::llabs(base)) {
        CopyCallerRegister(info, caller, reg);
        return;
    }
    const TargetAddress slot = OffsetBy(analysis.frameAddress, base + rule.offset);
    if (!RestoreRegisterFromMemory(caller, reg, slot, CFrameInfo::kKnown)) {
        // A slot that cannot be read leaves the register unknown, not a guessed value.
        caller.RemoveRegister(reg);
    }
}

void CCallStack_MIPS::ApplyAllSaveRules(CStackFrame& frame, const PrologueAnalysis& analysis,
                                        const RegisterRules& rules) {
    for (std::int32_t reg = 0; reg < 32; ++reg) {
        ApplySaveRule(frame, analysis, rules, reg);
    }
}

// On entry state is the confidence of the caller's ra; on return it matches the value handed back,
// and FinishCaller stamps it on the caller's pc and call site.
TargetAddress CCallStack_MIPS::GetReturnAddress(CStackFrame& frame, PrologueAnalysis& analysis,
                                                std::uint32_t& state) {
    CFrameInfo& info = *frame.GetFrameInfo();
    CFrameInfo& caller = *frame.GetUnwoundFrameInfo();
    // The call-frame information is consulted when ra is weak and the code reading cannot improve
    // on it: either no function extent was found, or the pc is on the first instruction and
    // nothing has been saved yet.
    if (state <= CFrameInfo::kUnverified &&
        (!analysis.extentFound || info.PCValue() == analysis.extentStart)) {
        const DwarfRegisterLocation location = GetDwarfReturnAddressLocation(frame);
        if (location.kind == DwarfRegisterLocation::kInMemory) {
            const TargetAddress saved = ReadAddress(location.address);
            if (!IsNullCallStackAddress(saved)) {
                caller.SetRegisterAddress(mips_frame::kRa, saved, 3);
                state = 3;
            }
        } else if (location.kind == DwarfRegisterLocation::kInRegister &&
                   location.reg != mips_frame::kRa && info.HasRegister(location.reg)) {
            // The function keeps its return address in another register.
            caller.SetRegisterAddress(mips_frame::kRa, info.RegisterValue(location.reg), 3);
            state = 3;
        }
    }
    TargetAddress value;
    if (state != CFrameInfo::kAbsent && caller.HasRegister(mips_frame::kRa)) {
        value = caller.RegisterValue(mips_frame::kRa);
    } else {
        // Nothing was recovered for the caller, so this frame's live ra serves, with its own
        // state.
        state = info.GetRegisterState(mips_frame::kRa);
        if (state == CFrameInfo::kAbsent) {
            return NullCallStackAddress();
        }
        value = info.RegisterValue(mips_frame::kRa);
    }
    return ClearIsaBit(value, caller);
}

// Accepts an address if a call precedes it, or if an exception or interrupt explains why none
// does, and then checks that the walk is making progress. The caller's ISA mode stays set even
// when the address is refused.
bool CCallStack_MIPS::ValidateReturnAddress(const TargetAddress& address, CStackFrame& frame,
                                            TargetAddress& callSite, PrologueAnalysis& analysis,
                                            const RegisterRules& rules) {
    if (IsNullCallStackAddress(address)) {
        return false;
    }
    CFrameInfo& info = *frame.GetFrameInfo();
    CFrameInfo& caller = *frame.GetUnwoundFrameInfo();
    if (CThreadMIPS* mips = MipsThread()) {
        if (auto* callerMips = dynamic_cast<CFrameInfo_MIPS*>(&caller)) {
            // Uses the bit ClearIsaBit recorded, so the address has to pass through that function
            // first.
            callerMips->isaMode = mips->GetIsaModeForCompression(
                mips->GetIsaModeAtAddress(address, false), callerMips->isaBit);
        }
    }
    // The call lies before the return address, with its delay slot between them unless it is
    // a transfer without one.
    try {
        TargetAddress previous = address;
        // With 4-byte instructions and return address 0x80001008, a call without a delay slot at
        // 0x80001004 is the call site itself. Otherwise 0x80001004 is taken as the delay slot and
        // the call site is 0x80001000.
        PreviousInstructionAddress(previous);
        InstructionRecord before;
        bool delaySlot = false;
        if (ReadInstruction(previous, before) && IsCallInstruction(before) &&
            !(IsControlTransfer(before, delaySlot) && delaySlot)) {
            callSite = previous;
        } else {
            callSite = previous;
            PreviousInstructionAddress(callSite);
            // Stepping back must lower the address; a higher one means it wrapped.
            if (previous < callSite) {
                return false;
            }
        }
    } catch (const PreviousAddressWouldWrap&) {
        return false;
    }
    bool isCall = false;
    bool readable = false;
    if (!(address < callSite)) {
        InstructionRecord call;
        if (ReadInstruction(callSite, call)) {
            isCall = IsCallInstruction(call);
            readable = true;
        }
    }
    if (!isCall) {
        // Below an exception frame the pc can be anywhere, so a missing call is accepted and the
        // frame marked incomplete.
        if (analysis.calleeExceptionFrame) {
            info.MarkIncomplete(true);
        } else if (!readable) {
            return false;
        } else if (!analysis.exceptionHandleQuiet) {
            KernelContextLayout* layout =
                frame.GetCalleeFrame() == nullptr ? KernelContextLayoutOf(thread_) : nullptr;
            if (layout == nullptr || !layout->OverlaysCoreRegisters()) {
                return false;
            }
            // The kernel's saved registers stand in for the core's: the frame was interrupted
            // where its pc is, not called.
            callSite = address;
            // SeedCallerRegisters looks for this mark when the next frame out is unwound and then
            // loads the deferred context.
            info.interruptFrame = true;
        }
    }
    // A frame that would repeat its own call site must have moved.
    if (info.HasRegister(mips_frame::kCallSite) && info.CallSiteValue() == callSite) {
        const bool ownSp = info.HasRegister(mips_frame::kSp);
        const bool callerSp = caller.HasRegister(mips_frame::kSp);
        if (ownSp && callerSp &&
            info.AsAddress(info.GetRegisterValue(mips_frame::kSp)) ==
                caller.AsAddress(caller.GetRegisterValue(mips_frame::kSp))) {
            return false;
        }
        if (!ownSp && !callerSp) {
            return false;
        }
        if (info.HasRegister(mips_frame::kFrameBase) &&
            info.GetRegisterValue(mips_frame::kFrameBase).to_uint64() == 0) {
            return false;
        }
        const RegisterRule& ra = rules[mips_frame::kRa];
        if (caller.GetRegisterState(mips_frame::kRa) <= CFrameInfo::kUnverified &&
            (ra.kind == RegisterRule::kNothing || ra.kind == RegisterRule::kSameValue)) {
            return false;
        }
    }
    CStackFrame* callee = frame.GetCalleeFrame();
    // An exception frame just inside that already reported this call site would also make the walk
    // repeat.
    if (callee != nullptr && callee->GetFrameInfo() != nullptr &&
        callee->GetFrameInfo()->exceptionFrame &&
        callee->GetFrameInfo()->HasRegister(mips_frame::kCallSite) &&
        callee->GetFrameInfo()->CallSiteValue() == callSite) {
        return false;
    }
    return true;
}

// Settles the caller's sp, saved registers and return address, in that order, because the save
// slots and the checks on the return address depend on what came before. The caller gets its pc
// and call site only on success.
bool CCallStack_MIPS::FinishCaller(CStackFrame& frame, PrologueAnalysis& analysis,
                                   RegisterRules& rules) {
    CFrameInfo& info = *frame.GetFrameInfo();
    CFrameInfo& caller = *frame.GetUnwoundFrameInfo();
    if (!analysis.exceptionFrame) {
        // A CFA that the call-frame information counts from a register other than the stack
        // pointer or the frame pointer the code was read to set up is the caller's stack
        // pointer; the code's reading follows only those two.
        const DwarfRegisterLocation cfa = GetDwarfCallFrameAddress(frame);
        if (cfa.kind == DwarfRegisterLocation::kInMemory && cfa.reg != mips_frame::kSp &&
            !(analysis.usesFramePointer && cfa.reg == analysis.framePointerRegister)) {
            caller.SetRegisterAddress(mips_frame::kSp, cfa.address, CFrameInfo::kKnown);
        }
    }
    // A callee-saved register that the call-frame information keeps in another register of
    // this frame has the caller's value there.
    static const std::vector<std::int32_t> kCalleeSaved = {16, 17, 18, 19, 20, 21, 22, 23, 28, 30};
    for (const auto& [reg, location] : GetDwarfRegisterLocations(frame, kCalleeSaved)) {
        if (location.kind == DwarfRegisterLocation::kInRegister && location.reg != reg &&
            info.HasRegister(location.reg)) {
            caller.SetRegister(reg, info.GetRegisterValue(location.reg), CFrameInfo::kKnown);
        }
    }
    if (frame.symbolSource == CStackFrame::kFromDebugInformation) {
        ApplyAllSaveRules(frame, analysis, rules);
    } else {
        // Without debug information the save rules are less certain, so just ra is restored now;
        // the others wait until the return address has been validated.
        ApplySaveRule(frame, analysis, rules, mips_frame::kRa);
    }
    std::uint32_t state = caller.GetRegisterState(mips_frame::kRa);
    const bool ownRa = info.HasRegister(mips_frame::kRa);
    TargetAddress own = ownRa ? info.RegisterValue(mips_frame::kRa) : NullCallStackAddress();
    TargetAddress returnAddress = GetReturnAddress(frame, analysis, state);
    TargetAddress callSite = NullCallStackAddress();
    if (ValidateReturnAddress(returnAddress, frame, callSite, analysis, rules)) {
        if (frame.symbolSource != CStackFrame::kFromDebugInformation) {
            ApplyAllSaveRules(frame, analysis, rules);
        }
    } else {
        // A leaf without symbols returns through its own return-address register.
        auto* callerMips = dynamic_cast<CFrameInfo_MIPS*>(&caller);
        const bool isaBit = callerMips != nullptr && callerMips->isaBit;
        if (ownRa) {
            own = ClearIsaBit(own, caller);
        }
        CStackFrame* callee = frame.GetCalleeFrame();
        // The live ra is worth a second try only if it differs from the address just refused and
        // from the current pc, which would unwind the frame to itself. Debug information on this
        // frame or its callee rules the leaf reading out.
        const bool eligible =
            frame.symbolSource != CStackFrame::kFromDebugInformation && ownRa &&
            !(own == returnAddress) &&
            (callee == nullptr || callee->symbolSource != CStackFrame::kFromDebugInformation) &&
            (!info.HasRegister(mips_frame::kPc) || !(info.PCValue() == own));
        callSite = NullCallStackAddress();
        if (!eligible || !ValidateReturnAddress(own, frame, callSite, analysis, rules)) {
            if (callerMips != nullptr) {
                callerMips->isaBit = isaBit;
            }
            return false;
        }
        // A leaf has no frame of its own, so its sp is already the caller's and the sizes become
        // zero before the registers are seeded again.
        analysis.frameAddress = StackPointerOfFrame(info);
        analysis.frameSize = 0;
        analysis.framePointerOffset = 0;
        frame.symbolSource = CStackFrame::kNoFunction;
        SeedCallerRegisters(frame, analysis);
        if (!IsNullCallStackAddress(analysis.frameAddress)) {
            // Written after the seeding, which may have left sp merely unverified.
            caller.SetRegisterAddress(mips_frame::kSp, analysis.frameAddress, CFrameInfo::kKnown);
        }
        state = CFrameInfo::kUnverified;
        returnAddress = own;
    }
    caller.SetRegisterAddress(mips_frame::kCallSite, callSite, state);
    caller.SetPcAddress(returnAddress, state);
    return true;
}
