/*
 * Describes the type of an evaluated value by a thread, a symbol handle, a type handle and a kind,
 * and answers questions about it from the symbol tables reached through the thread. The setters
 * keep handles and kind in step, while a basic kind may also stand alone without a handle. Many
 * predicates go through ResolvedKind, which looks behind a reference, and size and fixed-point
 * queries try the handles before falling back to the kind. A derivation that cannot be made ends
 * in Reset, so callers must check for kUnknown afterwards. The thread survives a Reset, because
 * the null handles are made from its context.
 */
#include "expr/values/expression_type.h"

#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"
#include "expr/values/handle_accessors.h"
#include "foundation/text/strings.h"
#include "library/message_catalogue.h"
#include "symbols/hi_symbol_table.h"

#include <cmath>
#include <limits>
#include <memory>

using namespace base_kind;

namespace {

bool KindIn(int kind, std::initializer_list<int> kinds) {
    for (int k : kinds)
        if (k == kind)
            return true;
    return false;
}

// Relies on the character kinds being consecutive in base_kind; a kind inserted between them would
// count as a character too.
bool IsCharacterKind(int kind) {
    return kind >= kChar && kind <= kUnsignedChar;
}

bool FixedKind(int kind) {
    return kind >= kFirstFixed && kind <= kLastFixed;
}

// The kinds that stand without a handle, references aside.
bool PlainBasicKind(int kind, bool allowFixed) {
    // Enumerations, pointers and structures are not in the list, because they cannot be described
    // without a handle. Fixed-point kinds pass only when the caller allows them.
    if ((kind >= kVoid && kind <= kLongDouble) || kind == kLongLong || kind == kUnsignedLongLong ||
        kind == kInt128 || kind == kUInt128)
        return true;
    return allowFixed && FixedKind(kind);
}

std::shared_ptr<symbols::CHiSymbolTable::CSizeContext>
TypeSizeContext(ProgramFileContext* context, symbols::CHiSymbolTable& table) {
    // The program's size context is shared only for the program's own table. A handle from another
    // table gets a context created for that table, since handle values have meaning only inside
    // their own table.
    if (context != nullptr && context->HiSymbolTable() == &table)
        return context->SizeContext();
    return symbols::CHiSymbolTable::CSizeContext::Create(table);
}

} // namespace

// Only kind_32 gives the 32-bit choice; every other address kind is treated as 64-bit.
int AddressKindIntegerKind(std::uint32_t addressKind) {
    return addressKind == TargetAddress::kind_32 ? kUnsignedLong : kUnsignedLongLong;
}

// The thread has to be set before the two handles, because Context() reads it to make them.
ExpressionType::ExpressionType(CGenericThread* thread, int kind)
    : thread(thread), symbol(NullSymbolHandle(Context())), type(NullTypeHandle(Context())),
      kind(kind) {}

ExpressionType& ExpressionType::operator=(const ExpressionType& other) {
    // The thread is taken over too, so later lookups go through the other type's program context.
    thread = other.thread;
    symbol = other.symbol;
    type = other.type;
    kind = other.kind;
    memorySpace = other.memorySpace;
    return *this;
}

// The result may be null, without a thread or from the thread itself, so each use that needs a
// table tests for it first.
ProgramFileContext* ExpressionType::Context() const {
    return thread != nullptr ? thread->GetProgramFileContext() : nullptr;
}

// ---- Kinds. ----

bool ExpressionType::GetReferencedType(CGenericTypeHandle& out) const {
    if (!IsReference() || IsBadTypeHandle(type))
        return false;
    // The result is assigned before it is checked, so after a false return out may hold a bad
    // handle.
    out = SameTableType(type, type.Table()->ReferencedHandle(type.high));
    return !IsBadTypeHandle(out);
}

bool ExpressionType::ReferencedTarget(ExpressionType& target) const {
    CGenericTypeHandle referenced;
    if (!GetReferencedType(referenced))
        return false;
    // The target keeps its own thread, which is why callers construct it with theirs before
    // passing it in.
    target.SetFromTypeHandle(referenced);
    return true;
}

bool ExpressionType::ReferencedKind(int& out) const {
    CGenericTypeHandle referenced;
    if (!GetReferencedType(referenced))
        return false;
    out = TypeKindOf(referenced);
    return true;
}

