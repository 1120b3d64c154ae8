#pragma once

// The C type of an expression value: a base kind numbered as the symbol tables number their
// basic types, with the symbol and the type of the tables it came from when it has them. Kinds
// that C can name without debug information (the arithmetic types) may stand without a handle;
// every question about the rest goes to the high-level table behind the handles.

#include "objfile/symbol_handles.h"

#include <cstdint>
#include <string>

class CGenericThread;
class ProgramFileContext;

// The base kinds.
namespace base_kind {
constexpr int kVoid = 0;
constexpr int kLabel = 1;
constexpr int kChar = 2;
constexpr int kSignedChar = 3;
constexpr int kUnsignedChar = 4;
constexpr int kShort = 5;
constexpr int kUnsignedShort = 6;
constexpr int kInt = 7;
constexpr int kUnsignedInt = 8;
constexpr int kLong = 9;
constexpr int kUnsignedLong = 10;
constexpr int kBool = 11;
constexpr int kFloat = 12;
constexpr int kDouble = 13;
constexpr int kLongDouble = 14;
constexpr int kComplexFloat = 15;
constexpr int kComplexLongDouble = 17;
constexpr int kLongLong = 18;
constexpr int kUnsignedLongLong = 19;
constexpr int kVariadic = 20;
constexpr int kEnum = 22;
constexpr int kReference = 23;
constexpr int kPointer = 24;
constexpr int kPointerToMember = 25;
constexpr int kArray = 26;
constexpr int kStruct = 27;
constexpr int kFunction = 28;
constexpr int kRvalueReference = 29;
constexpr int kUnknown = 30;
constexpr int kFirstFixed = 31;
constexpr int kShortFract = 31;
constexpr int kUnsignedShortFract = 32;
constexpr int kFract = 33;
constexpr int kUnsignedFract = 34;
constexpr int kLongFract = 35;
constexpr int kUnsignedLongFract = 36;
constexpr int kShortAccum = 37;
constexpr int kUnsignedShortAccum = 38;
constexpr int kAccum = 39;
constexpr int kUnsignedAccum = 40;
constexpr int kLongAccum = 41;
constexpr int kUnsignedLongAccum = 42;
constexpr int kLastFixed = 42;
constexpr int kInt128 = 43;
constexpr int kUInt128 = 44;
} // namespace base_kind

// The options of the tables' type comparison that the evaluator asks for: basic types of one
// class and size, and the same accepting differences of const and volatile.
constexpr std::int32_t kCompareSameClass = 0x001;
constexpr std::int32_t kCompareSameClassQualifiersDiffer = 0x801;

// The integer kind of an address of the address-size kind: unsigned long for 32-bit addresses,
// unsigned long long otherwise.
int AddressKindIntegerKind(std::uint32_t addressKind);

class ExpressionType {
public:
    // Null handles of the thread's program-file context; a null thread is allowed (no tables).
    explicit ExpressionType(CGenericThread* thread = nullptr, int kind = base_kind::kUnknown);
    ExpressionType(const ExpressionType&) = default;
    // Copies thread, symbol handle, type handle, kind and memory space.
    ExpressionType& operator=(const ExpressionType& other);

    // ---- Kinds. ----
    // The kind; for a reference whose referenced type can be fetched, that type's kind (one
    // level only).
    int ResolvedKind() const;
    bool HasKind(int wanted, bool resolve) const;
    bool IsUnknown() const { return kind == base_kind::kUnknown; }
    bool IsLabel() const { return kind == base_kind::kLabel; }
    bool IsVoid() const { return kind == base_kind::kVoid; }
    bool IsReference() const { return IsReferenceKind(kind); }
    static bool IsReferenceKind(int kind) {
        return kind == base_kind::kReference || kind == base_kind::kRvalueReference;
    }
    // On the resolved kind.
    bool IsIntegral() const;
    bool IsUnsigned() const;
    bool IsFloating() const;
    bool IsComplex() const;
    bool IsCharacter() const;
    bool IsFixedPoint() const;
    bool IsBool() const { return ResolvedKind() == base_kind::kBool; }
    bool IsEnum() const { return ResolvedKind() == base_kind::kEnum; }
    bool IsPointer() const { return ResolvedKind() == base_kind::kPointer; }
    bool IsArray() const { return ResolvedKind() == base_kind::kArray; }
    bool IsStruct() const { return ResolvedKind() == base_kind::kStruct; }
    bool IsFunction() const { return ResolvedKind() == base_kind::kFunction; }
    bool IsArrayOrPointer() const { return IsPointer() || IsArray(); }
    bool IsIntegralOrPointer() const { return IsIntegral() || IsPointer(); }
    // The type is a reference whose referenced kind can be fetched and equals the argument.
    bool ReferencedKindIs(int wanted) const;
    // Whether a kind can stand as a basic type without a handle; a reference answers for the
    // kind it refers to (fetched from this type).
    bool IsBasicKind(int candidate, bool allowFixed) const;
    bool HasBasicKind(bool allowFixed) const { return IsBasicKind(kind, allowFixed); }
    // The referenced type of a reference with a valid type handle; true when it is valid.
    bool GetReferencedType(CGenericTypeHandle& out) const;
    bool ReferencedKind(int& out) const;

