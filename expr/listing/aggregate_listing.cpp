// The member lists of structures, the element lines of arrays, the targets of pointers and the
// values of peripheral registers in a value's display text.

#include "expr/listing/aggregate_listing.h"

#include "debug/interfaces/memory_access_results.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"
#include "expr/context/expression_context.h"
#include "expr/literals/literal_reading.h"
#include "expr/target/target_read_cache.h"
#include "expr/values/display_text.h"
#include "expr/values/expression_value.h"
#include "expr/values/handle_accessors.h"
#include "foundation/numbers/integer_variant.h"
#include "symbols/hi_symbol_table.h"

#include <boost/format.hpp>

#include <exception>
#include <vector>

namespace aggregate_listing {

namespace {

// The kinds of list symbols that hold no part of the object: tags, functions and typedefs.
constexpr int kTagSymbol = 0;
constexpr int kFunctionSymbol = 6;
constexpr int kTypedefSymbol = 7;

constexpr const char* kIndentStep = "  ";
constexpr const char* kUnknownMember = "???";
constexpr const char* kMoreMembers = "...  \n";
constexpr const char* kMoreElements = "...";
constexpr const char* kPeripheralRegister = "<peripheral reg>";

// The pointers the displays on this thread are following now.
thread_local int followedPointers = 0;

class FollowedPointer {
public:
    FollowedPointer() { ++followedPointers; }
    ~FollowedPointer() { --followedPointers; }
    FollowedPointer(const FollowedPointer&) = delete;
    FollowedPointer& operator=(const FollowedPointer&) = delete;
};

// The value of a member, element or target text evaluated on the value's thread; false when the
// evaluation fails, also by a failure of the symbol tables or the target that it raises: the
// listing shows such a part as one it cannot show and goes on.
bool EvaluatePart(const ExpressionValue& value, const std::string& text, ExpressionValue& part) {
    if (value.thread == nullptr)
        return false;
    try {
        const ValueOrError result = EvaluateExpression(value.thread, text, ExpressionOptions());
        if (!result.HasValue())
            return false;
        part = result.Get();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// A structure that describes a peripheral register: its type is held by the I/O register table.
bool IsPeripheralRegister(const ExpressionValue& value) {
    return value.type.ResolvedTypeHandle().kind == ProgramFileContext::kIOTableKind;
}

// Where the structure is: the name of the register that holds it, or its address.
std::string StructureLocation(const ExpressionValue& value) {
    const RegisterSpecification reg = value.RegisterReference();
    if (reg.number != ExpressionValue::kNoRegister) {
        return value.thread != nullptr
                   ? value.thread->GetRegisterNameByIndex(reg.number, reg.flags, reg.instance)
                   : std::string();
    }
    int style = display_style::kPrefixBase;
    const std::uint64_t at = value.AsUInt64();
    const std::string prefix = RadixPrefix(at, 16, style, false);
    return FormatUnsignedDigits(at, style, 16, prefix, 0);
}

// The access text the register table gives the register's symbol; empty from other tables.
std::string RegisterAccessText(const ExpressionValue& value) {
    const CGenericSymHandle& symbol = value.type.symbol;
    symbols::CHiSymbolTable* table = symbol.InHighLevelTable() ? symbol.Table() : nullptr;
    if (table == nullptr || table->IsABadHandle(symbol.high))
        return std::string();
    return table->IOValueText(symbol.high, 0);
}

// A peripheral register's value: read from target memory when the value is its address.
std::string PeripheralRegisterValue(const ExpressionValue& value, std::uint32_t flags,
                                    std::int32_t radix) {
    if (!value.type.IsRegisterStruct())
        return kPeripheralRegister;
    const int style = static_cast<int>(flags & ~display_style::kShowAlternate);
    const int shownRadix = value.DisplayRadix(radix);
    if (!value.valueIsAddress)
        return FormatSizedValue(value, value.AsUInt64(), shownRadix, style);
    if (value.thread == nullptr)
        return "<error: >";
    const auto size = static_cast<std::uint32_t>(value.type.Size(false));
    TargetAddress at = value.AsAddress();
    at.space = static_cast<std::uint32_t>(value.memorySpace);
    std::vector<std::uint8_t> bytes(size, 0);
    const MemoryAccessResults read =
        value.thread->ReadMemoryChecked(at, size, bytes.data(), MemoryAccessOptions());
    if (!read.AllSucceeded())
        return "<error: " + read.FailureText() + ">";
    const std::uint64_t bits = integer_variant::from_bytes(bytes.data(), size, false).to_uint64();
    return FormatSizedValue(value, bits, shownRadix, style);
}

// Volatile objects are read one by one as the program reads them: no block read takes their
// bytes along with their neighbours'.
constexpr int kVolatileModifier = 0x02;

bool HoldsVolatilePart(symbols::CHiSymbolTable& table, const handles::HiTypeHandle& type) {
    if ((table.Modifiers(type) & kVolatileModifier) != 0)
        return true;
    handles::HiSymListHandle walk = table.SUCMembersHandle(type);
    if (table.IsABadHandle(walk))
        return false;
    const int count = table.Count(walk);
    for (int i = 0; i < count; ++i) {
        const handles::HiSymHandle member = table.NextSymHandle(walk);
        if (table.IsABadHandle(member))
            break;
        if ((table.Modifiers(table.TypeHandle(member)) & kVolatileModifier) != 0)
            return true;
    }
    return false;
}

// Reads the bytes of a listed object in memory in one read, into the read cache that the
// evaluations of its parts take their words from; a failed read leaves each part to read its
// own bytes.
void ReadListedBytes(const ExpressionValue& value, std::int64_t size) {
    if (!value.valueIsAddress || size <= 0 || value.memorySpace < 0 ||
        static_cast<std::uint64_t>(size) > TargetReadCache::kMaxBlockRead ||
        value.RegisterReference().number != ExpressionValue::kNoRegister)
        return;
    TargetReadCache* cache = TargetReadCache::Of(value.thread);
    const CGenericTypeHandle type = value.type.ResolvedTypeHandle();
    if (cache == nullptr || IsBadTypeHandle(type) || !type.InHighLevelTable() ||
        HoldsVolatilePart(*type.Table(), type.high))
        return;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    cache->Read(value.AsUInt64(), static_cast<std::uint32_t>(value.memorySpace),
                MemoryAccessOptions().requestFlags, bytes.size(), bytes.data());
}

// What one listing of a value holds for the evaluations of all its parts: the bytes read (the
// read cache) and the frame, its PC, scope and the program file's operation scope, read once
// instead of once a part (guards of both nest; a run or a stop inside drops what they hold).
class ListingHold {
public:
    explicit ListingHold(CGenericThread* thread)
        : reads_(thread), frame_(thread != nullptr ? thread->GetProgramFileContext() : nullptr) {}

private:
    const TargetReadCache::Scope reads_;
    const FramePCHold frame_;
};

} // namespace

ValueFormat ChildFormat(std::int32_t radix) {
    ValueFormat format;
    format.Set(radix, display_style::kPrefixBase | display_style::kShowAlternate, true, true,
               false);
    return format;
}

bool WithinDepth(const std::string& indent, int depth) {
    return static_cast<long long>(indent.size()) <= 2LL * depth;
}

std::string StructureText(const ExpressionValue& value, std::uint32_t flags, std::int32_t radix,
                          bool showLocation, int depth, const std::string& expressionText,
                          const std::string& indent) {
    const bool expand = (flags & display_style::kShowAlternate) != 0;
    const bool inRegister = value.RegisterReference().number != ExpressionValue::kNoRegister;
    std::string location;
    if ((expand || showLocation) && (value.valueIsAddress || inRegister))
        location = StructureLocation(value);
    const bool peripheral = IsPeripheralRegister(value);
    std::string text;
    if (peripheral) {
        location = RegisterAccessText(value);
        text = PeripheralRegisterValue(value, flags, radix);
    }
    if (expand && WithinDepth(indent, depth)) {
        const ListingHold hold(value.thread);
        if (!peripheral)
            ReadListedBytes(value, value.type.Size(false));
        text += "\n" + indent + "{\n";
        int counter = 0;
        const std::string childIndent = indent + kIndentStep;
        const CGenericTypeHandle type = value.type.ResolvedTypeHandle();
        symbols::CHiSymbolTable* table = IsBadTypeHandle(type) ? nullptr : type.Table();
        if (table != nullptr) {
            CGenericSymListHandle members(type.context, type.kind);
            members.high = table->SUCMembersHandle(type.high);
            text += value.MemberListText(members, counter, expressionText, radix, childIndent);
            CGenericSymListHandle bases(type.context, type.kind);
            bases.high = table->SUCBaseMembersHandle(type.high);
            text += value.MemberListText(bases, counter, expressionText, radix, childIndent);
        }
        text += indent + "}";
        // The register table writes a memory register's access text with its own "@ ".
        if (!location.empty())
            text += (location.rfind("@ ", 0) == 0 ? " " : " @ ") + location;
        return text;
    }
    if (peripheral)
        return text;
    return location.empty() ? "{...}" : "{@" + location + "}";
}

std::string ArrayElementLines(const ExpressionValue& value, int depth,
                              const std::string& expressionText, const std::string& indent) {
    const CGenericTypeHandle type = value.type.ResolvedTypeHandle();
    if (IsBadTypeHandle(type))
        return std::string();
    // The count of the program's debug information may be an expression, which the thread's
    // context evaluates; other tables answer by themselves.
    ProgramFileContext* context =
        value.thread != nullptr ? value.thread->GetProgramFileContext() : nullptr;
    const int count = context != nullptr && type.kind == ProgramFileContext::kHiTableKind
                          ? context->SizeContext()->ElementCount(type.high)
                          : type.Table()->ElementCount(type.high);
    const int listed = count < kListLimit ? count : kListLimit;
    const ListingHold hold(value.thread);
    if (count > 0)
        ReadListedBytes(value, static_cast<std::int64_t>(value.type.Size(false)) / count * listed);
    const ValueFormat format = ChildFormat(0);
    const std::string childIndent = indent + kIndentStep;
    std::string text;
    for (int i = 0; i < listed; ++i) {
        const std::string label = (boost::format("[%2d]") % i).str();
        const std::string element = "(" + expressionText + ")" + label;
        ExpressionValue part;
        if (!EvaluatePart(value, element, part))
            continue;
        text += "\n" + indent + label + " : " +
                part.ToDisplayString(format, depth, element, childIndent, nullptr);
    }
    if (count > kListLimit)
        text += "\n" + indent + kMoreElements;
    return text;
}

std::string PointerTargetText(const ExpressionValue& value, int depth,
                              const std::string& expressionText, const std::string& indent) {
    if (followedPointers >= kPointerLevelLimit)
        return std::string();
    const ListingHold hold(value.thread);
    const std::string target = "*(" + expressionText + ")";
    ExpressionValue part;
    if (!EvaluatePart(value, target, part))
        return std::string();
    const FollowedPointer followed;
    return " -> " + part.ToDisplayString(ChildFormat(0), depth, target, indent, nullptr);
}

} // namespace aggregate_listing

std::string ExpressionValue::MemberListText(const CGenericSymListHandle& list, int& counter,
                                            const std::string& expressionText, std::int32_t radix,
                                            const std::string& indent) const {
    using namespace aggregate_listing;
    if (counter > kListLimit)
        return std::string();
    symbols::CHiSymbolTable* table = list.InHighLevelTable() ? list.Table() : nullptr;
    if (table == nullptr || table->IsABadHandle(list.high))
        return std::string();
    const ValueFormat format = ChildFormat(radix);
    // The list's cursor is the table's, and evaluating a member walks member lists again: the
    // entries are taken before the first is evaluated.
    handles::HiSymListHandle walk = list.high;
    const int count = table->Count(walk);
    std::vector<handles::HiSymHandle> symbols;
    for (int i = 0; i < count; ++i) {
        const handles::HiSymHandle symbol = table->NextSymHandle(walk);
        if (table->IsABadHandle(symbol))
            break;
        symbols.push_back(symbol);
    }
    const int childDepth = count <= kListLimit ? 1 : 0;
    std::string text;
    for (const handles::HiSymHandle& symbol : symbols) {
        const int kind = static_cast<int>(table->Kind(symbol));
        if (kind == kTagSymbol || kind == kFunctionSymbol || kind == kTypedefSymbol)
            continue;
        if (++counter > kListLimit) {
            text += indent + kMoreMembers;
            break;
        }
        const char* found = table->Name(symbol);
        const std::string name = found != nullptr ? found : "";
        text += indent + (boost::format("%-16s : ") % name).str();
        const std::string member = "(" + expressionText + ").`" + name + "`";
        ExpressionValue part;
        if (EvaluatePart(*this, member, part))
            text += part.ToDisplayString(format, childDepth, member, indent, nullptr);
        else
            text += kUnknownMember;
        text += "  \n";
    }
    return text;
}
