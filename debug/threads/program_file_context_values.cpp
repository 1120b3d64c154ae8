// The values and locations of symbols at the thread's current state: a symbol's location
// expression run by the location stack machine against the thread's selected frame, its
// registers and memory.

#include "debug/threads/program_file_context.h"

#include "debug/threads/expression_thread_adapter.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/run_requests.h"
#include "objfile/obj_file_mux.h"
#include "objfile/support/symbol_access_lock.h"
#include "symbols/dwarf/machine/expression_machine.h"
#include "symbols/hi_symbol_table.h"
#include "symbols/lo_symbol_table.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace {

using ValueSymH = handles::HiSymHandle;
using ValueTypeH = handles::HiTypeHandle;
using Expr = CObjFileExpr;

using ValueKind = ProgramFileContext::ValueKind;

// The kind of the stack machine's entry that holds the object's own address.
constexpr std::int32_t kOperationSymbol = 6;

// Basic kinds of the types.
constexpr int kTypeLabel = 1;
constexpr int kTypeFloat = 12;
constexpr int kTypeDouble = 13;
constexpr int kTypeLongDouble = 14;
constexpr int kTypeEnumeration = 22;
constexpr int kTypeReference = 23;
constexpr int kTypePointer = 24;

// ConvertToType uses this to decide whether a 4-byte value is read again as signed. Enumerations
// are left out here and tested separately there, so a kind added to this list changes only how
// integers are signed.
bool IsSignedIntegerKind(int kind) {
    return kind == 2 || kind == 3 || kind == 5 || kind == 7 || kind == 9 || kind == 18;
}

// Kinds whose values are read at their own size (at least 4 bytes).
bool IsSizedValueKind(int kind) {
    // SymbolValue hands a size to the stack machine only for these kinds. For any other kind, such
    // as a pointer or a reference, it passes -1.
    return (kind >= 2 && kind <= 14) || kind == 18 || kind == 19 || kind == kTypeEnumeration;
}

variant InitialValue() {
    return variant(std::int32_t(0));
}

// The bits of an integer value, truncated to 64.
std::uint64_t ValueBits(const variant& value) {
    // Callers cast the result down when they need fewer bits, so a signed 32-bit variant and an
    // unsigned one with the same low 32 bits are treated alike.
    return value.to_uint64();
}

// A register's contents at the register's own width.
variant MachineRegisterValue(symbols::ExpressionMachineThread& thread, std::uint32_t index,
                             std::uint64_t contents) {
    // The width of the variant is part of the answer: a 4-byte register gives a 32-bit variant and
    // drops the upper half of contents, while every other size gives the full 64 bits.
    return thread.RegisterSize(index) == 4 ? variant(static_cast<std::uint32_t>(contents))
                                           : variant(contents);
}

// Machine results that are addresses computed from a frame address, a register or memory.
bool IsComputedAddressKind(std::int32_t kind) {
    // The range test depends on the order of the operation kinds between ok_frame_offset and
    // ok_SUC_offset. A kind inserted between those two would count as a computed address too.
    return (kind >= Expr::ok_frame_offset && kind <= Expr::ok_SUC_offset) ||
           kind == Expr::ok_stk_deref || kind == Expr::ok_stk_derefn;
}

// The bytes of a composite value read earlier, as the target's memory holds the object: the
// bytes the location program assembled, or each piece's value in the target's byte order.
std::vector<std::uint8_t> ImageOfValuePieces(const ProgramFileContext::LocationPieces& pieces,
                                             bool bigEndian) {
    // The assembled bytes win when they are there, because they need no rebuilding. The piece
    // values serve only a record that was filled without bytes.
    if (!pieces.bytes.empty()) {
        return pieces.bytes;
    }
    std::vector<std::uint8_t> image;
    for (const auto& piece : pieces.pieces) {
        const std::uint64_t bits = ValueBits(piece.second);
        for (std::uint32_t i = 0; i < piece.first; ++i) {
            // The index picks the byte of the value that belongs at this place. A 4-byte piece
            // 0x11223344 gives 44 33 22 11 on a little-endian target (at runs 0 to 3) and 11 22 33
            // 44 on a big-endian one (at runs 3 to 0). Bytes past the eighth have no bits in the
            // value, and a shift by 64 or more would be undefined, so they become 0.
            const std::uint32_t at = bigEndian ? piece.first - 1 - i : i;
            image.push_back(at < 8 ? static_cast<std::uint8_t>(bits >> (8 * at)) : 0);
        }
    }
    return image;
}

