#pragma once

// The stack machine that runs a translated location program against a halted thread: a stack
// of 64-bit entries that reads registers, the frame and stack pointers and memory through the
// thread, and that assembles composite values from pieces into a byte buffer with one origin
// record per bit. One machine serves one evaluation and is discarded after it, also after a
// failure.
//
// Programs come from outside data, so every run is bounded: the number of operations executed,
// the depth of the stack and the size of the composite value are capped, and arithmetic that
// the processor would trap on or that the language leaves undefined is given a defined result
// or refused.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "objfile/obj_file_expr.h"
#include "symbols/dwarf/machine/bit_place.h"
#include "symbols/dwarf/machine/expression_machine_thread.h"

namespace symbols {

// An evaluation that cannot go on: a damaged or unsupported program, or a value that cannot be
// had.
class SymbolEvalFailure : public std::runtime_error {
public:
    explicit SymbolEvalFailure(const std::string& text) : std::runtime_error(text) {}
};

// A register that could not be read while an outer call-stack frame is selected: that frame's
// registers are not recoverable, which the caller reports apart from other failures.
class CallStackRegFailure : public std::runtime_error {
public:
    explicit CallStackRegFailure(const std::string& text) : std::runtime_error(text) {}
};

// The failure texts.
namespace machine_text {
extern const char* const kPopEmpty;
extern const char* const kTopEmpty;
extern const char* const kRemoveIndex;
extern const char* const kInsertIndex;
extern const char* const kDuplicateIndex;
extern const char* const kPiecesBufferEnd;
extern const char* const kMemoryFailure;
extern const char* const kMemorySize;
extern const char* const kFramePointer;
extern const char* const kStackPointer;
extern const char* const kRegister;
extern const char* const kRegisterCallStack;
extern const char* const kDerefSize;
extern const char* const kPieceSize;
extern const char* const kBitPieceSize;
extern const char* const kBitPieceSource;
extern const char* const kBitPieceRange;
extern const char* const kImplicitPointer;
extern const char* const kInvalid;
extern const char* const kUnknownOp;
extern const char* const kExtract;
extern const char* const kConvertType;
extern const char* const kConvertSize;
extern const char* const kDivisionByZero;
extern const char* const kEntryValue;
extern const char* const kStepLimit;
extern const char* const kStackLimit;
extern const char* const kCompositeLimit;
} // namespace machine_text

// The name of an operation kind of the location programs; "OpType(<kind>)" for any other.
std::string OpTypeName(std::int32_t kind);

class ExpressionMachine {
public:
    using Record = CObjFileExpr::Operand;

    // The bounds of one evaluation.
    static constexpr std::size_t kMaxSteps = 100000;
    static constexpr std::size_t kMaxStackDepth = 1024;
    static constexpr std::size_t kMaxCompositeBytes = 8192;

    struct Entry {
        // The kind of the operation that pushed the entry.
        std::int32_t kind = CObjFileExpr::ok_invalid;
        std::uint64_t value = 0;
        Record record;
        // DW_OP_stack_value marked the entry as the object's value itself, not its address.
        bool stackValue = false;
    };

    // The object's bytes as the target's memory would hold them, one origin record per bit (an
    // empty record for a bit kept nowhere), and the next bit within the last byte, from which
    // the next piece goes on. targetOrder marks the bytes that
    // hold their place whatever the byte order (a bit piece's, an implicit value's, memory read
    // byte by byte, any byte on a big-endian target); the others are a number's bytes, least
    // significant first. places tells, in the order of the origins, where each bit is kept.
    struct PiecesBuffer {
        std::vector<std::uint8_t> bytes;
        std::vector<bool> targetOrder;
        std::vector<Record> origins;
        std::vector<BitPlace> places;
        int bitPosition = 0;
    };

    explicit ExpressionMachine(ExpressionMachineThread& thread);
    ExpressionMachine(const ExpressionMachine&) = delete;
    ExpressionMachine& operator=(const ExpressionMachine&) = delete;

