/*
 * Turns the bytes of a DWARF expression into text in one forward walk: PrintExpressionAt reads an
 * operation byte, writes its name and hands the cursor to PrintOperands, which reads what that
 * operation takes. The cursor keeps a lasting cut mark, so operands are read first and the mark is
 * tested once before they are written. A nested expression goes back into PrintExpressionAt with
 * narrower bounds and a greater depth. DW_loc_entry::Print feeds the same path with the expression
 * that follows a location list entry's address pair.
 */
#include "symbols/dwarf/dumps/expression_dump.h"

#include <iomanip>

#include "symbols/dwarf/lists/dwarf_list_records.h"
#include "symbols/dwarf/records/dwarf2_values.h"
#include "symbols/dwarf/records/dwarf_constant_names.h"

namespace symbols {
namespace DWARF2Defs {

namespace {

// The digits are a minimum, so a wider value is still written whole. Base, alignment and fill stay
// set on the stream, which is why each helper sets its base again instead of relying on the
// previous operand.
std::ostream& ExpressionDumpHex(std::ostream& out, std::uint64_t value, int digits) {
    return out << std::hex << std::right << std::setfill('0') << std::setw(digits) << value;
}

std::ostream& ExpressionDumpDecimal(std::ostream& out, std::int64_t value) {
    return out << std::dec << std::left << value;
}

std::ostream& ExpressionDumpUnsigned(std::ostream& out, std::uint64_t value) {
    return out << std::dec << std::left << value;
}

// The cursor over one expression; every read stops before the end, and a read that does not
// fit marks the expression cut.
class ExpressionDumpCursor {
public:
    ExpressionDumpCursor(const ExpressionView& view) : view_(view), at_(view.begin) {}

    bool AtEnd() const { return cut_ || at_ >= view_.end; }
    bool Cut() const { return cut_; }
    const std::uint8_t* Position() const { return at_; }

    std::uint8_t Byte() { return Fixed<std::uint8_t>(); }

    // Once the cursor is cut nothing more is read and further reads return 0, so a caller may read
    // several operands in a row but must test Cut() before using them.
    template <class T>
    T Fixed() {
        T value = 0;
        if (!cut_ && !ReadField(at_, view_.end, view_.swap, value))
            cut_ = true;
        return value;
    }

    // The value and the number of bytes its encoding took.
    std::uint64_t Unsigned(int* bytes = nullptr) {
        // The start is kept to measure the encoding: the bytes 80 01 give the value 128 and a
        // count of 2.
        const std::uint8_t* start = at_;
        std::uint64_t value = 0;
        if (!cut_ && !ReadULEB128(at_, view_.end, value))
            cut_ = true;
        if (bytes != nullptr)
            *bytes = static_cast<int>(at_ - start);
        return value;
    }

    std::int64_t Signed(int* bytes = nullptr) {
        const std::uint8_t* start = at_;
        std::int64_t value = 0;
        if (!cut_ && !ReadSLEB128(at_, view_.end, value))
            cut_ = true;
        if (bytes != nullptr)
            *bytes = static_cast<int>(at_ - start);
        return value;
    }

