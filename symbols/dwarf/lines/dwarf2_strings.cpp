#include "symbols/dwarf/lines/dwarf2_strings.h"

#include <cstring>

namespace symbols {

namespace {
const char dwarf2_strings_empty[] = "";
}

CDWARF2Strings::CDWARF2Strings(const std::uint8_t* data, std::uint32_t size)
    : size_(data == nullptr ? 0 : size),
      data_(data == nullptr || size == 0 ? dwarf2_strings_empty
                                         : reinterpret_cast<const char*>(data)) {}

CDWARF2Strings::~CDWARF2Strings() = default;

void CDWARF2Strings::SetUnitBase(std::uint32_t, std::uint32_t) {}

const char* CDWARF2Strings::StringAtIndex(std::uint32_t, std::uint32_t) {
    return nullptr;
}

const char* CDWARF2Strings::StringAtOffset(std::uint32_t offset) const {
    if (offset >= size_)
        return nullptr;
    // A text that runs to the section's end without its NUL would be read past the section.
    if (std::memchr(data_ + offset, 0, size_ - offset) == nullptr)
        return nullptr;
    return data_ + offset;
}

} // namespace symbols
