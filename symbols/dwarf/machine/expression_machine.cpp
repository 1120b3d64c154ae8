/*
 * Runs location programs on a stack of 64-bit entries and builds, from pieces, the bytes of an
 * object together with the origin and storage place of each bit. RunLocationProgram fetches
 * records one at a time and hands them to ExecuteOperation, which pushes and pops entries, reads
 * registers and memory through the thread, and passes piece operations to Piece and BitPiece.
 * Those two append to result_, whose bytes, origins and places must grow in step. An image loaded
 * with LoadSourceImage before the run replaces target memory for reads. Errors leave as
 * exceptions, so no method returns a status.
 */
#include "symbols/dwarf/machine/expression_machine.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <sstream>

#include "foundation/numbers/variant.h"
#include "foundation/text/strings.h"
#include "objfile/hi_symbol_table_types.h"

namespace symbols {

namespace machine_text {
const char* const kPopEmpty = "attempting to pop() an empty stack";
const char* const kTopEmpty = "accessing top of empty stack";
const char* const kRemoveIndex =
    "attempting to remove() object whos index is greater than the stack size";
const char* const kInsertIndex = "attempting to insert() an object into an index whos position "
                                 "is greater than the stack size";
const char* const kDuplicateIndex =
    "attempting to duplicate() object whos index is greater than the stack size";
const char* const kPiecesBufferEnd = "memory access off end of pieces buffer";
const char* const kMemoryFailure = "memory access failure";
const char* const kMemorySize = "unsupported memory access size";
const char* const kFramePointer = "failed to get frame pointer";
const char* const kStackPointer = "failed to get stack pointer";
const char* const kRegister = "failed to get register";
const char* const kRegisterCallStack = "failed to get register due to incomplete call stack frame)";
const char* const kDerefSize = "number of bytes exceeds size of target address";
const char* const kPieceSize = "op-piece does not support this access size";
const char* const kBitPieceSize = "op-piece-bit-size not offset defined";
const char* const kBitPieceSource = "op-piece-bit-size unsupported operation";
const char* const kBitPieceRange = "op-piece-bit-size reaches outside its value";
const char* const kImplicitPointer = "do not currently support complex op-implicit pointers";
const char* const kInvalid = "encountered op_invalid";
// The single %s is filled from OpTypeName when ExecuteOperation meets a kind it has no case for,
// so the format must keep exactly one string argument.
const char* const kUnknownOp = "encountered unknown op type: %s";
const char* const kExtract = "failed to extract value based on type";
const char* const kConvertType = "unsupported data type in location expression";
const char* const kConvertSize = "invalid data size in location expression";
const char* const kDivisionByZero = "division by zero in location expression";
const char* const kEntryValue = "entry value not available";
const char* const kStepLimit = "location expression exceeds the operation limit";
const char* const kStackLimit = "location expression exceeds the stack depth limit";
const char* const kCompositeLimit = "composite value exceeds the size limit";
} // namespace machine_text

namespace {

using Expr = CObjFileExpr;
using MachineRecord = CObjFileExpr::Operand;
using Types = CHiSymbolTableTypes;

// Because it never returns, callers need no return or break after it, and several switch cases
// below rely on that to keep from falling into the next one.
[[noreturn]] void FailEvaluation(const char* text) {
    throw SymbolEvalFailure(text);
}

// The parameter is 64 bits wide so that a negative type size cast to it turns into a huge number
// and is refused, as zero is.
bool IsMachineAccessSize(std::uint64_t size) {
    return size == 1 || size == 2 || size == 4 || size == 8;
}

// Lets a 32-bit operand act as a signed offset in unsigned 64-bit sums: 0xfffffff0 becomes
// 0xfffffffffffffff0, and adding that to 0x1000 wraps to 0xff0, which is 16 less.
std::uint64_t SignExtended32(std::uint32_t value) {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(value)));
}

std::int64_t AsSigned(std::uint64_t value) {
    return static_cast<std::int64_t>(value);
}

// The base-type size that the typed operations read at; the kind's own row of the size table
// until the evaluator's types stand behind it.
std::int32_t MachineTypeSize(std::int32_t kind, std::uint32_t addressKind) {
    return Types::BaseTypeByteSize(static_cast<Types::BasicType>(kind),
                                   static_cast<int>(addressKind));
}

// bt_bool is left out because Convert must reduce a bool target to 0 or 1 instead of cutting it to
// its low bytes; ExtractTyped adds it to this group by hand.
bool IsUnsignedIntegerKind(std::int32_t kind) {
    return kind == Types::bt_uchar || kind == Types::bt_ushort || kind == Types::bt_uint ||
           kind == Types::bt_ulong || kind == Types::bt_ullong;
}

// Plain bt_char counts as signed here, so a byte 0x80 of that kind reads as -128. A kind in
// neither integer list that is not a bool or a floating type gives no value in ExtractTyped, while
// Convert sign-extends it as a target.
bool IsSignedIntegerKind(std::int32_t kind) {
    return kind == Types::bt_char || kind == Types::bt_schar || kind == Types::bt_short ||
           kind == Types::bt_int || kind == Types::bt_long || kind == Types::bt_llong ||
           kind == Types::bt_enum;
}

// Sizes of eight and more return early because shifting a 64-bit one by 64 is undefined. With size
// 1, 0x1234 gives 0x34.
std::uint64_t LowBytes(std::uint64_t value, std::uint64_t size) {
    return size >= 8 ? value : value & ((std::uint64_t(1) << (8 * size)) - 1);
}

// Flipping the sign bit and then subtracting it spreads it upwards. For 0xf0 at size 1, the xor
// with 0x80 gives 0x70, and minus 0x80 gives 0xfffffffffffffff0; 0x70 comes back as 0x70. The size
// must be at least 1, or the shift count wraps; both callers check the size first.
std::uint64_t SignExtendedBytes(std::uint64_t value, std::uint64_t size) {
    if (size >= 8)
        return value;
    const std::uint64_t sign = std::uint64_t(1) << (8 * size - 1);
    const std::uint64_t low = LowBytes(value, size);
    return (low ^ sign) - sign;
}

