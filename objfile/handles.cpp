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
const FileHandle& NoMatchFileHandle() {
    static const FileHandle h(special_owner, ~std::uint64_t(2));
    return h;
}
const HiSymHandle& NullHiSymHandle() {
    static const HiSymHandle h;
    return h;
}
bool IsSpecialFileHandle(const FileHandle& h) {
    return h.Owner() == 0 || h.Owner() == special_owner;
}

} // namespace handles

std::uint32_t NextOwnerNumber(std::uint32_t last) {
    if (last == 0)
        return 1;
    const std::uint32_t next = last + 1;
    return next >= 0xFFFFFFFDu || next == 0 ? 2 : next;
}
