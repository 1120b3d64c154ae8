// The DBU debug monitor's command dispatcher at work: the image's words run under QEMU user
// mode (-cpu I6400, both byte orders) in a harness whose buffers stand in for the DMXSEG and
// for target memory. The tests play the host: they post commands in the command block and read
// back what the monitor answered. Privileged instructions raise SIGILL in user mode; the harness
// reports where, so the tests see what a command had prepared when it got there.

#include "cores/access/dbu/monitor/dbu_monitor_image.h"

#include "cores/access/dbu/tests/dbu_monitor_mips_tools.h"
#include "foundation/numbers/lzf_stream.h"
#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// Where the host finds things in the DMXSEG.
constexpr std::uint32_t marker_offset = 0x008;
// The command block starts here and takes 32 bytes, up to 0xFE0. Its first word doubles as request
// and reply: the host posts it with ready set, and the monitor overwrites it with the answer.
constexpr std::uint32_t command_offset = 0xFC0;
// The address is 64 bits wide and fills 0xFC4 and 0xFC8, low word first, which is why the count
// sits at 0xFCC. For register commands the same field carries the first register index.
constexpr std::uint32_t address_offset = 0xFC4;
constexpr std::uint32_t count_offset = 0xFCC;
// Sixteen bytes, 0xFD0 to 0xFDF, that hold the data of immediate commands. The code flag at 0xFD4
// lies inside them, so one word has two meanings depending on the command. Cache commands use the
// same words for their own parameters.
constexpr std::uint32_t immediate_offset = 0xFD0;
constexpr std::uint32_t code_flag_offset = 0xFD4;
constexpr std::uint32_t data_offset = 0x2D00;
// With this value at marker_offset, a buffered write of bytes is decoded as a compressed stream.
// With 0 there, the same command stores its bytes as they are.
constexpr std::uint64_t compression_marker = 0xCAFEBEEFDEADF00D;
// The host sets ready to post a command. The answer has ready cleared and busy set, so exactly one
// of the two bits tells whose turn it is.
constexpr std::uint32_t ready = 1u << 31;
constexpr std::uint32_t busy = 1u << 30;

// Where the harness puts its DMXSEG and target memory, and what it answers for a fault.
constexpr std::uint64_t dmxseg_base = 0x20000000;
// Commands carry absolute addresses from this base, while poke() and peek() take offsets relative
// to it. The byte poked at offset 48 is therefore read by a command with address 0x30000030.
constexpr std::uint64_t memory_base = 0x30000000;
// Combined with the signal number in the report of serve(). An illegal instruction gives
// 0xFA17000000000004, which cannot be confused with the small codes or the all-ones value of a
// normal return.
constexpr std::uint64_t fault_mark = 0xFA17000000000000;
constexpr std::uint64_t sigill = 4;
constexpr std::uint64_t sigsegv = 11;

// Codes for the low byte of the command word. The answer replaces this byte with the response, so
// a test has to remember the posted word to know which command was answered.
enum command : std::uint32_t {
    read = 1,
    write = 2,
    // The two immediate commands move their data through the sixteen bytes at 0xFD0 instead of the
    // data buffer, so they have a much smaller limit of their own.
    read_immediate = 3,
    write_immediate = 4,
    resume = 5,
    cache_op = 6,
    tlb_probe = 7,
    freeze = 8,
    // The two list commands take their register numbers from the data buffer, not from the address
    // field. A read replaces each entry with its value; a write expects entry and value in turn.
    read_many = 9,
    write_many = 10,
};

// Codes for the field that starts at bit 8 of the command word. The type also decides how the
// address is read: as a memory address, a register index, or a TLB index with a flag in bit 31.
enum type : std::uint32_t {
    gpr = 1,
    pc = 2,
    tlb = 4,
    cp0 = 10,
    cp1 = 12,
    cp1c = 13,
    single_float = 18,
    double_float = 19,
    memory = 25,
    msa_w = 39,
    msa_control = 40,
    guest_tlb = 98,
    guest_cp0 = 99,
};

// The size travels as its base-2 logarithm, found by doubling until the size is reached: 1 gives
// 0, 8 gives 3, 16 gives 4. A read of 8-byte memory elements becomes 0x80000000 | 0x03000000 |
// 0x1900 | 1 = 0x83001901.
std::uint32_t command_word(std::uint32_t code, std::uint32_t type, unsigned size) {
    std::uint32_t size_code = 0;
    while ((1u << size_code) < size) {
        ++size_code;
    }
    return ready | (size_code << 24) | (type << 8) | code;
}

// What the monitor leaves in the command word when it is done.
std::uint32_t answered(std::uint32_t posted, std::uint32_t response) {
    // Size, type and the bits between size and busy survive; only ready, busy and the low byte
    // change. The posted word 0x83001901 with response 0 comes back as 0x43001900.
    return (posted & ~ready & ~0xFFu) | busy | response;
}

// Register lists carry an index with its two 5-bit fields exchanged.
std::uint64_t list_entry(std::uint32_t index) {
    // The index is register + 32 * select and must be below 1024 for the fields not to overlap.
    // Index 24, register 24 select 0, becomes 24 << 5 = 0x300; index 0x45, register 5 select 2,
    // becomes 2 + 0xA0 = 0xA2.
    return (index >> 5) + ((index & 31) << 5);
}

// What the harness is told to do, and how many bytes each report takes.
class script {
public:
    // A script opens by handing over the complete image, so each one starts from freshly loaded
    // monitor words and nothing carries over from an earlier run. Later calls append operations in
    // the order in which they are to be carried out.
    script() {
        put(1);
        put(static_cast<std::uint32_t>(dbu_monitor_image::word_count));
        for (std::uint32_t word : dbu_monitor_image::words) {
            put(word);
        }
    }

    void write32(std::uint32_t offset, std::uint32_t value) {
        put(2);
        put(offset);
        put(value);
    }
    // Splits the value into two word writes with the low half at the lower offset. This holds for
    // both byte orders, because the DMXSEG is treated as an array of 32-bit words and not as
    // bytes.
    void write64(std::uint32_t offset, std::uint64_t value) {
        write32(offset, static_cast<std::uint32_t>(value));
        write32(offset + 4, static_cast<std::uint32_t>(value >> 32));
    }
    void write_words(std::uint32_t offset, const std::vector<std::uint32_t>& words) {
        for (std::size_t i = 0; i < words.size(); ++i) {
            write32(offset + static_cast<std::uint32_t>(4 * i), words[i]);
        }
    }
    // Returns the index of a future report, not the value. The word becomes available through
    // reports::word() with this index after the fixture has run the script.
    std::size_t read32(std::uint32_t offset) {
        put(3);
        put(offset);
        return report(4);
    }
    // Stores raw bytes in target memory, where byte order matters to the loads that follow. The
    // length is sent unpadded and the text is then filled up to a multiple of four, so the next
    // operation starts on a word boundary.
    void poke(std::uint32_t offset, const std::string& bytes) {
        put(4);
        put(offset);
        put(static_cast<std::uint32_t>(bytes.size()));
        text_ += bytes;
        // The outer remainder avoids four needless bytes when the length is already a multiple of
        // four: 5 bytes get 3 of padding, 8 bytes get none.
        text_.append((4 - bytes.size() % 4) % 4, '\0');
    }
    std::size_t peek(std::uint32_t offset, std::uint32_t length) {
        put(5);
        put(offset);
        put(length);
        return report(length);
    }
    // Lets the monitor look at the command block once. The 8-byte report is 0 after an ordinary
    // command, 1 after freeze, 2 after resume, all ones when nothing was posted, and fault_mark
    // with the signal number when an instruction faulted.
    std::size_t serve() {
        put(6);
        put(dbu_monitor_image::serve_offset);
        return report(8);
    }
    // Asks for the state at the fault: the PC followed by the 32 general registers, 33 doublewords
    // or 264 bytes. The tests request it right after the serve() whose fault they want to examine.
    std::size_t fault() {
        put(7);
        return report(33 * 8);
    }
    // Posts a command as the host does: parameters first, then the command word.
    std::uint32_t post(std::uint32_t code, std::uint32_t type, unsigned size, std::uint64_t address,
                       std::uint32_t count) {
        // Ready goes in with the last write, so the address and count are already complete when
        // the command counts as posted. The words from 0xFD0 onwards are not touched here; a test
        // that needs the code flag sets it beforehand.
        write64(address_offset, address);
        write32(count_offset, count);
        const std::uint32_t word = command_word(code, type, size);
        write32(command_offset, word);
        return word;
    }
    // Posts and serves; returns the reports of serve() and of the command word afterwards.
    std::pair<std::size_t, std::size_t> run(std::uint32_t code, std::uint32_t type, unsigned size,
                                            std::uint64_t address, std::uint32_t count) {
        post(code, type, size, address, count);
        // The script runs in recorded order, so serve() has to come before the read of the command
        // word. Recorded the other way round, the read would return the word just as it was
        // posted.
        const std::size_t served = serve();
        return {served, read32(command_offset)};
    }

