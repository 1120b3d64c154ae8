#include "objfile/handles.h"

#include <iomanip>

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
    static const SectionHandle null;
    return null;
}

const OverlayHandle& NullOverlayHandle() {
    static const OverlayHandle h;
    return h;
}
const OverlayAreaHandle& NullOverlayAreaHandle() {
    static const OverlayAreaHandle h;
    return h;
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
    static const FileHandle h;
    return h;
}
bool IsSpecialFileHandle(const FileHandle& h) {
    return h.Owner() == 0 || h.Owner() == special_owner;
}

namespace {

template <class H>
const H& SharedNull() {
    static const H null;
    return null;
}

template <class H, std::int64_t Index>
const H& SharedSpecial() {
    static const H special(special_owner, static_cast<std::uint64_t>(Index));
    return special;
}

} // namespace

const HiSymHandle& NullHiSymHandle() {
    return SharedNull<HiSymHandle>();
}
const HiSymListHandle& NullHiSymListHandle() {
    return SharedNull<HiSymListHandle>();
}
const HiTypeHandle& NullHiTypeHandle() {
    return SharedNull<HiTypeHandle>();
}
const HiScopeHandle& NullHiScopeHandle() {
    return SharedNull<HiScopeHandle>();
}
const HiSourceHandle& NullHiSourceHandle() {
    return SharedNull<HiSourceHandle>();
}
const LoSymHandle& NullLoSymHandle() {
    return SharedNull<LoSymHandle>();
}
const LoSymListHandle& NullLoSymListHandle() {
    return SharedNull<LoSymListHandle>();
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

} // namespace handles

std::uint32_t NextOwnerNumber(std::uint32_t last) {
    if (last == 0)
        return 1;
    const std::uint32_t next = last + 1;
    return next >= 0xFFFFFFFDu || next == 0 ? 2 : next;
}
