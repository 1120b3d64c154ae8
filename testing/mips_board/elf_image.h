#pragma once

// A 32-bit MIPS ELF executable for the simulated board: its loadable segments (at kseg0/kseg1
// addresses, so each has a physical place), entry point and symbols. Files are outside input:
// every offset and size is checked before use, and anything the board cannot load is refused
// with an elf_error that says why.

#include "testing/mips_board/cpu_profiles.h"
#include "testing/mips_board/elf_file.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xq_testing {

class unicorn_cpu;

using elf_segment = basic_elf_segment<std::uint32_t>;

class elf_image {
public:
    // Largest file read from disk.
    static constexpr std::size_t max_file_size = elf_file::max_file_size;

    // origin names the file in messages. Throws elf_error.
    static elf_image parse(const std::uint8_t* bytes, std::size_t size,
                           const std::string& origin = "ELF image");
    static elf_image parse(const std::vector<std::uint8_t>& bytes,
                           const std::string& origin = "ELF image") {
        return parse(bytes.data(), bytes.size(), origin);
    }
    static elf_image read_file(const std::string& path);

    cpu_byte_order byte_order() const noexcept { return byte_order_; }
    std::uint32_t entry() const noexcept { return entry_; }
    const std::vector<elf_segment>& segments() const noexcept { return segments_; }
    // The value of a symbol of the symbol table (functions, objects, labels).
    std::optional<std::uint32_t> symbol(std::string_view name) const;

    // Throws elf_error when the image does not suit the core: another byte order, release 6 code
    // on an earlier core, or a segment outside its RAM. Checks everything before writing anything.
    // Returns the entry point (the PC is left alone).
    std::uint32_t load_into(unicorn_cpu& cpu) const;

private:
    struct symbol_entry {
        std::string name;
        std::uint32_t value;
    };

    std::string origin_;
    cpu_byte_order byte_order_ = cpu_byte_order::big;
    std::uint32_t entry_ = 0;
    std::uint32_t flags_ = 0;
    std::vector<elf_segment> segments_;
    std::vector<symbol_entry> symbols_;
};

} // namespace xq_testing