// Looks behind one reference. If the referenced type cannot be read, the reference's own kind
// comes back, so a caller may still see a reference kind here.
int ExpressionType::ResolvedKind() const {
    int referenced = kUnknown;
    if (IsReference() && ReferencedKind(referenced))
        return referenced;
    return kind;
}

bool ExpressionType::HasKind(int wanted, bool resolve) const {
    return (resolve ? ResolvedKind() : kind) == wanted;
}

bool ExpressionType::IsIntegral() const {
    const int k = ResolvedKind();
    // Labels, bools, enumerations, fixed-point and 128-bit kinds all count as integral. Code that
    // needs to tell them apart must test for them separately, as FormatScalar does.
    return (k >= kLabel && k <= kBool) || k == kLongLong || k == kUnsignedLongLong || k == kEnum ||
           (k >= kFirstFixed && k <= kUInt128);
}

bool ExpressionType::IsUnsigned() const {
    // Plain char and enumerations are not listed and so are treated as signed; bool is listed.
    return KindIn(ResolvedKind(),
                  {kUnsignedChar, kUnsignedShort, kUnsignedInt, kUnsignedLong, kBool,
                   kUnsignedLongLong, kUnsignedShortFract, kUnsignedFract, kUnsignedLongFract,
                   kUnsignedShortAccum, kUnsignedAccum, kUnsignedLongAccum, kUInt128});
}

bool ExpressionType::IsFloating() const {
    const int k = ResolvedKind();
    return k >= kFloat && k <= kLongDouble;
}

bool ExpressionType::IsComplex() const {
    const int k = ResolvedKind();
    return k >= kComplexFloat && k <= kComplexLongDouble;
}

bool ExpressionType::IsCharacter() const {
    return IsCharacterKind(ResolvedKind());
}

bool ExpressionType::IsFixedPoint() const {
    return FixedKind(ResolvedKind());
}

bool ExpressionType::ReferencedKindIs(int wanted) const {
    int referenced = kUnknown;
    return IsReference() && ReferencedKind(referenced) && referenced == wanted;
}

bool ExpressionType::IsBasicKind(int candidate, bool allowFixed) const {
    // A reference counts as basic when the type it refers to does. The referenced kind is read
    // from this object, not from the candidate, so a reference kind given to SetBasicKind fails:
    // Reset has already removed the handle.
    if (IsReferenceKind(candidate)) {
        int referenced = kUnknown;
        return ReferencedKind(referenced) && PlainBasicKind(referenced, allowFixed);
    }
    return PlainBasicKind(candidate, allowFixed);
}

// ---- Size. ----

std::int32_t ExpressionType::BasicKindSize(int basic) const {
    ProgramFileContext* context = Context();
    symbols::CHiSymbolTable* table = context != nullptr ? context->HiSymbolTable() : nullptr;
    if (table != nullptr)
        return table->Size(basic);
    // Without a table the size comes from the built-in list, and without a thread addresses are
    // taken as 32-bit.
    return symbols::BaseTypeByteSize(basic, thread != nullptr
                                                ? static_cast<int>(thread->addressKind())
                                                : TargetAddress::kind_32);
}

std::int32_t ExpressionType::Size(bool functionAsPointer) const {
    // A reference is as large as what it refers to, and 0 means that the size is not known. The
    // target is asked with false, so a referenced function is not measured as a memory unit.
    if (IsReference()) {
        ExpressionType target(thread);
        return ReferencedTarget(target) ? target.Size(false) : 0;
    }
    if (functionAsPointer && IsFunction())
        return thread != nullptr ? static_cast<std::int32_t>(thread->MemoryUnitSize(0)) : 1;
    // A size the program's context keeps for a handle of its table is answered before the
    // handle is checked through the tables.
    ProgramFileContext* context = Context();
    symbols::CHiSymbolTable* programTable = context != nullptr ? context->HiSymbolTable() : nullptr;
    std::int32_t kept = 0;
    // The kept size is valid only for the program's own table, because another table may use the
    // same handle value for a different symbol.
    if (programTable != nullptr && symbol.InHighLevelTable() && symbol.Table() == programTable &&
        context->KeptSymbolSize(symbol.high, kept))
        return kept;
    // A good symbol takes precedence over the type. Only without one is the type handle asked, and
    // after that the bare kind.
    if (IsBadSymbolHandle(symbol)) {
        if (programTable != nullptr && type.InHighLevelTable() && type.Table() == programTable &&
            context->KeptTypeSize(type.high, kept))
            return kept;
        if (IsBadTypeHandle(type))
            return IsBasicKind(kind, true) ? BasicKindSize(kind) : 0;
        symbols::CHiSymbolTable& table = *type.Table();
        return table.Size(type.high, *TypeSizeContext(Context(), table));
    }
    symbols::CHiSymbolTable* table = symbol.Table();
    // A low-level symbol has no size to offer here, so it gives 0.
    if (table == nullptr || !symbol.InHighLevelTable())
        return 0;
    return table->Size(symbol.high, *TypeSizeContext(Context(), *table));
}