    // Works on a copy so that the closing 0 does not end up in this script, which can still be
    // extended and finished again.
    std::string finished() const {
        script copy = *this;
        copy.put(0);
        return copy.text_;
    }
    const std::vector<std::size_t>& report_sizes() const { return sizes_; }

private:
    // Numbers go out lowest byte first whichever byte order is under test: 0x01020304 is written
    // as 04 03 02 01.
    void put(std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            text_ += static_cast<char>(value >> (8 * i));
        }
    }
    // Indices count up from 0 in the order of the requests. The fixture cuts the results file with
    // these sizes in the same order, so an operation that reports must pass through here with its
    // exact byte count, or all later reports would be shifted.
    std::size_t report(std::size_t size) {
        sizes_.push_back(size);
        return sizes_.size() - 1;
    }

    std::string text_;
    std::vector<std::size_t> sizes_;
};

// Walks down from the last byte so that the first one ends up lowest: the bytes 34 12 give 0x1234.
// The harness reports its numbers this way for both byte orders; target memory is decoded by the
// fixture's load() instead.
std::uint64_t little_endian(const std::string& bytes, std::size_t at, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = size; i-- > 0;) {
        value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
    }
    return value;
}

// The answers of one run, addressed by the indices the script handed out. Access goes through
// at(), so an index from a longer script throws instead of reading past the end.
class reports {
public:
    explicit reports(std::vector<std::string> parts) : parts_(std::move(parts)) {}
    std::uint32_t word(std::size_t i) const {
        return static_cast<std::uint32_t>(little_endian(parts_.at(i), 0, 4));
    }
    std::uint64_t value(std::size_t i) const { return little_endian(parts_.at(i), 0, 8); }
    const std::string& bytes(std::size_t i) const { return parts_.at(i); }
    std::uint64_t fault_pc(std::size_t i) const { return little_endian(parts_.at(i), 0, 8); }
    // The first eight bytes hold the PC, so register r starts at 8 + 8 * r; a0, register 4, is
    // found at byte 40.
    std::uint64_t fault_gpr(std::size_t i, unsigned r) const {
        return little_endian(parts_.at(i), 8 + 8 * r, 8);
    }

private:
    std::vector<std::string> parts_;
};

// One test parameter: a byte order with the emulator and the harness binary built for it. The two
// paths are null when QEMU was not configured.
struct byte_order {
    const char* name;
    bool big;
    const char* qemu;
    const char* harness;
};

// googletest finds this overload by its name and prints the order's name in messages instead of a
// dump of the struct's bytes.
void PrintTo(const byte_order& order, std::ostream* out) {
    *out << order.name;
}

std::string describe(const ::testing::TestParamInfo<byte_order>& info) {
    return info.param.name;
}

#ifdef XQ_QEMU_MIPS64EL
const byte_order orders[] = {
    {"little", false, XQ_QEMU_MIPS64EL, XQ_DBU_MONITOR_HARNESS_LE},
    {"big", true, XQ_QEMU_MIPS64, XQ_DBU_MONITOR_HARNESS_BE},
};
#else
// Without QEMU both parameters still exist, so the tests are listed and fail in SetUp() rather
// than silently disappearing from the run.
const byte_order orders[] = {{"little", false, nullptr, nullptr}, {"big", true, nullptr, nullptr}};
#endif

// Turns a script into reports by running it in the harness under QEMU, and converts between values
// and target-memory bytes for the byte order of the current parameter.
class dbu_monitor_target : public ::testing::TestWithParam<byte_order> {
protected:
    void SetUp() override {
        // A fatal failure in SetUp() makes googletest skip the test body, so run() is not reached
        // with a null emulator path.
        if (GetParam().qemu == nullptr) {
            GTEST_FAIL() << "qemu-mips64 and qemu-mips64el were not found";
        }
    }

    bool big() const { return GetParam().big; }

    // Writes the finished script to a scratch directory, runs the harness on it, and slices the
    // results file into one string per requested report. The directory object lives until the
    // results have been read.
    reports run(const script& s) {
        test_support::scratch_directory directory;
        const std::string script_path = directory.path() + "script.bin";
        const std::string results_path = directory.path() + "results.bin";
        {
            // The inner block closes the stream, and so flushes the file, before the harness opens
            // it.
            std::ofstream out(script_path, std::ios::binary);
            const std::string text = s.finished();
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
        }
        const test_support::program_result result = test_support::run_program(
            {GetParam().qemu, "-cpu", "I6400", GetParam().harness, script_path, results_path});
        // A plain expectation is used because googletest's fatal assertions need a function that
        // returns void. The results are still parsed, so the comparisons that follow can show how
        // far the harness got.
        EXPECT_TRUE(result.succeeded()) << "the harness ended with status " << result.status;
        const std::string text = test_support::file_contents(results_path);
        std::vector<std::string> parts;
        std::size_t at = 0;
        for (std::size_t size : s.report_sizes()) {
            // A results file that ends early fails the test, and zero bytes of the requested size
            // take the place of the report. Every index stays valid, so the caller's checks run
            // instead of throwing.
            if (at + size > text.size()) {
                ADD_FAILURE() << "the harness reported " << text.size() << " bytes";
                parts.emplace_back(size, '\0');
                continue;
            }
            parts.push_back(text.substr(at, size));
            at += size;
        }
        return reports(std::move(parts));
    }

    // A value of 1 to 8 bytes as the core loads it from the bytes.
    std::uint64_t load(const std::string& bytes, std::size_t at, std::size_t size) const {
        // The most significant byte is taken first: at index 0 for big-endian, at the end for
        // little-endian. The bytes 01 02 load as 0x0102 on a big-endian core and as 0x0201 on a
        // little-endian one.
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size; ++i) {
            const std::size_t k = big() ? i : size - 1 - i;
            value = (value << 8) | static_cast<std::uint8_t>(bytes[at + k]);
        }
        return value;
    }
    // The bytes of a value as the core stores it.
    std::string store(std::uint64_t value, std::size_t size) const {
        // The inverse of load(): the lowest byte of the value goes last for big-endian and first
        // for little-endian. Bits above the given size are dropped.
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) {
            const std::size_t k = big() ? size - 1 - i : i;
            bytes[k] = static_cast<char>(value >> (8 * i));
        }
        return bytes;
    }
};

// Each TEST_P in this suite runs once per byte order, with the order's name at the end of the test
// name.
INSTANTIATE_TEST_SUITE_P(both, dbu_monitor_target, ::testing::ValuesIn(orders), describe);

