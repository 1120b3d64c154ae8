#include "expr/target/symbol_step.h"

#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"
#include "expr/context/expression_context.h"
#include "expr/eval/value_bits.h"
#include "expr/rpn/rpn_form.h"
#include "expr/target/target_access.h"
#include "expr/target/target_read_cache.h"
#include "library/message_catalogue.h"
#include "objfile/support/symbol_access_lock.h"
#include "symbols/hi_symbol_table.h"

#include <mutex>
#include <string>

namespace {

// The program-file context's kinds of a symbol value.
using context_location = ProgramFileContext::ValueKind;
constexpr std::uint32_t kCompositeMarks =
    context_location::kUniformMemory | context_location::kUniformRegisters;

[[noreturn]] void SymbolStepFailure(std::size_t id) {
    throw ExpressionGeneralFailure(Messages[id], std::string());
}

// The register of a location, already the thread's own number.
RegisterSpecification SymbolStepRegister(const ProgramFileContext::RegisterRecord& reg) {
    return RegisterSpecification{reg.number, reg.flag, 0};
}

} // namespace

std::uint32_t SymbolStepLocationKind(std::uint32_t contextKind) {
    using namespace symbol_location;
    const std::uint32_t marks = contextKind & kUniformMemory;
    switch (contextKind & ~kCompositeMarks) {
    case kCallStackRegister:
    case kHiddenByMapping:
    case kRegister:
    case kAddress:
    case kComputedAddress:
        return contextKind & ~kCompositeMarks;
    case context_location::kItself:
        return kConstant;
    // A member's offset and the value a location program leaves are integral constants.
    case context_location::kConstant:
    case context_location::kMachineValue:
    case context_location::kMachineValueWithBase:
        return kIntegralConstant;
    case kPieces:
        return kPieces | marks;
    // A pointer to another entry of the debug information: its value, which has no storage.
    case context_location::kThroughEvaluator:
        return kImplicitValue;
    // A reference whose location gives the referenced object's address.
    case context_location::kReferenced:
        return kOwnAddress;
    case context_location::kNone:
    default:
        return kNone;
    }
}

