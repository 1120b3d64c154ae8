#pragma once

// A plain string section of DWARF 2 to 5 (.debug_str, .debug_line_str): the text at an offset.

#include <cstdint>

namespace symbols {

class CDWARF2Strings {
public:
    // The section bytes are not copied; a null pointer or a size of 0 makes an empty table.
    CDWARF2Strings(const std::uint8_t* data, std::uint32_t size);
    virtual ~CDWARF2Strings();
    CDWARF2Strings(const CDWARF2Strings&) = delete;
    CDWARF2Strings& operator=(const CDWARF2Strings&) = delete;

    // Plain string sections have no per-unit tables: these do nothing and resolve nothing.
    virtual void SetUnitBase(std::uint32_t unit_key, std::uint32_t base);
    virtual const char* StringAtIndex(std::uint32_t index, std::uint32_t offset_in_unit);

    // The text at the offset; null when the offset is not below the size or the text's NUL
    // does not lie inside the section.
    const char* StringAtOffset(std::uint32_t offset) const;
    std::uint32_t Size() const { return size_; }

private:
    std::uint32_t size_;
    const char* data_;
};

} // namespace symbols
