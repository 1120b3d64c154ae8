#pragma once

// The evaluator's one record for a token, a parse-tree node, a reverse-polish element and an
// evaluation-stack entry, with the type operations the front end and the steps use on it. A
// record may share a composite location (the pieces the DWARF location program assembled) and
// an argument list with its copies.

#include "debug/threads/call_stack_frames.h"
#include "expr/values/expression_type.h"
#include "foundation/numbers/variant.h"
#include "objfile/handles.h"
#include "objfile/symbol_handles.h"
#include "symbols/dwarf/machine/expression_machine.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A composite location: the value's bytes, one origin per bit of them, and the next bit of a bit
// piece.
using LocationPieces = symbols::ExpressionMachine::PiecesBuffer;

// One argument of a call or function reference; the first record of a list is its header.
struct CallArgument {
    CallArgument(const std::string& text, CGenericThread* thread);

    std::string text;
    ExpressionType type;
    // 0: the argument is a type, 1: a value (in the header: the sort of the whole list).
    bool sort = false;
    CGenericTypeHandle parameterType;
};

class TypedValueRecord {
public:
    // The kind of a fresh record.
    static constexpr std::int32_t kFreshKind = 34;

    explicit TypedValueRecord(CGenericThread* thread = nullptr);
    // Copies share the pieces, the argument list and the handles.
    TypedValueRecord(const TypedValueRecord&) = default;
    TypedValueRecord& operator=(const TypedValueRecord&) = default;

    // ---- Location. ----
    // An independent copy of the pieces, of which this record becomes the only owner.
    void SetPieces(const LocationPieces& newPieces);
    // Drops the argument list and the pieces, and the implicit-pointer mark.
    void ClearLocation();

    // ---- Type. ----
    void SetType(const ExpressionType& newType);
    void SetFromSymbol(const CGenericSymHandle& handle) { type.SetFromSymbol(handle); }
    CGenericTypeHandle TypeHandle() const { return type.type; }
    std::int32_t Kind() const { return type.kind; }
    void MakeBasicTypeHandle() { type.MakeBasicTypeHandle(); }
    std::int32_t Size(bool functionAsPointer) const { return type.Size(functionAsPointer); }
    void MakePointer(std::int32_t memorySpaceWord) { type.PointerTo(memorySpaceWord); }
    void Dereference() { type.Dereference(); }
    void MakeReference() { type.ReferenceTo(); }
    // A basic kind with the tables' handle; kind 30 for one that cannot stand alone.
    void SetBasicKind(int kind);
    // The usual arithmetic result of a and b, then for three operands of that and c.
    void SetCommonType(const ExpressionType& a, const ExpressionType& b);
    void SetCommonType3(const ExpressionType& a, const ExpressionType& b, const ExpressionType& c);

    // ---- Operand type. ----
    // With callResult, a call's result: the return type of the function or function pointer the
    // record names, when the record has an argument list; else the record's own type.
    ExpressionType OperandType(bool callResult) const;
    CGenericSymHandle OperandSymbol(bool callResult) const {
        return OperandType(callResult).symbol;
    }
    // The predicate on the operand type: OperandIs(&ExpressionType::IsPointer, false).
    bool OperandIs(bool (ExpressionType::*predicate)() const, bool callResult) const {
        return (OperandType(callResult).*predicate)();
    }

    // ---- Fixed point. ----
    // The value as a real number of the record's fixed-point format; 0 for other types.
    long double FixedValueAsReal() const;
    // The value's bits moved to the target type's fraction bits; an integer operand counts as a
    // format without fraction bits. Defined for every bit count.
    std::uint64_t RescaledFixedBits(const ExpressionType& target) const;

    std::int32_t kind = kFreshKind;
    std::uint32_t operatorCode = 0;
    ExpressionType type;
    // The register a value lives in (number 0xffff: none), the location word and the byte
    // offsets of member accesses.
    RegisterSpecification registerIdentity{0xffff, 0, 0xffffffffu};
    std::int32_t locationWord = -1;
    std::int32_t memberOffset = 0;
    bool heldByValue = false;
    bool insideTypeContext = false;
    bool singleDollar = true;
    bool swapPair = false;
    bool implicitPointer = false;
    // On a member access: the member is a bit field (its address cannot be taken, and the
    // result keeps its bit-field location).
    bool memberIsBitField = false;
    // On a subscript under "&" or sizeof: only the element's address is wanted, nothing of it is
    // read (an element past the target's memory still has its address).
    bool addressOnly = false;
    // On the first element of a sizeof's operand: how many elements the operand has, which the
    // evaluation skips, taking the type of the last (0 on any other element).
    std::uint32_t sizeofOperandLength = 0;
    handles::FileHandle file = handles::NullFileHandle();
    std::uint32_t typeSpecifierBits = 0;
    TypedValueRecord* left = nullptr;
    TypedValueRecord* right = nullptr;
    variant value;
    std::uint32_t textPosition = 0;
    std::uint64_t address = 0;
    CGenericScopeHandle scope;
    std::string name;
    std::shared_ptr<std::vector<CallArgument>> arguments;
    boost::shared_ptr<LocationPieces> pieces;
};
