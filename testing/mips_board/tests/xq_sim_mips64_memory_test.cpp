// XQ-sim reading and writing the memory of a 64-bit kernel program on the board's MIPS64 cores,
// end to end: the protocol client drives the real XQ-sim, which reaches the board over the
// socket TAP (the core on its EJTAG TAP, a DBU VP on the DBU's TAP and behind the debug hub).
// The program (programs64/mapped_pages.S) writes its own TLB entries, with several page sizes,
// ASIDs and valid and dirty bits, and stores through them before it loops; the tests expect
// the entries and values the program wrote, and the same bytes through every view of physical
// memory. The loop's address comes from the MIPS64 nm.

#include "testing/mips_board/tests/xq_sim_board_session.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using xq_sim_board::attachment64;
using xq_sim_board::nm64_file;
using xq_sim_board::session;

// Memory types of the protocol: the root's virtual addresses and the guest's.
constexpr std::uint32_t root_virtual = 0;
constexpr std::uint32_t guest_virtual = 9;
// The code of a write XQ-sim could not carry out (category 2).
constexpr std::uint16_t write_refused_code = 1;

// What the program stores at the start of each page: the address it is seen at, then this tag
// plus its physical address.
constexpr std::uint64_t page_tag = 0x7A6E000000000000ull;

// Views of physical memory below 512 MiB.
std::uint64_t ckseg0(std::uint64_t physical) {
    return 0xFFFFFFFF80000000ull + physical;
}
std::uint64_t ckseg1(std::uint64_t physical) {
    return 0xFFFFFFFFA0000000ull + physical;
}
std::uint64_t xkphys(unsigned cca, std::uint64_t physical) {
    return 0x8000000000000000ull | std::uint64_t{cca} << 59 | physical;
}
// Every unmapped view: cached and uncached, compatibility segments and xkphys.
std::vector<std::uint64_t> views_of(std::uint64_t physical) {
    return {ckseg0(physical), ckseg1(physical), xkphys(2, physical), xkphys(3, physical)};
}

// The pages the program maps in the root, and how each may be reached.
struct mapped_page {
    const char* what;
    std::uint64_t address;
    std::optional<std::uint32_t> asid; // none: the one the program left in EntryHi
    std::uint64_t physical;
    std::uint64_t seen; // the address the program stored in the page
    bool writable;
};

const mapped_page root_pages[] = {
    {"xuseg 4 KiB even page, current ASID", 0x400000, std::nullopt, 0x40000, 0x400000, true},
    {"xuseg 4 KiB odd page, clean", 0x401000, std::nullopt, 0x41000, 0x401000, false},
    {"xuseg 4 KiB even page, ASID 0x22", 0x400000, 0x22, 0x50000, 0x400000, true},
    {"xuseg 4 KiB odd page, ASID 0x22", 0x401000, 0x22, 0x51000, 0x401000, true},
    {"xuseg 16 KiB global page above 4 GiB", 0x1000000000, std::nullopt, 0x48000, 0x1000000000,
     true},
    {"the global page under another ASID", 0x1000000000, 0x33, 0x48000, 0x1000000000, true},
    {"xkseg 64 KiB even page", 0xC000000000200000, std::nullopt, 0x60000, 0xC000000000200000, true},
    {"xkseg 64 KiB odd page", 0xC000000000210000, std::nullopt, 0x70000, 0xC000000000210000, true},
    {"ckseg2 4 KiB even page", 0xFFFFFFFFC0100000, std::nullopt, 0x52000, 0xFFFFFFFFC0100000, true},
    {"ckseg2 4 KiB odd page", 0xFFFFFFFFC0101000, std::nullopt, 0x53000, 0xFFFFFFFFC0101000, true},
};

// Accesses the MMU does not allow: no entry, a page without V, a run into one, an ASID without
// an entry, past a pair, and stores to a clean or invalid page.
struct refused_access {
    const char* what;
    std::uint32_t memory_type;
    std::uint64_t address;
    std::uint32_t doublewords;
    std::optional<std::uint32_t> asid;
    bool write;
};

