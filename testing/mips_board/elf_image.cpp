/*
 * Turns the bytes of a 32-bit MIPS executable into an elf_image and copies that image into a
 * simulated core's RAM. parse makes the checks that need only the file, walking the header, the
 * program headers and then the optional symbol table, and throws at the first field it cannot
 * accept. An image it returns therefore has at least one segment and an entry point inside one.
 * load_into adds the checks that need a core, comparing byte order, release and RAM range before
 * it writes a segment.
 */
#include "elf_image.h"

#include "unicorn_cpu.h"

namespace xq_testing {

namespace {

constexpr std::size_t header_size = 52;
constexpr std::size_t program_header_size = 32;
constexpr std::size_t section_header_size = 40;
constexpr std::size_t symbol_size = 16;

constexpr std::uint32_t pt_load = 1;
constexpr std::uint32_t sht_symtab = 2;

// e_flags architecture field.
constexpr std::uint32_t ef_mips_arch = 0xF0000000;
constexpr std::uint32_t ef_mips_abi2 = 0x20; // n32
constexpr std::uint32_t arch_32r6 = 0x90000000;

// Expects flags already masked with ef_mips_arch: 0x80000007 has to arrive as 0x80000000 to match.
// Values not listed count as 32-bit, so parse lets them through.
bool is_64bit_arch(std::uint32_t arch) {
    switch (arch) {
    case 0x20000000: // MIPS III
    case 0x30000000: // MIPS IV
    case 0x40000000: // MIPS V
    case 0x60000000: // MIPS64
    case 0x80000000: // MIPS64r2
    case 0xA0000000: // MIPS64r6
        return true;
    default:
        return false;
    }
}

using elf_file::hex;

} // namespace

elf_image elf_image::parse(const std::uint8_t* bytes, std::size_t size, const std::string& origin) {
    const cpu_byte_order order =
        elf_file::check_executable(bytes, size, elf_file::class32, header_size, origin,
                                   "not a 32-bit ELF file (use a mips64 core for 64-bit programs)");
    elf_image image;
    image.origin_ = origin;
    image.byte_order_ = order;
    const elf_file::reader r(bytes, size, order == cpu_byte_order::big, image.origin_);

    const std::uint32_t flags = r.u32(36);
    // An n32 program is a 32-bit ELF file that uses 64-bit registers, so the class check accepts
    // it and only this flag gives it away.
    if (is_64bit_arch(flags & ef_mips_arch) || (flags & ef_mips_abi2) != 0)
        throw elf_error(origin + ": built for a 64-bit MIPS architecture");
    image.entry_ = r.u32(24);
    image.flags_ = flags;

    // Program headers.
    const std::uint32_t phoff = r.u32(28);
    const std::uint16_t phentsize = r.u16(42);
    const std::uint16_t phnum = r.u16(44);
    if (phnum == 0)
        throw elf_error(origin + ": no program headers");
    if (phentsize < program_header_size)
        throw elf_error(origin + ": program headers of " + std::to_string(phentsize) +
                        " bytes (at least 32 expected)");
    // The product is formed in 64 bits because two 16-bit values promote to int, and 65535 * 65535
    // does not fit there. With entries of at least 32 bytes, this one check covers the header
    // fields read in the loop.
    r.need(phoff, std::uint64_t{phentsize} * phnum, "program headers");
    for (std::uint16_t i = 0; i < phnum; ++i) {
        // Steps by the size the file declares, not by 32, so longer entries are walked correctly
        // and their extra bytes ignored.
        const std::uint64_t ph = phoff + std::uint64_t{phentsize} * i;
        if (r.u32(ph) != pt_load)
            continue;
        const std::uint32_t offset = r.u32(ph + 4);
        const std::uint32_t vaddr = r.u32(ph + 8);
        const std::uint32_t filesz = r.u32(ph + 16);
        const std::uint32_t memsz = r.u32(ph + 20);
        // Skipping an empty segment here also keeps last_address below from landing one byte
        // before vaddr.
        if (memsz == 0)
            continue;
        const std::string which = "segment " + std::to_string(i) + " at " + hex(vaddr);
        // load_into resizes the data to memsz, which would silently cut off any file bytes beyond
        // it.
        if (filesz > memsz)
            throw elf_error(origin + ": " + which + " holds more file bytes than memory bytes");
        r.need(offset, filesz, which.c_str());
        const std::optional<std::uint32_t> first = unicorn_cpu::unmapped_physical(vaddr);
        // Kept in 64 bits so a segment running off the top of the address space is noticed:
        // 0xFFFFF000 with 0x2000 bytes ends at 0x100000FFF and is refused instead of wrapping to a
        // low address.
        const std::uint64_t last_address = std::uint64_t{vaddr} + memsz - 1;
        const std::optional<std::uint32_t> last =
            last_address > 0xFFFFFFFFu
                ? std::nullopt
                : unicorn_cpu::unmapped_physical(static_cast<std::uint32_t>(last_address));
        // Both ends in one unmapped segment (kseg0 or kseg1), not straddling them.
        if (!first || !last || (vaddr >> 29) != (last_address >> 29))
            throw elf_error(origin + ": " + which + " (" + std::to_string(memsz) +
                            " bytes) is not inside kseg0 or kseg1");
        elf_segment segment;
        segment.virtual_address = vaddr;
        segment.physical_address = *first;
        segment.memory_size = memsz;
        // Holds only the bytes present in the file; memory_size may be larger, and load_into fills
        // the difference.
        segment.data.assign(r.at(offset), r.at(offset) + filesz);
        image.segments_.push_back(std::move(segment));
    }
    if (image.segments_.empty())
        throw elf_error(origin + ": nothing to load (no PT_LOAD segment)");
    // The test below subtracts only after checking that the entry is not below the segment, so
    // nothing wraps. For 0x1000 bytes at 0x80000000, entry 0x80000FFC gives 0xFFC and is inside,
    // while 0x80001000 gives 0x1000 and is not.
    bool entry_loaded = false;
    for (const elf_segment& segment : image.segments_)
        entry_loaded |= image.entry_ >= segment.virtual_address &&
                        image.entry_ - segment.virtual_address < segment.memory_size;
    if (!entry_loaded)
        throw elf_error(origin + ": the entry point " + hex(image.entry_) +
                        " is outside the loaded segments");

    // Symbols, from the first symbol table (optional).
    const std::uint32_t shoff = r.u32(32);
    const std::uint16_t shentsize = r.u16(46);
    const std::uint16_t shnum = r.u16(48);
    // A stripped program is still loadable; symbol then finds nothing.
    if (shoff == 0 || shnum == 0)
        return image;
    if (shentsize < section_header_size)
        throw elf_error(origin + ": section headers of " + std::to_string(shentsize) +
                        " bytes (at least 40 expected)");
    r.need(shoff, std::uint64_t{shentsize} * shnum, "section headers");
    // The index must be below shnum, since the range check above covers just that many headers.
    auto section = [&](std::uint32_t index) { return shoff + std::uint64_t{shentsize} * index; };
    for (std::uint16_t i = 0; i < shnum; ++i) {
        const std::uint64_t sh = section(i);
        if (r.u32(sh + 4) != sht_symtab)
            continue;
        const std::uint32_t sym_offset = r.u32(sh + 16);
        const std::uint32_t sym_size = r.u32(sh + 20);
        const std::uint32_t link = r.u32(sh + 24);
        r.need(sym_offset, sym_size, "symbol table");
        if (link >= shnum)
            throw elf_error(origin + ": the symbol table names a missing string table");
        const std::uint64_t strtab = section(link);
        const std::uint32_t str_offset = r.u32(strtab + 16);
        const std::uint32_t str_size = r.u32(strtab + 20);
        r.need(str_offset, str_size, "string table");
        const char* strings = reinterpret_cast<const char*>(r.at(str_offset));
        // Starts at the second entry because ELF reserves the first as a null symbol. A partial
        // entry at the end is left out: a size of 40 reads only the entry at 16.
        for (std::uint64_t s = symbol_size; s + symbol_size <= sym_size; s += symbol_size) {
            const std::uint64_t entry = sym_offset + s;
            const std::uint32_t name = r.u32(entry);
            if (name == 0)
                continue;
            if (name >= str_size)
                throw elf_error(origin + ": a symbol name lies outside the string table");
            std::size_t length = 0;
            while (name + length < str_size && strings[name + length] != '\0')
                ++length;
            // The scan stopped at the table's end, not at a terminator. With str_size 10 and a
            // name at 7, three nonzero bytes give 7 + 3 == 10.
            if (name + length == str_size)
                throw elf_error(origin + ": the string table does not end its last name");
            image.symbols_.push_back({std::string(strings + name, length), r.u32(entry + 4)});
        }
        break;
    }
    return image;
}

elf_image elf_image::read_file(const std::string& path) {
    return parse(elf_file::read(path), path);
}

// Searches in table order, so the first of several symbols with the same name wins.
std::optional<std::uint32_t> elf_image::symbol(std::string_view name) const {
    for (const symbol_entry& s : symbols_) {
        if (s.name == name)
            return s.value;
    }
    return std::nullopt;
}

std::uint32_t elf_image::load_into(unicorn_cpu& cpu) const {
    const cpu_profile& profile = cpu.profile();
    if (byte_order_ != profile.byte_order) {
        const char* file_order = byte_order_ == cpu_byte_order::big ? "big" : "little";
        throw elf_error(origin_ + ": the program is " + file_order + "-endian, the core is " +
                        profile.description());
    }
    if ((flags_ & ef_mips_arch) == arch_32r6 && profile.release < 6)
        throw elf_error(origin_ + ": built for MIPS32 release 6, the core (" +
                        profile.description() + ") is release " + std::to_string(profile.release));
    for (const elf_segment& segment : segments_) {
        if (!cpu.in_ram(segment.physical_address, segment.memory_size))
            throw elf_error(origin_ + ": the segment at " + hex(segment.virtual_address) + " (" +
                            std::to_string(segment.memory_size) +
                            " bytes) lies outside the board's RAM");
    }
    // A second loop, so that a bad later segment cannot leave earlier ones already in RAM.
    for (const elf_segment& segment : segments_) {
        // Padding a copy leaves the image unchanged for another load. A segment with 0x100 file
        // bytes and 0x180 memory bytes gets 0x80 zeros, which overwrite whatever the RAM held
        // there.
        std::vector<std::uint8_t> bytes = segment.data;
        bytes.resize(segment.memory_size, 0);
        cpu.write_physical(segment.physical_address, bytes.data(), bytes.size());
    }
    return entry_;
}

} // namespace xq_testing