// Elements in the host's words: bytes and halfwords as lanes of a word, lowest first; 8-byte
// elements as two words, low first; 16-byte ones as two 8-byte halves, the lower address first.
std::vector<std::uint32_t> host_words(const std::vector<std::uint64_t>& elements, unsigned size) {
    // A 16-byte element has no integer type here, so callers pass it as two 8-byte halves and it
    // is laid out like any other pair of doublewords.
    const unsigned width = size == 16 ? 8 : size;
    // Rounds up to whole words and starts from zero, because the lanes below are merged with OR.
    // Three bytes need (3 + 3) / 4 = 1 word, whose top lane stays 0.
    std::vector<std::uint32_t> words((elements.size() * width + 3) / 4, 0);
    for (std::size_t k = 0; k < elements.size(); ++k) {
        const std::uint64_t value = elements[k];
        if (width < 4) {
            // Masking keeps the upper bits of a value from spilling into its neighbours' lanes.
            // Halfword 3 starts at bit 48, which is bit 16 of word 1.
            const std::uint64_t lane = value & ((std::uint64_t{1} << (8 * width)) - 1);
            const std::size_t bit = 8 * k * width;
            words[bit / 32] |= static_cast<std::uint32_t>(lane << (bit % 32));
        } else if (width == 4) {
            words[k] = static_cast<std::uint32_t>(value);
        } else {
            words[2 * k] = static_cast<std::uint32_t>(value);
            words[2 * k + 1] = static_cast<std::uint32_t>(value >> 32);
        }
    }
    return words;
}

// Repeatable filler in which adjacent bytes differ by 37 or 38 modulo 256, so data read from a
// neighbouring address or with its bytes swapped does not match.
std::string pattern(std::size_t length, unsigned seed) {
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<char>(i * 37 + seed * 11 + (i >> 3));
    }
    return bytes;
}

TEST_P(dbu_monitor_target, reads_memory_into_the_data_buffer_by_element_size) {
    const std::string memory_bytes = pattern(256, 1);
    for (unsigned size : {1u, 2u, 4u, 8u, 16u}) {
        SCOPED_TRACE("element size " + std::to_string(size));
        // One element, a count that leaves the last word partly filled for bytes and halfwords,
        // and a full 64 bytes: 64 single bytes down to four 16-byte elements.
        for (std::uint32_t count : {1u, 3u, 64u / size}) {
            SCOPED_TRACE("count " + std::to_string(count));
            script s;
            s.poke(0, memory_bytes);
            // 48 is a multiple of 16, so the address is aligned for all five element sizes, and it
            // is not 0, so an ignored address would show.
            const std::uint32_t start = 48;
            const std::uint32_t posted = command_word(read, memory, size);
            const auto [served, word] = s.run(read, memory, size, memory_base + start, count);
            std::vector<std::size_t> data;
            const std::uint32_t words = (count * size + 3) / 4;
            for (std::uint32_t i = 0; i < words; ++i) {
                data.push_back(s.read32(data_offset + 4 * i));
            }
            const reports r = run(s);
            EXPECT_EQ(r.value(served), 0u);
            EXPECT_EQ(r.word(word), answered(posted, 0));
            std::vector<std::uint64_t> elements;
            // Expected values are loaded from the poked bytes in the core's byte order and then
            // laid out in the host's words. That pair of steps is what the monitor has to
            // reproduce.
            for (std::uint32_t k = 0; k < count * (size == 16 ? 2 : 1); ++k) {
                const unsigned width = size == 16 ? 8 : size;
                elements.push_back(load(memory_bytes, start + k * width, width));
            }
            const std::vector<std::uint32_t> expected = host_words(elements, size);
            for (std::uint32_t i = 0; i < words; ++i) {
                // Restricts the last word to the lanes the command filled, since the rest of it is
                // unspecified. Three halfwords are 6 bytes, 6 % 4 = 2, so word 1 is compared under
                // the mask 0xFFFF.
                const std::uint32_t mask = (count * size) % 4 != 0 && i + 1 == words
                                               ? (1u << (8 * ((count * size) % 4))) - 1
                                               : 0xFFFFFFFFu;
                EXPECT_EQ(r.word(data[i]) & mask, expected[i]) << "word " << i;
            }
        }
    }
}

TEST_P(dbu_monitor_target, writes_memory_from_the_data_buffer_by_element_size) {
    for (unsigned size : {1u, 2u, 4u, 8u, 16u}) {
        // The flag tells the monitor whether the written bytes are code (0) or data (1). Memory
        // must end up the same either way, so both variants share one expectation.
        for (std::uint32_t code_flag : {1u, 0u}) {
            SCOPED_TRACE("element size " + std::to_string(size) +
                         (code_flag == 0 ? ", code" : ", data"));
            const std::uint32_t count = 48 / size;
            const unsigned width = size == 16 ? 8 : size;
            std::vector<std::uint64_t> elements;
            for (std::uint32_t k = 0; k < count * (size / width); ++k) {
                // The multiplier gives each element its own bytes, wrapping modulo 2^64, and the
                // size makes the rounds differ. Narrow elements use the low part: the first
                // halfword is 0x2211 + 2 = 0x2213.
                elements.push_back(0x8877665544332211ull * (k + 1) + size);
            }
            script s;
            s.poke(0, std::string(96, '\xEE'));
            s.write_words(data_offset, host_words(elements, size));
            s.write32(code_flag_offset, code_flag);
            const std::uint32_t posted = command_word(write, memory, size);
            const auto [served, word] = s.run(write, memory, size, memory_base + 16, count);
            const std::size_t after = s.peek(0, 96);
            const reports r = run(s);
            EXPECT_EQ(r.value(served), 0u);
            EXPECT_EQ(r.word(word), answered(posted, 0));
            // The command covers 48 bytes from offset 16. The 16 bytes before them and the 32
            // after them must keep their 0xEE filler, so a store outside the range is noticed.
            std::string expected = std::string(16, '\xEE');
            for (std::uint64_t element : elements) {
                expected += store(element, width);
            }
            expected.resize(96, '\xEE');
            EXPECT_EQ(r.bytes(after), expected);
        }
    }
}

TEST_P(dbu_monitor_target, immediate_commands_use_the_sixteen_bytes_of_the_command_block) {
    const std::string memory_bytes = pattern(64, 2);
    script s;
    s.poke(0, memory_bytes);
    // Two doublewords read into 0xFD0..0xFDF.
    const auto [read_served, read_word] = s.run(read_immediate, memory, 8, memory_base + 8, 2);
    std::vector<std::size_t> immediate;
    // These reads have to be recorded before the write below fills the same sixteen bytes with its
    // own data.
    for (std::uint32_t i = 0; i < 4; ++i) {
        immediate.push_back(s.read32(immediate_offset + 4 * i));
    }
    // Four words written from there, 0xFD4 among them: an immediate write is never taken for a
    // compressed or a data-only write.
    s.write64(marker_offset, compression_marker);
    s.write_words(immediate_offset, {0x11111111, 0x22222222, 0x33333333, 0x44444444});
    const auto [write_served, write_word] = s.run(write_immediate, memory, 4, memory_base + 32, 4);
    // Sixteen written bytes plus the four behind them, which must still show the original pattern
    // from offset 48.
    const std::size_t after = s.peek(32, 20);
    const reports r = run(s);

    EXPECT_EQ(r.value(read_served), 0u);
    EXPECT_EQ(r.word(read_word), answered(command_word(read_immediate, memory, 8), 0));
    const std::vector<std::uint32_t> expected =
        host_words({load(memory_bytes, 8, 8), load(memory_bytes, 16, 8)}, 8);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(r.word(immediate[i]), expected[i]) << "word " << i;
    }
    EXPECT_EQ(r.value(write_served), 0u);
    EXPECT_EQ(r.word(write_word), answered(command_word(write_immediate, memory, 4), 0));
    EXPECT_EQ(r.bytes(after), store(0x11111111, 4) + store(0x22222222, 4) + store(0x33333333, 4) +
                                  store(0x44444444, 4) + memory_bytes.substr(48, 4));
}