const refused_access root_refusals[] = {
    {"xuseg without an entry", root_virtual, 0x800000, 1, std::nullopt, false},
    {"the invalid odd 16 KiB page", root_virtual, 0x1000004000, 1, std::nullopt, false},
    {"a run from the valid page into the invalid one", root_virtual, 0x1000003FF8, 2, std::nullopt,
     false},
    {"an ASID no entry has", root_virtual, 0x400000, 1, 0x23, false},
    {"xkseg past the pair", root_virtual, 0xC000000000220000, 1, std::nullopt, false},
    {"ckseg2 past the pair", root_virtual, 0xFFFFFFFFC0102000, 1, std::nullopt, false},
    {"a write to the clean page", root_virtual, 0x401000 + 0x100, 1, std::nullopt, true},
    {"a write to the global page's invalid half", root_virtual, 0x1000004000, 1, 0x33, true},
};

const refused_access guest_refusals[] = {
    {"guest xuseg without an entry", guest_virtual, 0x800000, 1, std::nullopt, false},
    {"guest kseg0 without a root entry", guest_virtual, 0xFFFFFFFF80020000, 1, std::nullopt, false},
    {"a guest run past its pair", guest_virtual, 0x401FF8, 2, std::nullopt, false},
};

// A TLB entry as the program writes it.
struct written_entry {
    std::uint32_t index;
    std::uint64_t entry_hi;
    std::uint64_t page_mask;
    std::uint64_t entry_lo0;
    std::uint64_t entry_lo1;
};

const written_entry root_entries[] = {
    {1, 0x400021, 0x0000, 0x101E, 0x105A},
    {2, 0x1000000000, 0x6000, 0x121F, 0x1319},
    {3, 0xC000000000200000, 0x1E000, 0x181F, 0x1C1F},
    {4, 0x400022, 0x0000, 0x141E, 0x145E},
    // EntryHi holds R and the VPN2 bits the core implements (48 address bits), its fill bits 0.
    {5, 0xC000FFFFC0100000, 0x0000, 0x149F, 0x14DF},
};
// The root entry of the guest's ID (GuestID 5) and the guest's own entry.
const written_entry guest_root_entry = {6, 0x10000, 0x0000, 0x151F, 0x155F};
const written_entry guest_entry = {1, 0x400007, 0x0000, 0x41E, 0x45E};

// The attachments XQ-sim reaches the core by: the EJTAG core has virtualization, the DBU
// cluster one VP.
struct board_case {
    const char* name;
    attachment64 way;
    bool big_endian;
};

class XqSimMips64MemoryTest : public ::testing::TestWithParam<board_case> {
protected:
    void SetUp() override {
        if (!xq_sim_board::available64()) {
            GTEST_FAIL() << "XQ-sim, the board or the 64-bit programs are not built here";
        }
        const board_case& c = GetParam();
        elf_ = xq_sim_board::program64("mapped_pages", c.big_endian);
        session_ = std::make_unique<session>(
            std::vector<std::string>{"--tap",
                                     xq_sim_board::tap64(c.way, c.big_endian, elf_, 1, "vz,")},
            "mips64 mem");
        halt_in_loop();
    }
    void TearDown() override { session_.reset(); }

    // Halts the program once it has mapped and filled its pages, that is in its last loop.
    void halt_in_loop() {
        const std::uint64_t loop = xq_sim_board::symbol_address64(nm64_file(), elf_, "mapped_loop");
        std::uint64_t pc = 0;
        for (int attempt = 0; attempt < 100; ++attempt) {
            session_->halt();
            pc = session_->wait_stopped().pc;
            if (pc >= loop && pc < loop + 8) {
                return;
            }
            session_->resume();
        }
        FAIL() << "the program never reached its loop; last PC 0x" << std::hex << pc;
    }