// The popped value at its type's size and signedness; false when the type gives no such form.
bool ExtractTyped(std::uint64_t bits, std::int32_t kind, std::uint32_t addressKind,
                  variant& value) {
    // An entry without a type is taken as all 64 bits, unsigned, and never consults the size
    // table.
    if (kind == Types::bt_invalid) {
        value = variant(bits);
        return true;
    }
    const std::int32_t size = MachineTypeSize(kind, addressKind);
    if (!IsMachineAccessSize(static_cast<std::uint64_t>(size)))
        return false;
    // A float sits in the low 32 bits of the entry, the form in which Convert stores it. The size
    // test keeps a table entry of another width from being copied as four bytes.
    if (kind == Types::bt_float) {
        if (size != 4)
            return false;
        const std::uint32_t single = static_cast<std::uint32_t>(bits);
        float number = 0;
        std::memcpy(&number, &single, sizeof number);
        value = variant(number);
        return true;
    }
    // A long double is accepted only where its table size is 8, since it is then read as a double;
    // a wider one makes the function return false.
    if (kind == Types::bt_double || kind == Types::bt_ldouble) {
        if (size != 8)
            return false;
        double number = 0;
        std::memcpy(&number, &bits, sizeof number);
        value = variant(number);
        return true;
    }
    if (IsUnsignedIntegerKind(kind) || kind == Types::bt_bool) {
        value = variant(LowBytes(bits, size));
        return true;
    }
    if (IsSignedIntegerKind(kind)) {
        value = variant(AsSigned(SignExtendedBytes(bits, size)));
        return true;
    }
    return false;
}

// Where the location programs' names differ from the dump names of the operation kinds.
const char* MachineOpOwnName(std::int32_t kind) {
    // A null result tells OpTypeName to go on to its other sources, so a new case is needed only
    // for a kind whose name here must differ.
    switch (kind) {
    case 6:
        return "symbol";
    case Expr::ok_literal32s:
        return "signed literal32";
    case Expr::ok_literal32u:
        return "unsigned literal32";
    case Expr::ok_literal64s:
        return "signed literal64";
    case Expr::ok_literal64u:
        return "unsigned literal64";
    case Expr::ok_stack_value:
        return "op_stack_value";
    default:
        return nullptr;
    }
}

} // namespace

// The private names are tried first, then the range is checked, so that PrintOperandKind is asked
// only about kinds from 0 to ok_reinterpret. A kind of -1 gives "OpType(-1)".
std::string OpTypeName(std::int32_t kind) {
    if (const char* name = MachineOpOwnName(kind))
        return name;
    if (kind < 0 || kind > Expr::ok_reinterpret)
        return "OpType(" + std::to_string(kind) + ")";
    std::ostringstream out;
    PrintOperandKind(out, kind);
    return out.str();
}

ExpressionMachine::ExpressionMachine(ExpressionMachineThread& thread) : thread_(thread) {}

// With non-empty bytes, ReadMemory takes every address as an offset into this image and
// MemoryBitPlace looks places up in it; with empty bytes both go to target memory. places holds
// eight entries a byte in the target's bit order, the layout that AppendBytePlaces and AppendBit
// produce. Neither the stack nor the result is reset here.
void ExpressionMachine::LoadSourceImage(const std::vector<std::uint8_t>& bytes,
                                        const std::vector<Record>& origins,
                                        const std::vector<BitPlace>& places) {
    source_.bytes = bytes;
    source_.origins = origins;
    source_.places = places;
    source_.bitPosition = 0;
}

// The depth is tested before the entry goes in, so the stack never holds more than kMaxStackDepth
// entries. The mark set by ok_stack_value is not a parameter: an operation that pops a marked
// entry and pushes a result does not hand the mark on.
void ExpressionMachine::Push(std::int32_t kind, std::uint64_t value, const Record& record) {
    if (stack_.size() >= kMaxStackDepth)
        FailEvaluation(machine_text::kStackLimit);
    stack_.push_back(Entry{kind, value, record});
}

// Only the number comes back; the entry's kind, record and value mark are lost. Callers that need
// them, such as Piece, BitPiece and Convert, must read them before popping.
std::uint64_t ExpressionMachine::Pop() {
    if (stack_.empty())
        FailEvaluation(machine_text::kPopEmpty);
    const std::uint64_t value = stack_.back().value;
    stack_.pop_back();
    return value;
}

// The reference points into the stack, so copy what is needed before anything is pushed, inserted
// or popped.
const ExpressionMachine::Entry& ExpressionMachine::Top() const {
    if (stack_.empty())
        FailEvaluation(machine_text::kTopEmpty);
    return stack_.back();
}

// n counts down from the top, with 0 as the top entry. The test also covers the empty stack, where
// no n is valid.
void ExpressionMachine::Remove(std::uint64_t n) {
    if (n >= stack_.size())
        FailEvaluation(machine_text::kRemoveIndex);
    stack_.erase(stack_.end() - 1 - static_cast<std::ptrdiff_t>(n));
}

// n is the number of entries that stay above the new one: 0 puts it on top, and n equal to the
// stack size puts it at the bottom, which is why that value is allowed here but not in Remove.
void ExpressionMachine::Insert(std::uint64_t n, const Entry& entry) {
    if (n > stack_.size())
        FailEvaluation(machine_text::kInsertIndex);
    if (stack_.size() >= kMaxStackDepth)
        FailEvaluation(machine_text::kStackLimit);
    stack_.insert(stack_.end() - static_cast<std::ptrdiff_t>(n), entry);
}

TargetAddress ExpressionMachine::AddressOf(std::uint64_t value) {
    return TargetAddress(value, thread_.AddressKind());
}