TEST_P(dbu_monitor_target, refuses_transfers_beyond_their_buffer) {
    struct limit {
        std::uint32_t code;
        unsigned size;
        std::uint32_t count;
        std::uint32_t response;
    };
    // Both limits are probed from each side. The command block holds 16 bytes, so 8 x 2 passes and
    // 8 x 3 = 24 is refused; buffered transfers may take 16384 bytes, so 4 x 4096 and 8 x 2048
    // pass and one element more is refused.
    const limit limits[] = {
        {read_immediate, 8, 2, 0},   {read_immediate, 8, 3, 3},   {read_immediate, 16, 1, 0},
        {write_immediate, 16, 2, 3}, {write_immediate, 1, 16, 0}, {read, 4, 4096, 0},
        {read, 4, 4097, 3},          {write, 8, 2048, 0},         {write, 8, 2049, 3},
    };
    // All requests share one script, which also shows that a refusal leaves the monitor able to
    // serve the next command.
    script s;
    std::vector<std::pair<std::size_t, std::size_t>> answers;
    for (const limit& l : limits) {
        answers.push_back(s.run(l.code, memory, l.size, memory_base, l.count));
    }
    const reports r = run(s);
    for (std::size_t i = 0; i < std::size(limits); ++i) {
        const limit& l = limits[i];
        SCOPED_TRACE("command " + std::to_string(l.code) + ", " + std::to_string(l.count) + " x " +
                     std::to_string(l.size) + " bytes");
        // A refused command still returns 0 to the loop. The refusal is visible only in the
        // response byte of the command word.
        EXPECT_EQ(r.value(answers[i].first), 0u);
        EXPECT_EQ(r.word(answers[i].second),
                  answered(command_word(l.code, memory, l.size), l.response));
    }
}

TEST_P(dbu_monitor_target, answers_unknown_commands_and_types_and_keeps_the_other_fields) {
    struct request {
        std::uint32_t word; // as posted, ready included
        std::uint32_t response;
    };
    // The words are written out whole because command_word() has no parameter for bits 29 to 27.
    // Response 2 marks an unknown command, 3 a type or size the command does not take. The third
    // request, 0xB80001FF, must come back as 0x78000102.
    const request requests[] = {
        {ready | 0x03000000 | (memory << 8) | 0, 2},    // command 0
        {ready | 0x03000000 | (memory << 8) | 11, 2},   // command 11
        {ready | 0x38000000 | (gpr << 8) | 0xFF, 2},    // bits 29..27 kept
        {ready | 0x03000000 | (3 << 8) | read, 3},      // type 3
        {ready | 0x03000000 | (97 << 8) | write, 3},    // type 97
        {ready | 0x03000000 | (0xFFFF << 8) | read, 3}, // type 65535
        {ready | 0x03000000 | (tlb << 8) | read_immediate, 3},
        {ready | 0x03000000 | (memory << 8) | tlb_probe, 3},
        {ready | 0x03000000 | (memory << 8) | read_many, 3},
        {ready | 0x04000000 | (msa_w << 8) | read_many, 3},
        {ready | 0x05000000 | (memory << 8) | read, 3}, // size code 5
        {ready | 0x07000000 | (gpr << 8) | write, 3},   // size code 7
        {ready | 0x28000000 | (memory << 8) | resume, 0},
    };
    script s;
    std::vector<std::pair<std::size_t, std::size_t>> answers;
    for (const request& q : requests) {
        s.write64(address_offset, memory_base);
        s.write32(count_offset, 1);
        // Posted directly instead of through post(), which would rebuild the word from its fields;
        // the address and count still go in first.
        s.write32(command_offset, q.word);
        const std::size_t served = s.serve();
        answers.emplace_back(served, s.read32(command_offset));
    }
    const reports r = run(s);
    for (std::size_t i = 0; i < std::size(requests); ++i) {
        SCOPED_TRACE(::testing::Message() << "posted 0x" << std::hex << requests[i].word);
        EXPECT_EQ(r.word(answers[i].second), answered(requests[i].word, requests[i].response));
    }
}

TEST_P(dbu_monitor_target, tells_its_loop_what_follows_a_command) {
    script s;
    // Nothing posted: busy alone (a finished command the host has not cleared) is left alone.
    s.write32(command_offset, busy | 0x0300 | read);
    // With ready clear, the dispatcher must return all ones and leave the command word exactly as
    // it found it.
    const std::size_t idle = s.serve();
    const std::size_t idle_word = s.read32(command_offset);
    // Resume, freeze and an ordinary read follow each other in one script, so the return codes 2,
    // 1 and 0 are also shown not to stick from one command to the next.
    const auto [resumed, resume_word] = s.run(resume, 0, 8, 0, 0);
    const auto [frozen, freeze_word] = s.run(freeze, 0, 8, 0, 0);
    const auto [read_done, read_word] = s.run(read, memory, 4, memory_base, 1);
    const reports r = run(s);
    EXPECT_EQ(r.value(idle), ~std::uint64_t{0});
    EXPECT_EQ(r.word(idle_word), busy | 0x0300 | read);
    EXPECT_EQ(r.value(resumed), 2u);
    EXPECT_EQ(r.word(resume_word), answered(command_word(resume, 0, 8), 0));
    EXPECT_EQ(r.value(frozen), 1u);
    EXPECT_EQ(r.word(freeze_word), answered(command_word(freeze, 0, 8), 0));
    EXPECT_EQ(r.value(read_done), 0u);
    EXPECT_EQ(r.word(read_word), answered(command_word(read, memory, 4), 0));
}

// Gives each register from 0 to 31 its own value; the lowest five bits alone already differ, as
// they follow 17 * r modulo 32. Register 1 yields 0x1832547698BADCFE. A slot read at the wrong
// place therefore cannot pass unnoticed.
std::uint64_t saved_value(unsigned r) {
    return 0x0123456789ABCDEFull ^ (0x1111111111111111ull * r) ^ (std::uint64_t{r} << 59);
}

// The save area as the entry code leaves it: GPR r in slot r (r0 0), the PC after them.
void fill_save_area(script& s, std::uint64_t pc) {
    // Slot 0 is filled with 0, because register 0 reads as zero and the tests expect that slot to
    // stay so.
    for (unsigned r = 0; r < 32; ++r) {
        s.write64(dbu_monitor_image::gpr_save_offset + 8 * r, r == 0 ? 0 : saved_value(r));
    }
    s.write64(dbu_monitor_image::pc_save_offset, pc);
}

TEST_P(dbu_monitor_target, reads_the_saved_gprs_and_pc) {
    const std::uint64_t saved_pc = 0xFFFFFFFF80001234;
    struct request {
        std::uint32_t type;
        std::uint32_t first;
        std::uint32_t count;
        std::uint32_t response;
        std::vector<std::uint64_t> values;
    };
    std::vector<std::uint64_t> all;
    for (unsigned r = 0; r < 32; ++r) {
        all.push_back(r == 0 ? 0 : saved_value(r));
    }
    // The DEPC row, CP0 index 24, must be answered from the save area; a real CP0 read would raise
    // SIGILL in user mode. The last two rows go one past the end: registers 31 and 32, and a
    // second PC.
    const std::vector<request> requests = {
        {gpr, 0, 32, 0, all},
        {gpr, 29, 3, 0, {saved_value(29), saved_value(30), saved_value(31)}},
        {pc, 0, 1, 0, {saved_pc}},
        {cp0, 24, 1, 0, {saved_pc}}, // DEPC reads the PC the thread stopped at
        {gpr, 31, 2, 3, {}},
        {pc, 1, 1, 3, {}},
    };
    script s;
    fill_save_area(s, saved_pc);
    std::vector<std::pair<std::size_t, std::size_t>> answers;
    std::vector<std::vector<std::size_t>> data;
    for (const request& q : requests) {
        answers.push_back(s.run(read, q.type, 8, q.first, q.count));
        // The buffer words are read right after each command because the next one reuses the same
        // buffer. Refused requests list no values, so nothing is read back for them.
        data.emplace_back();
        for (std::size_t i = 0; i < 2 * q.values.size(); ++i) {
            data.back().push_back(s.read32(data_offset + static_cast<std::uint32_t>(4 * i)));
        }
    }
    const reports r = run(s);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const request& q = requests[i];
        SCOPED_TRACE("type " + std::to_string(q.type) + " from " + std::to_string(q.first));
        EXPECT_EQ(r.word(answers[i].second), answered(command_word(read, q.type, 8), q.response));
        const std::vector<std::uint32_t> expected = host_words(q.values, 8);
        for (std::size_t k = 0; k < expected.size(); ++k) {
            EXPECT_EQ(r.word(data[i][k]), expected[k]) << "word " << k;
        }
    }
}