// ---- Changes. ----

void ExpressionType::Reset() {
    symbol = NullSymbolHandle(Context());
    type = NullTypeHandle(Context());
    kind = kUnknown;
    memorySpace = 0;
}

// Reset runs first, so the old symbol and type are gone even when the new kind is refused. Without
// makeHandle only the kind is set.
void ExpressionType::SetBasicKind(int newKind, bool makeHandle) {
    Reset();
    if (!IsBasicKind(newKind, true)) {
        kind = kUnknown;
        return;
    }
    kind = newKind;
    if (makeHandle)
        MakeBasicTypeHandle();
}

void ExpressionType::MakeBasicTypeHandle() {
    ProgramFileContext* context = Context();
    symbols::CHiSymbolTable* table = context != nullptr ? context->HiSymbolTable() : nullptr;
    // Without a table the type handle stays null and the kind stands alone; Size then answers
    // through BasicKindSize.
    if (table == nullptr)
        return;
    type = CGenericTypeHandle(table->MakeBasicTypeHandle(kind, -1, -1, -1), context,
                              ProgramFileContext::kHiTableKind);
}

void ExpressionType::SetFromTypeHandle(const CGenericTypeHandle& handle) {
    if (IsBadTypeHandle(handle)) {
        Reset();
        return;
    }
    // The old symbol has to go, since Size, FixedBits and NameText in mode 1 prefer a symbol to
    // the type and would answer for the wrong one.
    symbol = NullSymbolHandle(Context());
    type = handle;
    kind = TypeKindOf(handle);
}

void ExpressionType::SetFromSymbol(const CGenericSymHandle& handle) {
    if (handle.InLowLevelTable()) {
        symbol = handle;
        kind = kLabel;
        return;
    }
    // A symbol of the program's own table whose type was found before takes it as kept,
    // without asking the tables about the handles again.
    ProgramFileContext* context = Context();
    symbols::CHiSymbolTable* programTable = context != nullptr ? context->HiSymbolTable() : nullptr;
    // The context is compared as well as the table, because the kept types belong to this thread's
    // program context.
    const bool programSymbol = programTable != nullptr && handle.InHighLevelTable() &&
                               handle.context == context && handle.Table() == programTable;
    handles::HiTypeHandle keptType;
    int keptKind = 0;
    if (programSymbol && context->KeptSymbolType(*programTable, handle.high, keptType, keptKind)) {
        symbol = handle;
        type = CGenericTypeHandle(keptType, handle.context, handle.kind);
        kind = keptKind;
        return;
    }
    // Comes after the lookup of kept types, so that a symbol seen before skips the two handle
    // checks and the search for its type.
    if (IsBadSymbolHandle(handle)) {
        Reset();
        return;
    }
    const CGenericTypeHandle of = TypeHandleOfSymbol(handle);
    if (IsBadTypeHandle(of)) {
        Reset();
        return;
    }
    symbol = handle;
    type = of;
    kind = TypeKindOf(of);
    // Reached only after both handles have passed their checks, so a failed lookup is not kept and
    // is tried again next time.
    if (programSymbol)
        context->KeepSymbolType(*programTable, handle.high, of.high, kind);
}

// ---- Derived handles and predicates. ----

CGenericTypeHandle ExpressionType::ResolvedTypeHandle() const {
    CGenericTypeHandle referenced;
    // The referenced handle is returned unchecked, so callers test it with IsBadTypeHandle before
    // using its table.
    if (IsReference() && !IsBadTypeHandle(type))
        return SameTableType(type, type.Table()->ReferencedHandle(type.high));
    return type;
}