// The assembled value of a composite: its bytes, as the target's memory holds them, read as an
// integer of the target's byte order when they fit in 64 bits.
variant AssembledValue(const std::vector<std::uint8_t>& bytes, bool bigEndian) {
    // An object too large for an integer gives zero here, so its real contents must be taken from
    // the bytes or the pieces that EvaluateLocation stores beside the result.
    if (bytes.size() > 8) {
        return InitialValue();
    }
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Bytes are taken from the most significant down. For the bytes 01 02 a little-endian
        // target reads 02 first and gives 0x0201, and a big-endian one gives 0x0102.
        bits = (bits << 8) | bytes[bigEndian ? i : bytes.size() - 1 - i];
    }
    return bytes.size() <= 4 ? variant(static_cast<std::uint32_t>(bits)) : variant(bits);
}

// The pieces of a composite: each run of bytes that came from one source, at most 8 bytes long.
std::vector<std::pair<std::uint32_t, variant>>
ValuePiecesOfResult(const symbols::ExpressionMachine::PiecesBuffer& assembled, bool bigEndian) {
    // The origins hold one entry per bit, so byte i is looked up at 8 * i and only the first bit
    // of each byte is compared. Twelve bytes from one source are cut into a piece of 8 and a piece
    // of 4, since i - start reaches 8. Bytes that have no origin become pieces of one byte each.
    std::vector<std::pair<std::uint32_t, variant>> pieces;
    const std::size_t count = assembled.bytes.size();
    std::size_t start = 0;
    // The loop runs one step past the last byte, where sameSource is false, so that the final run
    // is closed as well. An empty composite never enters the loop and gives no pieces.
    for (std::size_t i = 1; i <= count; ++i) {
        const bool sameSource = i < count && i - start < 8 && 8 * i < assembled.origins.size() &&
                                assembled.origins[8 * i] == assembled.origins[8 * start];
        if (sameSource) {
            continue;
        }
        const std::vector<std::uint8_t> run(assembled.bytes.begin() + start,
                                            assembled.bytes.begin() + i);
        pieces.emplace_back(static_cast<std::uint32_t>(run.size()), AssembledValue(run, bigEndian));
        start = i;
    }
    return pieces;
}

} // namespace

// This reads the same bits under the symbol's type and does no numeric conversion. The bits
// 0xffffffff under a signed kind become -1, and 0x3ff0000000000000 under a double becomes 1.0. A
// value whose width does not match the kind, or whose type is missing or bad, is left as it was.
void ProgramFileContext::ConvertToType(const CGenericTypeHandle& type, variant& value) {
    symbols::CHiSymbolTable* table = type.Table();
    if (table == nullptr) {
        return;
    }
    const ValueTypeH handle = type.high;
    if (table->IsABadHandle(handle)) {
        return;
    }
    const int kind = table->Type(handle);
    const std::uint32_t width = value.width();
    if ((IsSignedIntegerKind(kind) || kind == kTypeEnumeration) && width == 4) {
        value = variant(static_cast<std::int32_t>(static_cast<std::uint32_t>(ValueBits(value))));
    } else if ((kind == kTypeDouble || kind == kTypeLongDouble) && width == 8) {
        const std::uint64_t bits = ValueBits(value);
        double d = 0;
        // The bits are copied rather than cast, because a cast would turn the integer into the
        // nearest floating-point number instead of reading its pattern.
        std::memcpy(&d, &bits, sizeof d);
        value = variant(d);
    } else if (kind == kTypeFloat && width == 4) {
        const std::uint32_t bits = static_cast<std::uint32_t>(ValueBits(value));
        float f = 0;
        std::memcpy(&f, &bits, sizeof f);
        value = variant(f);
    }
}