TEST_P(dbu_monitor_target, writes_the_saved_gprs_and_pc) {
    const std::uint64_t saved_pc = 0xFFFFFFFF80001234;
    script s;
    fill_save_area(s, saved_pc);
    s.write_words(data_offset, host_words({0xAAAA0000BBBB0001, 0xAAAA0000BBBB0002}, 8));
    // The address is the first register and the count the number of registers, so this writes 7
    // and 8.
    const auto gprs = s.run(write, gpr, 8, 7, 2);
    s.write_words(data_offset, host_words({0x5555}, 8));
    // Writing register 0 is accepted with response 0, yet its slot must still hold 0 afterwards.
    const auto zero = s.run(write, gpr, 8, 0, 1);
    s.write_words(data_offset, host_words({0xFFFFFFFF80004000}, 8));
    const auto new_pc = s.run(write, pc, 8, 0, 1);
    // No new data is written to the buffer before this command, so register 31 receives the
    // doubleword left over from the PC write, 0xFFFFFFFF80004000.
    const auto beyond = s.run(write, gpr, 8, 31, 2);
    std::vector<std::size_t> slots;
    // Reads 33 doublewords, the 32 registers and the PC behind them. This happens before the DEPC
    // write below, so the PC expected here is the one from the PC command.
    for (std::uint32_t i = 0; i < 33 * 2; ++i) {
        slots.push_back(s.read32(dbu_monitor_image::gpr_save_offset + 4 * i));
    }
    // DEPC writes the PC as well.
    s.write_words(data_offset, host_words({0xFFFFFFFF80008000}, 8));
    const auto depc = s.run(write, cp0, 8, 24, 1);
    const std::size_t pc_low = s.read32(dbu_monitor_image::pc_save_offset);
    const std::size_t pc_high = s.read32(dbu_monitor_image::pc_save_offset + 4);
    const reports r = run(s);

    EXPECT_EQ(r.word(gprs.second), answered(command_word(write, gpr, 8), 0));
    EXPECT_EQ(r.word(zero.second), answered(command_word(write, gpr, 8), 0));
    EXPECT_EQ(r.word(new_pc.second), answered(command_word(write, pc, 8), 0));
    EXPECT_EQ(r.word(depc.second), answered(command_word(write, cp0, 8), 0));
    // Registers 31 and 32 do not both exist: refused, though r31 was written first.
    EXPECT_EQ(r.word(beyond.second), answered(command_word(write, gpr, 8), 3));
    std::vector<std::uint64_t> expected;
    for (unsigned i = 0; i < 32; ++i) {
        expected.push_back(i == 0 ? 0 : saved_value(i));
    }
    expected[7] = 0xAAAA0000BBBB0001;
    expected[8] = 0xAAAA0000BBBB0002;
    expected[31] = 0xFFFFFFFF80004000; // the refused command's first element
    expected.push_back(0xFFFFFFFF80004000);
    const std::vector<std::uint32_t> words = host_words(expected, 8);
    for (std::size_t k = 0; k < words.size(); ++k) {
        EXPECT_EQ(r.word(slots[k]), words[k]) << "save-area word " << k;
    }
    EXPECT_EQ(r.word(pc_low), 0x80008000u);
    EXPECT_EQ(r.word(pc_high), 0xFFFFFFFFu);
}

TEST_P(dbu_monitor_target, register_lists_read_and_write_by_exchanged_index) {
    const std::uint64_t saved_pc = 0xFFFFFFFF80001234;
    // Neither sorted nor contiguous, and with register 0 among them, so the values have to follow
    // the order of the list. As entries these are 0xA0, 0x3E0, 0, 0x220 and 0x40.
    const std::vector<std::uint32_t> indices = {5, 31, 0, 17, 2};
    script s;
    fill_save_area(s, saved_pc);
    std::vector<std::uint64_t> entries;
    for (std::uint32_t index : indices) {
        entries.push_back(list_entry(index));
    }
    s.write_words(data_offset, host_words(entries, 8));
    const auto listed = s.run(read_many, gpr, 8, 0, static_cast<std::uint32_t>(indices.size()));
    std::vector<std::size_t> values;
    // The values replace the entries in place, two words each, so they are read from the offsets
    // where the list was written.
    for (std::uint32_t i = 0; i < 2 * indices.size(); ++i) {
        values.push_back(s.read32(data_offset + 4 * i));
    }
    // DEPC, CP0 register 24 select 0, travels as 0x300.
    s.write_words(data_offset, host_words({list_entry(24)}, 8));
    const auto depc = s.run(read_many, cp0, 8, 0, 1);
    const std::size_t depc_low = s.read32(data_offset);
    // Write many: entry, value, entry, value.
    s.write_words(data_offset, host_words({list_entry(3), 0x3333333333333333, list_entry(30),
                                           0x3030303030303030, list_entry(0), 0x1},
                                          8));
    // The count is the number of entry and value pairs: 3 covers the six doublewords above. The
    // last pair tries to put 1 into register 0, which must remain 0.
    const auto written = s.run(write_many, gpr, 8, 0, 3);
    std::vector<std::size_t> slots;
    for (unsigned r : {0u, 3u, 30u}) {
        slots.push_back(s.read32(dbu_monitor_image::gpr_save_offset + 8 * r));
        slots.push_back(s.read32(dbu_monitor_image::gpr_save_offset + 8 * r + 4));
    }
    // Malformed lists and too many entries.
    s.write_words(data_offset, {static_cast<std::uint32_t>(list_entry(4)), 1});
    // An entry is a doubleword whose upper half must be 0. Here the low word names register 4
    // correctly and only the 1 above it makes the list malformed.
    const auto high_word = s.run(read_many, gpr, 8, 0, 1);
    // The smallest number that no longer fits the two 5-bit fields, whose largest entry is 1023.
    s.write_words(data_offset, {1024, 0});
    const auto too_large = s.run(read_many, gpr, 8, 0, 1);
    // One more than 16384 bytes can hold: 2048 entries of 8 bytes for a read, 1024 pairs of 16
    // bytes for a write.
    const auto too_many_read = s.run(read_many, gpr, 8, 0, 2049);
    const auto too_many_written = s.run(write_many, gpr, 8, 0, 1025);
    const reports r = run(s);

    EXPECT_EQ(r.word(listed.second), answered(command_word(read_many, gpr, 8), 0));
    std::vector<std::uint64_t> expected;
    for (std::uint32_t index : indices) {
        expected.push_back(index == 0 ? 0 : saved_value(index));
    }
    const std::vector<std::uint32_t> words = host_words(expected, 8);
    for (std::size_t k = 0; k < words.size(); ++k) {
        EXPECT_EQ(r.word(values[k]), words[k]) << "word " << k;
    }
    EXPECT_EQ(r.word(depc.second), answered(command_word(read_many, cp0, 8), 0));
    EXPECT_EQ(r.word(depc_low), 0x80001234u);
    EXPECT_EQ(r.word(written.second), answered(command_word(write_many, gpr, 8), 0));
    const std::vector<std::uint32_t> written_words =
        host_words({0, 0x3333333333333333, 0x3030303030303030}, 8);
    for (std::size_t k = 0; k < written_words.size(); ++k) {
        EXPECT_EQ(r.word(slots[k]), written_words[k]) << "slot word " << k;
    }
    for (const auto& refused : {high_word, too_large, too_many_read}) {
        EXPECT_EQ(r.word(refused.second), answered(command_word(read_many, gpr, 8), 3));
    }
    EXPECT_EQ(r.word(too_many_written.second), answered(command_word(write_many, gpr, 8), 3));
}