// Gives what a pointer points to or an array is made of, looking through a reference first. A type
// without a usable handle gives a null handle in the same context.
CGenericTypeHandle ExpressionType::ElementOrTargetHandle() const {
    const CGenericTypeHandle resolved = ResolvedTypeHandle();
    if (IsBadTypeHandle(resolved))
        return NullTypeHandle(resolved.context);
    symbols::CHiSymbolTable& table = *resolved.Table();
    if (IsPointer())
        return SameTableType(resolved, table.PointedToHandle(resolved.high));
    // The element as the array's declaration writes it, by its typedef name, as the source and
    // a debugger name it: the table's element handle is the type the typedef stands for. The
    // typedef's handle answers size, kind and members as that type does. An element qualified
    // beyond its typedef keeps its own handle, which carries the qualifiers and names the
    // typedef under them.
    const handles::HiTypeHandle element = table.ElementHandle(resolved.high);
    const handles::HiTypeHandle declared = table.TypedefUnderQualifiers(resolved.high, true);
    // The declared typedef replaces the element only if both handles are good, the element has no
    // typedef name of its own and the two carry the same modifiers.
    if (!table.IsABadHandle(declared) && !table.IsABadHandle(element) &&
        table.TypedefName(element) == nullptr &&
        table.Modifiers(element) == table.Modifiers(declared))
        return SameTableType(resolved, declared);
    return SameTableType(resolved, element);
}

int ExpressionType::TargetKind() const {
    const CGenericTypeHandle target = ElementOrTargetHandle();
    // The value -1 says that no element or target type was found.
    return IsBadTypeHandle(target) ? -1 : TypeKindOf(target);
}

bool ExpressionType::IsArrayOf(int targetKind) const {
    return IsArray() && TargetKind() == targetKind;
}

bool ExpressionType::IsCharArray() const {
    return IsArray() && IsCharacterKind(TargetKind());
}

bool ExpressionType::IsPointerTo(int targetKind) const {
    return IsPointer() && TargetKind() == targetKind;
}

bool ExpressionType::IsCharPointer() const {
    return IsPointer() && IsCharacterKind(TargetKind());
}

// ---- Derivations. ----

void ExpressionType::PointerTo(std::int32_t memorySpaceWord) {
    if (IsBadTypeHandle(type)) {
        Reset();
        return;
    }
    // A pointer to a reference is made as a pointer to the type referred to, since C++ has no
    // pointers to references.
    const CGenericTypeHandle resolved = ResolvedTypeHandle();
    symbols::CHiSymbolTable* table = resolved.Table();
    if (table == nullptr) {
        Reset();
        return;
    }
    SetFromTypeHandle(
        SameTableType(resolved, table->MakePtrHandleFrom(resolved.high, memorySpaceWord)));
}

void ExpressionType::ReferenceTo() {
    // A reference to a reference is refused and resets the type.
    if (IsBadTypeHandle(type) || IsReference()) {
        Reset();
        return;
    }
    SetFromTypeHandle(SameTableType(type, type.Table()->MakeRefHandleFrom(type.high, 0)));
}

void ExpressionType::Dereference() {
    if (IsArrayOrPointer() && !IsBadTypeHandle(type)) {
        // If the element or target cannot be found, SetFromTypeHandle receives a bad handle and
        // resets the type.
        SetFromTypeHandle(ElementOrTargetHandle());
        return;
    }
    // A label that has a type handle is read as an unsigned int.
    if (kind == kLabel && !IsBadTypeHandle(type)) {
        SetBasicKind(kUnsignedInt, true);
        return;
    }
    Reset();
}

// ---- Comparisons. ----

bool ExpressionType::TypesCompatible(const ExpressionType& a, const ExpressionType& b) {
    if (a.type.kind != b.type.kind)
        return false;
    // Basic and fixed-point types are settled by kind alone, whatever their handles. Testing only
    // a is enough, since an equal kind makes b the same sort of type.
    if (a.HasBasicKind(false) || a.IsFixedPoint())
        return a.kind == b.kind;
    // Only elements and targets are compared, so an array of int is compatible with a pointer to
    // int.
    if (a.IsArrayOrPointer() && b.IsArrayOrPointer())
        return TypeHandlesEqual(a.ElementOrTargetHandle(), b.ElementOrTargetHandle(),
                                kCompareSameClass);
    if (IsBadTypeHandle(a.type))
        return false;
    return TypeHandlesEqual(a.type, b.type, kCompareSameClass);
}