    // Doublewords, moved as the 32-bit words of the core's memory data in the host's order and
    // put together in the core's byte order; each moves all or the test fails.
    std::vector<std::uint64_t> read(std::uint64_t address, std::uint32_t count,
                                    std::uint32_t memory_type = root_virtual,
                                    std::optional<std::uint32_t> asid = std::nullopt) {
        std::vector<std::uint32_t> words(2 * count, 0xDEADBEEF);
        std::uint32_t done = 0;
        session_->device().ReadMemory(session_->core, memory_type,
                                      TargetAddress(address, TargetAddress::kind_64), 4, 2 * count,
                                      words.data(), done, xq_sim_board::host_order, nullptr, asid);
        EXPECT_EQ(done, 2 * count) << "read at 0x" << std::hex << address;
        std::vector<std::uint64_t> values;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint64_t first = words[2 * i];
            const std::uint64_t second = words[2 * i + 1];
            values.push_back(GetParam().big_endian ? first << 32 | second : second << 32 | first);
        }
        return values;
    }
    void write(std::uint64_t address, const std::vector<std::uint64_t>& values,
               std::uint32_t memory_type = root_virtual,
               std::optional<std::uint32_t> asid = std::nullopt) {
        const std::vector<std::uint32_t> words = words_of(values);
        std::uint32_t done = 0;
        session_->device().WriteMemory(session_->core, memory_type,
                                       TargetAddress(address, TargetAddress::kind_64), 4,
                                       static_cast<std::uint32_t>(words.size()), words.data(), done,
                                       xq_sim_board::host_order, nullptr, asid);
        EXPECT_EQ(done, words.size()) << "write at 0x" << std::hex << address;
    }
    std::vector<std::uint32_t> words_of(const std::vector<std::uint64_t>& values) const {
        std::vector<std::uint32_t> words;
        for (const std::uint64_t value : values) {
            const auto high = static_cast<std::uint32_t>(value >> 32);
            const auto low = static_cast<std::uint32_t>(value);
            words.push_back(GetParam().big_endian ? high : low);
            words.push_back(GetParam().big_endian ? low : high);
        }
        return words;
    }

    // Whether XQ-sim refuses the access as it refuses an address the MMU does not map: a read
    // answers no data, a write fails with code 1 (category 2).
    bool refused(const refused_access& a) {
        std::vector<std::uint32_t> words =
            words_of(std::vector<std::uint64_t>(a.doublewords, 0x0BADC0DE0BADC0DEull));
        const auto count = static_cast<std::uint32_t>(words.size());
        std::uint32_t done = 0;
        const TargetAddress address(a.address, TargetAddress::kind_64);
        try {
            if (a.write) {
                session_->device().WriteMemory(session_->core, a.memory_type, address, 4, count,
                                               words.data(), done, xq_sim_board::host_order,
                                               nullptr, a.asid);
            } else {
                session_->device().ReadMemory(session_->core, a.memory_type, address, 4, count,
                                              words.data(), done, xq_sim_board::host_order, nullptr,
                                              a.asid);
            }
        } catch (const Nail::Error::any& e) {
            EXPECT_TRUE(a.write) << a.what << ": " << e.what();
            EXPECT_EQ(e.category, 2u) << a.what << ": " << e.what();
            EXPECT_EQ(e.code, write_refused_code) << a.what << ": " << e.what();
            return true;
        }
        return done == 0;
    }

    void expect_entry(const written_entry& expected, bool guest) {
        SCOPED_TRACE(::testing::Message()
                     << (guest ? "guest" : "root") << " TLB entry " << expected.index);
        const Nail::TlbEntry read =
            session_->device().ReadTLB(session_->core, expected.index, guest ? 1 : 0);
        EXPECT_EQ(read.entryhi, expected.entry_hi);
        EXPECT_EQ(read.entrylo0, expected.entry_lo0);
        EXPECT_EQ(read.entrylo1, expected.entry_lo1);
        EXPECT_EQ(read.has_pagemask64 ? read.pagemask : read.pagemask_legacy, expected.page_mask);
    }

    std::string elf_;
    std::unique_ptr<session> session_;
};

