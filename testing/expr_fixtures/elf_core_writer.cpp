/*
 * Builds a core image in memory, saves it to disk, and reads from a program's ELF header the byte
 * order and flags such an image needs. o32_core_image checks and sorts the blocks, works out every
 * file offset in advance, then emits headers, note and block data strictly front to back through
 * core_bytes, which applies the target's byte order. The offsets written in the headers are right
 * only while the later output keeps the same sizes and the same block order.
 */
#include "testing/expr_fixtures/elf_core_writer.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>

namespace elf_core {

namespace {

constexpr std::uint32_t kElfHeaderSize = 52;
constexpr std::uint32_t kProgramHeaderSize = 32;
constexpr std::uint16_t kCoreType = 4;    // ET_CORE
constexpr std::uint16_t kMipsMachine = 8; // EM_MIPS
constexpr std::uint32_t kNoteSegment = 4; // PT_NOTE
constexpr std::uint32_t kLoadSegment = 1; // PT_LOAD
constexpr std::uint32_t kStatusNote = 1;  // NT_PRSTATUS
// Linux's 32-bit MIPS elf_prstatus: the signal at 12, the process at 24, the registers at 72,
// 45 words of them, and the word that says whether floating-point registers follow.
constexpr std::uint32_t kStatusSize = 256;
constexpr std::uint32_t kSignalOffset = 12;
constexpr std::uint32_t kProcessOffset = 24;
constexpr std::uint32_t kRegistersOffset = 72;
// Word indexes of the register set: general register 0 at word 6.
constexpr std::uint32_t kFirstGpr = 6;
constexpr std::uint32_t kLoWord = 38;
constexpr std::uint32_t kHiWord = 39;
constexpr std::uint32_t kEpcWord = 40;
constexpr std::uint32_t kBadVAddrWord = 41;
constexpr std::uint32_t kStatusWord = 42;
constexpr std::uint32_t kCauseWord = 43;
constexpr std::uint32_t kTrapSignal = 5; // SIGTRAP: a stop at a breakpoint

// A growing byte buffer that encodes integers in the target's order, whatever the host's. The u
// functions append; the at functions overwrite bytes already there, and vector::at throws
// std::out_of_range if they are not.
class core_bytes {
public:
    explicit core_bytes(bool bigEndian) : big_(bigEndian) {}

    void u8(std::uint8_t value) { bytes_.push_back(value); }
    void u16(std::uint16_t value) { put(value, 2); }
    void u32(std::uint32_t value) { put(value, 4); }
    void at32(std::size_t offset, std::uint32_t value) {
        for (std::size_t i = 0; i < 4; ++i)
            bytes_.at(offset + i) = byte_of(value, i, 4);
    }
    void at16(std::size_t offset, std::uint16_t value) {
        for (std::size_t i = 0; i < 2; ++i)
            bytes_.at(offset + i) = byte_of(value, i, 2);
    }
    void zeros(std::size_t count) { bytes_.insert(bytes_.end(), count, 0); }
    void append(const std::vector<std::uint8_t>& more) {
        bytes_.insert(bytes_.end(), more.begin(), more.end());
    }
    std::size_t size() const { return bytes_.size(); }
    // Moves the buffer out, so this has to be the last use of the object.
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    std::uint8_t byte_of(std::uint32_t value, std::size_t i, std::size_t width) const {
        // For 0x1234 in two bytes, big-endian shifts by 8 then 0 and gives 0x12, 0x34;
        // little-endian shifts by 0 then 8 and gives 0x34, 0x12.
        const std::size_t shift = 8 * (big_ ? width - 1 - i : i);
        return static_cast<std::uint8_t>(value >> shift);
    }
    void put(std::uint32_t value, std::size_t width) {
        for (std::size_t i = 0; i < width; ++i)
            bytes_.push_back(byte_of(value, i, width));
    }

    bool big_;
    std::vector<std::uint8_t> bytes_;
};

} // namespace

std::vector<std::uint8_t> o32_core_image(bool bigEndian, std::uint32_t flags,
                                         const o32_registers& registers,
                                         const std::vector<memory_block>& blocks) {
    // Pointers into the caller's blocks, so sorting moves no memory contents and the caller's
    // order stays as it was.
    std::vector<const memory_block*> sorted;
    for (const memory_block& block : blocks) {
        if (block.bytes.empty())
            throw std::invalid_argument("an empty memory block");
        // The sum is taken in 64 bits so that it cannot wrap. A block may end exactly at the top:
        // 0xfffff000 plus 0x1000 bytes is accepted.
        if (block.bytes.size() > std::uint64_t(1) << 32 ||
            block.address + std::uint64_t(block.bytes.size()) > std::uint64_t(1) << 32)
            throw std::invalid_argument("a memory block past the 32-bit address space");
        sorted.push_back(&block);
    }
    std::sort(sorted.begin(), sorted.end(),
              [](const memory_block* a, const memory_block* b) { return a->address < b->address; });
    // With the blocks sorted by address and none empty, comparing neighbours is enough to find any
    // overlap. Touching blocks pass: 0x10 bytes at 0x1000 may be followed by a block at 0x1010.
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        if (sorted[i - 1]->address + std::uint64_t(sorted[i - 1]->bytes.size()) >
            sorted[i]->address)
            throw std::invalid_argument("overlapping memory blocks");
    }

