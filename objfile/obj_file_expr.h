#pragma once

// An expression of a program file's debug information: where a symbol lives or how a value is
// computed, as an ordered sequence of operations read one by one through a cursor. A register,
// an offset from the frame base, an absolute address, pieces or a small stack program all take
// this one form; the debug-information readers and the I/O register table produce it, the
// evaluator and the symbol tables read it.

#include "foundation/numbers/target_address.h"
#include "objfile/handles.h"
#include "objfile/hi_symbol_table_types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

// A text form bound to its object and a register-name selector, for the dumps that insert it
// into their streams: out << expression.Printer(selector).
struct ObjFileExprPrinter {
    std::function<std::ostream&(std::ostream&)> print;
};
inline std::ostream& operator<<(std::ostream& out, const ObjFileExprPrinter& printer) {
    return printer.print(out);
}

class CObjFileExpr {
public:
    // Operation kinds, with the names that dumps print.
    enum OperandKind : std::int32_t {
        // What the cursor reports when it is off the sequence.
        ok_invalid = 0,
        // What the cursor reports after the last operation.
        ok_end = 1,
        ok_nop = 2,
        ok_piece = 3,
        ok_piece_bit_offset = 4,
        ok_piece_bit_size = 5,
        ok_literal32s = 7,
        ok_literal32u = 8,
        ok_literal64s = 9,
        ok_literal64u = 10,
        ok_abs_address = 11,
        ok_frame_offset = 12,
        ok_stack_offset = 13,
        ok_register_offset = 14,
        ok_SUC_offset = 15,
        ok_register = 16,
        ok_stk_discard = 17,
        ok_stk_duplicate = 18,
        ok_stk_rotate = 19,
        ok_stk_deref = 20,
        ok_stk_derefn = 21,
        ok_stk_xderef = 22,
        ok_arith_abs = 23,
        ok_arith_neg = 24,
        ok_arith_add = 25,
        ok_arith_sub = 26,
        ok_arith_umul = 27,
        ok_arith_udiv = 28,
        ok_arith_urem = 29,
        ok_arith_smul = 30,
        ok_arith_sdiv = 31,
        ok_arith_srem = 32,
        ok_bit_not = 33,
        ok_bit_and = 34,
        ok_bit_or = 35,
        ok_bit_xor = 36,
        ok_bit_shl = 37,
        ok_bit_lshr = 38,
        ok_bit_ashr = 39,
        ok_bit_rotl = 40,
        ok_bit_rotr = 41,
        ok_bool_not = 42,
        ok_bool_and = 43,
        ok_bool_or = 44,
        ok_bool_eq = 45,
        ok_bool_uge = 46,
        ok_bool_ugt = 47,
        ok_bool_ule = 48,
        ok_bool_ult = 49,
        ok_bool_ne = 50,
        ok_bool_sge = 51,
        ok_bool_sgt = 52,
        ok_bool_sle = 53,
        ok_bool_slt = 54,
        ok_control_bra = 55,
        ok_implicit_value = 56,
        ok_stack_value = 57,
        ok_push_tls_address = 58,
        ok_uninit = 59,
        ok_encoded_addr = 60,
        ok_implicit_pointer = 61,
        ok_entry_value = 62,
        ok_const_type = 63,
        ok_regval_type = 64,
        ok_deref_type = 65,
        ok_convert = 66,
        ok_reinterpret = 67,
    };

    // Register-name selectors of the text forms; any other value prints register numbers.
    static constexpr int names_arm = 2;
    static constexpr int names_korva = 3;
    static constexpr int names_mips = 5;

    using BasicType = CHiSymbolTableTypes::BasicType;

    // One operation: its kind, a 64-bit value whose meaning the kind gives (literal, offset,
    // register number, address, piece size, branch target), a type code, a debug symbol, the
    // address-size kind of the value and a byte string. Fields a constructor does not name take
    // their defaults: value 0, the kind's default type, the null symbol, address kind 0, no bytes.
    // A type code of bt_invalid given to a constructor also stands for the kind's default type.
    class Operand {
    public:
        explicit Operand(std::int32_t kind = ok_invalid);
        // The value sign-extended.
        Operand(std::int32_t kind, std::int32_t value);
        // The value zero-extended.
        Operand(std::int32_t kind, std::uint32_t value, BasicType type);
        Operand(std::int32_t kind, std::uint64_t value);
        Operand(std::int32_t kind, std::uint64_t value, BasicType type);
        Operand(std::int32_t kind, std::uint64_t value, std::int32_t address_kind);
        Operand(std::int32_t kind, BasicType type);
        Operand(std::int32_t kind, const handles::HiSymHandle& symbol, std::uint32_t value);
        Operand(std::int32_t kind, const std::vector<std::uint8_t>& bytes);