// An unknown address kind gives 0, which turns a later dereference into a failure in ReadMemory
// instead of a read of a guessed width.
std::uint32_t ExpressionMachine::AddressSize() {
    switch (thread_.AddressKind()) {
    case TargetAddress::kind_32:
        return 4;
    case TargetAddress::kind_64:
        return 8;
    default:
        return 0;
    }
}

// Returns the number zero-extended to 64 bits, whichever byte order the target has. The size is
// checked first because the buffer holds eight bytes.
std::uint64_t ExpressionMachine::ReadMemory(const TargetAddress& address, std::uint32_t size) {
    if (!IsMachineAccessSize(size))
        FailEvaluation(machine_text::kMemorySize);
    std::uint8_t bytes[8] = {};
    // The source image holds the object as the target's memory would.
    const bool littleEndian = !thread_.IsBigEndian();
    if (!source_.bytes.empty()) {
        const std::uint64_t available = source_.bytes.size();
        // Written as a subtraction so that address plus size cannot overflow. In a 16-byte image,
        // address 12 with size 8 fails because only 4 bytes remain; an address of exactly 16
        // passes the first test and fails the second.
        if (address.value > available || size > available - address.value)
            FailEvaluation(machine_text::kPiecesBufferEnd);
        std::memcpy(bytes, source_.bytes.data() + address.value, size);
    } else {
        if (!thread_.ReadMemoryTranslated(address, size, bytes))
            FailEvaluation(machine_text::kMemoryFailure);
    }
    std::uint64_t value = 0;
    for (std::uint32_t i = 0; i < size; ++i) {
        // Bytes are taken from the most significant down, so the host's own byte order plays no
        // part. On a little-endian target the bytes 34 12 are read as 12 and then 34, giving
        // 0x1234.
        const std::uint8_t byte = bytes[littleEndian ? size - 1 - i : i];
        value = (value << 8) | byte;
    }
    return value;
}

// Looking at the first piece is enough, because NotePieceSource clears uniform_ once a later piece
// has a different kind. The range test depends on the declaration order of the offset kinds in
// CObjFileExpr.
bool ExpressionMachine::IsUniformMemoryComposite() const {
    return uniform_ != 0 && firstPiece_.kind >= Expr::ok_frame_offset &&
           firstPiece_.kind <= Expr::ok_SUC_offset;
}

bool ExpressionMachine::IsUniformRegisterComposite() const {
    return uniform_ != 0 && firstPiece_.kind == Expr::ok_register;
}

// The kind is kept on the pushed sum, so a piece that follows sees an address and reads memory
// there.
void ExpressionMachine::PushFramePointer(std::int32_t kind, const Record& record) {
    TargetAddress base;
    const bool frame = kind == Expr::ok_frame_offset;
    if (!(frame ? thread_.GetFrameLocation(base, true) : thread_.GetStackPointer(base, true)))
        FailEvaluation(frame ? machine_text::kFramePointer : machine_text::kStackPointer);
    Push(kind, base.value + SignExtended32(record.Unsigned()), record);
}

// The record keeps the program's register number, and the mapped index is used only to ask the
// thread. Pieces later take the number for a BitPlace from that record, so it must not be replaced
// by the index.
void ExpressionMachine::ReadRegister(std::int32_t kind, const Record& record, int accessSize) {
    const std::uint32_t index = thread_.MapRegisterNumber(record.Signed());
    integer_variant value;
    if (!thread_.ReadRegisterInFrame(index, value, true, accessSize)) {
        // With at least one frame on the call stack the failure has its own exception type, so a
        // caller can tell it from the other evaluation errors.
        if (thread_.GetCallStackDepth() >= 1)
            throw CallStackRegFailure(machine_text::kRegisterCallStack);
        FailEvaluation(machine_text::kRegister);
    }
    // A 4-byte register is read through its 32-bit form, so the upper half of the entry is zero.
    const std::uint64_t contents =
        thread_.RegisterSize(index) == 4 ? value.to_uint32() : value.to_uint64();
    // A typed register read is stored as a plain ok_register so that pieces treat it as a
    // register. Its type is still in the record, where Convert looks for it.
    Push(kind == Expr::ok_regval_type ? Expr::ok_register : kind, contents, record);
}

