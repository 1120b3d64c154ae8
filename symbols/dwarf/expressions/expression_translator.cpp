/*
 * Translates the bytes of a DWARF expression into a CELFLocation, a list of operand records. Run
 * reads one operation at a time, TranslateOne picks the standard or vendor handler by the
 * context's classification, and the handlers read operands at the shared cursor and append
 * records. Once all bytes are read, branches are changed from byte offsets to record distances,
 * and an offset with literals added may be folded into one record. A handler that returns false
 * ends the translation without a program. Entry values run a nested translation over their own
 * bytes.
 */
#include "symbols/dwarf/expressions/expression_translator.h"

#include <map>
#include <vector>

#include "symbols/dwarf/records/dwarf2_values.h"
#include "symbols/dwarf/records/dwarf_generic_defs.h"

namespace symbols {
namespace {

using Operand = CObjFileExpr::Operand;
using BasicType = CObjFileExpr::BasicType;

// Entry values inside entry values: real producers write one level; deeper input is damaged.
constexpr int kExprMaxEntryValueDepth = 8;

// The operation bytes the translation treats one by one.
enum ExprOp : int {
    op_addr = 0x03,
    op_deref = 0x06,
    op_const1u = 0x08,
    op_const1s = 0x09,
    op_const2u = 0x0a,
    op_const2s = 0x0b,
    op_const4u = 0x0c,
    op_const4s = 0x0d,
    op_const8u = 0x0e,
    op_const8s = 0x0f,
    op_constu = 0x10,
    op_consts = 0x11,
    op_dup = 0x12,
    op_drop = 0x13,
    op_over = 0x14,
    op_pick = 0x15,
    op_swap = 0x16,
    op_rot = 0x17,
    op_abs = 0x19,
    op_and = 0x1a,
    op_div = 0x1b,
    op_minus = 0x1c,
    op_mod = 0x1d,
    op_mul = 0x1e,
    op_neg = 0x1f,
    op_not = 0x20,
    op_or = 0x21,
    op_plus = 0x22,
    op_plus_uconst = 0x23,
    op_shl = 0x24,
    op_shr = 0x25,
    op_shra = 0x26,
    op_xor = 0x27,
    op_bra = 0x28,
    op_eq = 0x29,
    op_ge = 0x2a,
    op_gt = 0x2b,
    op_le = 0x2c,
    op_lt = 0x2d,
    op_ne = 0x2e,
    op_skip = 0x2f,
    // Only the two ends of the literal, reg and breg ranges are named; the number of a literal or
    // register is the code less the start of its range.
    op_lit0 = 0x30,
    op_lit31 = 0x4f,
    op_reg0 = 0x50,
    op_reg31 = 0x6f,
    op_breg0 = 0x70,
    op_breg31 = 0x8f,
    op_regx = 0x90,
    op_fbreg = 0x91,
    op_bregx = 0x92,
    op_piece = 0x93,
    op_deref_size = 0x94,
    op_nop = 0x96,
    op_call_frame_cfa = 0x9c,
    op_bit_piece = 0x9d,
    op_implicit_value = 0x9e,
    op_stack_value = 0x9f,
    op_implicit_pointer = 0xa0,
    op_addrx = 0xa1,
    op_entry_value = 0xa3,
    op_const_type = 0xa4,
    op_regval_type = 0xa5,
    op_deref_type = 0xa6,
    op_convert = 0xa8,
    op_reinterpret = 0xa9,
    op_GNU_uninit = 0xf0,
    op_GNU_implicit_pointer = 0xf2,
    op_GNU_entry_value = 0xf3,
    op_GNU_const_type = 0xf4,
    op_GNU_regval_type = 0xf5,
    op_GNU_deref_type = 0xf6,
    op_GNU_convert = 0xf7,
    op_GNU_reinterpret = 0xf9,
};

// One operation kind for each DWARF operation that takes no operand and makes one record.
struct PlainOperation {
    int op;
    std::int32_t kind;
};
// Division, remainder, multiplication and the ordered comparisons map to signed kinds. The two
// right shifts differ: op_shr fills with zeros, op_shra with the sign. Standard searches this
// table before its ranges and its switch, so an operation that reads an operand must not be listed
// here.
constexpr PlainOperation kExprPlainOperations[] = {
    {op_deref, CObjFileExpr::ok_stk_deref},
    {op_abs, CObjFileExpr::ok_arith_abs},
    {op_and, CObjFileExpr::ok_bit_and},
    {op_div, CObjFileExpr::ok_arith_sdiv},
    {op_minus, CObjFileExpr::ok_arith_sub},
    {op_mod, CObjFileExpr::ok_arith_srem},
    {op_mul, CObjFileExpr::ok_arith_smul},
    {op_neg, CObjFileExpr::ok_arith_neg},
    {op_not, CObjFileExpr::ok_bit_not},
    {op_or, CObjFileExpr::ok_bit_or},
    {op_plus, CObjFileExpr::ok_arith_add},
    {op_shl, CObjFileExpr::ok_bit_shl},
    {op_shr, CObjFileExpr::ok_bit_lshr},
    {op_shra, CObjFileExpr::ok_bit_ashr},
    {op_xor, CObjFileExpr::ok_bit_xor},
    {op_eq, CObjFileExpr::ok_bool_eq},
    {op_ge, CObjFileExpr::ok_bool_sge},
    {op_gt, CObjFileExpr::ok_bool_sgt},
    {op_le, CObjFileExpr::ok_bool_sle},
    {op_lt, CObjFileExpr::ok_bool_slt},
    {op_ne, CObjFileExpr::ok_bool_ne},
    {op_nop, CObjFileExpr::ok_nop},
    {op_stack_value, CObjFileExpr::ok_stack_value},
};

// The translation of one expression (or of one entry value's sub-expression).
class ExpressionTranslation {
public:
    // Branch targets count from start, so a nested translation measures them from the first byte
    // of its own sub-expression. The bytes are not copied and must stay in place while Run works.
    ExpressionTranslation(const std::uint8_t* start, std::uint32_t length,
                          Location::CContext& context, bool& missingFrameBase, int depth)
        : context_(context), missing_frame_base_(missingFrameBase), start_(start),
          end_(start + length), cursor_(start), depth_(depth),
          location_(std::make_unique<CELFLocation>()) {}