// The value set here is the translated address itself, and nothing is read from memory. The
// returned kind tells the caller how to take it: as the object's address, as the object's own
// value, or as the address a reference leads to. When the translation fails, value keeps what the
// caller put in it.
std::uint32_t ProgramFileContext::LocationValue(const CGenericTypeHandle& type,
                                                const TargetAddress& address, variant& value,
                                                bool valueWanted) {
    TargetAddress translated;
    bool changed = false;
    if (!TranslateAddress(address, translated, changed)) {
        return ValueKind::kUntranslatable;
    }
    // The variant takes the width of the translated address, not that of the address passed in, so
    // a translation may change it. An address of neither kind leaves an empty variant.
    if (translated.kind == TargetAddress::kind_32) {
        value = variant(static_cast<std::uint32_t>(translated.value));
    } else if (translated.kind == TargetAddress::kind_64) {
        value = variant(static_cast<std::uint64_t>(translated.value));
    } else {
        value = variant();
    }
    if (!valueWanted) {
        return ValueKind::kAddress;
    }
    symbols::CHiSymbolTable* table = type.Table();
    const ValueTypeH handle = type.high;
    if (table != nullptr && !table->IsABadHandle(handle) && table->Type(handle) == kTypeReference) {
        return ValueKind::kReferenced;
    }
    return ValueKind::kItself;
}

// The first operation alone chooses the case, and the second matters only when it is
// ok_stack_value. Cases that find no value leave kind untouched, so the caller must set it first,
// as SymbolValue does with kNone. The number in reg is set only for the two register operations.
variant ProgramFileContext::EvaluateSimpleLocation(const CGenericTypeHandle& type,
                                                   const ObjFileExprPtr& expression,
                                                   std::uint32_t& kind, RegisterRecord& reg,
                                                   std::int32_t valueSize) {
    variant result = InitialValue();
    if (!expression) {
        return result;
    }
    // The expression keeps its own read position, which an earlier reader may have left anywhere,
    // so each walk starts with a rewind.
    expression->Rewind();
    Expr::Operand operation;
    const std::int32_t first = expression->Next(operation);
    // The peek must come directly after the first Next, as it looks at the second operation
    // without consuming it.
    const bool valueExpression = expression->PeekKind() == Expr::ok_stack_value;
    symbols::CHiSymbolTable* table = type.Table();
    const ValueTypeH typeHandle = type.high;
    const bool referenceType = table != nullptr && !table->IsABadHandle(typeHandle) &&
                               table->Type(typeHandle) == kTypeReference;
    switch (first) {
    case Expr::ok_literal32s:
        result = variant(operation.Signed());
        ConvertToType(type, result);
        kind = ValueKind::kItself;
        break;
    case Expr::ok_literal32u:
        result = variant(operation.Unsigned());
        ConvertToType(type, result);
        kind = ValueKind::kItself;
        break;
    case Expr::ok_literal64s:
        result = variant(static_cast<std::int64_t>(operation.Value()));
        ConvertToType(type, result);
        kind = ValueKind::kItself;
        break;
    case Expr::ok_literal64u:
        result = variant(operation.Value());
        ConvertToType(type, result);
        kind = ValueKind::kItself;
        break;
    case Expr::ok_abs_address:
        kind = LocationValue(type, operation.Address(), result, valueExpression);
        break;
    case Expr::ok_SUC_offset:
        // The offset is handed back alone, marked as a constant. No object address is at hand in
        // this method, so any base is for the caller to add.
        result = variant(operation.Value());
        kind = ValueKind::kConstant;
        break;
    case Expr::ok_frame_offset:
    case Expr::ok_stack_offset:
    case Expr::ok_register:
    case Expr::ok_regval_type:
    case Expr::ok_entry_value: {
        // What the thread holds: the frame address, the stack pointer or a register of the
        // selected frame, read by the stack machine. A value on entry to the function is not
        // known any more once the function runs, so an entry value has none.
        if (thread_ == nullptr) {
            break;
        }
        ExpressionThreadAdapter adapter(*thread_);
        if (first == Expr::ok_register || first == Expr::ok_regval_type) {
            // The number is stored before the program runs, so reg names the register even when
            // reading it fails below.
            reg.number = adapter.MapRegisterNumber(operation.Signed());
        }
        symbols::ExpressionMachine machine(adapter);
        // Next has already consumed the first operation. Without this rewind the machine would
        // start behind it and miss the frame, stack or register read.
        expression->Rewind();
        try {
            symbols::RunLocationProgram(machine, *expression, valueSize);
            const symbols::ExpressionMachine::Entry& top = machine.Top();
            if (first == Expr::ok_register || first == Expr::ok_regval_type) {
                result = MachineRegisterValue(adapter, reg.number, top.value);
                kind = ValueKind::kRegister;
            } else {
                result = variant(top.value);
                // A frame address plus an offset is normally where the object lies. When
                // ok_stack_value follows, the sum is the object's value, or, for a reference type,
                // the address of what it refers to.
                kind = valueExpression
                           ? (referenceType ? ValueKind::kReferenced : ValueKind::kItself)
                           : ValueKind::kComputedAddress;
            }
        } catch (const symbols::CallStackRegFailure&) {
            kind = ValueKind::kCallStackFailure;
        } catch (const symbols::SymbolEvalFailure&) {
            // A frame, stack-pointer or register read that fails counts against the call stack
            // when an outer frame is selected; otherwise the kind stays as it was.
            if (first == Expr::ok_entry_value) {
                kind = ValueKind::kNone;
            } else if (adapter.GetCallStackDepth() != 0) {
                kind = ValueKind::kCallStackFailure;
            }
        }
        break;
    }
    case Expr::ok_implicit_value: {
        const std::vector<std::uint8_t> bytes = operation.Bytes();
        const std::size_t size = bytes.size();
        // Only sizes that match an integer variant are taken. Any other size, an empty block
        // included, leaves the zero result and the kind as they were.
        if (size != 1 && size != 2 && size != 4 && size != 8) {
            break;
        }
        // The bytes are in the program's byte order.
        CObjFileMux* file = ProgramFile();
        const bool big = file != nullptr && file->IsBigEndian();
        std::uint64_t bits = 0;
        for (std::size_t i = 0; i < size; ++i) {
            const std::uint8_t byte = bytes[big ? i : size - 1 - i];
            bits = (bits << 8) | byte;
        }
        switch (size) {
        case 1:
            result = variant(static_cast<std::int8_t>(bits));
            break;
        case 2:
            result = variant(static_cast<std::int16_t>(bits));
            break;
        case 4:
            result = variant(static_cast<std::int32_t>(bits));
            break;
        default:
            result = variant(static_cast<std::int64_t>(bits));
            break;
        }
        // The bytes were read as a signed integer, and the type may now turn them into a
        // floating-point value. The little-endian bytes 00 00 80 3f give 0x3f800000, which a float
        // type reads as 1.0.
        ConvertToType(type, result);
        kind = ValueKind::kItself;
        break;
    }
    case Expr::ok_implicit_pointer: {
        // A pointer or reference to another entry of the debug information: the evaluator
        // resolves the entry by its offset.
        symbols::CHiSymbolTable* high = HiSymbolTable();
        const handles::HiSymHandle referenced = operation.Symbol();
        const int typeKind =
            table != nullptr && !table->IsABadHandle(typeHandle) ? table->Type(typeHandle) : 0;
        // Only a pointer or reference to the start of the entry is resolved. A non-zero offset
        // into it, a bad entry or another type leaves the symbol without a value.
        if (thread_ == nullptr || operation.Value() != 0 || high == nullptr ||
            high->IsABadHandle(referenced) ||
            (typeKind != kTypeReference && typeKind != kTypePointer)) {
            break;
        }
        char text[32];
        // The entry is named to the evaluator by its index in hexadecimal, so index 0x2a gives the
        // text ##0x2a. The longest text has 12 characters and fits the buffer.
        std::snprintf(text, sizeof text, "##0x%x", static_cast<unsigned>(referenced.Index()));
        const EvaluationResult evaluated = EvaluateInThread(*thread_, text);
        if (evaluated.hasValue) {
            result = variant(evaluated.value);
            kind = ValueKind::kThroughEvaluator;
        }
        break;
    }
    default:
        // Every other operation leaves result and kind as they are.
        break;
    }
    return result;
}