TEST_P(XqSimMips64MemoryTest, PhysicalViewsAgree) {
    // The program's own doublewords, through the cached and uncached views alike.
    const std::vector<std::uint64_t> stored = {0x400000, page_tag + 0x40000};
    for (const std::uint64_t view : views_of(0x40000)) {
        EXPECT_EQ(read(view, 2), stored) << std::hex << view;
    }
    // What is written through one view reads back through every other.
    constexpr std::uint64_t area = 0x58000;
    std::uint64_t mark = 0x0123456789ABCDEFull;
    for (const std::uint64_t writer : views_of(area)) {
        const std::vector<std::uint64_t> pattern = {mark, ~mark, writer};
        write(writer, pattern);
        for (const std::uint64_t reader : views_of(area)) {
            EXPECT_EQ(read(reader, 3), pattern)
                << "written at 0x" << std::hex << writer << ", read at 0x" << reader;
        }
        mark = mark * 3 + 1;
    }
    // Bytes, halfwords, words and doublewords at any offset, read and written: each element is
    // the number its bytes make in the core's byte order. `memory` follows the 16 bytes in memory
    // order.
    const bool big = GetParam().big_endian;
    std::vector<std::uint8_t> memory(16);
    for (unsigned i = 0; i < 8; ++i) {
        memory[i] = static_cast<std::uint8_t>(0x01 + 0x22 * i);
    }
    auto doubleword = [&](unsigned k) {
        std::uint64_t value = 0;
        for (unsigned b = 0; b < 8; ++b) {
            value |= std::uint64_t{memory[8 * k + b]} << (big ? 8 * (7 - b) : 8 * b);
        }
        return value;
    };
    write(ckseg1(area), {doubleword(0), doubleword(1)});
    struct small_case {
        std::uint32_t size;
        std::uint64_t offset;
        std::uint32_t count;
    };
    const small_case small_cases[] = {{1, 0, 8}, {1, 5, 2}, {2, 0, 4}, {2, 6, 1}, {4, 4, 1},
                                      {2, 1, 2}, {4, 2, 1}, {4, 6, 1}, {8, 0, 2}, {8, 4, 1}};
    std::uint64_t element_mark = 0xA1B2C3D4E5F60718u;
    for (const small_case& c : small_cases) {
        for (const std::uint64_t view : {ckseg0(area), xkphys(2, area)}) {
            SCOPED_TRACE(::testing::Message() << c.count << " x " << c.size << " bytes at 0x"
                                              << std::hex << view + c.offset);
            const TargetAddress at(view + c.offset, TargetAddress::kind_64);
            std::vector<std::uint8_t> bytes(c.size * c.count, 0xEE);
            std::uint32_t done = 0;
            session_->device().ReadMemory(session_->core, root_virtual, at, c.size, c.count,
                                          bytes.data(), done, xq_sim_board::host_order, nullptr,
                                          std::nullopt);
            EXPECT_EQ(done, c.count);
            // Element e from the host's bytes, and from memory.
            auto element_of = [&](const std::vector<std::uint8_t>& from, std::uint32_t e) {
                std::uint64_t value = 0;
                for (std::uint32_t b = 0; b < c.size; ++b) {
                    value |= std::uint64_t{from[e * c.size + b]} << (8 * b);
                }
                return value;
            };
            auto element_in_memory = [&](std::uint32_t e) {
                std::uint64_t value = 0;
                for (std::uint32_t b = 0; b < c.size; ++b) {
                    const unsigned shift = big ? 8 * (c.size - 1 - b) : 8 * b;
                    value |= std::uint64_t{memory[c.offset + e * c.size + b]} << shift;
                }
                return value;
            };
            for (std::uint32_t e = 0; e < c.count; ++e) {
                EXPECT_EQ(element_of(bytes, e), element_in_memory(e)) << "read, element " << e;
            }
            // New elements change their own bytes and no others.
            for (std::uint32_t e = 0; e < c.count; ++e) {
                element_mark = element_mark * 0x9E3779B97F4A7C15u + 1;
                for (std::uint32_t b = 0; b < c.size; ++b) {
                    bytes[e * c.size + b] = static_cast<std::uint8_t>(element_mark >> (8 * b));
                }
                for (std::uint32_t b = 0; b < c.size; ++b) {
                    const unsigned shift = big ? 8 * (c.size - 1 - b) : 8 * b;
                    memory[c.offset + e * c.size + b] =
                        static_cast<std::uint8_t>(element_of(bytes, e) >> shift);
                }
            }
            session_->device().WriteMemory(session_->core, root_virtual, at, c.size, c.count,
                                           bytes.data(), done, xq_sim_board::host_order, nullptr,
                                           std::nullopt);
            EXPECT_EQ(done, c.count);
            EXPECT_EQ(read(ckseg1(area), 2),
                      (std::vector<std::uint64_t>{doubleword(0), doubleword(1)}))
                << "after the write";
        }
    }
    // Asked for in a given byte order (0 little, 1 big), each word comes as its value in that
    // order through every view, and a word given in that order is stored as that value, whatever
    // the core's own order; without an order the core's own is taken.
    auto encoded = [](std::uint32_t word, std::uint32_t order) {
        std::vector<std::uint8_t> bytes(4);
        for (unsigned b = 0; b < 4; ++b) {
            bytes[b] = static_cast<std::uint8_t>(word >> (order == 1 ? 8 * (3 - b) : 8 * b));
        }
        return bytes;
    };
    const std::optional<std::uint32_t> orders[] = {0u, 1u, std::nullopt};
    for (const std::optional<std::uint32_t>& writer : orders) {
        const std::uint32_t value = 0x11223344u + writer.value_or(2);
        std::uint32_t done = 0;
        const std::vector<std::uint8_t> given = encoded(value, writer.value_or(big ? 1u : 0u));
        session_->device().WriteMemory(session_->core, root_virtual,
                                       TargetAddress(ckseg0(area), TargetAddress::kind_64), 4, 1,
                                       given.data(), done, writer, nullptr, std::nullopt);
        EXPECT_EQ(done, 1u);
        for (const std::uint64_t view : views_of(area)) {
            for (const std::optional<std::uint32_t>& reader : orders) {
                std::vector<std::uint8_t> word(4, 0xEE);
                session_->device().ReadMemory(session_->core, root_virtual,
                                              TargetAddress(view, TargetAddress::kind_64), 4, 1,
                                              word.data(), done, reader, nullptr, std::nullopt);
                EXPECT_EQ(done, 1u);
                EXPECT_EQ(word, encoded(value, reader.value_or(big ? 1u : 0u)))
                    << "written in order " << writer.value_or(2) << ", read in order "
                    << reader.value_or(2) << " at 0x" << std::hex << view;
            }
        }
    }

    // A run that crosses a page boundary in xkphys.
    write(xkphys(2, area + 0xFF8), {0x1111111122222222ull, 0x3333333344444444ull});
    EXPECT_EQ(read(ckseg1(area + 0xFF8), 2),
              (std::vector<std::uint64_t>{0x1111111122222222ull, 0x3333333344444444ull}));
}

