// The sizes of symbols and types as expressions: a constant for most, the element count times
// the element size for an array, which stays an expression when the count is known only at run
// time. Types reach their sizes through typedefs, canonical types and element types; a type met
// a second time on one walk has no size, so damaged debug information cannot make it endless.

#include <limits>
#include <set>
#include <vector>

#include "objfile/obj_file_mux.h"
#include "symbols/dwarf/dwarf_reader.h"
#include "symbols/elf_location.h"

namespace symbols {

namespace {

// The value of an expression that is one constant, as a signed 64-bit number; false for any
// other expression and for an unsigned value that number cannot hold.
bool SizeConstantValue(const CObjFileExpr& expression, std::int64_t& value) {
    const auto* held = dynamic_cast<const CELFLocation*>(&expression);
    if (held == nullptr || held->OperandCount() != 1)
        return false;
    const CObjFileExpr::Operand& operand = held->OperandAt(0);
    switch (operand.Kind()) {
    case CObjFileExpr::ok_literal32s:
        value = operand.Signed();
        return true;
    case CObjFileExpr::ok_literal64s:
    case CObjFileExpr::ok_const_type:
        value = static_cast<std::int64_t>(operand.Value());
        return true;
    case CObjFileExpr::ok_literal32u:
    case CObjFileExpr::ok_literal64u:
        // An unsigned count is kept whole, however it was stored.
        if (operand.Value() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return false;
        value = static_cast<std::int64_t>(operand.Value());
        return true;
    default:
        return false;
    }
}

// The operations of an expression, in order.
std::vector<CObjFileExpr::Operand> SizeOperations(CObjFileExpr& expression) {
    std::vector<CObjFileExpr::Operand> operations;
    if (const auto* held = dynamic_cast<const CELFLocation*>(&expression)) {
        operations.assign(held->Operands().begin(), held->Operands().end());
        return operations;
    }
    expression.Rewind();
    CObjFileExpr::Operand operand;
    while (expression.Next(operand) > CObjFileExpr::ok_end)
        operations.push_back(operand);
    expression.Rewind();
    return operations;
}

// Counts a size question while it is open.
class OpenSizeQuestion {
public:
    explicit OpenSizeQuestion(int& open) : open_(open) { ++open_; }
    ~OpenSizeQuestion() { --open_; }
    OpenSizeQuestion(const OpenSizeQuestion&) = delete;
    OpenSizeQuestion& operator=(const OpenSizeQuestion&) = delete;

private:
    int& open_;
};

// A byte size as read from a DIE: 64 bits wide when 32 do not hold it.
ObjFileExprPtr TypeByteSizeExpression(std::uint64_t size) {
    if (size <= std::uint64_t(std::numeric_limits<std::int32_t>::max()))
        return CDWARF::ConstantSizeExpression(static_cast<std::int32_t>(size));
    return std::make_shared<CELFLocation>(CObjFileExpr::ok_literal64u, size);
}

// The kind a fixed-point class of a typedef is sized as.
int SizeKindOfClass(int type_class) {
    return type_class >= CDWARFEntry::tk_shfract && type_class <= CDWARFEntry::tk_ulaccum
               ? CHiSymbolTableTypes::bt_extended
               : type_class;
}

} // namespace

bool CDWARF::sizeAttribute(const CDWARFEntry& entry, DIEAttribute attribute, std::uint64_t& value) {
    CDWARFDIE& die = DIEReader();
    if (!die.Seek(entry.offset) || !die.FindAttribute(attribute))
        return false;
    // A size computed at run time (an expression or a variable's value) is no number.
    switch (die.FormClass()) {
    case fc_block:
    case fc_reference:
    case fc_reference8:
    case fc_string:
        return false;
    default:
        value = die.ReadConstant();
        return true;
    }
}

ObjFileExprPtr CDWARF::SizeExpressionImpl(const SymH& symbol, std::uint64_t context) {
    const Guard guard(mutex_);
    const OpenSizeQuestion question(open_size_questions_);
    if (IsABadHandle(symbol) || open_size_questions_ > kMaxOpenSizeQuestions)
        return {};
    switch (Kind(symbol)) {
    case sk_SUC_memb: {
        const CDWARFEntry* member = entryOfIndex(symbol.Index());
        if (member == nullptr)
            return {};
        if (member->pending != CDWARFEntry::pk_bits)
            break;
        // A bit-field's size is the negative count of its bits.
        const CDWARFEntry* declared = member->IsSynthetic() ? entries_.At(member->target) : member;
        std::uint64_t bits = 0;
        if (declared != nullptr && sizeAttribute(*declared, at_bit_size, bits))
            return ConstantSizeExpression(
                static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(bits)));
        break;
    }
    case sk_func: {
        const CDWARFEntry* function = entryOfIndex(symbol.Index());
        if (function == nullptr)
            return {};
        return ConstantSizeExpression(
            static_cast<std::int32_t>(static_cast<std::uint32_t>(function->value2) -
                                      static_cast<std::uint32_t>(function->value)));
    }
    default:
        break;
    }
    return SizeExpressionImpl(TypeHandle(symbol), context);
}

ObjFileExprPtr CDWARF::SizeExpressionImpl(const TypeH& type, std::uint64_t context) {
    const Guard guard(mutex_);
    const OpenSizeQuestion question(open_size_questions_);
    if (open_size_questions_ > kMaxOpenSizeQuestions)
        return {};
    std::set<std::uint64_t> met;
    return typeSize(type, context, met, 0);
}

ObjFileExprPtr CDWARF::typeSize(const TypeH& type, std::uint64_t context,
                                std::set<std::uint64_t>& met, int depth) {
    if (IsABadHandle(type) || depth > kMaxSizeDepth || !met.insert(type.Index()).second)
        return {};
    // The basic sizes; a kind without one has no size.
    const auto basic = [this](int kind) -> ObjFileExprPtr {
        const int size = Size(kind);
        return size == no_size ? ObjFileExprPtr() : ConstantSizeExpression(size);
    };
    const std::uint32_t number = EntryNumberOf(type.Index());
    const int kind = static_cast<int>(Type(type));
    // An array level the version made for a further dimension has no entry of its own: the
    // version gives its count and element.
    if (kind == bt_array && number >= entries_.size())
        return arraySize(type, context, met, depth);
    if (number >= entries_.size() ||
        ((type.Index() & 1) != 0 && target_types_.count(type.Index()) != 0))
        return basic(kind);
    if (kind < bt_enum || (kind >= bt_sfract && kind <= bt_ulaccum))
        return basic(kind);
    const CDWARFEntry& entry = *entries_.At(number);
    if (entry.symbol_kind == CDWARFEntry::ek_typedef && entry.pending == CDWARFEntry::pk_none &&
        entry.type_kind < CDWARFEntry::tk_enum && entry.name != nullptr && *entry.name != '\0')
        return basic(SizeKindOfClass(entry.type_kind));
    std::uint64_t attribute = 0;
    switch (kind) {
    case bt_enum: {
        const CDWARFEntry* enumeration = entryOfIndex(canonicalTarget(type).Index());
        if (enumeration == nullptr)
            return {};
        if (enumeration->named_type != 0)
            return ConstantSizeExpression(static_cast<std::int32_t>(enumeration->value));
        if (sizeAttribute(*enumeration, at_byte_size, attribute))
            return TypeByteSizeExpression(attribute);
        return {};
    }
    case bt_ptrmemb:
        if (sizeAttribute(entry, at_byte_size, attribute))
            return TypeByteSizeExpression(attribute);
        return basic(bt_ptr);
    case bt_array:
        return arraySize(type, context, met, depth);
    case bt_SUC: {
        if (entry.named_type != 0) {
            // A declaration's stored size is negative: it has none of its own.
            const auto size = static_cast<std::int32_t>(entry.value);
            return ConstantSizeExpression(size < 0 ? 0 : size);
        }
        CObjFileMux* mux = queryMux();
        if (mux == nullptr)
            return {};
        if (entry.symbol_kind == CDWARFEntry::ek_suc_memb && entry.qualifiers == 0)
            return typeSize(CanonicalTypeHandle(*mux, type), context, met, depth + 1);
        // A qualified member, a typedef, and a variable, parameter or constant whose modifiers
        // make its type its own entry: the type the entry refers to.
        if (entry.symbol_kind == CDWARFEntry::ek_suc_memb ||
            entry.symbol_kind == CDWARFEntry::ek_var || entry.symbol_kind == CDWARFEntry::ek_parm ||
            entry.symbol_kind == CDWARFEntry::ek_const ||
            (entry.symbol_kind == CDWARFEntry::ek_typedef && entries_.At(entry.target) != nullptr))
            return typeSize(canonicalTarget(type), context, met, depth + 1);
        return {};
    }
    case bt_func:
        return {};
    case bt_ref:
    case bt_ptr:
    case bt_rvref:
        return basic(kind);
    default:
        if (sizeAttribute(entry, at_byte_size, attribute))
            return TypeByteSizeExpression(attribute);
        return basic(kind);
    }
}

// Count × element size: one constant when both are constants (64 bits wide when 32 do not hold
// it), else the count's operations, the element size's and a multiplication. Without an element
// size the array has none either.
ObjFileExprPtr CDWARF::arraySize(const TypeH& type, std::uint64_t context,
                                 std::set<std::uint64_t>& met, int depth) {
    ObjFileExprPtr count = ElementCountExpressionImpl(type, context);
    if (!count)
        return {};
    const ObjFileExprPtr element = typeSize(ElementHandle(type), context, met, depth + 1);
    if (!element)
        return {};
    std::int64_t n = 0;
    std::int64_t z = 0;
    std::int64_t product = 0;
    if (SizeConstantValue(*count, n) && SizeConstantValue(*element, z)) {
        if (__builtin_mul_overflow(n, z, &product))
            return {};
        if (product >= std::numeric_limits<std::int32_t>::min() &&
            product <= std::numeric_limits<std::int32_t>::max())
            return ConstantSizeExpression(static_cast<std::int32_t>(product));
        return std::make_shared<CELFLocation>(CObjFileExpr::ok_literal64s,
                                              static_cast<std::uint64_t>(product));
    }
    auto* held = dynamic_cast<CELFLocation*>(count.get());
    if (held == nullptr) {
        auto copy = std::make_shared<CELFLocation>();
        for (const CObjFileExpr::Operand& operation : SizeOperations(*count))
            copy->Append(operation);
        held = copy.get();
        count = copy;
    }
    for (const CObjFileExpr::Operand& operation : SizeOperations(*element))
        held->Append(operation);
    held->Append(CObjFileExpr::ok_arith_smul);
    held->Rewind();
    return count;
}

} // namespace symbols