// This runs any location program in full, where EvaluateSimpleLocation looks at one operation. The
// pieces argument works both ways: a filled one supplies the bytes the program reads, and
// afterwards it holds the composite the program built, if any. A failure gives zero, with the
// reason in kind.
variant ProgramFileContext::EvaluateLocation(bool baseWanted, const ObjFileExprPtr& expression,
                                             std::uint32_t& kind, RegisterRecord& reg,
                                             std::uint64_t base, LocationPieces* pieces,
                                             std::int32_t valueSize) {
    variant result = InitialValue();
    if (!expression || thread_ == nullptr) {
        kind = ValueKind::kNone;
        return result;
    }
    ExpressionThreadAdapter adapter(*thread_);
    symbols::ExpressionMachine machine(adapter);
    try {
        // Pieces read earlier take precedence over base: the object then exists only as a byte
        // image, and the program starts at offset 0 of that image rather than at a target address.
        if (pieces != nullptr && !pieces->pieces.empty()) {
            // The value read so far is where the program's memory reads come from.
            const std::vector<std::uint8_t> image =
                ImageOfValuePieces(*pieces, adapter.IsBigEndian());
            std::vector<Expr::Operand> origins = pieces->origins;
            // The machine needs one origin for each bit, so an image of 6 bytes calls for 48. If
            // the stored list has another length, every bit gets the same neutral origin. The
            // places are passed under the same condition and otherwise left empty.
            if (origins.size() != image.size() * 8) {
                origins.assign(image.size() * 8, Expr::Operand(Expr::ok_piece));
            }
            machine.LoadSourceImage(image, origins,
                                    pieces->places.size() == origins.size()
                                        ? pieces->places
                                        : std::vector<symbols::BitPlace>());
            machine.Push(Expr::ok_piece, 0, Expr::Operand(Expr::ok_piece));
            *pieces = LocationPieces();
        } else if (baseWanted) {
            machine.Push(kOperationSymbol, base, Expr::Operand(kOperationSymbol));
        }
        // The register record names the register that the program reads. A program that ends
        // in DW_OP_stack_value leaves the object's value, whatever the kind of its top entry (a
        // register or the frame base plus an offset is then no address to read).
        expression->Rewind();
        Expr::Operand operation;
        bool endsInValue = false;
        for (std::int32_t read = expression->Next(operation); read >= Expr::ok_nop;
             read = expression->Next(operation)) {
            if (read == Expr::ok_register || read == Expr::ok_regval_type) {
                reg.number = adapter.MapRegisterNumber(operation.Signed());
            }
            // The flag is overwritten at each step, so after the loop it speaks for the last
            // operation alone. In the same way reg keeps the last register named when a program
            // names several.
            endsInValue = read == Expr::ok_stack_value;
        }
        // The scan above has read the expression to its end, so it must be rewound before the
        // machine runs it.
        expression->Rewind();
        symbols::RunLocationProgram(machine, *expression, valueSize);

        std::uint32_t evaluated =
            baseWanted ? ValueKind::kMachineValueWithBase : ValueKind::kMachineValue;
        const symbols::ExpressionMachine::PiecesBuffer& assembled = machine.Result();
        if (assembled.bytes.empty()) {
            const symbols::ExpressionMachine::Entry& top = machine.Top();
            result = variant(top.value);
            // The kind of the top entry tells how its number was made. A frame offset left on top
            // is an address still to be read, unless endsInValue says that the number is already
            // the object's value.
            if (IsComputedAddressKind(top.kind) && !endsInValue) {
                evaluated = ValueKind::kComputedAddress;
            } else if (top.kind == Expr::ok_register) {
                result = MachineRegisterValue(
                    adapter, adapter.MapRegisterNumber(top.record.Signed()), top.value);
                evaluated = ValueKind::kRegister;
            }
        } else {
            const bool bigEndian = adapter.IsBigEndian();
            if (pieces != nullptr) {
                // The caller gets both forms: the pieces and bytes for an object of any size, and
                // a single integer for one of at most 8 bytes. The pieces can also feed a later
                // call that locates a member of this object.
                pieces->pieces = ValuePiecesOfResult(assembled, bigEndian);
                pieces->bytes = assembled.bytes;
                pieces->origins = assembled.origins;
                pieces->places = assembled.places;
            }
            result = AssembledValue(assembled.bytes, bigEndian);
            evaluated = ValueKind::kPieces;
        }
        // At most one of these flags is added on top of the kind, so code that compares kind with
        // a plain value must allow for the extra bit.
        if (machine.IsUniformMemoryComposite()) {
            evaluated |= ValueKind::kUniformMemory;
        } else if (machine.IsUniformRegisterComposite()) {
            evaluated |= ValueKind::kUniformRegisters;
        }
        kind = evaluated;
        return result;
    } catch (const symbols::CallStackRegFailure&) {
        kind = ValueKind::kCallStackFailure;
    } catch (const symbols::SymbolEvalFailure&) {
        kind = ValueKind::kNone;
    }
    return InitialValue();
}

