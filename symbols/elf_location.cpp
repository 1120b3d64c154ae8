#include "symbols/elf_location.h"

namespace symbols {

int CELFLocation::Read(CObjFileExprValue& value) {
    if (position_ == kInvalid)
        return kind_none;
    if (position_ >= pieces_.size()) {
        position_ = kInvalid;
        return kind_end;
    }
    value = pieces_[position_++];
    return value.kind;
}

int CELFLocation::Next(CObjFileExprValue& value) {
    int kind = Read(value);
    while (kind == kind_marker)
        kind = Read(value);
    return kind;
}

int CELFLocation::Peek() {
    if (position_ == kInvalid)
        return kind_none;
    return position_ < pieces_.size() ? pieces_[position_].kind : kind_end;
}

bool CELFLocation::IsSimple() {
    std::size_t first = 0;
    std::size_t last = pieces_.size();
    if (first < last && pieces_[first].kind == kind_marker)
        ++first;
    if (first < last && pieces_[last - 1].kind == kind_frame_end)
        --last;
    return last - first <= 1;
}

bool CELFLocation::IsConstant() {
    if (!IsSimple())
        return false;
    for (const CObjFileExprValue& piece : pieces_) {
        if (piece.kind == kind_marker)
            continue;
        return (piece.kind >= CObjFileExprValue::kind_pointer_signed &&
                piece.kind <= CObjFileExprValue::kind_value64b) ||
               piece.kind == kind_constant_address;
    }
    return false;
}

} // namespace symbols
