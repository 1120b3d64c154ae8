#pragma once

// Location and value expressions of debug information: a sequence of pieces read one after
// another through a read position. The debug-information readers give the pieces; an expression
// of this base class has none.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/numbers/target_address.h"
#include "objfile/handles.h"

// One piece of an expression, as reading fills it.
struct CObjFileExprValue {
    // Kinds of pieces that the readers of the value below answer.
    static constexpr int kind_pointer_signed = 7;
    static constexpr int kind_pointer = 8;
    static constexpr int kind_value64_signed = 9;
    static constexpr int kind_value64b = 10;
    static constexpr int kind_address = 11;
    static constexpr int kind_value32 = 12;
    static constexpr int kind_value32b = 13;
    static constexpr int kind_value32c = 14;
    static constexpr int kind_value64 = 15;
    static constexpr int kind_value32_signed = 16;

    CObjFileExprValue() = default;
    explicit CObjFileExprValue(int kind) : kind(kind) {}
    // A signed 32-bit value, sign-extended.
    CObjFileExprValue(int kind, std::int32_t v)
        : kind(kind), value(static_cast<std::uint64_t>(static_cast<std::int64_t>(v))) {}

    std::uint32_t Pointer() const { return static_cast<std::uint32_t>(value); }
    std::uint64_t Value64b() const { return value; }
    TargetAddress Address() const { return TargetAddress(value, address_kind); }
    std::uint32_t Value32() const { return static_cast<std::uint32_t>(value); }
    std::uint32_t Value32b() const { return static_cast<std::uint32_t>(value); }
    std::uint32_t Value32c() const { return static_cast<std::uint32_t>(value); }
    std::uint64_t Value64() const { return value; }
    std::int32_t Value32Signed() const { return static_cast<std::int32_t>(value); }

    int kind = 0;
    std::uint64_t value = 0;
    int sub_kind = 0;
    handles::HiSymHandle symbol = handles::NullHiSymHandle();
    std::uint32_t address_kind = 0;
    std::vector<std::uint8_t> bytes;
};

class CObjFileExpr {
public:
    // Piece kinds with a meaning for the expression's shape.
    static constexpr int kind_none = 0;
    static constexpr int kind_end = 1;

    virtual ~CObjFileExpr() = default;
    // Copies the piece at the read position into the value, moves on and answers its kind; at
    // the end the position becomes invalid and the answer is 1, with an invalid position 0.
    virtual int Read(CObjFileExprValue& /*value*/) { return kind_none; }
    // Read, skipping the marker pieces (kind 62).
    virtual int Next(CObjFileExprValue& /*value*/) { return kind_none; }
    virtual int Peek() { return kind_none; }
    // At most one piece, not counting a leading marker and a trailing end-of-frame piece.
    virtual bool IsSimple() { return true; }
    // Simple, and the first piece is a constant.
    virtual bool IsConstant() { return false; }
    virtual void Rewind() {}
};
using ObjFileExprPtr = std::shared_ptr<CObjFileExpr>;