    // The program, or null; the cursor is where reading stopped.
    std::unique_ptr<CELFLocation> Run();
    const std::uint8_t* Cursor() const { return cursor_; }

private:
    bool TranslateOne(int op);
    bool Standard(int op);
    bool Vendor(int op);

    bool Literal(std::uint64_t value, std::int32_t kind);
    bool FixedConstant(int op);
    bool ConstantOperand(bool isSigned, std::uint64_t value, bool* appended);
    bool PlusUconst();
    bool RegisterOperation(int dwarfRegister);
    bool BaseRegister(int dwarfRegister);
    bool FrameBaseRegister();
    bool BaseRegisterX();
    bool Branch(bool alwaysTaken);
    bool CopyCFA();
    bool ImplicitPointer();
    bool EntryValue();
    bool ConstType();
    bool RegvalType();
    bool TypeConversion(std::int32_t kind);

    bool FixBranches();
    void FoldOffsets();

    template <class T>
    bool Fixed(T& value) {
        return DWARF2Defs::ReadField(cursor_, end_, NeedsSwap(), value);
    }
    // An unsigned operand of up to 8 bytes in the context's byte order.
    bool Sized(int size, std::uint64_t& value) {
        // Tested before anything is read, so a truncated operand leaves the cursor where it was.
        if (size > 8 || size > end_ - cursor_)
            return false;
        value = 0;
        for (int i = 0; i < size; ++i) {
            const std::uint64_t byte = cursor_[i];
            // The bytes 34 12 (hex) give 0x1234 in little-endian order, and 12 34 give the same in
            // big-endian order. Built by shifts, the value does not depend on the host's byte
            // order.
            value |= context_.IsBigEndian() ? byte << (8 * (size - 1 - i)) : byte << (8 * i);
        }
        cursor_ += size;
        return true;
    }
    bool Unsigned(std::uint64_t& value) { return DWARF2Defs::ReadULEB128(cursor_, end_, value); }
    bool Signed(std::int64_t& value) { return DWARF2Defs::ReadSLEB128(cursor_, end_, value); }
    bool NeedsSwap() { return context_.IsBigEndian() != DWARF2Defs::HostIsBigEndian(); }
    bool AtLastOperation() const { return cursor_ == end_; }
    int Register(std::uint64_t dwarfRegister) {
        return ProgramRegisterFromDwarf(static_cast<int>(dwarfRegister), context_);
    }
    // A register named for its contents (DW_OP_regx): when a piece smaller than eight bytes
    // follows, it holds that piece alone.
    int ContentsRegister(std::uint64_t dwarfRegister) {
        std::uint64_t size = 0;
        // Reads ahead through a copy of the cursor, so the piece operation stays unread and gets a
        // record of its own. A following piece of 4 bytes passes false to the register mapping; a
        // piece of 8, or none, passes true.
        const std::uint8_t* after = cursor_ + 1;
        const bool piece = cursor_ != end_ && *cursor_ == op_piece &&
                           DWARF2Defs::ReadULEB128(after, end_, size) && size < 8;
        return ProgramRegisterFromDwarf(static_cast<int>(dwarfRegister), context_, !piece);
    }
    // The form of a register used as a base: stack or frame offset for the family's stack and
    // frame pointers, else the register itself.
    std::int32_t BaseForm(int programRegister);

