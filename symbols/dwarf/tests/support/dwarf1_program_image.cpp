/*
 * Builds small 32-bit ELF programs in memory from a list of sections, and reads such a list back
 * out of an existing file. A test can take a file's bytes, split them into sections, find and
 * change one, and write a new image from the list. The image is laid out as ELF header, segment
 * table, section data, section names and section headers; the tables at the front are reserved as
 * zeros and filled in when the offsets are known.
 */
#include "symbols/dwarf/tests/support/dwarf1_program_image.h"

#include <fstream>
#include <iterator>

namespace dwarf_testing {

namespace {

constexpr std::uint32_t kElf32HeaderSize = 52;
constexpr std::uint32_t kElf32SegmentSize = 32;
constexpr std::uint32_t kElf32SectionSize = 40;
constexpr std::uint16_t kElfMachineMips = 8;

// A growing byte buffer that stores numbers in the byte order of the target and not of the host.
struct ImageWriter {
    bool big;
    std::vector<std::uint8_t> out;
    // Stores the low size bytes of the value, growing the buffer if needed. For 0x1234 in two
    // bytes, big-endian shifts by 8 and then 0 and writes 12 34; little-endian writes 34 12.
    void Put(std::size_t at, std::uint64_t value, int size) {
        if (out.size() < at + size)
            out.resize(at + size);
        for (int i = 0; i < size; ++i) {
            const int shift = 8 * (big ? size - 1 - i : i);
            out[at + i] = static_cast<std::uint8_t>(value >> shift);
        }
    }
    void Align(std::size_t alignment) {
        while (out.size() % alignment != 0)
            out.push_back(0);
    }
};

// The reverse of Put, for fields of up to four bytes: it gathers the most significant byte first
// in either order. A field that reaches past the end reads as 0, which the caller cannot tell from
// a stored 0.
std::uint32_t ImageField(const std::vector<std::uint8_t>& file, std::size_t at, int size,
                         bool big) {
    std::uint32_t value = 0;
    if (at + size > file.size())
        return 0;
    for (int i = 0; i < size; ++i) {
        const std::uint32_t byte = file[at + (big ? i : size - 1 - i)];
        value = value << 8 | byte;
    }
    return value;
}

} // namespace

std::vector<std::uint8_t> Dwarf1ProgramImage(bool big_endian,
                                             const std::vector<ImageSection>& sections) {
    ImageWriter w{big_endian, {}};
    // The segments must be counted before any data is placed, because their table lies in front of
    // the data.
    std::uint32_t segments = 0;
    std::uint32_t entry = 0;
    for (const ImageSection& s : sections) {
        if (s.alloc)
            ++segments;
        // The first executable section with a nonzero address gives the entry point; without one
        // it stays 0.
        if (s.exec && entry == 0)
            entry = s.address;
    }
    // Section names: the null one, the sections', ".shstrtab".
    std::vector<std::uint8_t> names{0};
    std::vector<std::uint32_t> name_at;
    for (const ImageSection& s : sections) {
        // A name is known by its offset in the table: after the leading zero ".text" lies at 1,
        // and the next name at 1 + 5 + 1 = 7.
        name_at.push_back(static_cast<std::uint32_t>(names.size()));
        names.insert(names.end(), s.name.begin(), s.name.end());
        names.push_back(0);
    }
    const auto strtab_name = static_cast<std::uint32_t>(names.size());
    const std::string strtab = ".shstrtab";
    names.insert(names.end(), strtab.begin(), strtab.end());
    names.push_back(0);

    w.out.assign(kElf32HeaderSize + kElf32SegmentSize * segments, 0);
    std::vector<std::uint32_t> data_at;
    // With one loaded section the headers take 52 + 32 = 84 bytes, so for address 0x1000 the data
    // is padded to start at 96. The unsigned subtraction may wrap, which leaves the remainder by
    // 16 unchanged.
    for (const ImageSection& s : sections) {
        // Loaded data lies at a file offset congruent with its address.
        if (s.alloc)
            while ((w.out.size() - s.address) % 16 != 0)
                w.out.push_back(0);
        data_at.push_back(static_cast<std::uint32_t>(w.out.size()));
        w.out.insert(w.out.end(), s.bytes.begin(), s.bytes.end());
    }
    const auto names_at = static_cast<std::uint32_t>(w.out.size());
    w.out.insert(w.out.end(), names.begin(), names.end());
    w.Align(4);
    const auto headers_at = static_cast<std::uint32_t>(w.out.size());
    // Two more than the sections given: the null header in front and the name table at the end.
    const auto section_count = static_cast<std::uint32_t>(sections.size() + 2);
    w.out.resize(headers_at + kElf32SectionSize * section_count, 0);

    // The fifth byte marks a 32-bit file and the sixth the byte order, 2 for big-endian and 1 for
    // little-endian; ReadElf32Sections tests both.
    const std::uint8_t ident[] = {0x7f, 'E', 'L', 'F', 1, std::uint8_t(big_endian ? 2 : 1), 1};
    std::copy(std::begin(ident), std::end(ident), w.out.begin());
    w.Put(16, 2, 2);
    w.Put(18, kElfMachineMips, 2);
    w.Put(20, 1, 4);
    w.Put(24, entry, 4);
    // Without segments there is no segment table, so its offset is 0.
    w.Put(28, segments == 0 ? 0 : kElf32HeaderSize, 4);
    w.Put(32, headers_at, 4);
    w.Put(36, 0x70001001u, 4);
    w.Put(40, kElf32HeaderSize, 2);
    w.Put(42, kElf32SegmentSize, 2);
    w.Put(44, segments, 2);
    w.Put(46, kElf32SectionSize, 2);
    w.Put(48, section_count, 2);
    // The name table has the last header, and its index is what a reader needs to find the names.
    w.Put(50, section_count - 1, 2);

    std::uint32_t segment = 0;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const ImageSection& s = sections[i];
        // Header 0 is the null section and stays all zeros, so section i uses header i + 1.
        const std::size_t h = headers_at + kElf32SectionSize * (i + 1);
        const std::uint32_t flags = (s.alloc ? 2u : 0u) | (s.exec ? 4u : 0u) | (s.write ? 1u : 0u);
        w.Put(h, name_at[i], 4);
        w.Put(h + 4, 1, 4);
        w.Put(h + 8, flags, 4);
        w.Put(h + 12, s.alloc ? s.address : 0, 4);
        w.Put(h + 16, data_at[i], 4);
        w.Put(h + 20, s.bytes.size(), 4);
        w.Put(h + 32, s.alloc ? 4 : 1, 4);
        if (!s.alloc)
            continue;
        // Counts loaded sections only, so a section's segment number can be lower than its
        // position in the list.
        const std::size_t p = kElf32HeaderSize + kElf32SegmentSize * segment++;
        w.Put(p, 1, 4);
        w.Put(p + 4, data_at[i], 4);
        w.Put(p + 8, s.address, 4);
        w.Put(p + 12, s.address, 4);
        w.Put(p + 16, s.bytes.size(), 4);
        // The size in memory equals the size in the file, so no segment has a zero-filled tail.
        w.Put(p + 20, s.bytes.size(), 4);
        // Segment flags use other bits than section flags: a loaded executable section has 2 + 4 =
        // 6 in its header and 4 + 1 = 5 here. Each segment is readable.
        w.Put(p + 24, 4u | (s.exec ? 1u : 0u) | (s.write ? 2u : 0u), 4);
        w.Put(p + 28, 16, 4);
    }
    const std::size_t h = headers_at + kElf32SectionSize * (section_count - 1);
    w.Put(h, strtab_name, 4);
    w.Put(h + 4, 3, 4);
    w.Put(h + 16, names_at, 4);
    w.Put(h + 20, names.size(), 4);
    w.Put(h + 32, 1, 4);
    return w.out;
}

