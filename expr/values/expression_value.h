#pragma once

// A value of the expression evaluator: a number with its C type and, when it designates an
// object, where the object lives (a target address, a register, or composite pieces).

#include "debug/threads/call_stack_frames.h"
#include "expr/values/expression_options.h"
#include "expr/values/expression_type.h"
#include "foundation/numbers/target_address.h"
#include "foundation/numbers/variant.h"
#include "objfile/handles.h"
#include "symbols/dwarf/machine/bit_place.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class ExpressionValue {
public:
    // The register number of a value held in no register.
    static constexpr std::uint32_t kNoRegister = 0xffff;
    // The most characters a pointed-to string is read for.
    static constexpr std::uint32_t kStringLimit = 100;

    // An empty value of unknown type for the thread (which may be null).
    explicit ExpressionValue(CGenericThread* thread = nullptr);

    // ---- Conversions. ----
    // The stored value's own conversions, whatever the type.
    std::int64_t AsInt64() const { return value.to_int64(); }
    std::uint64_t AsUInt64() const { return value.to_uint64(); }
    long double AsLongDouble() const { return value.to_long_double(); }
    // The value cut to the type's width and signedness; addresses to the thread's address size.
    variant ToLargeInt() const;
    // ToLargeInt as an address of the thread's address size, space 0, flag 0.
    TargetAddress AsAddress() const;
    // The radix asked for, else the type's, else the kind's default; 10 for one outside 2-16.
    int DisplayRadix(int radix) const;

    // Stores the value and takes the type.
    void SetValue(std::int64_t number, const ExpressionType& newType);
    void SetValue(std::uint64_t number, const ExpressionType& newType);
    void SetValue(double number, const ExpressionType& newType);
    void SetValue(const variant& number, const ExpressionType& newType);

    // ---- Texts. ----
    // The characters a char pointer or char array points to, at most kStringLimit of them;
    // truncated tells that the string goes on. Empty when they cannot be read.
    std::string PointedStringText(bool& truncated) const;
    // A character type's value as a C character literal; empty for 0 and for bytes that are
    // neither printable nor one of the escaped control codes.
    std::string CharLiteralText() const;
    // The name of the enumerator of the value; empty when none has it.
    std::string EnumText() const;
    // The type's name, with " <space>" for a value of another memory space than 0.
    std::string TypeNameText(int mode) const;
    // For a floating type the IEEE bit text of the value: "0x%08x_f" for a float, "0x%08x_d" of
    // the double otherwise; with parenthesise " (" + that + ")". Empty for other types.
    std::string FloatBitsText(bool parenthesise) const;

    // ---- Display. ----
    // The text a user is shown for the value under the format: depth is the nesting up to which
    // aggregates would be listed, expressionText the value's source text and indent the
    // current indentation; preferred, when given, receives the preferred text of a base set.
    std::string ToDisplayString(const ValueFormat& format, int depth,
                                const std::string& expressionText, const std::string& indent,
                                std::string* preferred) const;
    // The text of an integral, pointer, array, function or label value, and of a floating value
    // in a radix other than 10 (its raw bits); forcePrefix writes the prefix of a zero too.
    std::string FormatScalar(std::int32_t radix, std::uint32_t flags, bool showStrings,
                             bool showEnumValue, int depth, const std::string& expressionText,
                             const std::string& indent, bool forcePrefix) const;
    // The value as a Q-format number: integer bits in the word's upper 16 bits, fraction bits
    // in its lower 16; flags 0x10, 0x11 and 0x12 choose the form, 0x20 adds the raw bits.
    std::string FixedPointText(std::uint32_t qFormat, std::uint32_t flags) const;
    // A floating value with the printf format numberFormat; "inf", "nan" and the like for the
    // special values (followed by their bits with rawBits).
    std::string FloatText(std::uint32_t flags, const std::string& numberFormat, bool rawBits) const;
    // The texts of the value in each base of the format's base set, joined with " = "; empty
    // for the types a base set does not apply to.
    std::string MultiRadixText(const ValueFormat& format, std::string* preferred) const;

    // ---- Aggregate listing. ----
    // The lines of one member list of this structure value, each member evaluated from the
    // expression text and shown in the radix at the indent; counter counts the members of
    // every list of the structure, and listing stops after the limit.
    std::string MemberListText(const CGenericSymListHandle& list, int& counter,
                               const std::string& expressionText, std::int32_t radix,
                               const std::string& indent) const;

    // ---- Location. ----
    // Setting the flag stores the address; either way the pieces are emptied and the bit-field
    // location dropped.
    void SetAddress(std::uint64_t newAddress);
    void ClearAddress();
    bool HasAddress() const { return hasAddress; }
    std::uint64_t Address() const { return address; }

    // ---- Register write. ----
    // Writes the new value into the register that holds this value: a bit field into its bits
    // of the register's image (bits outside the image fail), any other value converted to the
    // register's format. Throws ExpressionGeneralFailure with the reason on failure.
    void WriteRegister(const ExpressionValue& newValue);

    // ---- Writes of a new value into the object the value designates. ----
    // The most bytes of enclosing storage a bit-field access reads (the size of the structure
    // that declares the field); debug information asking for more is refused.
    static constexpr std::uint32_t kMaxBitFieldStorage = 0x10000;
    // The bits to store into destination for the source value: integers cut to the
    // destination's width, floating values as their IEEE bits, fixed-point values rescaled.
    // std::runtime_error "Failed to convert value to required type" for kinds without one.
    static variant ConvertToType(const ExpressionValue& source, const ExpressionValue& destination);
    // Writes the bits to where the value's bits are kept (a value of pieces), to the register
    // (no address), to the bit field (a bit count) or to memory; written is set when a memory
    // write succeeded. Failures are std::runtime_error.
    void WriteToTarget(const variant& newValue, bool& written);
    // Each bit of the new value (as many as the value has places) into the register bit or the
    // memory bit it was read from: each register and each run of memory bytes is read, changed
    // and written back. Every bit is checked and every old content read before anything is
    // written: a bit kept nowhere refuses the write with "Variable has no usable location
    // information", one of a value without storage as a value held in no register is refused.
    void WritePieces(const variant& newValue);
    // The low bitCount bits of the new value into the field: the enclosing storage is read,
    // changed and written back whole. A field bit outside the storage refuses the write before
    // anything is written.
    void WriteBitField(const variant& newValue);
    // The new value in target byte order at the address; writeOnly is set for a symbol that
    // can only be written.
    void WriteMemory(const variant& newValue, bool& writeOnly);

    CGenericThread* thread = nullptr;
    ExpressionType type;
    variant value;
    // Every register the value was made of, the one that holds it first; empty for a value
    // from memory or one computed from others.
    std::vector<RegisterSpecification> registerList;
    // The register that holds the value, handed unchanged to the thread's register reads and
    // writes: the first of the list; number kNoRegister when there is none.
    RegisterSpecification RegisterReference() const {
        return registerList.empty() ? RegisterSpecification{kNoRegister, 0, 0xffffffffu}
                                    : registerList.front();
    }
    std::int32_t registerSet = -1;
    std::int32_t registerOffset = 0;
    handles::FileHandle file = handles::NullFileHandle();
    // The value's bits are the object's address rather than its contents.
    bool valueIsAddress = false;
    bool implicitPointer = false;
    std::int32_t memorySpace = 0;
    // Bit-field location: 0 bits for a whole value.
    std::int32_t bitCount = 0;
    std::int32_t firstBit = 0;
    std::int32_t byteOffset = 0;
    std::int32_t unitWord = 0;
    // The byte size of the storage that encloses the field (its structure's size).
    std::int32_t bitFieldExtra = 0;
    // The field was read from the pieces a location program assembled its structure from: its
    // bits lie where the pieces took them, not where the bit-field location puts them in one
    // register's image.
    bool fieldOfPieces = false;
    // Where each bit of a value taken from a composite location is kept, its least significant
    // bit first (a bit field's own bits); empty for any other value.
    std::vector<symbols::BitPlace> bitPlaces;
    // Composite location: a word and a value per piece.
    std::vector<std::pair<std::uint32_t, std::uint64_t>> pieces;
    // The value is an object in target memory.
    bool memoryObject = false;
    // A register value taken from a caller's frame.
    bool callerFrame = false;

private:
    std::uint64_t address = 0;
    bool hasAddress = false;
};
