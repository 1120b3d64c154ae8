#pragma once

// A 64-bit MIPS ELF executable for the board's MIPS64 core: its loadable segments and entry
// point. The core starts in kernel mode with the 64-bit segments closed (Status.KX clear), so
// the segments and the entry must lie in the 32-bit compatibility segments ckseg0
// (0xFFFFFFFF80000000, cached) or ckseg1 (0xFFFFFFFFA0000000, uncached), as programs linked with
// -msym32 do; each then has a physical place below 512 MiB. Files are outside input: every
// offset and size is checked before use, and anything the core cannot load is refused with an
// elf_error (elf_file.h) that says why.

#include "testing/mips_board/cpu_profiles.h"
#include "testing/mips_board/elf_file.h"
#include "testing/mips_board/mips64r6_cpu.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace xq_testing {

using elf64_segment = basic_elf_segment<std::uint64_t>;

class elf64_image {
public:
    // origin names the file in messages. Throws elf_error.
    static elf64_image parse(const std::uint8_t* bytes, std::size_t size,
                             const std::string& origin = "ELF image");
    static elf64_image read_file(const std::string& path);

    cpu_byte_order byte_order() const noexcept { return byte_order_; }
    std::uint64_t entry() const noexcept { return entry_; }
    const std::vector<elf64_segment>& segments() const noexcept { return segments_; }

    // Throws elf_error when the image does not suit the memory (another byte order, a segment
    // outside its RAM); checks everything before writing anything. Returns the entry point.
    std::uint64_t load_into(mips64::physical_memory& memory) const;

private:
    std::string origin_;
    cpu_byte_order byte_order_ = cpu_byte_order::big;
    std::uint64_t entry_ = 0;
    std::vector<elf64_segment> segments_;
};

} // namespace xq_testing