bool ExpressionType::ArraysCompatible(const ExpressionType& a, const ExpressionType& b) {
    if (a.type.kind != b.type.kind || !a.IsArray() || !b.IsArray() || IsBadTypeHandle(a.type) ||
        IsBadTypeHandle(b.type))
        return false;
    // Array lengths are not compared: int[3] and int[5] are compatible.
    const CGenericTypeHandle first = a.ElementOrTargetHandle();
    const CGenericTypeHandle second = b.ElementOrTargetHandle();
    return !IsBadTypeHandle(first) && !IsBadTypeHandle(second) &&
           TypeHandlesEqual(first, second, kCompareSameClass);
}

bool ExpressionType::TargetsCompatible(const ExpressionType& a, const ExpressionType& b) {
    // Compares under another mode than TypesCompatible and, unlike it, does not look at the kinds
    // of the two handles first.
    return a.IsArrayOrPointer() && b.IsArrayOrPointer() &&
           TypeHandlesEqual(a.ElementOrTargetHandle(), b.ElementOrTargetHandle(),
                            kCompareSameClassQualifiersDiffer);
}

// Sets the type of an arithmetic operation on a and b. Two basic or enumeration operands follow a
// ranking, one such operand beside an address keeps the address type, and two addresses or two
// fixed-point operands have rules of their own. Pairs outside these rules reset the type.
void ExpressionType::SetArithmeticResult(const ExpressionType& a, const ExpressionType& b) {
    const auto ok = [](const ExpressionType& x) { return x.HasBasicKind(false) || x.IsEnum(); };
    const std::uint32_t addressKind =
        thread != nullptr ? thread->addressKind() : TargetAddress::kind_32;
    const auto ranked = [&](const ExpressionType& x) {
        const int k = x.ResolvedKind();
        return k == kLabel ? AddressKindIntegerKind(addressKind) : k;
    };
    // Both ranks and both flags are read before a setter runs, so this object may itself be one of
    // the operands.
    const int ra = ranked(a);
    const int rb = ranked(b);
    const bool okA = ok(a);
    const bool okB = ok(b);
    if (okA && okB) {
        if (a.kind == kUnknown || b.kind == kUnknown) {
            Reset();
            return;
        }
        // The list runs from the highest rank down, and the first kind found in either operand
        // wins: long with unsigned int gives long, char with float gives float. Two operands that
        // both rank below unsigned int, such as char and short, give int.
        for (int k : {kLongDouble, kDouble, kFloat, kUInt128, kInt128, kUnsignedLongLong, kLongLong,
                      kUnsignedLong, kLong, kUnsignedInt})
            if (ra == k || rb == k) {
                SetBasicKind(k, true);
                return;
            }
        SetBasicKind(kInt, true);
        return;
    }
    // Exactly one side is basic or an enumeration. A pointer plus an integer keeps the pointer's
    // type, and a function with an integer becomes an unsigned integer as wide as an address.
    // Fixed point with an integer has no rule and resets the type.
    if (okA != okB) {
        if (a.IsArrayOrPointer()) {
            const CGenericTypeHandle copy = a.type;
            SetFromTypeHandle(copy);
        } else if (b.IsArrayOrPointer()) {
            const CGenericTypeHandle copy = b.type;
            SetFromTypeHandle(copy);
        } else if ((a.IsFunction() && b.IsIntegral()) || (b.IsFunction() && a.IsIntegral())) {
            SetBasicKind(AddressKindIntegerKind(addressKind), true);
        } else {
            Reset();
        }
        return;
    }
    // Two compatible pointers give int. Incompatible ones match none of the cases below and end in
    // Reset.
    if ((a.IsPointer() || b.IsPointer()) && TypesCompatible(a, b)) {
        SetBasicKind(kInt, true);
        return;
    }
    if (a.IsArray() && ArraysCompatible(a, b)) {
        SetBasicKind(kInt, true);
        return;
    }
    if (a.IsFixedPoint() && b.IsFixedPoint()) {
        // Searched from the top: the first row whose left number is the kind of either operand
        // gives the right number as the result. Kinds 38 and 36 stop at the row {38, 40} and give
        // 40.
        static const int pairs[][2] = {{42, 42}, {41, 41}, {40, 40}, {39, 39}, {38, 40}, {37, 39},
                                       {36, 36}, {35, 35}, {34, 34}, {33, 33}, {32, 34}, {31, 33}};
        for (const auto& pair : pairs)
            if (ra == pair[0] || rb == pair[0]) {
                SetBasicKind(pair[1], true);
                return;
            }
        SetBasicKind(kFract, true);
        return;
    }
    Reset();
}