// The top entry is the right-hand operand: with 7 pushed and then 2, a subtraction gives 5. The
// result carries the operation's kind, so a later piece takes it as an address unless
// ok_stack_value marks it.
void ExpressionMachine::BinaryOperation(std::int32_t kind, const Record& record) {
    const std::uint64_t top = Pop();
    const std::uint64_t second = Pop();
    const std::int64_t topSigned = AsSigned(top);
    const std::int64_t secondSigned = AsSigned(second);
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    std::uint64_t result = 0;
    switch (kind) {
    case Expr::ok_arith_add:
        result = second + top;
        break;
    case Expr::ok_arith_sub:
        result = second - top;
        break;
    case Expr::ok_arith_umul:
    case Expr::ok_arith_smul:
        // The low 64 bits of a product are the same for both signednesses.
        result = second * top;
        break;
    case Expr::ok_arith_udiv:
    case Expr::ok_arith_urem:
        if (top == 0)
            FailEvaluation(machine_text::kDivisionByZero);
        result = kind == Expr::ok_arith_udiv ? second / top : second % top;
        break;
    case Expr::ok_arith_sdiv:
    case Expr::ok_arith_srem:
        if (top == 0)
            FailEvaluation(machine_text::kDivisionByZero);
        // The lowest 64-bit number divided by -1 does not fit and is undefined in C++, so the
        // wrapped answers are given directly: the quotient is the dividend itself and the
        // remainder is 0.
        if (secondSigned == lowest && topSigned == -1)
            result = kind == Expr::ok_arith_sdiv ? second : 0;
        else
            result = static_cast<std::uint64_t>(
                kind == Expr::ok_arith_sdiv ? secondSigned / topSigned : secondSigned % topSigned);
        break;
    case Expr::ok_bit_and:
        result = second & top;
        break;
    case Expr::ok_bit_or:
        result = second | top;
        break;
    case Expr::ok_bit_xor:
        result = second ^ top;
        break;
    case Expr::ok_bit_shl:
        // The count is cut to 0 to 63 because a shift by 64 or more is undefined in C++; a count
        // of 65 therefore shifts by 1.
        result = second << (top & 63);
        break;
    case Expr::ok_bit_lshr:
        result = second >> (top & 63);
        break;
    case Expr::ok_bit_ashr: {
        const unsigned count = static_cast<unsigned>(top & 63);
        result = second >> count;
        // The logical shift leaves zeros at the top, and a negative value needs ones there. For -8
        // shifted by 1, 0x7ffffffffffffffc gains the top bit and becomes 0xfffffffffffffffc, which
        // is -4.
        if (secondSigned < 0 && count != 0)
            result |= ~(~std::uint64_t(0) >> count);
        break;
    }
    case Expr::ok_bit_rotl:
    case Expr::ok_bit_rotr: {
        // The value is the top entry; the count, the second, is taken modulo the 32 bits.
        const std::uint32_t value = static_cast<std::uint32_t>(top);
        const unsigned count = static_cast<unsigned>(second & 31);
        // A right rotation is done as a left one: right by 8 is left by 24. The mask turns a right
        // rotation by 0 into 0 instead of 32.
        const unsigned left = kind == Expr::ok_bit_rotl ? count : (32 - count) & 31;
        // Zero is handled apart because value >> 32 is undefined for a 32-bit number. The result
        // has an empty upper half.
        result = left == 0 ? value : ((value << left) | (value >> (32 - left))) & 0xffffffffu;
        break;
    }
    case Expr::ok_bool_and:
        result = second != 0 && top != 0;
        break;
    case Expr::ok_bool_or:
        result = second != 0 || top != 0;
        break;
    default: {
        // The comparisons, second against top: unsigned up to bool_ne, signed after it.
        const bool isSigned = kind > Expr::ok_bool_ne;
        // Both branches give 1, 0 or -1. With all bits set in second and 1 in top, the signed
        // order is -1 and the unsigned order is 1. The choice between them rests on the
        // declaration order of the comparison kinds.
        const int order = isSigned ? (secondSigned > topSigned) - (secondSigned < topSigned)
                                   : (second > top) - (second < top);
        switch (kind) {
        case Expr::ok_bool_eq:
            result = order == 0;
            break;
        case Expr::ok_bool_ne:
            result = order != 0;
            break;
        case Expr::ok_bool_uge:
        case Expr::ok_bool_sge:
            result = order >= 0;
            break;
        case Expr::ok_bool_ugt:
        case Expr::ok_bool_sgt:
            result = order > 0;
            break;
        case Expr::ok_bool_ule:
        case Expr::ok_bool_sle:
            result = order <= 0;
            break;
        // What is left of the range that ExecuteOperation lets through is treated as less-than, so
        // a kind added inside that range needs its own case.
        default:
            result = order < 0;
            break;
        }
        break;
    }
    }
    Push(kind, result, record);
}

// Checks room but allocates nothing. It must run before the append loops, so that a huge size from
// the program fails at once instead of filling memory. As long as each append is announced here,
// the subtraction cannot wrap.
void ExpressionMachine::ReserveComposite(std::uint64_t count) {
    if (count > kMaxCompositeBytes - result_.bytes.size())
        FailEvaluation(machine_text::kCompositeLimit);
}

// bit counts from the least significant in both byte orders, also on big-endian targets.
BitPlace ExpressionMachine::MemoryBitPlace(std::uint64_t address, unsigned bit) {
    if (source_.bytes.empty())
        return BitPlace{BitPlace::kMemory, static_cast<std::uint8_t>(bit),
                        AddressOf(address).value};
    // Memory of the source image is the object read before: its bits are kept where that
    // object's were.
    const std::uint64_t slot = thread_.IsBigEndian() ? 7 - bit : bit;
    // The stored places are in the target's order, hence the slot: on a big-endian target bit 0 is
    // slot 7. Testing the address first keeps 8 * address from overflowing. Bits that the image
    // has no place for are reported as a value without storage.
    if (address < source_.bytes.size() && 8 * address + slot < source_.places.size())
        return source_.places[8 * address + slot];
    return BitPlace{BitPlace::kValue, 0, 0};
}

// Adds exactly eight places, first the bit that comes first in the target's order, so that places
// lines up with origins and with what AppendBit adds one by one.
template <typename PlaceOf>
void ExpressionMachine::AppendBytePlaces(PlaceOf placeOf) {
    const bool big = thread_.IsBigEndian();
    for (unsigned slot = 0; slot < 8; ++slot)
        result_.places.push_back(placeOf(big ? 7 - slot : slot));
}

// bitPosition is the number of bits used in the last byte, and 0 means that the next bit opens a
// new one. Starting at 0, the bits 1, 0, 1 give 0x05 on a little-endian target and 0xa0 on a
// big-endian one.
void ExpressionMachine::AppendBit(bool bit, const Record& origin, const BitPlace& place) {
    if (result_.bitPosition == 0) {
        result_.bytes.push_back(0);
        result_.targetOrder.push_back(true);
    }
    const int shift = thread_.IsBigEndian() ? 7 - result_.bitPosition : result_.bitPosition;
    if (bit)
        result_.bytes.back() = static_cast<std::uint8_t>(result_.bytes.back() | (1u << shift));
    result_.origins.push_back(origin);
    result_.places.push_back(place);
    result_.bitPosition = (result_.bitPosition + 1) & 7;
}

// The order of the tests matters: the value mark is looked at before the register kind, so a
// register followed by ok_stack_value gives a value without storage and not a place in the
// register.
ExpressionMachine::PieceSource ExpressionMachine::SourceOfPiece() const {
    // An ok_piece entry on top is the marker left by the previous piece. Nothing was computed
    // since, so the new piece has no location.
    if (stack_.empty() || stack_.back().kind == Expr::ok_piece)
        return PieceSource::kNothing;
    const Entry& top = stack_.back();
    if (top.kind == Expr::ok_implicit_value)
        return PieceSource::kImplicitBytes;
    if (top.stackValue)
        return PieceSource::kValue;
    // A register named for its contents; a register with an offset, a literal, the frame base
    // or any computed number is the address of the piece's bytes (a static's DW_OP_addr too).
    if (top.kind == Expr::ok_register)
        return PieceSource::kRegister;
    return PieceSource::kMemory;
}