    Location::CContext& context_;
    bool& missing_frame_base_;
    const std::uint8_t* start_;
    const std::uint8_t* end_;
    const std::uint8_t* cursor_;
    int depth_;
    std::unique_ptr<CELFLocation> location_;
    // Byte offset of each operation's start -> the index of its first record.
    std::map<std::uint32_t, std::size_t> operation_records_;
    // Branch record index -> target byte offset.
    std::map<std::size_t, std::int64_t> branches_;
    // The last DW_OP_bregx named the stack or frame pointer.
    bool fold_ = false;
};

std::unique_ptr<CELFLocation> ExpressionTranslation::Run() {
    while (cursor_ != end_) {
        // Noted before the operation is translated, so the index is that of the first record it
        // will make. An operation that makes no record shares its index with the one after it.
        operation_records_[static_cast<std::uint32_t>(cursor_ - start_)] =
            location_->OperandCount();
        const int op = *cursor_++;
        if (!TranslateOne(op))
            return nullptr;
    }
    // Has to wait until all operations are read, because a forward branch names an operation whose
    // record index is not known before.
    if (!FixBranches())
        return nullptr;
    // Runs after the branches are set, which is harmless: FoldOffsets gives up at the first branch
    // record, so no distance can go stale.
    if (fold_ && !location_->IsSimple())
        FoldOffsets();
    // An expression of length 0, or one whose operations left no records, counts as no program.
    if (location_->OperandCount() == 0)
        return nullptr;
    // The caller gets the program with its read position at the first record.
    location_->Rewind();
    return std::move(location_);
}

bool ExpressionTranslation::TranslateOne(int op) {
    // Without a classifier no operation can be sorted, so the first one is reported and the
    // translation ends.
    if (context_.Classifier == nullptr) {
        context_.ReportUnsupported(op);
        return false;
    }
    switch (context_.Classify(op)) {
    case 0:
        context_.ReportUnsupported(op);
        return false;
    case 1:
        return Standard(op);
    case 2:
        // A type the context cannot convert is thrown as an exception; here it becomes an ordinary
        // failure, so it does not leave Run.
        try {
            return Vendor(op);
        } catch (const Location::CContext::type_conversion_invalid&) {
            return false;
        }
    default:
        return true;
    }
}

bool ExpressionTranslation::Literal(std::uint64_t value, std::int32_t kind) {
    const CDWARFEntry* die = context_.Die();
    // A constant that is the whole expression of such an entry is recorded as ok_SUC_offset, and
    // the kind the caller chose is dropped. With a record before it or an operation after it, it
    // stays a plain literal.
    if (location_->OperandCount() == 0 && AtLastOperation() && die != nullptr &&
        (die->symbol_kind == CDWARFEntry::ek_suc_memb ||
         die->symbol_kind == CDWARFEntry::ek_typedef))
        location_->Append(CObjFileExpr::ok_SUC_offset, value);
    else
        location_->Append(kind, value);
    return true;
}

// DW_OP_const1u to DW_OP_const8s: the operand's size doubles from 1 with each pair of codes,
// unsigned first; the 32-bit kinds below 8 bytes, the signed ones sign-extended.
bool ExpressionTranslation::FixedConstant(int op) {
    // For op_const4s, 0x0d less 0x08 is 5: halved it gives 2, so the size is 4, and being odd it
    // is signed.
    const int size = 1 << ((op - op_const1u) / 2);
    const bool isSigned = ((op - op_const1u) & 1) != 0;
    std::uint64_t value = 0;
    if (!Sized(size, value))
        return false;
    if (isSigned && size < 8) {
        // For one byte 0xff, unused is 56: shifting left puts the byte's sign bit on top, and the
        // signed shift back gives -1.
        const int unused = 64 - 8 * size;
        value = static_cast<std::uint64_t>(static_cast<std::int64_t>(value << unused) >> unused);
    }
    const std::int32_t kind =
        size == 8 ? (isSigned ? CObjFileExpr::ok_literal64s : CObjFileExpr::ok_literal64u)
                  : (isSigned ? CObjFileExpr::ok_literal32s : CObjFileExpr::ok_literal32u);
    return Literal(value, kind);
}

// DW_OP_constu and DW_OP_consts: the width from the entry's value class; without an entry the
// narrow kind when the value fits it.
bool ExpressionTranslation::ConstantOperand(bool isSigned, std::uint64_t value, bool* appended) {
    const std::int32_t narrow =
        isSigned ? CObjFileExpr::ok_literal32s : CObjFileExpr::ok_literal32u;
    const std::int32_t wide = isSigned ? CObjFileExpr::ok_literal64s : CObjFileExpr::ok_literal64u;
    // Remembered so that the end of the method can tell whether a record was added and look at
    // that very one.
    const std::size_t before = location_->OperandCount();
    const CDWARFEntry* die = context_.Die();
    if (die == nullptr) {
        const auto asSigned = static_cast<std::int64_t>(value);
        // Signed 3000000000 does not fit 32 bits and takes the wide kind, while the same value
        // unsigned fits and stays narrow.
        const bool fits =
            isSigned ? asSigned >= INT32_MIN && asSigned <= INT32_MAX : value <= UINT32_MAX;
        Literal(value, fits ? narrow : wide);
    } else if (location_->OperandCount() == 0 && AtLastOperation() &&
               (die->symbol_kind == CDWARFEntry::ek_suc_memb ||
                die->symbol_kind == CDWARFEntry::ek_typedef)) {
        Literal(value, narrow);
    } else if (die->value_kind == CDWARFEntry::vk_cv) {
        Literal(value, context_.DieTypeSize(die) < 5 ? narrow : wide);
    } else if (die->value_kind != CDWARFEntry::vk_nv) {
        Literal(value, context_.Is64BitAddress() ? wide : narrow);
    }
    // The count is compared first, because without a new record there is nothing at that index. An
    // ok_SUC_offset does not count as appended, since no add may follow it.
    if (appended != nullptr)
        *appended = location_->OperandCount() != before &&
                    location_->OperandAt(before).Kind() != CObjFileExpr::ok_SUC_offset;
    return true;
}

// The operand is a constant; its add follows for a local variable or parameter, and always
// where there is no entry (call-frame expressions add it).
bool ExpressionTranslation::PlusUconst() {
    std::uint64_t value = 0;
    if (!Unsigned(value))
        return false;
    // Stays false when the constant became an ok_SUC_offset or no record at all. A lone operand of
    // 8 on an ek_suc_memb entry thus gives one record, ok_SUC_offset 8, and no add that would lack
    // a second operand.
    bool literal = false;
    ConstantOperand(false, value, &literal);
    const CDWARFEntry* die = context_.Die();
    const bool add =
        die == nullptr ||
        ((die->symbol_kind == CDWARFEntry::ek_parm || die->symbol_kind == CDWARFEntry::ek_var) &&
         (die->scope_kind == CDWARFEntry::sk_func || die->scope_kind == CDWARFEntry::sk_block));
    if (literal && add)
        location_->Append(CObjFileExpr::ok_arith_add);
    return true;
}

bool ExpressionTranslation::RegisterOperation(int dwarfRegister) {
    // The register number passes through a signed 64-bit value, so a negative answer from the
    // mapping keeps its sign in the record.
    location_->Append(CObjFileExpr::ok_register,
                      static_cast<std::uint64_t>(static_cast<std::int64_t>(
                          Register(static_cast<std::uint64_t>(dwarfRegister)))));
    // An addition right after the register is taken in here: register 5 followed by plus 8 gives
    // ok_register and ok_register_offset 8. Run never sees that addition as an operation, so a
    // branch to it finds no record and is refused.
    if (cursor_ != end_ && *cursor_ == op_plus_uconst) {
        const std::uint8_t* const before = cursor_;
        ++cursor_;
        std::uint64_t offset = 0;
        if (!Unsigned(offset)) {
            // Puts the cursor back on the addition, so the position reported to the caller is the
            // operation that could not be read.
            cursor_ = before;
            return false;
        }
        location_->Append(CObjFileExpr::ok_register_offset, offset);
    }
    return true;
}

std::int32_t ExpressionTranslation::BaseForm(int programRegister) {
    // The numbers are the program's own, after mapping from DWARF. BaseRegister compares DWARF
    // numbers instead, so the two tests must not be exchanged.
    switch (context_.ProcessorFamily()) {
    case PROCFAMILY_KORVA:
        if (programRegister == 48)
            return CObjFileExpr::ok_stack_offset;
        if (programRegister == 49)
            return CObjFileExpr::ok_frame_offset;
        break;
    case PROCFAMILY_MIPS:
        if (programRegister == 29)
            return CObjFileExpr::ok_stack_offset;
        if (programRegister == 30)
            return CObjFileExpr::ok_frame_offset;
        break;
    case PROCFAMILY_ARM:
        if (programRegister == 11)
            return CObjFileExpr::ok_frame_offset;
        if (programRegister == 13)
            return CObjFileExpr::ok_stack_offset;
        break;
    default:
        break;
    }
    return CObjFileExpr::ok_register;
}

bool ExpressionTranslation::BaseRegister(int dwarfRegister) {
    std::int64_t offset = 0;
    if (!Signed(offset))
        return false;
    const int family = context_.ProcessorFamily();
    std::int32_t form = CObjFileExpr::ok_register;
    // Compares the DWARF number before any mapping. For families other than these two the form
    // stays ok_register, and the pair of register and offset is written.
    if (family == PROCFAMILY_MIPS) {
        if (dwarfRegister == 29)
            form = CObjFileExpr::ok_stack_offset;
        else if (dwarfRegister == 30)
            form = CObjFileExpr::ok_frame_offset;
    } else if (family == PROCFAMILY_ARM) {
        if (dwarfRegister == 13)
            form = CObjFileExpr::ok_stack_offset;
        else if (dwarfRegister == 11)
            form = CObjFileExpr::ok_frame_offset;
    }
    if (form != CObjFileExpr::ok_register) {
        location_->Append(form, static_cast<std::uint64_t>(offset));
        return true;
    }
    location_->Append(CObjFileExpr::ok_register,
                      static_cast<std::uint64_t>(static_cast<std::int64_t>(
                          Register(static_cast<std::uint64_t>(dwarfRegister)))));
    location_->Append(CObjFileExpr::ok_register_offset, static_cast<std::uint64_t>(offset));
    return true;
}

bool ExpressionTranslation::BaseRegisterX() {
    std::uint64_t dwarfRegister = 0;
    std::int64_t offset = 0;
    // The register comes first in the bytes; the short-circuit keeps the offset from being read
    // when the register fails.
    if (!Unsigned(dwarfRegister) || !Signed(offset))
        return false;
    const int r = Register(dwarfRegister);
    const std::int32_t form = BaseForm(r);
    if (form != CObjFileExpr::ok_register) {
        location_->Append(form, static_cast<std::uint64_t>(offset));
        // The last such operation in the expression decides: a later one on an ordinary register
        // clears the flag, and Run then skips the folding.
        fold_ = true;
        return true;
    }
    location_->Append(CObjFileExpr::ok_register,
                      static_cast<std::uint64_t>(static_cast<std::int64_t>(r)));
    location_->Append(CObjFileExpr::ok_register_offset, static_cast<std::uint64_t>(offset));
    fold_ = false;
    return true;
}

// DW_OP_fbreg: the operand added into the frame base, which becomes one stack or frame offset
// when it names the stack or frame pointer.
bool ExpressionTranslation::FrameBaseRegister() {
    std::int64_t operand = 0;
    if (!Signed(operand))
        return false;
    // Offsets add modulo 2^64, as the machine adds them; outside data may make them wrap.
    auto offset = static_cast<std::uint64_t>(operand);
    // The frame base is a program already translated, which the records below are added up from.
    const ObjFileExprPtr frameBase = context_.FrameBase(missing_frame_base_);
    if (!frameBase) {
        missing_frame_base_ = true;
        return false;
    }
    const int family = context_.ProcessorFamily();
    const bool mapsRegisters =
        family == PROCFAMILY_MIPS || family == PROCFAMILY_KORVA || family == PROCFAMILY_ARM;
    std::int32_t form = CObjFileExpr::ok_invalid;
    bool simple = true;
    std::uint64_t baseRegister = 0;
    // Next goes on from wherever the last reader stopped, so the walk has to begin with a rewind;
    // the one after the loop leaves the frame base ready for its next reader.
    frameBase->Rewind();
    Operand record;
    for (std::int32_t kind = frameBase->Next(record);
         kind != CObjFileExpr::ok_end && kind != CObjFileExpr::ok_invalid;
         kind = frameBase->Next(record)) {
        switch (kind) {
        case CObjFileExpr::ok_frame_offset:
        case CObjFileExpr::ok_stack_offset:
            // With a frame base of stack offset 32 and an operand of -12, the sum is 20 and the
            // result is the single record ok_stack_offset 20.
            offset += record.Value();
            form = kind;
            break;
        case CObjFileExpr::ok_register_offset:
            offset += record.Value();
            break;
        case CObjFileExpr::ok_register:
            if (mapsRegisters) {
                // A frame base held in the stack or frame pointer takes that pointer's form. Any
                // other register is kept aside, and the result needs two records, the register and
                // the summed offset.
                const std::int32_t base = BaseForm(record.Signed());
                form = base;
                if (base == CObjFileExpr::ok_register) {
                    baseRegister = record.Value();
                    simple = false;
                }
            }
            break;
        default:
            break;
        }
    }
    frameBase->Rewind();
    if (simple) {
        location_->Append(form, offset);
    } else {
        location_->Append(CObjFileExpr::ok_register, baseRegister);
        location_->Append(CObjFileExpr::ok_register_offset, offset);
    }
    return true;
}

bool ExpressionTranslation::Branch(bool alwaysTaken) {
    std::uint16_t raw = 0;
    if (!Fixed(raw))
        return false;
    // There is no record kind here for a plain jump, so a skip becomes a literal 1 followed by the
    // conditional branch, which then finds a true value on the stack.
    if (alwaysTaken)
        location_->Append(CObjFileExpr::ok_literal32u, std::uint64_t(1));
    // The -1 only holds the place until FixBranches replaces the record with the real distance.
    const std::size_t branch = location_->Append(CObjFileExpr::ok_control_bra,
                                                 static_cast<std::uint64_t>(std::int64_t(-1)));
    // The operand is signed and counts from the byte after itself, where the cursor now stands.
    // The sum is kept in 64 bits, so a target before the start shows as negative.
    branches_[branch] = (cursor_ - start_) + static_cast<std::int16_t>(raw);
    return true;
}

bool ExpressionTranslation::CopyCFA() {
    const ObjFileExprPtr cfa = context_.CFAExpression();
    // Without a call-frame rule nothing is appended and the translation goes on; Run still refuses
    // a program that ends up empty.
    if (!cfa)
        return true;
    // A CELFLocation is copied by index, which leaves its read position alone. Other expressions
    // can be read only through Next, so they are rewound before and after.
    if (const auto* rule = dynamic_cast<const CELFLocation*>(cfa.get())) {
        for (std::size_t i = 0; i < rule->OperandCount(); ++i)
            location_->Append(rule->OperandAt(i));
        return true;
    }
    cfa->Rewind();
    Operand record;
    for (std::int32_t kind = cfa->Next(record);
         kind != CObjFileExpr::ok_end && kind != CObjFileExpr::ok_invalid; kind = cfa->Next(record))
        location_->Append(record);
    cfa->Rewind();
    return true;
}

bool ExpressionTranslation::ImplicitPointer() {
    std::uint32_t die = 0;
    std::int64_t offset = 0;
    // The entry reference is a fixed 4-byte field, followed by a signed offset. The offset is cut
    // to 32 bits for the record: -4 is stored as 0xfffffffc.
    if (!Fixed(die) || !Signed(offset))
        return false;
    location_->Append(Operand(CObjFileExpr::ok_implicit_pointer, context_.DieHandle(die),
                              static_cast<std::uint32_t>(offset)));
    return true;
}

bool ExpressionTranslation::EntryValue() {
    std::uint64_t length = 0;
    // The length is checked against the bytes left before the nested translation gets it as its
    // end. The depth test bounds the recursion: the outermost expression has depth 0, so eight
    // nested levels pass and a ninth is refused.
    if (!Unsigned(length) || length > static_cast<std::uint64_t>(end_ - cursor_) ||
        depth_ >= kExprMaxEntryValueDepth)
        return false;
    ExpressionTranslation inner(cursor_, static_cast<std::uint32_t>(length), context_,
                                missing_frame_base_, depth_ + 1);
    // The nested run resolves its own branches. They stay right after the copy below, because
    // distances between records do not change when the whole run is moved. A length of 0 gives no
    // program and fails.
    const std::unique_ptr<CELFLocation> program = inner.Run();
    if (!program)
        return false;
    cursor_ += length;
    // The count goes first, so a reader knows how many of the following records belong to the
    // entry value. For a nested program of two records, three are appended.
    location_->Append(CObjFileExpr::ok_entry_value, std::uint64_t(program->OperandCount()));
    for (std::size_t i = 0; i < program->OperandCount(); ++i)
        location_->Append(program->OperandAt(i));
    return true;
}

bool ExpressionTranslation::ConstType() {
    std::uint64_t type = 0;
    std::uint8_t size = 0;
    if (!Unsigned(type))
        return false;
    // The type is looked up before the size byte is read, because the stated size must equal the
    // size of that type. A value above 8 bytes would not fit the record and is refused.
    const int kind = context_.BaseTypeKind(type);
    if (!Fixed(size) || size != context_.BaseTypeSize(kind) || size > 8 || size > end_ - cursor_)
        return false;
    std::uint64_t value = 0;
    const bool bigEndian = context_.IsBigEndian();
    for (int i = 0; i < size; ++i) {
        const std::uint64_t byte = cursor_[i];
        value |= bigEndian ? byte << (8 * (size - 1 - i)) : byte << (8 * i);
    }
    cursor_ += size;
    location_->Append(CObjFileExpr::ok_const_type, value, static_cast<BasicType>(kind));
    return true;
}

bool ExpressionTranslation::RegvalType() {
    std::uint64_t dwarfRegister = 0;
    std::uint64_t type = 0;
    // The operands are stored in this order, register and then type; reading them the other way
    // round would swap their meanings without any failure.
    if (!Unsigned(dwarfRegister) || !Unsigned(type))
        return false;
    const int r = Register(dwarfRegister);
    const int kind = context_.BaseTypeKind(type);
    location_->Append(CObjFileExpr::ok_regval_type,
                      static_cast<std::uint64_t>(static_cast<std::int64_t>(r)),
                      static_cast<BasicType>(kind));
    return true;
}

bool ExpressionTranslation::TypeConversion(std::int32_t kind) {
    std::uint64_t type = 0;
    if (!Unsigned(type))
        return false;
    const int typeKind = context_.BaseTypeKind(type);
    // The conversion acts on the value already on the stack, so the record has 0 for its value and
    // tells only the target type.
    location_->Append(kind, std::uint64_t(0), static_cast<BasicType>(typeKind));
    return true;
}

bool ExpressionTranslation::Standard(int op) {
    for (const PlainOperation& plain : kExprPlainOperations)
        if (plain.op == op) {
            location_->Append(plain.kind);
            return true;
        }
    // Code 0x35 gives the literal 5. It goes through Literal, so a lone one can become an
    // ok_SUC_offset as well.
    if (op >= op_lit0 && op <= op_lit31)
        return Literal(std::uint64_t(op - op_lit0), CObjFileExpr::ok_literal32u);
    if (op >= op_reg0 && op <= op_reg31)
        return RegisterOperation(op - op_reg0);
    if (op >= op_breg0 && op <= op_breg31)
        return BaseRegister(op - op_breg0);
    switch (op) {
    case op_addr:
        if (context_.Is64BitAddress()) {
            std::uint64_t address = 0;
            if (!Fixed(address))
                return false;
            // The last argument goes with the width read: 2 for an 8-byte address, 1 for a 4-byte
            // one. The indexed form, op_addrx, follows the same rule.
            location_->Append(CObjFileExpr::ok_abs_address, address, std::int32_t(2));
        } else {
            std::uint32_t address = 0;
            if (!Fixed(address))
                return false;
            location_->Append(CObjFileExpr::ok_abs_address, std::uint64_t(address),
                              std::int32_t(1));
        }
        return true;
    case op_const1u:
    case op_const1s:
    case op_const2u:
    case op_const2s:
    case op_const4u:
    case op_const4s:
    case op_const8u:
    case op_const8s:
        return FixedConstant(op);
    case op_constu: {
        std::uint64_t v = 0;
        // Null, because only PlusUconst has to know whether a literal was appended.
        return Unsigned(v) && ConstantOperand(false, v, nullptr);
    }
    case op_consts: {
        std::int64_t v = 0;
        return Signed(v) && ConstantOperand(true, static_cast<std::uint64_t>(v), nullptr);
    }
    case op_dup:
        // Duplicate takes the depth of the item to copy, 0 being the top. So op_over is depth 1,
        // and op_pick takes the depth from its operand byte.
        location_->Append(CObjFileExpr::ok_stk_duplicate, std::uint64_t(0));
        return true;
    case op_over:
        location_->Append(CObjFileExpr::ok_stk_duplicate, std::uint64_t(1));
        return true;
    case op_pick: {
        std::uint8_t n = 0;
        if (!Fixed(n))
            return false;
        location_->Append(CObjFileExpr::ok_stk_duplicate, std::uint64_t(n));
        return true;
    }
    case op_drop:
        location_->Append(CObjFileExpr::ok_stk_discard, std::uint64_t(0));
        return true;
    case op_swap:
        // Rotate likewise takes a depth: 1 moves the top two items, which is a swap, and 2 moves
        // the top three.
        location_->Append(CObjFileExpr::ok_stk_rotate, std::uint64_t(1));
        return true;
    case op_rot:
        location_->Append(CObjFileExpr::ok_stk_rotate, std::uint64_t(2));
        return true;
    case op_plus_uconst:
        return PlusUconst();
    case op_bra:
        return Branch(false);
    case op_skip:
        return Branch(true);
    case op_regx: {
        std::uint64_t r = 0;
        if (!Unsigned(r))
            return false;
        location_->Append(
            CObjFileExpr::ok_register,
            static_cast<std::uint64_t>(static_cast<std::int64_t>(ContentsRegister(r))));
        return true;
    }
    case op_fbreg:
        return FrameBaseRegister();
    case op_bregx:
        return BaseRegisterX();
    case op_piece: {
        std::uint64_t size = 0;
        if (!Unsigned(size))
            return false;
        location_->Append(CObjFileExpr::ok_piece, size);
        return true;
    }
    case op_deref_size: {
        std::uint8_t size = 0;
        if (!Fixed(size))
            return false;
        location_->Append(CObjFileExpr::ok_stk_derefn, std::uint64_t(size));
        return true;
    }
    case op_call_frame_cfa:
        return CopyCFA();
    case op_bit_piece: {
        std::uint64_t size = 0;
        std::uint64_t offset = 0;
        if (!Unsigned(size) || !Unsigned(offset))
            return false;
        // One operation makes two records, size first and offset second. Branch distances count
        // records, so a branch across it has to pass both.
        location_->Append(CObjFileExpr::ok_piece_bit_size, size);
        location_->Append(CObjFileExpr::ok_piece_bit_offset, offset);
        return true;
    }
    case op_implicit_value: {
        std::uint64_t size = 0;
        // Compared with the bytes left before the vector is built, so a huge stated size can
        // neither read past the end nor ask for that much memory.
        if (!Unsigned(size) || size > static_cast<std::uint64_t>(end_ - cursor_))
            return false;
        const std::vector<std::uint8_t> bytes(cursor_, cursor_ + size);
        cursor_ += size;
        location_->Append(Operand(CObjFileExpr::ok_implicit_value, bytes));
        return true;
    }
    case op_addrx: {
        std::uint64_t index = 0;
        if (!Unsigned(index))
            return false;
        location_->Append(CObjFileExpr::ok_abs_address, context_.IndexedAddress(index),
                          std::int32_t(context_.Is64BitAddress() ? 2 : 1));
        return true;
    }
    case op_implicit_pointer:
    case op_entry_value:
    case op_const_type:
    case op_regval_type:
    case op_deref_type:
    case op_convert:
    case op_reinterpret:
        // These codes are class 1 and reach Vendor from here, not through the guarded call in
        // TranslateOne, so the exception has to be caught here as well.
        try {
            return Vendor(op == op_implicit_pointer ? op_GNU_implicit_pointer
                          : op == op_entry_value    ? op_GNU_entry_value
                          : op == op_const_type     ? op_GNU_const_type
                          : op == op_regval_type    ? op_GNU_regval_type
                          : op == op_deref_type     ? op_GNU_deref_type
                          : op == op_convert        ? op_GNU_convert
                                                    : op_GNU_reinterpret);
        } catch (const Location::CContext::type_conversion_invalid&) {
            return false;
        }
    default:
        // Classified as standard but without a case above: reported like an unsupported operation,
        // and the translation ends.
        context_.ReportUnsupported(op);
        return false;
    }
}

bool ExpressionTranslation::Vendor(int op) {
    switch (op) {
    case op_GNU_uninit:
        location_->Append(CObjFileExpr::ok_uninit);
        return true;
    case op_GNU_implicit_pointer:
        return ImplicitPointer();
    case op_GNU_entry_value:
        return EntryValue();
    case op_GNU_const_type:
        return ConstType();
    case op_GNU_regval_type:
        return RegvalType();
    case op_GNU_convert:
        return TypeConversion(CObjFileExpr::ok_convert);
    case op_GNU_reinterpret:
        return TypeConversion(CObjFileExpr::ok_reinterpret);
    default:
        return false;
    }
}

bool ExpressionTranslation::FixBranches() {
    for (const auto& [branch, target] : branches_) {
        // Checked before the cast to 32 bits, which would otherwise turn a target of -1 into the
        // offset 0xffffffff.
        if (target < 0 || target > UINT32_MAX)
            return false;
        // The lookup is exact: an offset in the middle of an operation's operand is no key, so a
        // branch to it fails.
        const auto found = operation_records_.find(static_cast<std::uint32_t>(target));
        // The target must be a record: an operation that left none at the end is the end.
        if (found == operation_records_.end() || found->second == branch ||
            found->second >= location_->OperandCount())
            return false;
        // Distance 0 is the record after the branch. Take a literal at byte 0, a branch at 1 with
        // operand 1, a nop at 4 and a literal at 5: the target is byte 5, record 3, and from
        // branch record 1 the distance is 1.
        const auto distance = static_cast<std::int32_t>(static_cast<std::int64_t>(found->second) -
                                                        static_cast<std::int64_t>(branch) - 1);
        location_->ReplaceOperand(
            branch, Operand(CObjFileExpr::ok_control_bra,
                            static_cast<std::uint64_t>(static_cast<std::int64_t>(distance))));
    }
    return true;
}

// A frame or stack offset with literals added to it becomes one offset. The records are played
// on a stack of their own: every add must join the offset and a literal (or two literals), and
// exactly the offset must be left, else the program stays as it is.
void ExpressionTranslation::FoldOffsets() {
    struct Item {
        bool offset;
        std::int32_t kind;
        std::uint64_t value;
    };
    std::vector<Item> stack;
    for (std::size_t i = 0; i < location_->OperandCount(); ++i) {
        const Operand& record = location_->OperandAt(i);
        switch (record.Kind()) {
        case CObjFileExpr::ok_literal32s:
        case CObjFileExpr::ok_literal32u:
            stack.push_back({false, record.Kind(), record.Unsigned()});
            break;
        case CObjFileExpr::ok_frame_offset:
        case CObjFileExpr::ok_stack_offset:
            stack.push_back({true, record.Kind(), record.Value()});
            break;
        case CObjFileExpr::ok_arith_add: {
            if (stack.size() < 2)
                return;
            // Copied by value, because the pop that follows destroys the item.
            const Item b = stack.back();
            stack.pop_back();
            Item& a = stack.back();
            if (a.offset && b.offset)
                return;
            // The literal may come first: 8 and then a stack offset of 16 must still leave an item
            // of the offset's kind, with value 24.
            if (b.offset)
                a.kind = b.kind;
            a.offset = a.offset || b.offset;
            a.value += b.value;
            break;
        }
        default:
            // Any other record, such as a dereference or a 64-bit literal, needs the program as it
            // stands; location_ has not been touched yet.
            return;
        }
    }
    if (stack.size() != 1 || !stack.front().offset)
        return;
    // The sum is cut to 32 bits and sign-extended, so a negative literal stored unsigned still
    // works: offset 16 plus 0xfffffff8 gives 0x100000008, which is cut to 8.
    const auto folded = static_cast<std::int32_t>(static_cast<std::uint32_t>(stack.front().value));
    auto replaced = std::make_unique<CELFLocation>();
    replaced->Append(stack.front().kind,
                     static_cast<std::uint64_t>(static_cast<std::int64_t>(folded)));
    location_ = std::move(replaced);
}

} // namespace

std::unique_ptr<CELFLocation> TranslateExpression(const std::uint8_t*& cursor, std::uint32_t length,
                                                  Location::CContext& context,
                                                  bool& missingFrameBase) {
    // A null cursor gives no program and is left unchanged.
    if (cursor == nullptr)
        return nullptr;
    ExpressionTranslation translation(cursor, length, context, missingFrameBase, 0);
    std::unique_ptr<CELFLocation> program = translation.Run();
    // Moved on failure too: after success it stands at the end of the expression, after a failure
    // where reading stopped.
    cursor = translation.Cursor();
    return program;
}

} // namespace symbols