    const std::uint32_t segments = static_cast<std::uint32_t>(1 + sorted.size());
    // With two blocks there are three segments, so the note starts at 52 + 3 * 32 = 148 and, being
    // 276 bytes long, puts the first block's data at 424.
    const std::uint32_t noteOffset = kElfHeaderSize + segments * kProgramHeaderSize;
    // "CORE" and its NUL padded to 8, after the 12-byte note head.
    const std::uint32_t noteSize = 12 + 8 + kStatusSize;
    std::uint64_t dataOffset = noteOffset + noteSize;
    std::uint64_t total = dataOffset;
    for (const memory_block* block : sorted)
        total += block->bytes.size();
    // File offsets and sizes are 32-bit fields here; this bound is what lets the casts below keep
    // the whole value.
    if (total > std::numeric_limits<std::uint32_t>::max())
        throw std::invalid_argument("the core would pass 4 GiB");

    core_bytes out(bigEndian);
    // The nine bytes not listed are zero.
    const std::uint8_t ident[16] = {
        0x7f, 'E', 'L', 'F', 1, static_cast<std::uint8_t>(bigEndian ? 2 : 1), 1};
    for (std::uint8_t byte : ident)
        out.u8(byte);
    out.u16(kCoreType);
    out.u16(kMipsMachine);
    out.u32(1);              // e_version
    out.u32(0);              // e_entry
    out.u32(kElfHeaderSize); // e_phoff
    out.u32(0);              // e_shoff
    out.u32(flags);
    out.u16(kElfHeaderSize);
    out.u16(kProgramHeaderSize);
    out.u16(static_cast<std::uint16_t>(segments));
    out.u16(0); // e_shentsize
    out.u16(0); // e_shnum
    out.u16(0); // e_shstrndx

    out.u32(kNoteSegment);
    out.u32(noteOffset);
    out.u32(0);
    out.u32(0);
    out.u32(noteSize);
    out.u32(0);
    out.u32(0);
    out.u32(4);
    // Takes the blocks in the same order as the data loop at the end, with dataOffset advancing to
    // where each one's bytes will land.
    for (const memory_block* block : sorted) {
        const auto size = static_cast<std::uint32_t>(block->bytes.size());
        out.u32(kLoadSegment);
        out.u32(static_cast<std::uint32_t>(dataOffset));
        out.u32(block->address);
        out.u32(0);
        out.u32(size);
        out.u32(size);
        out.u32(7); // read, write, execute
        out.u32(1);
        dataOffset += size;
    }

    out.u32(5); // "CORE" with its NUL
    out.u32(kStatusSize);
    out.u32(kStatusNote);
    for (char c : {'C', 'O', 'R', 'E', '\0', '\0', '\0', '\0'})
        out.u8(static_cast<std::uint8_t>(c));
    const std::size_t status = out.size();
    // Whatever is not patched below stays zero, including the last word, at 252, so the note
    // announces no floating-point registers.
    out.zeros(kStatusSize);
    out.at16(status + kSignalOffset, kTrapSignal);
    out.at32(status + kProcessOffset, 1);
    // Register 29, for example, is word 35 and lands at 72 + 4 * 35 = 212 within the status.
    const auto word = [&](std::uint32_t index, std::uint32_t value) {
        out.at32(status + kRegistersOffset + 4 * index, value);
    };
    // Register 0 is written as 0 whatever gpr[0] holds.
    for (std::uint32_t i = 0; i < 32; ++i)
        word(kFirstGpr + i, i == 0 ? 0 : registers.gpr[i]);
    word(kLoWord, registers.lo);
    word(kHiWord, registers.hi);
    word(kEpcWord, registers.pc);
    word(kBadVAddrWord, registers.badvaddr);
    word(kStatusWord, registers.status);
    word(kCauseWord, registers.cause);

    for (const memory_block* block : sorted)
        out.append(block->bytes);
    return out.take();
}

void write_o32_core(const std::string& path, bool bigEndian, std::uint32_t flags,
                    const o32_registers& registers, const std::vector<memory_block>& blocks) {
    // Built before the file is opened, so rejected blocks throw while an existing file at the path
    // is still untouched.
    const std::vector<std::uint8_t> image = o32_core_image(bigEndian, flags, registers, blocks);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    // Closing first flushes the buffered data, so the one check below catches a failed open, write
    // or flush.
    file.close();
    if (!file)
        throw std::runtime_error("cannot write the core file " + path);
}

program_header_facts read_program_facts(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<std::uint8_t> head(kElfHeaderSize);
    file.read(reinterpret_cast<char*>(head.data()), kElfHeaderSize);
    // A missing file or one shorter than the header also ends here, because the read then leaves
    // the stream failed.
    if (!file || head[0] != 0x7f || head[1] != 'E' || head[2] != 'L' || head[3] != 'F' ||
        head[4] != 1 || (head[5] != 1 && head[5] != 2))
        throw std::runtime_error(path + " is no 32-bit ELF file");
    program_header_facts facts;
    facts.bigEndian = head[5] == 2;
    // Reads facts.bigEndian by reference, so the byte order must be set first. It gathers the most
    // significant byte first: little-endian bytes 08 00 at 18 are taken from 19, then 18, and give
    // 8.
    const auto field = [&](std::size_t offset, std::size_t width) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            const std::size_t at = offset + (facts.bigEndian ? i : width - 1 - i);
            value = (value << 8) | head[at];
        }
        return value;
    };
    if (field(18, 2) != kMipsMachine)
        throw std::runtime_error(path + " is no MIPS program");
    facts.flags = field(36, 4);
    return facts;
}

} // namespace elf_core