    // The object image of a value already read: from now on every memory read is served from
    // it, the address being an offset into it.
    // Where its bits are kept (places, one a bit) goes on to the bits taken from it.
    void LoadSourceImage(const std::vector<std::uint8_t>& bytes, const std::vector<Record>& origins,
                         const std::vector<BitPlace>& places = {});

    void Push(std::int32_t kind, std::uint64_t value, const Record& record);
    std::uint64_t Pop();
    const Entry& Top() const;
    std::uint64_t TopValue() const { return Top().value; }
    std::int32_t TopKind() const { return Top().kind; }
    const Record& TopRecord() const { return Top().record; }
    // Removes the entry n places below the top (0 = the top).
    void Remove(std::uint64_t n);
    // Inserts the entry below the n topmost entries (0 pushes it).
    void Insert(std::uint64_t n, const Entry& entry);
    std::size_t Depth() const { return stack_.size(); }
    const std::vector<Entry>& Stack() const { return stack_; }

    // The value of size bytes at the address, from the source image or from the target, in
    // the target's byte order.
    std::uint64_t ReadMemory(const TargetAddress& address, std::uint32_t size);

    // Executes one record; the program is moved only by a taken branch, the access size is used
    // only by register reads.
    void ExecuteOperation(CObjFileExpr& program, std::int32_t kind, const Record& record,
                          int accessSize);

    const PiecesBuffer& Result() const { return result_; }
    const Entry& FirstPiece() const { return firstPiece_; }
    bool Uniform() const { return uniform_ != 0; }
    // Every piece came from memory, or every piece from registers, through entries of one kind.
    bool IsUniformMemoryComposite() const;
    bool IsUniformRegisterComposite() const;

private:
    TargetAddress AddressOf(std::uint64_t value);
    std::uint32_t AddressSize();
    void PushFramePointer(std::int32_t kind, const Record& record);
    void ReadRegister(std::int32_t kind, const Record& record, int accessSize);
    void BinaryOperation(std::int32_t kind, const Record& record);
    // What a piece takes from the top of the stack: nothing (an empty stack or the marker of
    // the piece before it), an implicit value's bytes, a value marked by DW_OP_stack_value, a
    // register's contents, or else the memory at the address the entry holds.
    enum class PieceSource { kNothing, kImplicitBytes, kValue, kRegister, kMemory };
    PieceSource SourceOfPiece() const;
    // Notes the kind of the source of a piece that takes it: a composite is uniform while
    // every piece comes from memory, or every one from registers, through one kind of entry.
    void NotePieceSource(const Entry& source, PieceSource from);
    void Piece(const Record& record);
    void BitPiece(const Record& record);
    void Convert(const Record& record);
    // Fails when count more bytes would make the composite value too large.
    void ReserveComposite(std::uint64_t count);
    void AppendBit(bool bit, const Record& origin, const BitPlace& place);
    // The place of bit (counted from the least significant) of the memory byte at the address:
    // the target's, or the source image's place of that bit.
    BitPlace MemoryBitPlace(std::uint64_t address, unsigned bit);
    // The eight places of one appended byte, in the order a byte's origins are kept: the
    // byte's bit k is kept at placeOf(k).
    template <typename PlaceOf>
    void AppendBytePlaces(PlaceOf placeOf);

    ExpressionMachineThread& thread_;
    std::vector<Entry> stack_;
    PiecesBuffer source_;
    PiecesBuffer result_;
    Entry firstPiece_;
    std::uint8_t uniform_ = 1;
    std::size_t steps_ = 0;
};

// Runs a program from its cursor on the machine: each record is executed until the program's
// end, or until a taken branch leaves it. A register record that a register_offset follows is
// read whole (access size -1); every other register read takes accessSize.
void RunLocationProgram(ExpressionMachine& machine, CObjFileExpr& program, int accessSize);

} // namespace symbols