// A firstPiece_ of kind ok_invalid means that none has been noted yet. Two register pieces leave
// uniform_ alone; a register piece followed by a frame-offset piece clears it, and nothing here
// sets it again.
void ExpressionMachine::NotePieceSource(const Entry& source, PieceSource from) {
    if (firstPiece_.kind == Expr::ok_invalid)
        firstPiece_ = source;
    else if (source.kind != firstPiece_.kind)
        uniform_ = 0;
    // A value is kept nowhere: with one the composite is neither all memory nor all registers.
    if (from == PieceSource::kValue)
        uniform_ = 0;
}

// Takes the top entry as the piece's source and leaves an ok_piece marker in its stead. The bytes
// themselves go to result_.
void ExpressionMachine::Piece(const Record& record) {
    const std::uint64_t size = record.Value();
    const Record plain(Expr::ok_piece);
    // The composite value is a string of bits: a piece that follows a bit piece ending inside a
    // byte goes on at the next bit. Its bytes are laid out as for a piece on a byte boundary and
    // then taken back as bits, in the target's order within each byte.
    const std::size_t firstByte = result_.bytes.size();
    // The two marks count different things: bytes, including a partly filled last one, and bits.
    // After a 3-bit piece they are 1 and 3.
    const std::size_t firstOrigin = result_.origins.size();
    const int carried = result_.bitPosition;
    if (carried != 0)
        result_.bitPosition = 0;
    // Takes the piece's whole bytes off again and feeds them in bit by bit. With 3 bits carried
    // and a 1-byte piece, 5 bits fill up the last byte, 3 open a new one, and bitPosition is 3
    // again. The copies are needed because AppendBit writes to the same vectors that are being cut
    // back.
    const auto continueBits = [&]() {
        if (carried == 0)
            return;
        const std::vector<std::uint8_t> bytes(result_.bytes.begin() + firstByte,
                                              result_.bytes.end());
        const std::vector<Record> origins(result_.origins.begin() + firstOrigin,
                                          result_.origins.end());
        const std::vector<BitPlace> places(result_.places.begin() + firstOrigin,
                                           result_.places.end());
        result_.bytes.resize(firstByte);
        result_.targetOrder.resize(firstByte);
        result_.origins.resize(firstOrigin);
        result_.places.resize(firstOrigin);
        result_.bitPosition = carried;
        const bool big = thread_.IsBigEndian();
        for (std::size_t i = 0; i < 8 * bytes.size(); ++i) {
            // Must match the shift in AppendBit, so that bits are read in the order in which they
            // are written.
            const unsigned shift = static_cast<unsigned>(big ? 7 - i % 8 : i % 8);
            AppendBit(((bytes[i / 8] >> shift) & 1) != 0, origins[i], places[i]);
        }
    };
    // Parts of the object that are kept nowhere have no location: their bits' origins are empty
    // records, which a read of them refuses rather than take their zeros for a value.
    const Record nowhere;
    // Where bit k of the piece's byte i is kept.
    using PlaceOf = std::function<BitPlace(std::uint64_t, unsigned)>;
    const PlaceOf keptNowhere = [](std::uint64_t, unsigned) { return BitPlace(); };
    const PlaceOf noStorage = [](std::uint64_t, unsigned) {
        return BitPlace{BitPlace::kValue, 0, 0};
    };
    const auto appendBytes = [&](std::uint64_t value, std::uint64_t count, const Record& origin,
                                 bool targetOrder, const PlaceOf& placeOf) {
        for (std::uint64_t i = 0; i < count; ++i) {
            // A number has only eight bytes, and a shift by 64 or more is undefined, so bytes past
            // the eighth are zero.
            result_.bytes.push_back(static_cast<std::uint8_t>(i < 8 ? value >> (8 * i) : 0));
            result_.targetOrder.push_back(targetOrder);
            // One origin for each bit, as AppendBit adds them, so that whole-byte and bit pieces
            // can follow each other.
            result_.origins.insert(result_.origins.end(), 8, origin);
            AppendBytePlaces([&](unsigned bit) { return placeOf(i, bit); });
        }
    };
    // A number (a register, a word of memory, a computed value) as the target's memory would
    // hold it: on a big-endian target its most significant byte first, a piece smaller than the
    // number taking its least significant bytes, as gdb places them.
    const auto appendNumber = [&](std::uint64_t value, std::uint64_t count, const Record& origin,
                                  const PlaceOf& placeOf) {
        if (!thread_.IsBigEndian()) {
            appendBytes(value, count, origin, false, placeOf);
            return;
        }
        for (std::uint64_t i = 0; i < count; ++i) {
            // Two bytes of 0x11223344 use the shifts 8 and 0 and give 33 44, the least significant
            // bytes with the higher one first.
            const std::uint64_t shift = 8 * (count - 1 - i);
            result_.bytes.push_back(static_cast<std::uint8_t>(shift < 64 ? value >> shift : 0));
            result_.targetOrder.push_back(true);
            result_.origins.insert(result_.origins.end(), 8, origin);
            AppendBytePlaces([&](unsigned bit) { return placeOf(i, bit); });
        }
    };
    // A piece of nothing (the part of the object that is not kept anywhere) is that many zero
    // bytes, whatever its size.
    if (stack_.empty()) {
        ReserveComposite(size);
        appendBytes(0, size, nowhere, false, keptNowhere);
        continueBits();
        Push(Expr::ok_piece, 0, plain);
        return;
    }
    // A copy, since the entry is popped at the end and the place functions below still read its
    // value and record.
    const Entry source = stack_.back();
    const PieceSource from = SourceOfPiece();
    const bool memory = from == PieceSource::kMemory;
    if (from == PieceSource::kNothing) {
        ReserveComposite(size);
        appendBytes(0, size, nowhere, false, keptNowhere);
    } else if (memory && !IsMachineAccessSize(size)) {
        // Sizes that ReadMemory refuses as a whole, such as 3 or 16, are read one byte at a time.
        // A size of 0 also comes here and adds nothing.
        ReserveComposite(size);
        for (std::uint64_t i = 0; i < size; ++i)
            appendBytes(
                ReadMemory(AddressOf(source.value + i), 1), 1, source.record, true,
                [&](std::uint64_t, unsigned bit) { return MemoryBitPlace(source.value + i, bit); });
    } else if (from == PieceSource::kImplicitBytes) {
        ReserveComposite(size);
        const std::vector<std::uint8_t> bytes = source.record.Bytes();
        for (std::uint64_t i = 0; i < size; ++i) {
            // The piece sets the length: a longer block is cut and a shorter one is filled up with
            // zeros.
            result_.bytes.push_back(i < bytes.size() ? bytes[i] : 0);
            result_.targetOrder.push_back(true);
            result_.origins.insert(result_.origins.end(), 8, source.record);
            AppendBytePlaces([&](unsigned bit) { return noStorage(i, bit); });
        }
    } else if (memory) {
        // Byte i of the piece is the memory byte at the address + i, in either byte order.
        ReserveComposite(size);
        // ReadMemory turns the bytes into a number and appendNumber lays them out again in the
        // target's order, so the result has the same bytes as memory.
        appendNumber(
            ReadMemory(AddressOf(source.value), static_cast<std::uint32_t>(size)), size, plain,
            [&](std::uint64_t i, unsigned bit) { return MemoryBitPlace(source.value + i, bit); });
    } else {
        // A register or a value (a literal or a computed value marked by DW_OP_stack_value)
        // gives its least significant bytes, as many as the piece takes and at most all eight
        // of them.
        if (size == 0 || size > 8)
            FailEvaluation(machine_text::kPieceSize);
        ReserveComposite(size);
        const bool big = thread_.IsBigEndian();
        const PlaceOf inRegister = [&](std::uint64_t i, unsigned bit) {
            // Byte i of the piece is the number's byte i from its least significant on a
            // little-endian target, from the most significant of the piece's bytes on a
            // big-endian one.
            const std::uint64_t byte = big ? size - 1 - i : i;
            // For a 4-byte piece on a big-endian target, byte 0 of the piece is byte 3 of the
            // number, so its bit 7 is bit 31 of the register. With at most eight bytes the largest
            // bit is 63, which fits the field.
            return BitPlace{BitPlace::kRegister, static_cast<std::uint8_t>(8 * byte + bit),
                            static_cast<std::uint64_t>(source.record.Signed())};
        };
        appendNumber(source.value, size, source.record,
                     from == PieceSource::kRegister ? inRegister : noStorage);
    }
    // Runs after the whole piece is laid out and only does work when an earlier piece ended inside
    // a byte.
    continueBits();
    NotePieceSource(source, from);
    // The source goes before the marker comes, so the depth does not change. A marker from an
    // earlier piece is replaced in the same way and markers do not pile up.
    stack_.pop_back();
    Push(Expr::ok_piece, 0, plain);
}

