/*
 * Supplies the steps shared by ELF loading: reading a file into memory, fetching integers from it
 * in its own byte order, and checking its identification. Integer fetches pass through the
 * reader's bounds check, which turns an overrun into an elf_error naming the file.
 */
#include "testing/mips_board/elf_file.h"

#include <fstream>

namespace xq_testing::elf_file {

namespace {

constexpr std::uint16_t machine_mips = 8;
constexpr std::uint16_t type_executable = 2;

} // namespace

std::string hex(std::uint64_t value) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    // Testing after the first digit makes 0 come out as "0x0". Digits are found lowest first and
    // put in front: 0x1F adds f, then 1.
    do {
        text.insert(text.begin(), digits[value & 15u]);
        value >>= 4;
    } while (value != 0);
    return "0x" + text;
}

std::vector<std::uint8_t> read(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw elf_error(path + ": cannot open the file");
    }
    std::vector<std::uint8_t> bytes;
    char buffer[65536];
    while (file) {
        file.read(buffer, sizeof buffer);
        // The last chunk is usually short and sets the stream's fail state, so the count decides
        // what is kept, not the state. An empty file gives an empty vector.
        const std::streamsize got = file.gcount();
        if (got <= 0) {
            break;
        }
        // Checked before the insert, so the vector never grows beyond the limit.
        if (bytes.size() + static_cast<std::size_t>(got) > max_file_size) {
            throw elf_error(path + ": larger than " + std::to_string(max_file_size >> 20) + " MiB");
        }
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    // Reaching the end of the file sets eof and fail but not bad, which is left for real read
    // errors.
    if (file.bad()) {
        throw elf_error(path + ": cannot read the file");
    }
    return bytes;
}

void reader::need(std::uint64_t offset, std::uint64_t length, const char* what) const {
    if (!fits(offset, length)) {
        throw elf_error(origin_ + ": truncated (" + what + " at " + hex(offset) + ", " +
                        std::to_string(length) + " bytes, past the end of the " +
                        std::to_string(size_) + "-byte file)");
    }
}

std::uint64_t reader::value(std::uint64_t offset, unsigned length) const {
    need(offset, length, "field");
    std::uint64_t v = 0;
    for (unsigned i = 0; i < length; ++i) {
        // The most significant byte goes in first: the value 8 is stored as 00 08 in a big-endian
        // file and read forwards, as 08 00 in a little-endian one and read backwards.
        v = (v << 8) | bytes_[offset + (big_ ? i : length - 1 - i)];
    }
    return v;
}

cpu_byte_order check_executable(const std::uint8_t* bytes, std::size_t size, std::uint8_t elf_class,
                                std::size_t header_size, const std::string& origin,
                                const char* class_refusal) {
    // With a size of 0 the test below stops at its first condition and never dereferences the null
    // pointer.
    if (bytes == nullptr) {
        size = 0;
    }
    if (size < 4 || bytes[0] != 0x7F || bytes[1] != 'E' || bytes[2] != 'L' || bytes[3] != 'F') {
        throw elf_error(origin + ": not an ELF file");
    }
    if (size < header_size) {
        throw elf_error(origin + ": truncated (the ELF header needs " +
                        std::to_string(header_size) + " bytes, the file has " +
                        std::to_string(size) + ")");
    }
    if (bytes[4] != elf_class) {
        throw elf_error(origin + ": " + class_refusal);
    }
    if (bytes[5] != 1 && bytes[5] != 2) {
        throw elf_error(origin + ": unknown ELF byte order " + std::to_string(bytes[5]));
    }
    if (bytes[6] != 1) {
        throw elf_error(origin + ": unknown ELF version " + std::to_string(bytes[6]));
    }
    // The byte order has to be settled before the 2-byte fields below can be read. Type and
    // machine sit at offsets 16 and 18 in both ELF classes, so one check serves both.
    const bool big = bytes[5] == 2;
    const reader r(bytes, size, big, origin);
    if (r.u16(18) != machine_mips) {
        throw elf_error(origin + ": not a MIPS program (machine " + std::to_string(r.u16(18)) +
                        ")");
    }
    if (r.u16(16) != type_executable) {
        throw elf_error(origin + ": not an executable (ELF type " + std::to_string(r.u16(16)) +
                        ")");
    }
    return big ? cpu_byte_order::big : cpu_byte_order::little;
}

} // namespace xq_testing::elf_file
