#pragma once

// The texts the memory operations report, each in one place.

#include "foundation/numbers/target_address.h"

#include <cstdint>
#include <initializer_list>
#include <string>

namespace Scripting {
namespace memory_texts {

extern const char* const memory_element_argument;
extern const char* const element_size_too_small;
extern const char* const zero_length_read;
// Access failures: the address, the memory type and the results' texts.
extern const char* const read_failed;
extern const char* const write_failed;
extern const char* const read_mod_write_failed;
extern const char* const string_length_range;
extern const char* const wide_strings_unsupported;
extern const char* const buffer_too_short;
extern const char* const operation_unsupported;
extern const char* const element_count_range;
extern const char* const fill_size_invalid;
extern const char* const copy_size_invalid;
extern const char* const copy_too_large;
extern const char* const map_range_failed;
extern const char* const unmap_range_failed;

// The format with each "%d" or "%s" in turn replaced by the next of the values.
std::string Fill(const char* format, std::initializer_list<std::string> values);

// An access failure text: "0x%08x" becomes the address as its own width writes it ("0x" and 8
// or 16 digits), "%d" the memory type and "%s" the results' texts.
std::string FillAccessText(const char* format, const TargetAddress& address,
                           std::uint32_t memoryType, const std::string& results);

} // namespace memory_texts
} // namespace Scripting
