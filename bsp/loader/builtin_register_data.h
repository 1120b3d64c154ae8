#pragma once

// The built-in register description documents as the build embeds them (generated from the
// register tables): compressed document texts and the table of cores that use them.

#include <cstddef>
#include <cstdint>
#include <string>

namespace bsp {
namespace builtin {

struct document {
    const char* file_name;
    const unsigned char* compressed;
    std::size_t compressed_length;
    std::size_t length;
};

struct core {
    std::uint32_t prid;
    const char* processor_name;
    const char* file_name;
};

// The text of a document. Data that does not expand to exactly its recorded length throws
// std::runtime_error.
std::string Expand(const document& d);

extern const document documents[];
extern const std::size_t document_count;
extern const core cores[];
extern const std::size_t core_count;

} // namespace builtin
} // namespace bsp
