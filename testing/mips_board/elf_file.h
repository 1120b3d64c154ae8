#pragma once

// What reading the board's ELF programs shares, whatever their class (elf_image.h for 32-bit
// programs, elf64_image.h for 64-bit ones): the file itself, the identification and header checks
// of a MIPS executable, and bounds-checked reads in the file's byte order. Files are outside
// input: every offset and size is checked before use; what cannot be read is refused with an
// elf_error that says why.

#include "testing/mips_board/cpu_profiles.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace xq_testing {

class elf_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A loadable segment, with the addresses of the file's class.
template <typename Address>
struct basic_elf_segment {
    Address virtual_address = 0;
    Address physical_address = 0;
    // The bytes from the file; the rest up to memory_size is zero.
    std::vector<std::uint8_t> data;
    Address memory_size = 0;
};

namespace elf_file {

// Largest file read from disk.
constexpr std::size_t max_file_size = 256u << 20;

// 0x-prefixed lower-case hex, for messages.
std::string hex(std::uint64_t value);

// The whole file (elf_error when it cannot be read or is larger than max_file_size).
std::vector<std::uint8_t> read(const std::string& path);

// Bounds-checked reads in the file's byte order. The origin names the file in messages and
// outlives the reader.
class reader {
public:
    reader(const std::uint8_t* bytes, std::size_t size, bool big, const std::string& origin)
        : bytes_(bytes), size_(size), big_(big), origin_(origin) {}

    bool fits(std::uint64_t offset, std::uint64_t length) const {
        return offset <= size_ && length <= size_ - offset;
    }
    // Throws elf_error naming what lies past the end of the file.
    void need(std::uint64_t offset, std::uint64_t length, const char* what) const;
    // length (at most 8) bytes at offset, checked.
    std::uint64_t value(std::uint64_t offset, unsigned length) const;
    std::uint16_t u16(std::uint64_t offset) const {
        return static_cast<std::uint16_t>(value(offset, 2));
    }
    std::uint32_t u32(std::uint64_t offset) const {
        return static_cast<std::uint32_t>(value(offset, 4));
    }
    std::uint64_t u64(std::uint64_t offset) const { return value(offset, 8); }
    const std::uint8_t* at(std::uint64_t offset) const { return bytes_ + offset; }

private:
    const std::uint8_t* bytes_;
    std::size_t size_;
    bool big_;
    const std::string& origin_;
};

// ELF classes.
constexpr std::uint8_t class32 = 1;
constexpr std::uint8_t class64 = 2;

// Checks that bytes hold a MIPS executable of the class, with a header of header_size bytes:
// the magic, the class (class_refusal says why another is refused), the byte order, the version,
// the machine and the type. Returns the file's byte order.
cpu_byte_order check_executable(const std::uint8_t* bytes, std::size_t size, std::uint8_t elf_class,
                                std::size_t header_size, const std::string& origin,
                                const char* class_refusal);

} // namespace elf_file

} // namespace xq_testing