// A block over the start of ckseg0, where the fast monitor lives while loaded: the words
// written there are the memory's, through every view, the monitor keeps working for the blocks
// after it, and the program runs on once its own words are back.
TEST_P(XqSimMips64MemoryTest, BlocksOverTheMonitorsPlaceLandInMemory) {
    constexpr std::uint32_t count = 512;
    const std::vector<std::uint64_t> original = read(ckseg0(0), count);
    std::vector<std::uint64_t> pattern(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        pattern[i] = 0x9E3779B97F4A7C15ull * (i + 1);
    }
    write(ckseg0(0), pattern);
    for (const std::uint64_t view : views_of(0)) {
        EXPECT_EQ(read(view, count), pattern) << std::hex << view;
    }
    write(ckseg0(0), original);
    EXPECT_EQ(read(xkphys(2, 0), count), original);
    session_->resume();
    halt_in_loop();
}

TEST_P(XqSimMips64MemoryTest, MappedPagesAsTheProgramWroteThem) {
    // The program's entries, read through XQ-sim.
    for (const written_entry& entry : root_entries) {
        expect_entry(entry, false);
    }
    for (const mapped_page& page : root_pages) {
        SCOPED_TRACE(page.what);
        const std::vector<std::uint64_t> stored = {page.seen, page_tag + page.physical};
        EXPECT_EQ(read(page.address, 2, root_virtual, page.asid), stored);
        EXPECT_EQ(read(ckseg1(page.physical), 2), stored);

        // Writes reach the page behind the mapping, or are refused and change nothing.
        const std::uint64_t at = 0x100;
        const std::vector<std::uint64_t> before = read(ckseg1(page.physical + at), 2);
        const std::vector<std::uint64_t> pattern = {~page.address, page.physical + at};
        const refused_access store{page.what, root_virtual, page.address + at, 2, page.asid, true};
        if (page.writable) {
            write(page.address + at, pattern, root_virtual, page.asid);
            EXPECT_EQ(read(xkphys(2, page.physical + at), 2), pattern);
            EXPECT_EQ(read(xkphys(3, page.physical + at), 2), pattern);
            EXPECT_EQ(read(page.address + at, 2, root_virtual, page.asid), pattern);
        } else {
            EXPECT_TRUE(refused(store));
            EXPECT_EQ(read(ckseg1(page.physical + at), 2), before);
        }
    }
    // Runs across the two pages of a pair.
    EXPECT_EQ(read(0x400FF8, 2),
              (std::vector<std::uint64_t>{read(ckseg1(0x40FF8), 1).at(0), 0x401000}));
    EXPECT_EQ(read(0xC00000000020FFF8, 2),
              (std::vector<std::uint64_t>{read(ckseg1(0x6FFF8), 1).at(0), 0xC000000000210000}));

    for (const refused_access& access : root_refusals) {
        EXPECT_TRUE(refused(access)) << access.what;
    }
    // The refusals left the program's state alone: its entries, and mapped reads.
    for (const written_entry& entry : root_entries) {
        expect_entry(entry, false);
    }
    EXPECT_EQ(read(0x400000, 1).at(0), 0x400000u);
}