// Whether the fault at pc was raised by the instruction encoded as `expected`. QEMU reports a
// fault in the forbidden slot of a compact branch at the branch, so the word after counts too.
::testing::AssertionResult faulted_on(std::uint64_t pc, std::uint32_t expected) {
    // Checked before any indexing. The limit uses pc + 8 because the word after the fault is
    // examined too, so that word must also lie inside the image.
    if (pc < dmxseg_base || pc + 8 > dmxseg_base + dbu_monitor_image::size || pc % 4 != 0) {
        return ::testing::AssertionFailure() << "the fault is outside the monitor";
    }
    const std::size_t at = (pc - dmxseg_base) / 4;
    if (dbu_monitor_image::words[at] == expected || dbu_monitor_image::words[at + 1] == expected) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << std::hex << "the fault at offset 0x" << pc - dmxseg_base << " is on 0x"
           << dbu_monitor_image::words[at] << ", not 0x" << expected;
}

// Where a command reached its first privileged instruction, and what it had prepared.
struct privileged_case {
    const char* what;
    std::uint32_t code;
    std::uint32_t type;
    std::uint64_t address;           // register index or list entry
    // Exactly two texts for each case, with a nop as the second where one instruction is enough,
    // because the checks below take two encodings per case.
    std::vector<std::string> buffer; // expected instruction-buffer words (GNU as texts)
    std::string at_fault;            // expected instruction at the fault, when not the buffer
};

TEST_P(dbu_monitor_target, builds_register_instructions_in_the_instruction_buffer) {
    // For CP0 types the index is register + 32 * select, so 9 + 32 * 7 means register 9 select 7.
    // The floating-point and MSA cases stop earlier, at the read of CP0 register 12 (Status), but
    // the buffer must already be filled by then.
    const std::vector<privileged_case> cases = {
        {"CP0 Status", read, cp0, 12, {"dmfc0 $2, $12, 0", "nop"}, ""},
        {"CP0 12.1", read, cp0, 12 + 32, {"dmfc0 $2, $12, 1", "nop"}, ""},
        {"CP0 9.7 written", write, cp0, 9 + 32 * 7, {"dmtc0 $2, $9, 7", "nop"}, ""},
        {"CP0 31.7", read, cp0, 31 + 32 * 7, {"dmfc0 $2, $31, 7", "nop"}, ""},
        {"guest CP0 15.1", read, guest_cp0, 15 + 32, {"dmfgc0 $2, $15, 1", "nop"}, ""},
        {"guest CP0 31.0 written", write, guest_cp0, 31, {"dmtgc0 $2, $31, 0", "nop"}, ""},
        {"CP1 f5", read, cp1, 5, {"dmfc1 $2, $f5", "nop"}, "mfc0 $13, $12, 0"},
        {"d30", read, double_float, 30, {"dmfc1 $2, $f30", "nop"}, "mfc0 $13, $12, 0"},
        {"d1 written", write, double_float, 1, {"dmtc1 $2, $f1", "nop"}, "mfc0 $13, $12, 0"},
        {"f7", read, single_float, 7, {"mfc1 $2, $f7", "nop"}, "mfc0 $13, $12, 0"},
        {"f7 written", write, single_float, 7, {"mtc1 $2, $f7", "nop"}, "mfc0 $13, $12, 0"},
        {"FCSR", read, cp1c, 31, {"cfc1 $2, $31", "nop"}, "mfc0 $13, $12, 0"},
        {"FCR 25 written", write, cp1c, 25, {"ctc1 $2, $25", "nop"}, "mfc0 $13, $12, 0"},
        {"w3", read, msa_w, 3, {"copy_s.d $2, $w3[0]", "copy_s.d $3, $w3[1]"}, "mfc0 $13, $12, 0"},
        {"w17 written",
         write,
         msa_w,
         17,
         {"insert.d $w17[0], $2", "insert.d $w17[1], $3"},
         "mfc0 $13, $12, 0"},
        {"MSACSR", read, msa_control, 1, {"cfcmsa $2, $1", "nop"}, "mfc0 $13, $12, 0"},
        {"MSA control 2 written",
         write,
         msa_control,
         2,
         {"ctcmsa $2, $2", "nop"},
         "mfc0 $13, $12, 0"},
        // Lists: entry 0xA2 names index 0x45, register 5 select 2.
        {"CP0 list entry 0xA2", read_many, cp0, 0xA2, {"dmfc0 $2, $5, 2", "nop"}, ""},
        {"guest CP0 list 4.5 written",
         write_many,
         guest_cp0,
         list_entry(4 + 32 * 5),
         {"dmtgc0 $2, $4, 5", "nop"},
         ""},
    };
    // All texts are assembled in one go. The order, two buffer words and then the optional fault
    // instruction for each case, must match the order in which the checks advance through the
    // encodings.
    std::vector<std::string> texts;
    for (const privileged_case& c : cases) {
        texts.insert(texts.end(), c.buffer.begin(), c.buffer.end());
        if (!c.at_fault.empty()) {
            texts.push_back(c.at_fault);
        }
    }
    const std::vector<std::uint32_t> encodings =
        dbu_monitor_tools::assemble(XQ_MIPS64_AS, XQ_MIPS64_OBJDUMP, texts);

    // Distinct from its complement in every bit, so the two halves of an MSA register cannot be
    // exchanged without the check on v0 and v1 noticing.
    const std::uint64_t value = 0x0DDC0FFEE0000001;
    script s;
    struct seen {
        std::size_t served;
        std::size_t fault;
        std::size_t first;
        std::size_t second;
    };
    std::vector<seen> sights;
    for (const privileged_case& c : cases) {
        const bool list = c.code == read_many || c.code == write_many;
        if (list) {
            // A list command finds its register in the first doubleword and, when writing, the
            // value in the second. Other commands find the value in the first; an MSA write takes
            // its upper half from the second.
            s.write_words(data_offset, host_words({c.address, value}, 8));
        } else {
            s.write_words(data_offset, host_words({value, ~value}, 8));
        }
        // An MSA register is moved as one 16-byte element, the others as 8-byte ones. Lists pass
        // address 0, since their registers are named in the buffer.
        s.post(c.code, c.type, c.type == msa_w ? 16 : 8, list ? 0 : c.address, 1);
        const std::size_t served = s.serve();
        const std::size_t fault = s.fault();
        sights.push_back({served, fault, s.read32(dbu_monitor_image::instruction_buffer_offset),
                          s.read32(dbu_monitor_image::instruction_buffer_offset + 4)});
    }
    const reports r = run(s);
    std::size_t next = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const privileged_case& c = cases[i];
        SCOPED_TRACE(c.what);
        const seen& at = sights[i];
        EXPECT_EQ(r.value(at.served), fault_mark | sigill);
        EXPECT_EQ(r.word(at.first), encodings[next++]);
        EXPECT_EQ(r.word(at.second), encodings[next++]);
        const std::uint64_t pc = r.fault_pc(at.fault);
        if (c.at_fault.empty()) {
            // The built instruction is itself privileged, so execution must stop at the first word
            // of the buffer. This proves the monitor jumped there with the instruction already in
            // place.
            EXPECT_EQ(pc, dmxseg_base + dbu_monitor_image::instruction_buffer_offset);
        } else {
            EXPECT_TRUE(faulted_on(pc, encodings[next++]));
        }
        // For writes the value must be in v0 before the instruction is reached; for lists that
        // also shows it was taken from behind the entry.
        if (c.code == write || c.code == write_many) {
            EXPECT_EQ(r.fault_gpr(at.fault, 2), value); // v0
        }
        if (c.code == write && c.type == msa_w) {
            EXPECT_EQ(r.fault_gpr(at.fault, 3), ~value); // v1
        }
    }
}