    // ---- Size. ----
    // The byte size; with functionAsPointer a function answers the address-unit size of memory
    // space 0. 0 or negative when the tables cannot size the type.
    std::int32_t Size(bool functionAsPointer) const;

    // ---- Changes. ----
    void Reset();
    void SetBasicKind(int newKind, bool makeHandle);
    // The tables' basic type of the stored kind with its default sizes.
    void MakeBasicTypeHandle();
    void SetFromTypeHandle(const CGenericTypeHandle& handle);
    void SetFromSymbol(const CGenericSymHandle& handle);

    // ---- Derived handles and predicates. ----
    CGenericTypeHandle ResolvedTypeHandle() const;
    // The pointed-to type of a pointer, otherwise the element type, each as declared: a
    // typedef name kept (its handle answers every question of structure as the type it
    // stands for does).
    CGenericTypeHandle ElementOrTargetHandle() const;
    bool IsArrayOf(int targetKind) const;
    bool IsArrayOfStruct() const { return IsArrayOf(base_kind::kStruct); }
    bool IsCharArray() const;
    bool IsPointerTo(int targetKind) const;
    bool IsPointerToStruct() const { return IsPointerTo(base_kind::kStruct); }
    bool IsCharPointer() const;
    bool IsVoidPointer() const { return IsPointerTo(base_kind::kVoid); }
    bool IsFunctionPointer() const { return IsPointerTo(base_kind::kFunction); }

    // ---- Derivations, in place. ----
    void PointerTo(std::int32_t memorySpaceWord);
    void ReferenceTo();
    void Dereference();

    // ---- Comparisons. ----
    static bool TypesCompatible(const ExpressionType& a, const ExpressionType& b);
    static bool ArraysCompatible(const ExpressionType& a, const ExpressionType& b);
    static bool TargetsCompatible(const ExpressionType& a, const ExpressionType& b);

    // The result type of a binary arithmetic operator on a and b (the usual arithmetic
    // conversions as the evaluator makes them).
    void SetArithmeticResult(const ExpressionType& a, const ExpressionType& b);

    // ---- Fixed point. ----
    int FixedBitSize() const;
    int FixedScale() const;
    // Integer and fraction bits (the sign bit counted in neither); false for other types.
    bool FixedFormat(int& integerBits, int& fractionBits) const;
    void SetFixedFormat(int integerBits, int fractionBits);
    // The raw bits as a real number of the format; a format of no bits, or a negative integer
    // count, stands for all the type's bits as fraction (both written back). Defined for every
    // count the debug information gives.
    long double FixedToReal(std::uint64_t raw, int& integerBits, int& fractionBits) const;

    // ---- Names. ----
    // With mode 1 and a symbol, the symbol's declaration; else the type's declaration, or the
    // name of a basic kind without a handle. False, with "Unknown Return Type", when neither.
    bool NameText(std::string& out, int mode) const;
    std::string EnumeratorName(std::uint64_t value) const;

    // ---- Assignment. ----
    // The literal text the source text is assigned as to a destination of this type: integers
    // range-checked and in hexadecimal, bools "true" or "false", floating values with their
    // digits or bits, enumerator names as their values. std::runtime_error with the reason.
    std::string AssignmentSourceText(std::string& source) const;
    // A structure of the kind-3 tables (a described register layout) of 1, 2, 4 or 8 bytes,
    // assigned as a whole integer and shown as one number.
    bool IsRegisterStruct() const;

    // The program-file context of the thread; null without one.
    ProgramFileContext* Context() const;

    CGenericThread* thread = nullptr;
    CGenericSymHandle symbol;
    CGenericTypeHandle type;
    std::int32_t kind = base_kind::kUnknown;
    // A memory-space number (negative ones stored as -1); the result's memory space.
    std::int32_t memorySpace = 0;

private:
    // The kind of the element or target type; -1 when there is none.
    int TargetKind() const;
    // The referenced type of a reference as a type of its own; false when it cannot be had.
    bool ReferencedTarget(ExpressionType& target) const;
    // The bit size, or with scale the fraction bits, of a fixed-point type.
    int FixedBits(bool scale) const;
    // The byte size of a basic kind as the thread's tables give it.
    std::int32_t BasicKindSize(int basic) const;
};
