#include "scripting/operations/memory/memory_texts.h"

namespace Scripting {
namespace memory_texts {

const char* const memory_element_argument = "MemoryType/ElementType";
const char* const element_size_too_small =
    "Cannot access memory with element size %d on memory with alignment %d (MemoryType = %d)";
const char* const zero_length_read = "Cannot read block of zero length";
const char* const read_failed = "Unable to read from address 0x%08x[MemoryType:%d] :\n%s";
const char* const write_failed = "Unable to write to address 0x%08x[MemoryType:%d] :\n%s";
const char* const read_mod_write_failed =
    "Unable ReadModWrite memory at address 0x%08x[MemoryType:%d] :\n%s";
const char* const string_length_range = "%d is not in the range [%d, %d)";
const char* const wide_strings_unsupported = "This command is not currently supported on linux";
const char* const buffer_too_short = "Buffer of %d elements < element count of %d";
const char* const operation_unsupported = "Operation not supported : ";
const char* const element_count_range = "ElementCount must be in range  1 <= x <= 0x10000 : 0x";
const char* const fill_size_invalid = "Invalid element size, must be 1, 2, 4, or 8";
const char* const copy_size_invalid = "Invalid element size";
const char* const copy_too_large = "Block size too large (max = 64K)";
const char* const map_range_failed = "Failed to map address range";
const char* const unmap_range_failed = "Failed to unmap address range";

std::string Fill(const char* format, std::initializer_list<std::string> values) {
    std::string text(format);
    std::size_t from = 0;
    for (const std::string& value : values) {
        std::size_t at = from;
        while (at < text.size() && !(text[at] == '%' && at + 1 < text.size() &&
                                     (text[at + 1] == 'd' || text[at + 1] == 's'))) {
            ++at;
        }
        if (at >= text.size()) {
            break;
        }
        text.replace(at, 2, value);
        from = at + value.size();
    }
    return text;
}

std::string FillAccessText(const char* format, const TargetAddress& address,
                           std::uint32_t memoryType, const std::string& results) {
    std::string shown(format);
    const std::string placeholder = "0x%08x";
    const std::size_t at = shown.find(placeholder);
    if (at != std::string::npos) {
        shown.replace(at, placeholder.size(), address.ToString());
    }
    return Fill(shown.c_str(), {std::to_string(memoryType), results});
}

} // namespace memory_texts
} // namespace Scripting