// Second half of a pair: ok_piece_bit_size has pushed the size, and this operation brings the
// offset. Any other entry on top means that the size is missing.
void ExpressionMachine::BitPiece(const Record& record) {
    if (stack_.empty() || stack_.back().kind != Expr::ok_piece_bit_size)
        FailEvaluation(machine_text::kBitPieceSize);
    const std::uint64_t size = Pop();
    const std::uint64_t offset = record.Value();
    if (stack_.empty() || stack_.back().kind == Expr::ok_piece) {
        // An upper bound on the new bytes: 10 bits can need two, and 9 bits that start at the last
        // free bit of a byte need one.
        ReserveComposite(size / 8 + 1);
        // Bits of nothing (the part of the object that is not kept anywhere) have no location.
        const Record nowhere;
        for (std::uint64_t i = 0; i < size; ++i)
            AppendBit(false, nowhere, BitPlace());
        // The stack is left as it was after the size was popped; unlike Piece, a bit piece pushes
        // no marker.
        return;
    }
    const Entry source = stack_.back();
    const bool big = thread_.IsBigEndian();
    if (source.kind == Expr::ok_piece_bit_size || source.kind == 6)
        FailEvaluation(machine_text::kBitPieceSource);
    const PieceSource from = SourceOfPiece();
    const bool memory = from == PieceSource::kMemory;
    if (memory || from == PieceSource::kImplicitBytes) {
        // Bytes hold their bits in the target's order: the least significant bit first on a
        // little-endian target, the most significant first on a big-endian one. The offset
        // counts bits from the start of the bytes.
        ReserveComposite(size / 8 + 1);
        std::vector<std::uint8_t> bytes;
        const std::uint64_t first = offset / 8;
        const std::uint64_t skip = offset % 8;
        // Only the bytes that the bits touch are fetched. With offset 12 and size 6, first is 1,
        // skip is 4 and count is (4 + 6 + 7) / 8 = 2.
        const std::uint64_t count = (skip + size + 7) / 8;
        if (memory) {
            for (std::uint64_t i = 0; i < count; ++i)
                bytes.push_back(
                    static_cast<std::uint8_t>(ReadMemory(AddressOf(source.value + first + i), 1)));
        } else {
            const std::vector<std::uint8_t> held = source.record.Bytes();
            // The first comparison guards the subtraction, which would wrap for an offset past the
            // end of the block. Bits beyond the block are zero.
            for (std::uint64_t i = 0; i < count; ++i)
                bytes.push_back(first < held.size() && i < held.size() - first ? held[first + i]
                                                                               : 0);
        }
        stack_.pop_back();
        for (std::uint64_t i = 0; i < size; ++i) {
            const std::uint64_t at = skip + i;
            // The shift is counted from the least significant bit in both byte orders, which is
            // the form that MemoryBitPlace expects.
            const unsigned shift = static_cast<unsigned>(big ? 7 - at % 8 : at % 8);
            AppendBit(((bytes[at / 8] >> shift) & 1) != 0, source.record,
                      memory ? MemoryBitPlace(source.value + first + at / 8, shift)
                             : BitPlace{BitPlace::kValue, 0, 0});
        }
        return;
    }
    // A register or a value (a literal or a computed number marked by DW_OP_stack_value): the
    // offset counts from its least significant bit. The bits go in from the lowest on a
    // little-endian target and from the highest on a big-endian one, as the target's bytes hold
    // them.
    const std::uint64_t width =
        source.kind == Expr::ok_literal32s || source.kind == Expr::ok_literal32u ? 32 : 64;
    // Comparing with width - size avoids an overflow in offset + size, and size is checked first
    // so that the difference cannot wrap. For 8 bits out of 64, offset 56 passes and 57 fails.
    // This also keeps the shifts below under 64.
    if (size > width || offset > width - size)
        FailEvaluation(machine_text::kBitPieceRange);
    ReserveComposite(size / 8 + 1);
    stack_.pop_back();
    for (std::uint64_t i = 0; i < size; ++i) {
        // With offset 2 and size 3, a little-endian target takes the bits 2, 3, 4 and a big-endian
        // one 4, 3, 2.
        const std::uint64_t bit = big ? offset + size - 1 - i : offset + i;
        AppendBit(((source.value >> bit) & 1) != 0, source.record,
                  from == PieceSource::kRegister
                      ? BitPlace{BitPlace::kRegister, static_cast<std::uint8_t>(bit),
                                 static_cast<std::uint64_t>(source.record.Signed())}
                      : BitPlace{BitPlace::kValue, 0, 0});
    }
}