void ReadSymbolOperand(CExpressionContext& context, TypedValueRecord& entry) {
    using namespace symbol_location;
    std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
    const CGenericSymHandle symbol = entry.type.symbol;
    ProgramFileContext* files = entry.type.Context();
    if (files == nullptr)
        files = context.programFileContext;
    if (files == nullptr || context.thread == nullptr)
        SymbolStepFailure(msg::kNoLocationInformation);
    std::uint32_t contextKind = context_location::kNone;
    ProgramFileContext::RegisterRecord reg;
    ProgramFileContext::LocationPieces pieces;
    const bool highLevel = symbol.InHighLevelTable();
    // A variable at a fixed address is located once in an operation that keeps target reads:
    // the parts of a listing each name the listed variable again.
    TargetReadCache* kept = files->UsesOverlays() ? nullptr : TargetReadCache::Of(context.thread);
    const std::uint64_t generation = files->TablesGeneration();
    variant location;
    if (kept != nullptr && kept->FindFixedAddress(files, generation, symbol, location)) {
        contextKind = context_location::kAddress;
    } else {
        location = files->SymbolValue(symbol, contextKind, reg, 0, highLevel ? &pieces : nullptr);
        if (kept != nullptr && contextKind == context_location::kAddress &&
            location.kind() == variant::kind_unsigned)
            kept->KeepFixedAddress(files, generation, symbol, location);
    }
    const std::uint32_t kind = SymbolStepLocationKind(contextKind);
    ExpressionValue& result = context.result;
    const std::int32_t space = entry.type.memorySpace;
    switch (kind & ~kUniformMemory) {
    case kCallStackRegister:
        SymbolStepFailure(msg::kIncompleteFrameRegister);
    case kHiddenByMapping:
        SymbolStepFailure(msg::kHiddenByAddressMapping);
    case kConstant:
        if (entry.type.IsFloating() && location.kind() == variant::kind_floating) {
            entry.value = variant(location.to_double());
            result.ClearAddress();
            break;
        }
        [[fallthrough]];
    case kIntegralConstant:
        entry.value = variant(location.to_uint64());
        result.ClearAddress();
        break;
    case kRegister: {
        result.memoryObject = false;
        const integer_variant bits =
            variant::to_integer_variant(location, location.kind() == variant::kind_floating, 0);
        if (!StoreRegisterValue(context, entry, SymbolStepRegister(reg), entry.locationWord, bits))
            SymbolStepFailure(msg::kNoLocationInformation);
        if (!entry.type.IsReference())
            result.ClearAddress();
        break;
    }
    case kComputedAddress:
        result.memoryObject = false;
        [[fallthrough]];
    case kAddress:
        ReadMemoryValue(context, location.to_uint64(), entry, space, false, true);
        break;
    case kOwnAddress:
        result.memoryObject = false;
        ReadMemoryValue(context, location.to_uint64(), entry, space, true, true);
        break;
    case kPieces:
        result.memoryObject = false;
        // The assembled value is no address: a composite has one only where its bytes lie in
        // memory one after another.
        if (const std::optional<std::uint64_t> start = CompositeMemoryStart(pieces))
            result.SetAddress(*start);
        else
            result.ClearAddress();
        StoreCompositeValue(context, entry, pieces, location);
        break;
    case kImplicitValue:
        result.memoryObject = false;
        result.ClearAddress();
        entry.value = location;
        entry.implicitPointer = entry.type.IsPointer() && !entry.type.IsReference();
        break;
    default:
        SymbolStepFailure(msg::kNoLocationInformation);
    }
    if (!context.HasError())
        ExtractDescribedField(entry, symbol);
    // A call with values: the function runs in the target and the entry becomes its result.
    if (entry.arguments != nullptr && !entry.arguments->empty() && entry.arguments->front().sort) {
        const ExpressionType function = entry.type;
        const std::uint64_t address = entry.value.to_uint64();
        const std::vector<variant> values = CallArgumentValues(context, function, *entry.arguments);
        entry.SetType(entry.OperandType(true));
        CallTargetFunction(context, address, function, values, entry);
        result.memoryObject = false;
        result.ClearAddress();
    }
}

void ExtractDescribedField(TypedValueRecord& entry, const CGenericSymHandle& symbol) {
    if (!IsTableKind3Symbol(symbol))
        return;
    symbols::CHiSymbolTable* table = symbol.Table();
    if (table != nullptr && !table->IsABadHandle(symbol.high) && table->IOCheckField(symbol.high))
        entry.value = variant(table->IOExtractValue(symbol.high, entry.value.to_uint64()));
}

void StoreCompositeValue(CExpressionContext& context, TypedValueRecord& entry,
                         const ProgramFileContext::LocationPieces& pieces, const variant& value) {
    LocationPieces buffer;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> listed;
    // Each piece's value lies in the object as the target's memory holds a number of its size:
    // most significant byte first on a big-endian target.
    const bool bigEndian =
        context.thread != nullptr && context.thread->description().threadWord != 0;
    for (const auto& [size, piece] : pieces.pieces) {
        const std::uint64_t bits = piece.to_uint64();
        for (std::uint32_t i = 0; i < size; ++i) {
            const std::uint32_t at = bigEndian ? size - 1 - i : i;
            buffer.bytes.push_back(at < 8 ? static_cast<std::uint8_t>(bits >> (8 * at)) : 0);
        }
        listed.emplace_back(size, bits);
    }
    if (!pieces.bytes.empty() && pieces.origins.size() == 8 * pieces.bytes.size()) {
        // The object as the location program assembled it, each bit with its origin.
        buffer.bytes = pieces.bytes;
        buffer.origins = pieces.origins;
        if (pieces.places.size() == pieces.origins.size())
            buffer.places = pieces.places;
    } else {
        // Pieces without their image: where each bit came from is not known, only that it is
        // a piece.
        buffer.origins.assign(buffer.bytes.size() * 8,
                              CObjFileExpr::Operand(CObjFileExpr::ok_piece));
    }
    // A floating value held in pieces (a double in a pair of 32-bit floating-point registers) is
    // the number its bits encode, as one read from memory is.
    if (entry.type.IsFloating())
        StoreRawBits(entry, entry, value.to_uint64());
    else
        entry.value = value;
    entry.SetPieces(buffer);
    context.result.pieces = std::move(listed);
    context.result.bitPlaces = CompositeValuePlaces(buffer, 0, buffer.bytes.size(), bigEndian);
}