    // n bytes from here, the cursor moved past them; null (the expression cut) when they do not
    // fit.
    const std::uint8_t* Take(std::uint64_t n) {
        // The length comes from the data and may be any 64-bit value, so it is compared with the
        // bytes left before the pointer moves.
        if (cut_ || static_cast<std::uint64_t>(view_.end - at_) < n) {
            cut_ = true;
            return nullptr;
        }
        const std::uint8_t* first = at_;
        at_ += n;
        return first;
    }

private:
    // A reference, so the view must outlive the cursor.
    const ExpressionView& view_;
    const std::uint8_t* at_;
    bool cut_ = false;
};

void PrintRegisterOperand(std::ostream& out, const ExpressionView& view, std::uint64_t number) {
    // Only the low 32 bits are kept; register 29 is written as 0000001d with its name in
    // parentheses.
    const std::uint32_t reg = static_cast<std::uint32_t>(number);
    ExpressionDumpHex(out << ' ', reg, 8) << '(';
    PrintName(out, CDwf2RegVal(static_cast<int>(reg)), view.producer, view.family) << ')';
}

// Declared ahead because an entry value's operand is itself an expression: this function and
// PrintOperands call each other.
std::ostream& PrintExpressionAt(std::ostream& out, const ExpressionView& view, int depth);

// The operands of one operation; false when they do not fit before the end.
bool PrintOperands(std::ostream& out, unsigned op, ExpressionDumpCursor& c,
                   const ExpressionView& view, int depth) {
    // The operations breg0 to breg31 hold the register in the opcode, so their one operand is the
    // signed offset: the byte 7c is written as -4.
    if (op >= 0x70 && op <= 0x8f) {
        const std::int64_t offset = c.Signed();
        if (!c.Cut())
            ExpressionDumpDecimal(out << ' ', offset);
        return !c.Cut();
    }
    switch (op) {
    case 0x03: { // addr
        std::uint64_t address = view.address8 ? c.Fixed<std::uint64_t>() : c.Fixed<std::uint32_t>();
        if (view.family == PROCFAMILY_MIPS)
            address &= ~std::uint64_t(1);
        if (!c.Cut())
            ExpressionDumpHex(out << ' ', address, view.address8 ? 16 : 8);
        break;
    }
    case 0x08: // const1u, const1s
    case 0x09: {
        // Signed and unsigned constants both show their raw bits, so const1s of -1 gives ff. The
        // helper's 64-bit parameter makes the byte print as a number, not as a character.
        const std::uint8_t v = c.Byte();
        if (!c.Cut())
            ExpressionDumpHex(out << ' ', v, 2);
        break;
    }
    case 0x0a: // const2u, const2s
    case 0x0b: {
        const std::uint16_t v = c.Fixed<std::uint16_t>();
        if (!c.Cut())
            ExpressionDumpHex(out << ' ', v, 4);
        break;
    }
    case 0x0c: // const4u, const4s
    case 0x0d: {
        const std::uint32_t v = c.Fixed<std::uint32_t>();
        if (!c.Cut())
            ExpressionDumpHex(out << ' ', v, 8);
        break;
    }
    case 0x0e: // const8u, const8s
    case 0x0f: {
        const std::uint64_t v = c.Fixed<std::uint64_t>();
        if (!c.Cut())
            ExpressionDumpHex(out << ' ', v, 16);
        break;
    }
    case 0x10: { // constu
        int bytes = 0;
        const std::uint64_t v = c.Unsigned(&bytes);
        // Two digits for each encoded byte: 128, encoded as 80 01, is written as 0080.
        if (!c.Cut())
            ExpressionDumpHex(out << ' ', v, 2 * bytes);
        break;
    }
    case 0x11: { // consts
        int bytes = 0;
        const std::int64_t v = c.Signed(&bytes);
        // The width does not shorten a negative value: -1 is the single byte 7f and asks for 2
        // digits, but is written as ffffffffffffffff.
        if (!c.Cut())
            ExpressionDumpHex(out << ' ', static_cast<std::uint64_t>(v), 2 * bytes);
        break;
    }
    case 0x15:   // pick
    case 0x94:   // deref_size
    case 0x95: { // xderef_size
        const std::uint8_t v = c.Byte();
        if (!c.Cut())
            ExpressionDumpUnsigned(out << ' ', v);
        break;
    }
    case 0x23: { // plus_uconst: in decimal, whatever the previous operand left
        const std::uint64_t v = c.Unsigned();
        if (!c.Cut())
            ExpressionDumpUnsigned(out << ' ', v);
        break;
    }
    case 0x28:   // bra
    case 0x2f: { // skip
        // Sign matters here, as a branch may go backwards: fffd is written as -3. The branch is
        // not followed; the dump goes on with the next operation in the bytes.
        const std::int16_t v = static_cast<std::int16_t>(c.Fixed<std::uint16_t>());
        if (!c.Cut())
            ExpressionDumpDecimal(out << ' ', v);
        break;
    }
    case 0x91: { // fbreg
        const std::int64_t v = c.Signed();
        if (!c.Cut())
            ExpressionDumpDecimal(out << ' ', v);
        break;
    }
    case 0x90: { // regx
        const std::uint64_t reg = c.Unsigned();
        if (!c.Cut())
            PrintRegisterOperand(out, view, reg);
        break;
    }
    case 0x92: { // bregx
        const std::uint64_t reg = c.Unsigned();
        const std::int64_t offset = c.Signed();
        // Both operands are read before this test, so a register without its offset is not
        // written.
        if (!c.Cut()) {
            PrintRegisterOperand(out, view, reg);
            ExpressionDumpDecimal(out << ' ', offset);
        }
        break;
    }
    case 0x93:   // piece
    case 0xa1:   // addrx
    case 0xa2:   // constx
    case 0xfb:   // GNU_addr_index
    case 0xfc: { // GNU_const_index
        const std::uint64_t v = c.Unsigned();
        if (!c.Cut())
            ExpressionDumpHex(out << ' ', v, 8);
        break;
    }
    case 0x9d: { // bit_piece
        const std::uint64_t size = c.Unsigned();
        const std::uint64_t offset = c.Unsigned();
        if (!c.Cut())
            ExpressionDumpHex(ExpressionDumpHex(out << ' ', size, 8) << ' ', offset, 8);
        break;
    }
    case 0x98: { // call2
        // Two bytes are read but eight digits written, as for call4: 1234 gives 00001234.
        const std::uint16_t v = c.Fixed<std::uint16_t>();
        if (!c.Cut())
            ExpressionDumpHex(out << ' ', v, 8);
        break;
    }
    case 0x99:   // call4
    case 0x9a:   // call_ref
    case 0xfd: { // GNU_variable_value
        const std::uint32_t v = c.Fixed<std::uint32_t>();
        if (!c.Cut())
            ExpressionDumpHex(out << ' ', v, 8);
        break;
    }
    case 0x9e: { // implicit_value: its length; the bytes are stepped over
        const std::uint64_t length = c.Unsigned();
        // The value's bytes must be passed, or the walk would take them for operations. A length
        // beyond the end cuts the cursor here and is not written.
        c.Take(length);
        if (!c.Cut())
            ExpressionDumpHex(out << ' ', length, 8);
        break;
    }
    case 0xa0:   // implicit_pointer
    case 0xf2: { // GNU_implicit_pointer
        const std::uint32_t entry = c.Fixed<std::uint32_t>();
        const std::int64_t offset = c.Signed();
        if (!c.Cut()) {
            ExpressionDumpHex(out << " sym=", entry, 8);
            // Narrowed to 32 bits so that a negative offset keeps to eight digits: -4 gives
            // fffffffc.
            ExpressionDumpHex(out << " ofs=", static_cast<std::uint32_t>(offset), 8);
        }
        break;
    }
    case 0xa3:   // entry_value
    case 0xf3: { // GNU_entry_value
        const std::uint64_t length = c.Unsigned();
        // Taking the block first puts the outer cursor behind it, so the outer walk goes on
        // correctly even if the nested text ends early.
        const std::uint8_t* nested = c.Take(length);
        if (c.Cut())
            break;
        // The outermost expression has depth 0, so depths 0 to 7 are printed and an entry value
        // met at depth 7 shows the mark instead. This bounds a recursion that the data controls.
        if (depth + 1 >= kExpressionDumpDepth) {
            out << " <nested>";
            break;
        }
        // The copy keeps the address size, producer, family and byte order; only the bounds
        // change. A block of length 0 prints " <empty>".
        ExpressionView inner = view;
        inner.begin = nested;
        inner.end = nested + length;
        PrintExpressionAt(out, inner, depth + 1);
        break;
    }
    case 0xa4:   // const_type
    case 0xf4: { // GNU_const_type
        // The type, the size byte and the constant's bytes are read only to reach the next
        // operation; the name stands alone in the text.
        c.Unsigned();
        const std::uint8_t size = c.Byte();
        c.Take(size);
        break;
    }
    case 0xa5: // regval_type
    case 0xf5: // GNU_regval_type
        c.Unsigned();
        c.Unsigned();
        break;
    case 0xa6: // deref_type
    case 0xa7: // xderef_type
    case 0xf6: // GNU_deref_type
        c.Byte();
        c.Unsigned();
        break;
    case 0xa8:   // convert
    case 0xa9:   // reinterpret
    case 0xf7:   // GNU_convert
    case 0xf9: { // GNU_reinterpret
        const std::uint64_t type = c.Unsigned();
        if (!c.Cut())
            ExpressionDumpHex(out << " type=", static_cast<std::uint32_t>(type), 8);
        break;
    }
    case 0xfa: { // GNU_parameter_ref: a 4-byte unit offset, as GCC writes it
        const std::uint32_t v = c.Fixed<std::uint32_t>();
        if (!c.Cut())
            ExpressionDumpHex(out << " ofs=", v, 8);
        break;
    }
    // Nothing is read for an operation not listed above, so the byte after it is taken as the next
    // operation.
    default:
        break;
    }
    return !c.Cut();
}

std::ostream& PrintExpressionAt(std::ostream& out, const ExpressionView& view, int depth) {
    // The cursor's count of remaining bytes relies on begin lying before end, which this test
    // ensures.
    if (view.begin == nullptr || view.end == nullptr || view.begin >= view.end)
        return out << " <empty>";
    ExpressionDumpCursor c(view);
    // Each round uses up at least the operation byte, so the loop ends. After an operand that does
    // not fit, the start of the next operation is unknown and the walk stops.
    while (!c.AtEnd()) {
        const unsigned op = c.Byte();
        out << ' ';
        PrintName(out, CDwf2OpVal(static_cast<int>(op)));
        if (!PrintOperands(out, op, c, view, depth))
            return out << " <cut>";
    }
    return out;
}

} // namespace

std::ostream& PrintExpression(std::ostream& out, const ExpressionView& view) {
    return PrintExpressionAt(out, view, 0);
}

// Here end is the limit of the readable bytes: first the length field and then the expression are
// checked against it, each before it is read.
template <class Address>
std::ostream&
DW_loc_entry<Address>::Print(std::ostream& out, DWARFGenericDefs::e_PRODUCER_values producer,
                             bool swap, int indent, bool showEmpty, const std::uint8_t* end) const {
    for (int i = 0; i < indent; ++i)
        out << ' ';
    DW_address_pair<Address>::Print(out, swap);
    // With showEmpty an end entry is treated like the others, and its length and expression are
    // read too.
    if (this->IsEndEntry(swap) && !showEmpty)
        return out;
    // The length follows the two addresses, at byte 8 for 4-byte addresses and byte 16 for 8-byte
    // ones.
    const std::uint8_t* length_at = this->At(2 * sizeof(Address));
    if (end < length_at || end - length_at < 2)
        return out << " <cut>";
    const std::uint16_t length = ExpressionLength(swap);
    // Compares the bytes left with the length, so no pointer beyond end is formed.
    if (end - Expression() < length)
        return out << " <cut>";
    ExpressionView view;
    view.address8 = sizeof(Address) == 8;
    view.producer = producer;
    view.family = PROCFAMILY_MIPS;
    view.swap = swap;
    view.begin = Expression();
    view.end = Expression() + length;
    // This blank adds to the one written before each operation, so two blanks separate the
    // addresses from the first name.
    return PrintExpression(out << ' ', view);
}

// The template's body is in a .cpp file, so each address size in use has to be instantiated here.
template class DW_loc_entry<std::uint32_t>;
template class DW_loc_entry<std::uint64_t>;

} // namespace DWARF2Defs
} // namespace symbols