// The source type is that of the record that produced the top entry, so it has to be read before
// Pop drops the record.
void ExpressionMachine::Convert(const Record& record) {
    const std::int32_t sourceKind = TopRecord().Type();
    const std::uint64_t bits = Pop();
    const std::uint32_t addressKind = thread_.AddressKind();
    variant value;
    if (!ExtractTyped(bits, sourceKind, addressKind, value))
        FailEvaluation(machine_text::kExtract);
    const std::int32_t target = record.Type();
    // The range tests depend on the order of the basic types. Complex kinds, the ellipsis and
    // bt_extended lie inside the range but have no single number to convert to.
    if (target < Types::bt_char || target > Types::bt_enum ||
        (target >= Types::bt_cfloat && target <= Types::bt_cldouble) ||
        target == Types::bt_ellipsis || target == Types::bt_extended)
        FailEvaluation(machine_text::kConvertType);
    const std::int32_t size = MachineTypeSize(target, addressKind);
    if (!IsMachineAccessSize(static_cast<std::uint64_t>(size)))
        FailEvaluation(machine_text::kConvertSize);
    std::uint64_t result = 0;
    if (IsUnsignedIntegerKind(target)) {
        // Reduces the number to the target's width: 300 converted to a one-byte unsigned type
        // gives 44.
        result = LowBytes(value.to_uint64(), size);
    } else if (target == Types::bt_bool) {
        result = value.to_bool() ? 1 : 0;
    } else if (target == Types::bt_float) {
        // The entry holds the bit pattern, not a rounded number: 1.0 becomes 0x3f800000 with an
        // empty upper half, which is how ExtractTyped reads it back.
        const float number = value.to_float();
        std::uint32_t single = 0;
        std::memcpy(&single, &number, sizeof single);
        result = single;
    } else if (target == Types::bt_double || target == Types::bt_ldouble) {
        const double number = value.to_double();
        std::memcpy(&result, &number, sizeof result);
    } else {
        // The remaining targets are cut to their size and sign-extended: 200 as a signed char is
        // 0xc8 and becomes -56.
        result = SignExtendedBytes(static_cast<std::uint64_t>(value.to_int64()), size);
    }
    // The conversion's own record goes along, so a following conversion reads this entry as the
    // type it now has.
    Push(Expr::ok_convert, result, record);
}