TEST_P(dbu_monitor_target, cache_operations_run_from_the_instruction_buffer_line_by_line) {
    // One cache command. Cases without an instruction text are left out when assembling, so the
    // counter into the encodings must move only for cases that have one.
    struct cache_case {
        std::uint32_t operation;
        std::uint32_t flags; // bits 7..0: EVA
        std::uint32_t lines;
        const char* instruction; // GNU as text; nullptr: nothing to run
    };
    const cache_case cases[] = {
        {0x15, 0, 4, "cache 0x15, 0($4)"},
        {0x1C, 1, 255, "cachee 0x1c, 0($4)"},
        {0x08, 0x100, 1, "cache 0x8, 0($4)"}, // EVA is the low byte only
        {0x15, 0, 0, nullptr},
    };
    std::vector<std::string> texts;
    for (const cache_case& c : cases) {
        if (c.instruction != nullptr) {
            texts.push_back(c.instruction);
        }
    }
    const std::vector<std::uint32_t> encodings =
        dbu_monitor_tools::assemble(XQ_MIPS64_AS, XQ_MIPS64_OBJDUMP, texts);
    script s;
    struct seen {
        std::size_t served;
        std::size_t word;
        std::size_t fault;
        std::size_t first;
        std::size_t second;
    };
    std::vector<seen> sights;
    std::uint64_t address = memory_base + 0x40;
    for (const cache_case& c : cases) {
        // Line count, 0, line size, operation, flags after the address.
        s.write64(address_offset, address);
        // Five consecutive words from 0xFCC: lines at 0xFCC, 0 at 0xFD0, the line size 32 at
        // 0xFD4, the operation at 0xFD8 and the flags at 0xFDC. post() sets only the address and
        // the count, so it is not enough here.
        s.write_words(count_offset, {c.lines, 0, 32, c.operation, c.flags});
        s.write32(command_offset, command_word(cache_op, 0, 8));
        const std::size_t served = s.serve();
        const std::size_t word = s.read32(command_offset);
        const std::size_t fault = s.fault();
        sights.push_back({served, word, fault,
                          s.read32(dbu_monitor_image::instruction_buffer_offset),
                          s.read32(dbu_monitor_image::instruction_buffer_offset + 4)});
        // Each case gets its own address, so an a0 left over from the previous command fails the
        // check. The loop over the results has to step by the same amount.
        address += 0x40;
    }
    const reports r = run(s);
    std::size_t next = 0;
    address = memory_base + 0x40;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const cache_case& c = cases[i];
        SCOPED_TRACE(::testing::Message() << "operation 0x" << std::hex << c.operation);
        const seen& at = sights[i];
        // With zero lines nothing may be executed: the command finishes normally with response 0.
        // Its fault report was still requested to keep the loop uniform, but it is not looked at.
        if (c.instruction == nullptr) {
            EXPECT_EQ(r.value(at.served), 0u);
            EXPECT_EQ(r.word(at.word), answered(command_word(cache_op, 0, 8), 0));
        } else {
            EXPECT_EQ(r.value(at.served), fault_mark | sigill);
            EXPECT_EQ(r.fault_pc(at.fault),
                      dmxseg_base + dbu_monitor_image::instruction_buffer_offset);
            EXPECT_EQ(r.fault_gpr(at.fault, 4), address); // a0: the first line
            EXPECT_EQ(r.word(at.first), encodings[next++]);
            EXPECT_EQ(r.word(at.second), 0u);
        }
        address += 0x40;
    }
}

TEST_P(dbu_monitor_target, tlb_commands_start_on_the_root_or_the_guest_registers) {
    struct tlb_case {
        std::uint32_t code;
        std::uint32_t type;
        // For reads and writes, bit 31 is a flag and the low bits are the TLB index: 0x80000012
        // means entry 0x12 with the flag set. For a probe only the flag is expected in a register,
        // and the index stays 0.
        std::uint64_t address;
        // Both paths begin by reading CP0 register 10, EntryHi, through dmfc0 for the root and
        // dmfgc0 for the guest. The instruction at the fault therefore tells which register set
        // the command works on.
        const char* first; // GNU as text of the first privileged instruction
        std::uint64_t index;
        std::uint64_t with_mmid;
    };
    const tlb_case cases[] = {
        {read, tlb, 0x12, "dmfc0 $12, $10, 0", 0x12, 0},
        {read, tlb, 0x80000012, "dmfc0 $12, $10, 0", 0x12, 1},
        {write, tlb, 0x3F, "dmfc0 $12, $10, 0", 0x3F, 0},
        {tlb_probe, tlb, 0xFFFFFFFF80000000, "dmfc0 $12, $10, 0", 0, 1},
        {read, guest_tlb, 0x80000005, "dmfgc0 $12, $10, 0", 5, 1},
        {write, guest_tlb, 0x7, "dmfgc0 $12, $10, 0", 7, 0},
        {tlb_probe, guest_tlb, 0, "dmfgc0 $12, $10, 0", 0, 0},
    };
    std::vector<std::string> texts;
    for (const tlb_case& c : cases) {
        texts.push_back(c.first);
    }
    const std::vector<std::uint32_t> encodings =
        dbu_monitor_tools::assemble(XQ_MIPS64_AS, XQ_MIPS64_OBJDUMP, texts);
    script s;
    std::vector<std::pair<std::size_t, std::size_t>> seen;
    for (const tlb_case& c : cases) {
        s.post(c.code, c.type, 8, c.address, 1);
        const std::size_t served = s.serve();
        seen.emplace_back(served, s.fault());
    }
    const reports r = run(s);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const tlb_case& c = cases[i];
        SCOPED_TRACE(::testing::Message() << "command " << c.code << ", type " << c.type
                                          << ", address 0x" << std::hex << c.address);
        EXPECT_EQ(r.value(seen[i].first), fault_mark | sigill);
        EXPECT_TRUE(faulted_on(r.fault_pc(seen[i].second), encodings[i]));
        // These registers were set before the first privileged instruction, so they show how the
        // monitor split the address field.
        EXPECT_EQ(r.fault_gpr(seen[i].second, 9), c.index);      // a5
        EXPECT_EQ(r.fault_gpr(seen[i].second, 10), c.with_mmid); // a6
    }
}

TEST_P(dbu_monitor_target, a_fault_in_a_memory_access_stops_at_the_access) {
    // An address outside the harness's buffers, so the first access must raise SIGSEGV.
    const std::uint64_t nowhere = 0x40000000;
    script s;
    s.post(read, memory, 4, nowhere + 8, 2);
    const std::size_t served = s.serve();
    const std::size_t fault = s.fault();
    const reports r = run(s);
    EXPECT_EQ(r.value(served), fault_mark | sigsegv);
    // a0 must hold the address of the first element, which shows that the monitor stopped at that
    // access and had not moved on to the second.
    EXPECT_EQ(r.fault_gpr(fault, 4), nowhere + 8);
    // Word elements are expected to be loaded with lwu, which zero-extends, from the address in
    // a0.
    const std::vector<std::uint32_t> load =
        dbu_monitor_tools::assemble(XQ_MIPS64_AS, XQ_MIPS64_OBJDUMP, {"lwu $2, 0($4)"});
    EXPECT_TRUE(faulted_on(r.fault_pc(fault), load[0]));
}

