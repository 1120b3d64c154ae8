/*
 * Turns the bytes of a 64-bit MIPS executable into a list of loadable segments and an entry point,
 * then copies those segments into a simulated core's RAM. Parsing settles header, address and
 * file-bounds questions once, so loading has only the byte order and the RAM's extent left to
 * compare. Both stages report refusals as elf_error, prefixed with the origin kept in the image.
 */
#include "testing/mips_board/elf64_image.h"

#include <algorithm>

namespace xq_testing {

namespace {

constexpr std::size_t header_size = 64;
constexpr std::size_t program_header_size = 56;
constexpr std::uint32_t pt_load = 1;
// ckseg0 and ckseg1: 512 MiB each, physical = the low 29 bits.
constexpr std::uint64_t ckseg0 = 0xFFFFFFFF80000000u;
constexpr std::uint64_t ckseg1_end = 0xFFFFFFFFC0000000u;
constexpr std::uint64_t segment_offset_mask = 0x1FFFFFFFu;

using elf_file::hex;

// Whether address..address+size lies in one of ckseg0 and ckseg1.
bool in_compatibility_segment(std::uint64_t address, std::uint64_t size) {
    // Comparing size with the room left below ckseg1_end, instead of forming address + size, keeps
    // a huge size from wrapping around 64 bits and passing.
    if (address < ckseg0 || address >= ckseg1_end || size > ckseg1_end - address) {
        return false;
    }
    // First and last byte must share their upper bits: 8 bytes at 0xFFFFFFFF9FFFFFFC end at
    // 0xFFFFFFFFA0000003, so they straddle ckseg0 and ckseg1 and are refused. A size of 0 has no
    // last byte to test.
    const std::uint64_t segment = address & ~segment_offset_mask;
    return size == 0 || ((address + size - 1) & ~segment_offset_mask) == segment;
}

} // namespace

elf64_image elf64_image::parse(const std::uint8_t* bytes, std::size_t size,
                               const std::string& origin) {
    const cpu_byte_order order = elf_file::check_executable(
        bytes, size, elf_file::class64, header_size, origin, "not a 64-bit ELF file");
    elf64_image image;
    image.origin_ = origin;
    image.byte_order_ = order;
    const elf_file::reader r(bytes, size, order == cpu_byte_order::big, image.origin_);
    image.entry_ = r.value(24, 8);
    // The range must hold one whole 4-byte instruction at the entry, not just its first byte.
    if (!in_compatibility_segment(image.entry_, 4) || (image.entry_ & 3u) != 0) {
        throw elf_error(origin + ": entry point " + hex(image.entry_) +
                        " is not an aligned ckseg0 or ckseg1 address");
    }
    const std::uint64_t phoff = r.value(32, 8);
    const std::uint64_t phentsize = r.value(54, 2);
    const std::uint64_t phnum = r.value(56, 2);
    if (phnum == 0) {
        throw elf_error(origin + ": no program headers");
    }
    if (phentsize < program_header_size) {
        throw elf_error(origin + ": program headers of " + std::to_string(phentsize) +
                        " bytes (56 needed)");
    }
    // Both factors come from 2-byte fields, so the product can't overflow 64 bits. Once the whole
    // table is known to fit, the ph sums below can't wrap either.
    r.need(phoff, phentsize * phnum, "program headers");
    for (std::uint64_t i = 0; i < phnum; ++i) {
        const std::uint64_t ph = phoff + i * phentsize;
        if (r.value(ph, 4) != pt_load) {
            continue;
        }
        const std::uint64_t offset = r.value(ph + 8, 8);
        const std::uint64_t vaddr = r.value(ph + 16, 8);
        const std::uint64_t filesz = r.value(ph + 32, 8);
        const std::uint64_t memsz = r.value(ph + 40, 8);
        // load_into relies on this: it zero-fills from the end of the file bytes up to
        // memory_size.
        if (filesz > memsz) {
            throw elf_error(origin + ": segment at " + hex(vaddr) +
                            " has more file bytes than memory bytes");
        }
        if (!in_compatibility_segment(vaddr, memsz)) {
            throw elf_error(origin + ": segment at " + hex(vaddr) + " (" + std::to_string(memsz) +
                            " bytes) is not inside ckseg0 or ckseg1");
        }
        r.need(offset, filesz, "segment data");
        elf64_segment segment;
        segment.virtual_address = vaddr;
        // Both windows map to the same place: 0xFFFFFFFF80001000 and 0xFFFFFFFFA0001000 each give
        // 0x1000.
        segment.physical_address = vaddr & segment_offset_mask;
        segment.data.assign(r.at(offset), r.at(offset) + filesz);
        segment.memory_size = memsz;
        image.segments_.push_back(std::move(segment));
    }
    if (image.segments_.empty()) {
        throw elf_error(origin + ": nothing to load");
    }
    return image;
}

elf64_image elf64_image::read_file(const std::string& path) {
    const std::vector<std::uint8_t> bytes = elf_file::read(path);
    return parse(bytes.data(), bytes.size(), path);
}

std::uint64_t elf64_image::load_into(mips64::physical_memory& memory) const {
    const bool big = byte_order_ == cpu_byte_order::big;
    if (big != memory.big_endian()) {
        throw elf_error(origin_ + ": built for a " + (big ? "big" : "little") +
                        "-endian core, the core is " + (memory.big_endian() ? "big" : "little") +
                        "-endian");
    }
    // A full pass before the first copy, so a segment that doesn't fit leaves the memory
    // untouched.
    for (const elf64_segment& segment : segments_) {
        if (segment.memory_size != 0 &&
            memory.ram_pointer(segment.physical_address, segment.memory_size) == nullptr) {
            throw elf_error(origin_ + ": segment at " + hex(segment.virtual_address) +
                            " does not fit the core's RAM");
        }
    }
    for (const elf64_segment& segment : segments_) {
        if (segment.memory_size == 0) {
            continue;
        }
        // Non-null, as the loop above has checked this same range. Where segments overlap, the
        // later one in the program header table wins.
        std::uint8_t* target = memory.ram_pointer(segment.physical_address, segment.memory_size);
        std::copy(segment.data.begin(), segment.data.end(), target);
        std::fill(target + segment.data.size(), target + segment.memory_size, std::uint8_t{0});
    }
    return entry_;
}

} // namespace xq_testing
