/*
 * Works out, from instructions already read, how far a MIPS function's prologue or epilogue has
 * run at a given pc, and turns that into rules for finding the caller's registers. WalkPrologue
 * splits the prologue at the pc: executed instructions build the frame and the save rules, later
 * ones only count as pending. ReplayEpilogue then takes back the rules of registers already
 * reloaded, so it needs the analysis and rules that the prologue walk filled.
 * ApplyFrameBaseDescription changes the same analysis from debug information instead of code.
 */
#include "debug/callstack/mips/mips_unwind_analysis.h"

#include "objfile/obj_file_expr.h"

namespace mips_unwind {

namespace {

constexpr std::int32_t kSp = 29;
constexpr std::int32_t kFp = 30;
constexpr std::size_t kEpcRule = 35;
// More stores through k0 than this save an interrupted context.
constexpr int kK0ContextStores = 4;

// kNothing and kSameValue both count as unsaved, so a later store may still claim the register.
bool HasSaveRule(const RegisterRule& rule) {
    return rule.kind == RegisterRule::kOnStack || rule.kind == RegisterRule::kInRegister;
}

// A save relative to the stack pointer, or to the frame pointer once it has been set up.
bool SavesIntoFrame(std::int32_t base, const PrologueAnalysis& analysis) {
    return base == kSp || (base == kFp && analysis.usesFramePointer);
}

// Slots run on in ascending register order, and mask2 continues where mask1 stopped. With
// registers 16 and 17 in mask1, 31 in mask2, offset 0 and step 4, they get 0, 4 and 8. Unlike a
// single store, this replaces a rule that already exists.
void ApplyRegisterListSave(const RegisterListSave& list, RegisterRules& rules) {
    std::int32_t offset = list.offset;
    for (const std::uint32_t mask : {list.mask1, list.mask2}) {
        for (std::int32_t reg = 0; reg < 32; ++reg) {
            if ((mask & (1u << reg)) != 0) {
                rules[static_cast<std::size_t>(reg)] = {RegisterRule::kOnStack, 0, offset};
                offset += list.step;
            }
        }
    }
}

// The first recogniser that matches takes the instruction. savedAny and k0Stores belong to
// WalkPrologue and carry state from one instruction to the next.
void ExecutedPrologueInstruction(const MipsInstruction& insn, const COSInfo* osInfo,
                                 PrologueAnalysis& analysis, RegisterRules& rules, bool& savedAny,
                                 int& k0Stores) {
    std::int32_t offset = 0;
    std::int32_t reg = 0;
    MemoryAccess access;
    RegisterListSave list;
    if (IsStackAdjust(insn, false, &offset)) {
        if (!savedAny) {
            analysis.frameSize += offset;
        }
    } else if (IsMoveFpSp(insn)) {
        analysis.usesFramePointer = true;
        analysis.framePointerRegister = kFp;
    } else if (IsAddFpSp(insn, &offset)) {
        analysis.usesFramePointer = true;
        analysis.framePointerRegister = kFp;
        analysis.framePointerOffset = offset;
    } else if (IsStoreToStack(insn, &access)) {
        // The range check keeps a store of another register from overwriting the entries above 31,
        // such as EPC's, or indexing past the array. Leaving here keeps savedAny false, so later
        // stack adjustments still count.
        if (!SavesIntoFrame(access.base, analysis) || access.reg < 0 || access.reg >= 32) {
            return;
        }
        savedAny = true;
        RegisterRule& rule = rules[static_cast<std::size_t>(access.reg)];
        // The first store of a register holds the caller's value; a later one may hold something
        // else. After sw k1,24(sp); mfc0 k1,EPC; sw k1,20(sp), k1 keeps slot 24 and the EPC rule
        // moves to slot 20.
        if (!HasSaveRule(rule)) {
            rule = {RegisterRule::kOnStack, 0, access.offset};
        } else if (analysis.epcInRegister && access.reg == analysis.epcRegister &&
                   analysis.prologueReadsEpc && rules[kEpcRule].kind == RegisterRule::kInRegister) {
            // The copy of EPC has been stored.
            rules[kEpcRule] = {RegisterRule::kOnStack, 0, access.offset};
        }
    } else if (DecodeRegisterListSave(insn, true, &list)) {
        if (!SavesIntoFrame(list.base, analysis)) {
            return;
        }
        // This instruction allocates and saves at once, so its adjustment counts even after an
        // earlier save.
        analysis.frameSize += list.adjustment;
        ApplyRegisterListSave(list, rules);
        savedAny = true;
    } else if (IsMips16FrameSetup(insn, &reg, &offset)) {
        analysis.mips16FrameSet = true;
        analysis.mips16FrameRegister = reg;
        analysis.mips16FrameOffset = offset;
    } else if (IsReadEpc(insn, &reg)) {
        analysis.epcInRegister = true;
        analysis.epcRegister = reg;
        rules[kEpcRule] = {RegisterRule::kInRegister, reg, 0};
    } else if (IsK0Store(insn, osInfo)) {
        // The count is raised before the comparison, so the fifth store is the one that sets the
        // flag.
        if (++k0Stores > kK0ContextStores) {
            analysis.k0ContextFrame = true;
        }
    }
}

void PendingPrologueInstruction(const MipsInstruction& insn, const COSInfo* osInfo,
                                PrologueAnalysis& analysis) {
    std::int32_t offset = 0;
    RegisterListSave list;
    if (IsStackAdjust(insn, false, &offset)) {
        analysis.pendingFrameSize += offset;
    } else if (DecodeRegisterListSave(insn, true, &list)) {
        analysis.pendingFrameSize += list.adjustment;
    } else if (IsK0Store(insn, osInfo)) {
        // A store still to come means the context is incomplete. Address order puts this after the
        // executed stores: with five of six done, the fifth sets the flag and the sixth clears it.
        analysis.k0ContextFrame = false;
    }
}

bool IsRegisterListRestore(const MipsInstruction& insn, RegisterListSave* list) {
    return insn.family() == MipsFamily::Mips16 && DecodeRegisterListSave(insn, false, list);
}

} // namespace

void WalkPrologue(const std::vector<AddressedInstruction>& prologue, std::uint64_t pc,
                  const COSInfo* osInfo, PrologueAnalysis& analysis, RegisterRules& rules) {
    // Done before the loop, because an executed EPC read replaces this rule. If the read lies at
    // or after the pc, the value is still in EPC itself.
    if (analysis.prologueReadsEpc) {
        rules[kEpcRule].kind = RegisterRule::kSameValue;
        analysis.exceptionFrame = true;
    }
    bool savedAny = false;
    int k0Stores = 0;
    for (const AddressedInstruction& at : prologue) {
        // The instruction at the pc has not run yet, so it counts as pending.
        if (at.address < pc) {
            ExecutedPrologueInstruction(at.instruction, osInfo, analysis, rules, savedAny,
                                        k0Stores);
        } else {
            PendingPrologueInstruction(at.instruction, osInfo, analysis);
        }
    }
    if (analysis.k0ContextFrame) {
        // Cleared only after the loop, since the stores above test this flag to recognise the
        // saved copy of EPC.
        analysis.prologueReadsEpc = false;
        analysis.exceptionFrame = true;
    }
}

EpilogueReplay ReplayEpilogue(const std::vector<AddressedInstruction>& epilogue, std::uint64_t pc,
                              PrologueAnalysis& analysis, RegisterRules& rules) {
    // The epilogue begins after the last stack adjustment that precedes its restores.
    std::size_t first = 0;
    bool released = false;
    bool restored = false;
    // Scans backwards for the final release, then a restore before it, then an earlier adjustment.
    // For addiu sp; lw ra; addiu sp; jr ra, the replay starts at index 1. Without such an earlier
    // adjustment it starts at 0.
    for (std::size_t i = epilogue.size(); i-- > 0;) {
        const MipsInstruction& insn = epilogue[i].instruction;
        std::int32_t offset = 0;
        MemoryAccess access;
        if (IsStackAdjust(insn, true, &offset)) {
            if (!released) {
                released = true;
            } else if (restored) {
                first = i + 1;
                break;
            }
        } else if (IsRegisterLoad(insn, &access) || IsRegisterListRestore(insn, nullptr)) {
            restored = released;
        }
    }
    EpilogueReplay replay;
    // For lw ra; addiu sp,32; jr ra with the pc on the jr, ra is live again and the adjustment is
    // 32. With the pc on the addiu, ra is live but the adjustment is still 0.
    for (std::size_t i = first; i < epilogue.size() && epilogue[i].address < pc; ++i) {
        const MipsInstruction& insn = epilogue[i].instruction;
        std::int32_t offset = 0;
        std::int32_t reg = 0;
        MemoryAccess access;
        RegisterListSave list;
        if (IsStackAdjust(insn, true, &offset)) {
            replay.adjustment += offset;
            replay.spRestored = true;
        } else if (IsMoveSpFp(insn)) {
        } else if (IsRegisterLoad(insn, &access)) {
            if (access.reg >= 0 && access.reg < 32) {
                rules[static_cast<std::size_t>(access.reg)].kind = RegisterRule::kSameValue;
            }
            if (access.reg == analysis.framePointerRegister) {
                // The register now holds the caller's value, so this frame can no longer be
                // located through it.
                analysis.usesFramePointer = false;
            }
            if (access.reg == kSp) {
                replay.spRestored = true;
            }
        } else if (IsRegisterListRestore(insn, &list)) {
            replay.adjustment += list.adjustment;
            for (const std::uint32_t mask : {list.mask1, list.mask2}) {
                for (std::int32_t r = 0; r < 32; ++r) {
                    if ((mask & (1u << r)) == 0) {
                        continue;
                    }
                    rules[static_cast<std::size_t>(r)].kind = RegisterRule::kSameValue;
                    if (r == analysis.framePointerRegister) {
                        analysis.usesFramePointer = false;
                    }
                }
            }
        } else if (analysis.mips16FrameSet && IsMips16MoveSpReg(insn, &reg) &&
                   reg == analysis.mips16FrameRegister) {
            // Applies only if the walk saw the frame register being set up, as the offset recorded
            // there is what this move undoes.
            replay.adjustment += analysis.mips16FrameOffset;
        }
    }
    return replay;
}

std::int32_t FrameRegisterOfDebugRegister(std::int32_t reg) {
    if (reg >= 0 && reg < 32) {
        return reg;
    }
    // 66 is the thread's number for the pc, which the frame info keeps at 32.
    return reg == 66 ? 32 : -1;
}

void ApplyFrameBaseDescription(CObjFileExpr& description, PrologueAnalysis& analysis) {
    // Reading starts at the first operation wherever an earlier reader stopped; at most two
    // operations are looked at.
    description.Rewind();
    CObjFileExpr::Operand operation;
    switch (description.Next(operation)) {
    case CObjFileExpr::ok_stack_offset:
        analysis.hasFrameBaseOffset = true;
        analysis.frameBaseOffset = static_cast<std::int32_t>(operation.Unsigned());
        break;
    case CObjFileExpr::ok_register: {
        const std::int32_t reg = FrameRegisterOfDebugRegister(operation.Signed());
        // A lone register carries no offset, so the analysis stays as it was.
        if (description.IsSimple()) {
            break;
        }
        CObjFileExpr::Operand next;
        // An offset from a register other than sp is ignored.
        if (description.Next(next) == CObjFileExpr::ok_register_offset && reg == kSp) {
            analysis.hasFrameBaseOffset = true;
            analysis.frameBaseOffset = static_cast<std::int32_t>(next.Unsigned());
        }
        break;
    }
    case CObjFileExpr::ok_frame_offset:
        // The operand is a negative offset held as unsigned: -32 gives a frame size of 32. It
        // replaces the sums from the walk, so the pending part is cleared too.
        analysis.frameSize = -static_cast<std::int32_t>(operation.Unsigned());
        analysis.pendingFrameSize = 0;
        analysis.framePointerOffset = 0;
        break;
    default:
        break;
    }
}

} // namespace mips_unwind
