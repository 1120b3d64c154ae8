#pragma once

// Table handles as scripts see them: "##0x" and the handle's 24 digits, the owner as 8 and the
// index as 16 lower-case hexadecimal digits. Reading accepts the text with or without the
// prefix, and the digits in any form the handles read: 8, 16 or 24 of either case.

#include "objfile/handles.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>

namespace symbol_texts {

// The digits alone, without the prefix.
template <class Impl>
std::string HandleDigits(const handles::Handle<Impl>& handle) {
    std::ostringstream text;
    text << handle;
    return text.str();
}

template <class Impl>
std::string HandleText(const handles::Handle<Impl>& handle) {
    return "##0x" + HandleDigits(handle);
}

// The owner and index of a text after an optional prefix; false when the digits are not a
// handle's text, when characters follow them, and when they name owner 0, which no table gives
// out (the null handle among them).
bool ReadHandleText(const std::string& text, std::pair<std::uint32_t, std::uint64_t>& read);

// A symbol, type or file handle; false (leaving the handle alone) for a text ReadHandleText
// refuses.
template <class Impl, class = std::enable_if_t<handles::ReadsFromText<Impl>::value>>
bool ReadHandle(const std::string& text, handles::Handle<Impl>& handle) {
    std::pair<std::uint32_t, std::uint64_t> read;
    if (!ReadHandleText(text, read)) {
        return false;
    }
    handle = handles::Handle<Impl>(read.first, read.second);
    return true;
}

} // namespace symbol_texts
