#pragma once

// The expression of debug information as its readers build it: pieces appended one after
// another and read back in order.

#include <cstddef>
#include <deque>

#include "objfile/obj_file_expr.h"

namespace symbols {

class CELFLocation : public CObjFileExpr {
public:
    // Pieces that only mark a frame: skipped by Next, not counted by IsSimple.
    static constexpr int kind_marker = 62;
    static constexpr int kind_frame_end = 57;
    static constexpr int kind_constant_address = 63;

    void Append(const CObjFileExprValue& piece) { pieces_.push_back(piece); }
    std::size_t PieceCount() const { return pieces_.size(); }

    int Read(CObjFileExprValue& value) override;
    int Next(CObjFileExprValue& value) override;
    int Peek() override;
    bool IsSimple() override;
    bool IsConstant() override;
    void Rewind() override { position_ = 0; }

private:
    // Past the last piece once Read has answered the end.
    static constexpr std::size_t kInvalid = static_cast<std::size_t>(-1);

    std::deque<CObjFileExprValue> pieces_;
    std::size_t position_ = 0;
};

} // namespace symbols