// Each case either returns after its work or fails; only kinds without a case of their own reach
// the range test after the switch. accessSize matters to ok_register alone.
void ExpressionMachine::ExecuteOperation(CObjFileExpr& program, std::int32_t kind,
                                         const Record& record, int accessSize) {
    // A branch can lead back to an earlier operation, so the count is what ends a program that
    // would loop forever.
    if (++steps_ > kMaxSteps)
        FailEvaluation(machine_text::kStepLimit);
    switch (kind) {
    case Expr::ok_invalid:
        FailEvaluation(machine_text::kInvalid);
    case Expr::ok_end:
    case 6:
    case Expr::ok_stk_xderef:
        FailEvaluation("");
    case Expr::ok_nop:
        return;
    case Expr::ok_stack_value:
        // The top entry is the object's value; a piece that follows takes that value.
        if (!stack_.empty())
            stack_.back().stackValue = true;
        return;
    case Expr::ok_entry_value:
        // The sub-program would run on the current registers, which by now need not hold the
        // values they had on entry.
        FailEvaluation(machine_text::kEntryValue);
    case Expr::ok_piece:
        Piece(record);
        return;
    case Expr::ok_piece_bit_offset:
        BitPiece(record);
        return;
    case Expr::ok_piece_bit_size:
        // The size waits on the stack until ok_piece_bit_offset follows and BitPiece takes it off.
        Push(kind, record.Unsigned(), record);
        return;
    case Expr::ok_literal32s:
        // The operand 0xffffffff becomes -1 in all 64 bits here, while the unsigned literal keeps
        // an empty upper half.
        Push(kind, SignExtended32(record.Unsigned()), record);
        return;
    case Expr::ok_literal32u:
        Push(kind, record.Unsigned(), record);
        return;
    case Expr::ok_literal64s:
    case Expr::ok_literal64u:
        Push(kind, record.Value(), record);
        return;
    case Expr::ok_abs_address:
        Push(kind,
             record.AddressKind() == static_cast<std::int32_t>(TargetAddress::kind_32)
                 ? record.Unsigned()
                 : record.Value(),
             record);
        return;
    case Expr::ok_frame_offset:
    case Expr::ok_stack_offset:
        PushFramePointer(kind, record);
        return;
    case Expr::ok_register_offset:
        // Replaces the register's contents by contents plus offset. The new kind makes the sum an
        // address for pieces, where the bare register would have been the storage itself.
        Push(kind, Pop() + SignExtended32(record.Unsigned()), record);
        return;
    case Expr::ok_SUC_offset:
        Push(kind, Pop() + record.Value(), record);
        return;
    case Expr::ok_register:
        ReadRegister(kind, record, accessSize);
        return;
    case Expr::ok_regval_type: {
        const std::int32_t size = MachineTypeSize(record.Type(), thread_.AddressKind());
        // Only a missing or negative size is refused here; whether the register can be read at
        // that width is left to the thread.
        if (size <= 0)
            FailEvaluation(machine_text::kConvertSize);
        ReadRegister(kind, record, size);
        return;
    }
    case Expr::ok_stk_discard:
        Remove(record.Value());
        return;
    case Expr::ok_stk_duplicate:
        if (record.Value() >= stack_.size())
            FailEvaluation(machine_text::kDuplicateIndex);
        // The number alone is copied, under this operation's kind, so the copy of a register's
        // contents acts as an address in a piece.
        Push(kind, stack_[stack_.size() - 1 - record.Value()].value, record);
        return;
    case Expr::ok_stk_rotate: {
        const Entry& top = Top();
        // Copied out before Insert, which can move the entries that top refers to.
        const Entry moved{top.kind, top.value, record};
        if (record.Value() >= stack_.size())
            FailEvaluation(machine_text::kInsertIndex);
        // The entry is put in below before the old top is popped. With A, B, C from the top and
        // operand 2, Insert gives A, B, C, A and Pop leaves B, C, A. For a moment there is one
        // entry more, so a full stack fails. The test above also keeps the + 1 from wrapping.
        Insert(record.Value() + 1, moved);
        Pop();
        return;
    }
    case Expr::ok_stk_deref: {
        const TargetAddress address = AddressOf(Pop());
        Push(kind, ReadMemory(address, AddressSize()), record);
        return;
    }
    case Expr::ok_stk_derefn: {
        // Checked at full width before the size is narrowed to 32 bits. A size such as 3 passes
        // here and is refused by ReadMemory.
        if (record.Value() > AddressSize())
            FailEvaluation(machine_text::kDerefSize);
        const TargetAddress address = AddressOf(Pop());
        Push(kind, ReadMemory(address, static_cast<std::uint32_t>(record.Value())), record);
        return;
    }
    case Expr::ok_arith_abs: {
        const std::uint64_t value = Pop();
        // Subtracting as unsigned avoids the signed overflow for the lowest number, which comes
        // back unchanged.
        Push(kind, AsSigned(value) < 0 ? 0 - value : value, record);
        return;
    }
    case Expr::ok_arith_neg:
        Push(kind, 0 - Pop(), record);
        return;
    case Expr::ok_bit_not:
        Push(kind, ~Pop(), record);
        return;
    case Expr::ok_bool_not:
        Push(kind, Pop() == 0 ? 1 : 0, record);
        return;
    case Expr::ok_control_bra:
        // The condition is popped whether or not the branch is taken.
        if (Pop() != 0)
            program.Skip(record.Signed());
        return;
    case Expr::ok_implicit_value:
        // The 0 is only a placeholder. The bytes stay in the record, where Piece and BitPiece
        // fetch them because of the kind.
        Push(kind, 0, record);
        return;
    case Expr::ok_implicit_pointer:
        FailEvaluation(machine_text::kImplicitPointer);
    case Expr::ok_convert:
        Convert(record);
        return;
    case Expr::ok_reinterpret:
        // The bits do not change, but the new record gives them another type: 0x3f800000 marked as
        // a 4-byte float is then converted as 1.0.
        Push(kind, Pop(), record);
        return;
    default:
        break;
    }
    // Relies on the arithmetic, bit and comparison kinds being declared without a break between
    // ok_arith_add and ok_bool_slt.
    if (kind >= Expr::ok_arith_add && kind <= Expr::ok_bool_slt && kind != Expr::ok_bit_not &&
        kind != Expr::ok_bool_not) {
        BinaryOperation(kind, record);
        return;
    }
    FailEvaluation(zel::FormatWithString(machine_text::kUnknownOp, OpTypeName(kind)).c_str());
}

// The result is left in the machine, on its stack and in its composite. A failure passes through
// as an exception, with what was built so far still there.
void RunLocationProgram(ExpressionMachine& machine, CObjFileExpr& program, int accessSize) {
    for (;;) {
        // A cursor off the program answers ok_invalid and leaves the record as it was; a record
        // of kind invalid inside the program is executed, and fails.
        CObjFileExpr::Operand record(CObjFileExpr::ok_end);
        // The record starts out as ok_end, and that is how the two meanings of ok_invalid are told
        // apart: if its kind is still not ok_invalid, nothing was read and the program is over.
        const std::int32_t kind = program.Next(record);
        if (kind == CObjFileExpr::ok_end ||
            (kind == CObjFileExpr::ok_invalid && record.Kind() != CObjFileExpr::ok_invalid))
            return;
        // Looks one operation ahead: a register followed by an offset is the base of an address,
        // not the object, so the caller's size for the object is not used for it.
        const int size = kind == CObjFileExpr::ok_register &&
                                 program.PeekKind() == CObjFileExpr::ok_register_offset
                             ? -1
                             : accessSize;
        machine.ExecuteOperation(program, kind, record, size);
    }
}

} // namespace symbols