// The guest's memory needs virtualization, which only the EJTAG core has.
class XqSimMips64GuestMemoryTest : public XqSimMips64MemoryTest {};

TEST_P(XqSimMips64GuestMemoryTest, GuestMemoryThroughTheGuestAndRootEntries) {
    expect_entry(guest_root_entry, false);
    // The root entry belongs to the guest's ID (GuestCtl1.RID as TLBR gives it).
    const Nail::TlbEntry root_of_guest =
        session_->device().ReadTLB(session_->core, guest_root_entry.index, 0);
    EXPECT_EQ((root_of_guest.guestctl1 >> 16) & 0xFFu, 5u);
    expect_entry(guest_entry, true);
    // Guest xuseg through the guest's entry and the root entry of its ID, and guest kseg0/kseg1
    // (guest physical) through the root entry alone: all reach the same root pages.
    const std::vector<std::uint64_t> even = {0x400000, page_tag + 0x54000};
    const std::vector<std::uint64_t> odd = {0x401000, page_tag + 0x55000};
    EXPECT_EQ(read(0x400000, 2, guest_virtual), even);
    EXPECT_EQ(read(0x401000, 2, guest_virtual), odd);
    EXPECT_EQ(read(0xFFFFFFFF80010000, 2, guest_virtual), even);
    EXPECT_EQ(read(0xFFFFFFFFA0011000, 2, guest_virtual), odd);
    EXPECT_EQ(read(0x400FF8, 2, guest_virtual),
              (std::vector<std::uint64_t>{read(ckseg1(0x54FF8), 1).at(0), 0x401000}));
    // The same address in the root's own view is the root's page.
    EXPECT_EQ(read(0x400000, 2), (std::vector<std::uint64_t>{0x400000, page_tag + 0x40000}));

    const std::vector<std::uint64_t> pattern = {0xC0DEC0DE00000001ull, 0xC0DEC0DE00000002ull};
    write(0x400100, pattern, guest_virtual);
    EXPECT_EQ(read(ckseg1(0x54100), 2), pattern);
    write(0xFFFFFFFF80011200, pattern, guest_virtual);
    EXPECT_EQ(read(xkphys(2, 0x55200), 2), pattern);

    for (const refused_access& access : guest_refusals) {
        EXPECT_TRUE(refused(access)) << access.what;
    }
    // The temporary root mappings are gone again.
    expect_entry(guest_root_entry, false);
    for (const written_entry& entry : root_entries) {
        expect_entry(entry, false);
    }
}

const board_case all_attachments[] = {
    {"EjtagLittle", attachment64::ejtag, false}, {"EjtagBig", attachment64::ejtag, true},
    {"TapLittle", attachment64::dbu_tap, false}, {"TapBig", attachment64::dbu_tap, true},
    {"HubLittle", attachment64::dbu_hub, false}, {"HubBig", attachment64::dbu_hub, true},
};
std::string case_name(const ::testing::TestParamInfo<board_case>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Attachments, XqSimMips64MemoryTest, ::testing::ValuesIn(all_attachments),
                         case_name);
INSTANTIATE_TEST_SUITE_P(Ejtag, XqSimMips64GuestMemoryTest,
                         ::testing::ValuesIn(all_attachments, all_attachments + 2), case_name);

} // namespace
