#include "objfile/handles.h"

#include <algorithm>
#include <cctype>
#include <iomanip>
#include <string>

namespace handles {

std::ostream& PrintHandle(std::ostream& out, std::uint32_t owner, std::uint64_t index) {
    const auto flags = out.flags();
    const char fill = out.fill('0');
    out << std::hex << std::setw(8) << owner << std::setw(16) << index;
    out.fill(fill);
    out.flags(flags);
    return out;
}

const SectionHandle& NullSectionHandle() {
    return NullHandleOf<SectionHandle>();
}

const OverlayHandle& NullOverlayHandle() {
    return NullHandleOf<OverlayHandle>();
}
const OverlayAreaHandle& NullOverlayAreaHandle() {
    return NullHandleOf<OverlayAreaHandle>();
}
const OverlayHandle& AnyOverlayHandle() {
    static const OverlayHandle h(special_owner, any_overlay_index);
    return h;
}
const OverlayAreaHandle& AnyOverlayAreaHandle() {
    static const OverlayAreaHandle h(special_owner, any_overlay_index);
    return h;
}

const FileHandle& NullFileHandle() {
    return NullHandleOf<FileHandle>();
}
bool IsSpecialFileHandle(const FileHandle& h) {
    return h.Owner() == 0 || h.Owner() == special_owner;
}

namespace {

template <class H, std::int64_t Index>
const H& SharedSpecial() {
    static const H special(special_owner, static_cast<std::uint64_t>(Index));
    return special;
}

} // namespace

const HiSymHandle& NullHiSymHandle() {
    return NullHandleOf<HiSymHandle>();
}
const HiSymListHandle& NullHiSymListHandle() {
    return NullHandleOf<HiSymListHandle>();
}
const HiTypeHandle& NullHiTypeHandle() {
    return NullHandleOf<HiTypeHandle>();
}
const HiScopeHandle& NullHiScopeHandle() {
    return NullHandleOf<HiScopeHandle>();
}
const HiSourceHandle& NullHiSourceHandle() {
    return NullHandleOf<HiSourceHandle>();
}
const LoSymHandle& NullLoSymHandle() {
    return NullHandleOf<LoSymHandle>();
}
const LoSymListHandle& NullLoSymListHandle() {
    return NullHandleOf<LoSymListHandle>();
}

const HiScopeHandle& AllScopesHandle() {
    return SharedSpecial<HiScopeHandle, -250>();
}
const HiScopeHandle& GlobalScopeHandle() {
    return SharedSpecial<HiScopeHandle, -255>();
}
const HiSourceHandle& OverlayedSourceHandle() {
    return SharedSpecial<HiSourceHandle, -2>();
}
const FileHandle& OverlayedFileHandle() {
    return SharedSpecial<FileHandle, -2>();
}
const FileHandle& NoMatchFileHandle() {
    return SharedSpecial<FileHandle, -3>();
}
const FileHandle& FileHandleLimit() {
    return SharedSpecial<FileHandle, -4>();
}

const HiCallSiteHandle& NullHiCallSiteHandle() {
    return NullHandleOf<HiCallSiteHandle>();
}
const HiCallSiteParmHandle& NullHiCallSiteParmHandle() {
    return NullHandleOf<HiCallSiteParmHandle>();
}

std::uint32_t NextOwnerId(std::uint32_t last) {
    if (last == 0)
        return 1;
    const std::uint32_t next = last + 1;
    return next >= 0xFFFFFFFDu || next == 0 ? 2 : next;
}

std::pair<std::uint32_t, std::uint64_t> ParseHandleText(std::istream& in) {
    constexpr std::size_t owner_digits = 8, handle_digits = 24;
    const std::pair<std::uint32_t, std::uint64_t> null{0, ~std::uint64_t(0)};
    std::string digits;
    while (digits.size() < handle_digits) {
        const std::istream::int_type c = in.get();
        if (c == std::istream::traits_type::eof())
            break;
        digits.push_back(std::istream::traits_type::to_char_type(c));
    }
    const bool all_hex = std::all_of(digits.begin(), digits.end(),
                                     [](unsigned char c) { return std::isxdigit(c) != 0; });
    if (!all_hex)
        return null;
    switch (digits.size()) {
    case owner_digits:
        return {1, std::stoull(digits, nullptr, 16)};
    case 2 * owner_digits: {
        const std::uint64_t value = std::stoull(digits, nullptr, 16);
        const auto owner = static_cast<std::uint32_t>(value >> 32);
        return owner == 0 ? null : std::make_pair(owner, value & 0xFFFFFFFFu);
    }
    case handle_digits: {
        const auto owner =
            static_cast<std::uint32_t>(std::stoull(digits.substr(0, owner_digits), nullptr, 16));
        return {owner, std::stoull(digits.substr(owner_digits), nullptr, 16)};
    }
    default:
        return null;
    }
}

OverlayHandle MakeOverlayHandle(std::uint32_t id) {
    return id == any_overlay_index ? AnyOverlayHandle() : OverlayHandle(1, id);
}

OverlayAreaHandle MakeOverlayAreaHandle(std::uint32_t id) {
    return id == any_overlay_index ? AnyOverlayAreaHandle() : OverlayAreaHandle(1, id);
}

} // namespace handles