        std::int32_t Kind() const { return kind_; }
        BasicType Type() const { return type_; }
        std::int32_t AddressKind() const { return address_kind_; }
        std::uint32_t Unsigned() const { return low_; }
        std::int32_t Signed() const { return static_cast<std::int32_t>(low_); }
        std::uint64_t Value() const { return (std::uint64_t(high_) << 32) | low_; }
        std::uint32_t High() const { return high_; }
        const void* Pointer() const {
            return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(Value()));
        }
        // In address space 0 with a clear flag; a 32-bit address drops the upper half.
        TargetAddress Address() const;
        handles::HiSymHandle Symbol() const { return symbol_; }
        std::vector<std::uint8_t> Bytes() const { return bytes_; }

        // The kind's name and the operand part of its text form (see the selectors above).
        std::ostream& Print(std::ostream& out, int selector) const;
        // Print bound to this operand, which must outlive the printer.
        ObjFileExprPrinter Printer(int selector) const {
            return {[this, selector](std::ostream& out) -> std::ostream& {
                return Print(out, selector);
            }};
        }

        // Same kind, address kind and 64-bit value; type, symbol and bytes take no part.
        friend bool operator==(const Operand& a, const Operand& b);
        friend bool operator!=(const Operand& a, const Operand& b) { return !(a == b); }
        // By kind, then by the value read as the kind reads it; kinds whose values have no
        // order are equivalent.
        friend bool operator<(const Operand& a, const Operand& b);

    private:
        Operand(std::int32_t kind, std::uint64_t value, BasicType type, std::int32_t address_kind);

        std::int32_t kind_;
        std::uint32_t low_;
        std::uint32_t high_;
        BasicType type_;
        handles::HiSymHandle symbol_;
        std::int32_t address_kind_;
        std::vector<std::uint8_t> bytes_;
    };

    CObjFileExpr() = default;
    CObjFileExpr(const CObjFileExpr&) = default;
    CObjFileExpr& operator=(const CObjFileExpr&) = default;

    // Copies the operation at the cursor and moves on; ok_end past the last operation (the
    // cursor then becomes invalid), ok_invalid with an invalid cursor.
    virtual std::int32_t Next(Operand& operand) = 0;
    // As Next, passing over entry values.
    virtual std::int32_t NextSkippingEntryValues(Operand& operand) = 0;
    virtual std::int32_t PeekKind() = 0;
    // At most one operation besides a leading entry value and a trailing stack value.
    virtual bool IsSimple() = 0;
    // Simple, and its first operation other than an entry value is a literal or a typed
    // constant.
    virtual bool IsConstant() = 0;
    virtual void Rewind() = 0;
    // Moves the cursor by a signed count; leaving the sequence makes it invalid.
    virtual void Skip(std::int64_t /*count*/) {}
    virtual ~CObjFileExpr() = default;
    // Gives the first operation the address as its value, keeping its kind.
    virtual void SetAddress(const TargetAddress& /*address*/) {}
    // An element-by-element comparison with operations the caller holds.
    virtual bool MatchesOperands(const std::vector<Operand>& operands) = 0;

    // "Q" for a simple expression, "F" otherwise, then the operations; leaves the cursor at the
    // start.
    std::ostream& Print(std::ostream& out, int selector);
    // Print bound to this expression, which must outlive the printer.
    ObjFileExprPrinter Printer(int selector) {
        return {
            [this, selector](std::ostream& out) -> std::ostream& { return Print(out, selector); }};
    }

    // Walks both in step, comparing what each kind's value means; the cursors stay where the
    // walk stopped.
    friend bool operator==(CObjFileExpr& a, CObjFileExpr& b);
    friend bool operator!=(CObjFileExpr& a, CObjFileExpr& b) { return !(a == b); }
};
using ObjFileExprPtr = std::shared_ptr<CObjFileExpr>;

// The text of an operation kind; "OpType(<kind>)" for a kind without a name.
std::ostream& PrintOperandKind(std::ostream& out, std::int32_t kind);

// The expression of a memory-mapped I/O register: one operation, handed out once.
class CIOLocation : public CObjFileExpr {
public:
    explicit CIOLocation(const Operand& operand) : operand_(operand) {}

    std::int32_t Next(Operand& operand) override;
    std::int32_t NextSkippingEntryValues(Operand& operand) override { return Next(operand); }
    std::int32_t PeekKind() override { return ok_end; }
    bool IsSimple() override { return true; }
    bool IsConstant() override { return true; }
    void Rewind() override { steps_ = 0; }
    bool MatchesOperands(const std::vector<Operand>& /*operands*/) override { return false; }

private:
    Operand operand_;
    int steps_ = 0;
};