// The compressed stream as the host sends it: its bytes packed into the host's words.
std::vector<std::uint32_t> packed(const std::string& bytes) {
    // Byte i goes to lane i % 4 of word i / 4, lowest lane first, for both byte orders. "plain"
    // becomes 0x69616C70 and 0x0000006E.
    std::vector<std::uint32_t> words((bytes.size() + 3) / 4, 0);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        words[i / 4] |= std::uint32_t{static_cast<std::uint8_t>(bytes[i])} << (8 * (i % 4));
    }
    return words;
}

std::string random_bytes(std::size_t length, unsigned seed) {
    // The C++ standard fixes the output of mt19937 for a given seed, so the same bytes, and the
    // same compressed lengths, appear on every platform.
    std::mt19937 generator(seed);
    std::string bytes(length, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(generator());
    }
    return bytes;
}

std::string image_bytes() {
    std::string bytes;
    for (std::uint32_t word : dbu_monitor_image::words) {
        for (int i = 0; i < 4; ++i) {
            bytes += static_cast<char>(word >> (8 * i));
        }
    }
    return bytes;
}

// A full pass of the larger buffer: 64 KiB that compress into less than 16 KiB (some 13 KiB,
// well short of the buffer whatever the monitor's code that the block is cut from).
std::string compressible_block() {
    const std::string code = image_bytes();
    std::string bytes;
    std::mt19937 generator(7);
    while (bytes.size() < 0x10000) {
        // The longest slice is 599 bytes, so staying 600 short of the end means substr() is not
        // cut by the end of the image.
        const std::size_t from = generator() % (code.size() - 600);
        bytes += code.substr(from, 200 + generator() % 400);
        bytes += random_bytes(4 + generator() % 12, static_cast<unsigned>(bytes.size()));
        // One draw to a statement: the arguments of a call are evaluated in no fixed order.
        const std::size_t run = generator() % 300;
        bytes += std::string(run, static_cast<char>(generator()));
    }
    // The last round usually overshoots, so the block is trimmed to exactly 65536 bytes, the
    // amount the test demands be consumed in one pass.
    bytes.resize(0x10000);
    return bytes;
}

struct compressed_case {
    const char* name;
    std::string input;
    std::uint32_t code_flag;
    std::uint32_t start; // offset in target memory
};

TEST_P(dbu_monitor_target, compressed_writes_decode_the_foundation_compressor_byte_for_byte) {
    // The start offsets 0x100 to 0x103 cover all four alignments within a word, so the decoder
    // cannot rely on an aligned destination. The code flag takes both values too.
    const compressed_case cases[] = {
        {"monitor code", image_bytes(), 0, 0x100},
        {"random bytes", random_bytes(5000, 3), 1, 0x101},
        {"text",
         [] {
             std::string text;
             while (text.size() < 9000) {
                 text += "the monitor decodes what the host compressed, ";
             }
             return text;
         }(),
         1, 0x102},
        {"largest input", compressible_block(), 1, 0x100},
        {"fullest buffer", random_bytes(0x10000, 11), 0, 0x103},
    };
    constexpr std::size_t capacity = 16384;
    for (const compressed_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string stream(capacity, '\0');
        // The compressor may stop before the end of the input when the output space runs out. Only
        // the consumed part can be expected back, so the expectation is cut to counts.consumed.
        const zel::compress_counts counts =
            zel::compress(c.input.data(), c.input.size(), stream.data(), capacity);
        stream.resize(counts.written);
        ASSERT_GT(counts.consumed, 0u);
        const std::string expected = c.input.substr(0, counts.consumed);
        if (std::string(c.name) == "largest input") {
            ASSERT_EQ(counts.consumed, 0x10000u) << "the block must be a whole pass";
        }
        // Random bytes hardly compress, so the stream has to come close to the full 16384 bytes.
        // An LZF literal run takes at most 33 bytes with its control byte, and less than that may
        // be left free.
        if (std::string(c.name) == "fullest buffer") {
            ASSERT_GT(counts.written, capacity - 33) << "the stream must fill the buffer";
        }

        script s;
        const std::uint32_t margin = 16;
        const auto length = static_cast<std::uint32_t>(expected.size());
        // Filler surrounds the destination by 16 bytes on each side, so output that starts too
        // early or runs too long changes it.
        s.poke(c.start - margin, std::string(length + 2 * margin, '\xEE'));
        s.write64(marker_offset, compression_marker);
        s.write_words(data_offset, packed(stream));
        s.write32(code_flag_offset, c.code_flag);
        const std::uint32_t posted = command_word(write, memory, 1);
        // The count is the length of the compressed stream, not of the decoded data; the monitor
        // finds out the decoded length by itself.
        const auto [served, word] = s.run(write, memory, 1, memory_base + c.start,
                                          static_cast<std::uint32_t>(stream.size()));
        const std::size_t written = s.peek(c.start - margin, length + 2 * margin);
        const reports r = run(s);
        EXPECT_EQ(r.value(served), 0u);
        EXPECT_EQ(r.word(word), answered(posted, 0));
        const std::string& bytes = r.bytes(written);
        EXPECT_EQ(bytes.substr(0, margin), std::string(margin, '\xEE'));
        // Compared as a condition so that a mismatch does not print up to 64 KiB of binary data.
        EXPECT_TRUE(bytes.substr(margin, length) == expected) << "decoded bytes differ";
        EXPECT_EQ(bytes.substr(margin + length), std::string(margin, '\xEE'));
    }
}

TEST_P(dbu_monitor_target, damaged_compressed_streams_are_refused) {
    struct damaged {
        const char* what;
        std::string stream;
        std::uint32_t count;
    };
    // The control byte 0x05 announces six literals but three follow; 0x20 0x05 reaches six bytes
    // back after one byte of output; 0xE0 calls for an extra length byte. The literals are split
    // because a hex escape would swallow the letters behind it, and explicit lengths keep the
    // leading zero bytes.
    const damaged streams[] = {
        {"literal run cut short",
         std::string("\x05"
                     "abc",
                     4),
         4},
        {"reference before the start",
         std::string("\x00"
                     "a"
                     "\x20\x05",
                     4),
         4},
        {"reference without its distance",
         std::string("\x00"
                     "a"
                     "\x20",
                     3),
         3},
        {"long reference without its length",
         std::string("\x00"
                     "a"
                     "\xE0",
                     3),
         3},
        {"stream longer than the buffer",
         std::string("\x00"
                     "a",
                     2),
         16385},
    };
    script s;
    std::vector<std::size_t> words;
    for (const damaged& d : streams) {
        // The marker is written again for every stream, so the test does not depend on whether the
        // monitor leaves it in place.
        s.write64(marker_offset, compression_marker);
        s.write_words(data_offset, packed(d.stream));
        words.push_back(s.run(write, memory, 1, memory_base, d.count).second);
    }
    // Without the marker, the same command is a plain write of bytes.
    s.write64(marker_offset, 0);
    s.write_words(data_offset, packed("plain"));
    // Goes to offset 0x200, away from the start of memory that the damaged streams were aimed at,
    // so the five bytes can only come from this command.
    const std::size_t plain = s.run(write, memory, 1, memory_base + 0x200, 5).second;
    const std::size_t plain_bytes = s.peek(0x200, 5);
    const reports r = run(s);
    for (std::size_t i = 0; i < std::size(streams); ++i) {
        SCOPED_TRACE(streams[i].what);
        EXPECT_EQ(r.word(words[i]), answered(command_word(write, memory, 1), 3));
    }
    EXPECT_EQ(r.word(plain), answered(command_word(write, memory, 1), 0));
    EXPECT_EQ(r.bytes(plain_bytes), "plain");
}

} // namespace