// ---- Fixed point. ----

int ExpressionType::FixedBits(bool scale) const {
    if (!IsFixedPoint())
        return 0;
    // The bits belong to the type referred to, so a reference passes the question on.
    if (IsReference()) {
        ExpressionType target(thread);
        return ReferencedTarget(target) ? target.FixedBits(scale) : 0;
    }
    const auto ofType = [scale](const CGenericTypeHandle& of) {
        symbols::CHiSymbolTable& table = *of.Table();
        return scale ? table.BitScale(of.high) : table.BitSize(of.high);
    };
    // The type of the symbol is preferred, then the type handle, then the table's answer for the
    // bare kind, and without a table the built-in values.
    if (!IsBadSymbolHandle(symbol) && symbol.InHighLevelTable()) {
        const CGenericTypeHandle of = TypeHandleOfSymbol(symbol);
        if (!IsBadTypeHandle(of))
            return ofType(of);
    }
    if (!IsBadTypeHandle(type))
        return ofType(type);
    ProgramFileContext* context = Context();
    symbols::CHiSymbolTable* table = context != nullptr ? context->HiSymbolTable() : nullptr;
    if (table != nullptr)
        return scale ? table->BitScale(kind) : table->BitSize(kind);
    return scale ? symbols::FixedPointFractionBits(kind) : symbols::FixedPointBitSize(kind);
}

int ExpressionType::FixedBitSize() const {
    return FixedBits(false);
}

int ExpressionType::FixedScale() const {
    return FixedBits(true);
}

bool ExpressionType::FixedFormat(int& integerBits, int& fractionBits) const {
    if (!IsFixedPoint())
        return false;
    // The scale is read first because the integer count is what remains of the bit size. A signed
    // type of 16 bits with scale 15 gives 16 - 15 - 1 = 0 integer bits; an unsigned one with scale
    // 8 gives 8.
    fractionBits = FixedScale();
    // Counts from debug information wrap rather than overflow.
    const std::uint32_t integer = static_cast<std::uint32_t>(FixedBitSize()) -
                                  static_cast<std::uint32_t>(fractionBits) - (IsUnsigned() ? 0 : 1);
    integerBits = static_cast<std::int32_t>(integer);
    return true;
}

void ExpressionType::SetFixedFormat(int integerBits, int fractionBits) {
    if (!IsFixedPoint() || IsReference())
        return;
    // The bit size counts the sign bit of a signed kind, as FixedFormat takes it off again.
    const std::int64_t bits = std::int64_t(integerBits) + fractionBits + (IsUnsigned() ? 0 : 1);
    // Rounds up to whole bytes, and the steps below raise the result to a storage size. Signed
    // Q8.8 needs 17 bits, hence 3 bytes, and is stored in 4.
    std::int64_t bytes = bits > 0 ? (bits + 7) / 8 : 0;
    if (bytes <= 1)
        bytes = 1;
    else if (bytes <= 2)
        bytes = 2;
    else if (bytes <= 4)
        bytes = 4;
    else if (bytes <= 8)
        bytes = 8;
    else if (bytes <= 12)
        bytes = 12;
    else
        bytes = 1;
    ProgramFileContext* context = Context();
    symbols::CHiSymbolTable* table = context != nullptr ? context->HiSymbolTable() : nullptr;
    // Without a table no handle can carry the format, so the type is reset and loses its kind as
    // well.
    if (table == nullptr) {
        Reset();
        return;
    }
    // The exact bit count is passed on, not the rounded storage size. For signed Q8.8 FixedFormat
    // then computes 17 - 8 - 1 = 8 integer bits again.
    SetFromTypeHandle(
        CGenericTypeHandle(table->MakeBasicTypeHandle(kind, static_cast<int>(bytes),
                                                      static_cast<int>(bits), fractionBits),
                           context, ProgramFileContext::kHiTableKind));
}