// Returns only sections of type 1, program data, so the name table is not among them and
// Dwarf1ProgramImage can write a new one. For a file that is too short or not 32-bit ELF the list
// is empty and big_endian is left untouched.
std::vector<ImageSection> ReadElf32Sections(const std::vector<std::uint8_t>& file,
                                            bool& big_endian) {
    std::vector<ImageSection> sections;
    if (file.size() < kElf32HeaderSize || file[0] != 0x7f || file[1] != 'E' || file[4] != 1)
        return sections;
    big_endian = file[5] == 2;
    const bool big = big_endian;
    const std::uint32_t shoff = ImageField(file, 32, 4, big);
    const std::uint32_t shnum = ImageField(file, 48, 2, big);
    const std::uint32_t shstrndx = ImageField(file, 50, 2, big);
    const auto header = [&](std::uint32_t i) { return std::size_t(shoff) + kElf32SectionSize * i; };
    // The file offset of the name table, taken from the header that the ELF header points to.
    const std::uint32_t names = ImageField(file, header(shstrndx) + 16, 4, big);
    for (std::uint32_t i = 1; i < shnum; ++i) {
        const std::size_t h = header(i);
        if (ImageField(file, h + 4, 4, big) != 1)
            continue;
        ImageSection s;
        for (std::size_t at = names + ImageField(file, h, 4, big); at < file.size() && file[at];
             ++at)
            s.name.push_back(static_cast<char>(file[at]));
        const std::uint32_t flags = ImageField(file, h + 8, 4, big);
        s.alloc = (flags & 2u) != 0;
        s.exec = (flags & 4u) != 0;
        s.write = (flags & 1u) != 0;
        s.address = ImageField(file, h + 12, 4, big);
        const std::uint32_t offset = ImageField(file, h + 16, 4, big);
        const std::uint32_t size = ImageField(file, h + 20, 4, big);
        // The sum is made in size_t so that offset plus size cannot wrap at 32 bits on a 64-bit
        // host. A section that reaches past the end is still listed, with no bytes.
        if (std::size_t(offset) + size <= file.size())
            s.bytes.assign(file.begin() + offset, file.begin() + offset + size);
        sections.push_back(std::move(s));
    }
    return sections;
}

// Returns the first match as a pointer into the caller's vector, which adding or removing sections
// can invalidate.
ImageSection* FindImageSection(std::vector<ImageSection>& sections, const std::string& name) {
    for (ImageSection& s : sections)
        if (s.name == name)
            return &s;
    return nullptr;
}

// A file that cannot be opened gives no bytes, for which ReadElf32Sections returns an empty list.
std::vector<std::uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>());
}

} // namespace dwarf_testing
