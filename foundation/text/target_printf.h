#pragma once

// printf-style formatting on behalf of a target program: the format and the texts it prints
// lie in target memory, the numbers arrive as the 32-bit argument words of the target's call.

#include <cstdint>
#include <string>
#include <vector>

namespace memory {
class basic_accessor;
} // namespace memory

namespace zel {

// Word 0 holds the target address of the format; the conversions take the following words in
// order (a double takes an aligned pair, high half first). A format that ends inside a
// conversion, or a conversion that needs more words than given, cuts the output at that
// conversion. Texts are read through the accessor for the given context; its failures reach
// the caller. The result holds at most 16383 characters.
//
// The format comes from the target, so it is never handed to the host formatter whole: each
// conversion is checked and formatted on its own with the values it was given.
std::string format_target_printf(int context, const std::vector<std::uint32_t>& words,
                                 memory::basic_accessor& accessor);

} // namespace zel