// Cuts the raw pattern to the format's bits, extends the sign and scales by a power of two. Signed
// Q0.7 with raw 0xc0 has bit 7 set, becomes -64, and -64 / 128 gives -0.5.
long double ExpressionType::FixedToReal(std::uint64_t raw, int& integerBits,
                                        int& fractionBits) const {
    const bool isUnsigned = IsUnsigned();
    // The format word as the tables pack it: integer bits in the upper half, fraction bits in
    // the lower; a word that is not positive gives no format.
    const auto packed =
        static_cast<std::int32_t>((static_cast<std::uint32_t>(integerBits) << 16) |
                                  (static_cast<std::uint32_t>(fractionBits) & 0xffff));
    const std::int32_t size = Size(false);
    // Without a usable format the whole type is read as a fraction: 2 bytes give 15 fraction bits
    // when signed and 16 when unsigned. The counts are references, so the caller sees the format
    // that was really used. Sizes outside 1 to 8 bytes leave them unchanged.
    if (packed <= 0 && size >= 1 && size <= 8) {
        fractionBits = size * 8 - (isUnsigned ? 0 : 1);
        integerBits = 0;
    }
    // The index of the top bit of the format; all 64 bits, or none, for counts beyond them.
    const std::int64_t top = std::int64_t(integerBits) + fractionBits - (isUnsigned ? 1 : 0);
    std::uint64_t bits = raw;
    // The bound keeps the shift below 64. A top below 0 gives an empty mask and so the value 0.
    if (top < 63) {
        const std::uint64_t mask = top < 0 ? 0 : (std::uint64_t(1) << (top + 1)) - 1;
        const bool negative = !isUnsigned && top >= 0 && ((raw >> top) & 1) != 0;
        bits = negative ? (raw | ~mask) : (raw & mask);
    }
    // The most negative count has no negation of its type; one less scales alike.
    const int exponent = fractionBits == std::numeric_limits<int>::min()
                             ? std::numeric_limits<int>::max()
                             : -fractionBits;
    // An unsigned pattern of 64 bits or more keeps its top bit as a magnitude bit.
    const long double whole = isUnsigned
                                  ? static_cast<long double>(bits)
                                  : static_cast<long double>(static_cast<std::int64_t>(bits));
    // Scaling by a power of two changes only the exponent, so the digits are not rounded while the
    // result stays in the normal range.
    return std::ldexp(whole, exponent);
}

// ---- Names. ----

bool ExpressionType::NameText(std::string& out, int mode) const {
    ProgramFileContext* context = Context();
    // Mode 1 asks for the declaration of the symbol itself. Without a good high-level symbol it
    // falls through to the name of the type.
    if (mode == 1 && !IsBadSymbolHandle(symbol) && symbol.InHighLevelTable()) {
        symbols::CHiSymbolTable& table = *symbol.Table();
        const char* text =
            table.SymbolDeclaration(symbol.high, TypeSizeContext(context, table), false, false);
        out = text != nullptr ? text : "";
        return true;
    }
    // Without a type handle only a basic kind has a name. Otherwise the method returns false but
    // still fills out with a message, so callers must test the result and not the text.
    if (IsBadTypeHandle(type)) {
        if (HasBasicKind(true)) {
            const char* name = symbols::CHiSymbolTable::BaseTypeName(kind);
            out = name != nullptr ? name : "";
            return true;
        }
        out = Messages[msg::kUnknownReturnType].str();
        return false;
    }
    symbols::CHiSymbolTable& table = *type.Table();
    // As the program's source names the type: typedefs by their names.
    const char* text =
        table.TypeDeclaration(type.high, TypeSizeContext(context, table), "", false, true);
    // A null text becomes an empty string and still counts as success.
    out = text != nullptr ? text : "";
    // The declaration of an empty declarator ends in the blank that would separate it.
    zel::trim_right_whitespace(out);
    return true;
}

std::string ExpressionType::EnumeratorName(std::uint64_t value) const {
    const CGenericTypeHandle resolved = ResolvedTypeHandle();
    if (IsBadTypeHandle(resolved))
        return std::string();
    symbols::CHiSymbolTable& table = *resolved.Table();
    // The element is looked up by value in the resolved type, so a reference to an enumeration
    // works as well. An empty name comes back for an unusable type, for a value without an
    // enumerator and for an enumerator without a name.
    const handles::HiSymHandle element = table.EnumElement(resolved.high, value);
    if (table.IsABadHandle(element))
        return std::string();
    const char* name = table.Name(element);
    return name != nullptr ? name : "";
}