std::optional<std::uint64_t>
CompositeMemoryStart(const ProgramFileContext::LocationPieces& pieces) {
    using symbols::BitPlace;
    if (pieces.bytes.empty() || pieces.places.size() != 8 * pieces.bytes.size())
        return std::nullopt;
    const std::uint64_t start = pieces.places.front().where;
    for (std::size_t i = 0; i < pieces.places.size(); ++i) {
        const BitPlace& place = pieces.places[i];
        if (place.kind != BitPlace::kMemory || place.where != start + i / 8)
            return std::nullopt;
    }
    return start;
}

std::vector<symbols::BitPlace> CompositeValuePlaces(const LocationPieces& pieces,
                                                    std::uint64_t offset, std::uint64_t size,
                                                    bool bigEndian) {
    using symbols::BitPlace;
    const bool known = pieces.places.size() == 8 * pieces.bytes.size();
    std::vector<BitPlace> places;
    places.reserve(static_cast<std::size_t>(8 * size));
    for (std::uint64_t i = 0; i < 8 * size; ++i) {
        const std::uint64_t byte = offset + (bigEndian ? size - 1 - i / 8 : i / 8);
        const std::uint64_t slot = bigEndian ? 7 - i % 8 : i % 8;
        if (byte >= pieces.bytes.size())
            places.emplace_back();
        else if (!known)
            places.push_back(BitPlace{BitPlace::kValue, 0, 0});
        else
            places.push_back(pieces.places[static_cast<std::size_t>(8 * byte + slot)]);
    }
    return places;
}

void LocationRegisters(CExpressionContext& context,
                       const std::vector<CObjFileExpr::Operand>& descriptors) {
    const CObjFileExpr::Operand empty(CObjFileExpr::ok_invalid);
    for (const CObjFileExpr::Operand& descriptor : descriptors)
        if (descriptor == empty && !context.locatingDestination)
            SymbolStepFailure(msg::kNoLocationInformation);
    // A bit kept nowhere (an empty descriptor) was refused above, unless an assignment's
    // destination is located: its write refuses such bits, naming them. Only a register descriptor
    // names where the value lives: memory and values name none (and nothing is written to the
    // standard output, which belongs to the script that evaluates). A value of registers has no
    // address; a bit field of them stays that field.
    const auto record = [&context](const CObjFileExpr::Operand& descriptor) {
        if (descriptor.Kind() != CObjFileExpr::ok_register)
            return;
        ExpressionValue& result = context.result;
        const std::uint32_t number = context.thread->MapRegisterNumber(descriptor.Signed());
        result.registerList.push_back(RegisterSpecification{number, 0, 0});
        const bool field = result.fieldOfPieces;
        const std::int32_t count = result.bitCount;
        std::vector<symbols::BitPlace> places = std::move(result.bitPlaces);
        result.ClearAddress();
        result.bitPlaces = std::move(places);
        if (field) {
            result.bitCount = count;
            result.fieldOfPieces = true;
        }
    };
    CObjFileExpr::Operand current = empty;
    for (const CObjFileExpr::Operand& descriptor : descriptors) {
        if (current.Kind() == CObjFileExpr::ok_invalid) {
            current = descriptor;
        } else if (descriptor == current) {
            continue;
        } else if (descriptor.Kind() == CObjFileExpr::ok_register &&
                   current.Kind() == CObjFileExpr::ok_register) {
            record(current);
            current = descriptor;
        } else {
            current = empty;
            break;
        }
    }
    record(current);
}
