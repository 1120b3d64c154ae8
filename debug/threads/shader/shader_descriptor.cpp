/*
 * Decodes a fixed 104-byte little-endian record on demand. Assign overlays raw bytes, the
 * accessors assemble words from fixed offsets, and the text methods turn the API and kind words
 * into a processor name.
 */
#include "debug/threads/shader/shader_descriptor.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace shader {

namespace {

const char* const kApiTexts[] = {"OpenGLES1", "OpenGLES2/3", "OpenGL Desktop",
                                 "OpenCL",    "HSA",         "Renderscript"};
const char* const kKindTexts[] = {"vertex", "pixel", "compute"};

} // namespace

ShaderDescriptor::ShaderDescriptor() {
    bytes_.fill(0);
    // Bytes 8 to 15 are the API and kind words; 0xFFFFFFFF lies past both name tables, so an
    // unread record shows as "00 <type?> (<api?>)".
    std::fill(bytes_.begin() + 8, bytes_.begin() + 16, std::uint8_t{0xFF});
}

// Input past kSize bytes is dropped.
void ShaderDescriptor::Assign(const std::uint8_t* data, std::size_t size) {
    std::copy(data, data + std::min(size, kSize), bytes_.begin());
}

// Bytes 78 56 34 12 give 0x12345678 whatever the host's byte order; offset + 3 must stay below
// kSize.
std::uint32_t ShaderDescriptor::Word(std::size_t offset) const {
    return static_cast<std::uint32_t>(bytes_[offset]) |
           static_cast<std::uint32_t>(bytes_[offset + 1]) << 8 |
           static_cast<std::uint32_t>(bytes_[offset + 2]) << 16 |
           static_cast<std::uint32_t>(bytes_[offset + 3]) << 24;
}

std::uint64_t ShaderDescriptor::Double(std::size_t offset) const {
    return static_cast<std::uint64_t>(Word(offset)) | static_cast<std::uint64_t>(Word(offset + 4))
                                                          << 32;
}

std::string ShaderDescriptor::ApiText() const {
    const std::uint32_t api = Api();
    return api < std::size(kApiTexts) ? kApiTexts[api] : "<api?>";
}

std::string ShaderDescriptor::KindText() const {
    const std::uint32_t kind = Kind();
    return kind < std::size(kKindTexts) ? kKindTexts[kind] : "<type?>";
}

std::string ShaderDescriptor::ProcessorName() const {
    char number[16];
    std::snprintf(number, sizeof number, "%02d", static_cast<int>(ShaderNumber()));
    return std::string(number) + " " + KindText() + " (" + ApiText() + ")";
}

} // namespace shader