// The lock is held for the whole lookup and evaluation. The kind starts as kNone and the result as
// zero, so every early return below means that the symbol has no value.
variant ProgramFileContext::SymbolValue(const CGenericSymHandle& symbol, std::uint32_t& kind,
                                        RegisterRecord& reg, std::uint64_t base,
                                        LocationPieces* pieces) {
    std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
    kind = ValueKind::kNone;
    variant result = InitialValue();
    if (symbol.InLowLevelTable()) {
        symbols::CLoSymbolTable* table = symbol.context == nullptr ? nullptr
                                         : symbol.kind == kLoTableKind
                                             ? symbol.context->FirstLowLevelTable()
                                             : symbol.context->SecondLowLevelTable();
        const handles::LoSymHandle low = symbol.low;
        if (table == nullptr || table->IsABadHandle(low)) {
            return result;
        }
        // A low-level symbol has only an address. The empty type and the false flag make
        // LocationValue answer kAddress, or kUntranslatable when the address has no translation.
        kind = LocationValue(CGenericTypeHandle(), table->LabelAddr(low), result, false);
        return result;
    }
    symbols::CHiSymbolTable* table = symbol.Table();
    if (!symbol.InHighLevelTable() || table == nullptr) {
        return result;
    }
    const ValueSymH handle = symbol.high;
    // A symbol whose type the evaluator keeps (KeptSymbolType) names a good entry of a good type.
    ValueTypeH typeHandle;
    int keptTypeKind = 0;
    // The kept types belong to the context's own high-level table, so a symbol of another table
    // takes the slower path that checks the handle and then asks for its type.
    const bool typeKept =
        table == HiSymbolTable() && KeptSymbolType(*table, handle, typeHandle, keptTypeKind);
    if (!typeKept) {
        if (table->IsABadHandle(handle)) {
            return result;
        }
        typeHandle = table->TypeHandle(handle);
    }
    const bool typeGood = typeKept || !table->IsABadHandle(typeHandle);
    const CGenericTypeHandle type(typeHandle, symbol.context, symbol.kind);
    const int symbolKind = table->Kind(handle);
    const int typeSize = typeGood ? TableTypeSize(*table, typeHandle) : -1;
    switch (symbolKind) {
    case symbols::CHiSymbolTable::sk_const:
        if (table->Type(handle) == kTypeLabel) {
            kind = LocationValue(type, table->LabelAddr(handle), result, false);
            break;
        }
        [[fallthrough]];
    case symbols::CHiSymbolTable::sk_enum_memb:
        kind = ValueKind::kItself;
        // A bad type has size -1 and is read here as a 32-bit value.
        if (typeSize <= 4) {
            result = variant(table->IntegerValue(handle));
        } else if (typeSize <= 8) {
            result = variant(static_cast<std::int64_t>(table->IntegerValue64(handle)));
        }
        break;
    case symbols::CHiSymbolTable::sk_parm:
    case symbols::CHiSymbolTable::sk_var:
    case symbols::CHiSymbolTable::sk_SUC_memb:
    case symbols::CHiSymbolTable::sk_func: {
        ObjFileExprPtr expression;
        // With a frame selected, an object's location can depend on the program counter. The
        // counter is first translated back to the program's own addresses, which the table uses.
        // If the thread, the counter or the translation is missing, there is no location and kind
        // stays kNone.
        if (useFrame) {
            TargetAddress pc;
            TargetAddress program;
            bool changed = false;
            if (thread_ != nullptr && FramePC(pc, true) &&
                ReverseTranslateAddress(pc, program, changed)) {
                expression = table->Location(handle, program);
            }
        } else {
            expression = table->Location(handle, nullptr, false);
        }
        if (!expression) {
            break;
        }
        const int typeKind = typeKept ? keptTypeKind : typeGood ? table->Type(typeHandle) : 0;
        // Small objects are still read at 4 bytes, so a kind 2 object of size 1 passes 4, while an
        // 8-byte one passes 8.
        const std::int32_t valueSize = IsSizedValueKind(typeKind) ? std::max(typeSize, 4) : -1;
        if (expression->IsSimple()) {
            result = EvaluateSimpleLocation(type, expression, kind, reg, valueSize);
        } else {
            // Only a member's location starts from the object it belongs to, so base is pushed for
            // members and ignored for variables, parameters and functions.
            result = EvaluateLocation(symbolKind == symbols::CHiSymbolTable::sk_SUC_memb,
                                      expression, kind, reg, base, pieces, valueSize);
        }
        break;
    }
    default:
        break;
    }
    return result;
}

// This form suits callers that need no register, enclosing object or pieces. A member whose
// location is a full program is then computed from base 0, and a large composite comes back as
// zero, as its bytes have nowhere to go.
variant ProgramFileContext::SymbolValue(const CGenericSymHandle& symbol, std::uint32_t& kind) {
    RegisterRecord scratch;
    return SymbolValue(symbol, kind, scratch, 0, nullptr);
}
