/*
 * Drives a simulated DBU through JTAG scans and checks what its registers return and what ends up
 * in the cluster behind it. A test builds a bench, sets an exchange address, starts an access with
 * a data scan and collects the result with a later scan, while the cluster object gives direct
 * access to the stored words for setup and comparison. A scan hands back what was captured before
 * its own value took effect, so results arrive one scan late and writes are confirmed by a second
 * scan. The description tests at the end parse text into a configuration and work on clusters
 * without a chain.
 */
#include "testing/mips_board/dbu_tap.h"

#include "testing/mips_board/tests/dbu_board_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace xq_testing {
namespace {

using namespace dbu_board;

// Exchange address words as a probe writes them.
std::uint32_t dx(std::uint32_t offset, std::uint32_t command, bool request = false) {
    // The offset is masked, so stray bits outside the word address cannot spill into the command
    // field or the low flag bits. Without the request flag the word just sets address and command,
    // and an access waits for a data scan with command 1; with it, the address scan itself starts
    // the access.
    return (offset & dbu_dx_address::word_mask) | (command << dbu_dx_address::command_shift) |
           (request ? dbu_dx_address::request : 0u);
}

// A DBU behind a plain device on an in-process chain (the DBU at position 1, so that every
// scan passes a BYPASS bit too), scanned as a probe would.
struct bench : tap_board {
    explicit bench(const dbu_cluster_config& config = {})
        : tap_board(front_end::in_process, config) {}
    // The DBU alone on the chain (position 0 then).
    explicit bench(bool) : tap_board(front_end::in_process, {}, true) {}

    // Addresses chain position 1, so it fits the two-device bench; the bench with the DBU alone
    // has to call the scan function itself with position 0. The result holds the first 64 bits
    // out, so the top two bits of a 66-bit register are dropped.
    std::uint64_t scan(std::uint32_t instruction, unsigned bits, std::uint64_t in) {
        // Room for the 66-bit registers, whose top bits this helper leaves 0.
        const std::array<std::uint32_t, 3> words_in = {static_cast<std::uint32_t>(in),
                                                       static_cast<std::uint32_t>(in >> 32), 0};
        std::array<std::uint32_t, 3> words_out = {0, 0, 0};
        jtag->ir_dr_scan(1, instruction, bits, words_in.data(), words_out.data());
        return (std::uint64_t{words_out[1]} << 32) | words_out[0];
    }
    // One exchange data scan: data and the two command bits in; data and status out.
    struct data_out {
        std::uint64_t data;
        std::uint32_t status;
    };
    // The 66-bit register has the two command or status bits at the bottom and the data above
    // them, so the data straddles all three words. Data 0x8877665544332211 with command 1 goes in
    // as 0x10CC8845, 0x21DD9955 and 0x2: 30 data bits, then 32, then the last 2. The returned data
    // and status belong to whatever happened before this scan, not to the access it starts.
    data_out exchange(std::uint64_t data, std::uint32_t command) {
        const std::array<std::uint32_t, 3> in = {static_cast<std::uint32_t>(data << 2) | command,
                                                 static_cast<std::uint32_t>(data >> 30),
                                                 static_cast<std::uint32_t>(data >> 62)};
        std::array<std::uint32_t, 3> out = {0, 0, 0};
        jtag->ir_dr_scan(1, static_cast<std::uint32_t>(dbu_ir::dx_data), dbu_data_bits, in.data(),
                         out.data());
        const std::uint64_t value = (std::uint64_t{out[0]} >> 2) | (std::uint64_t{out[1]} << 30) |
                                    (std::uint64_t{out[2] & 3u} << 62);
        return {value, out[0] & 3u};
    }
    // Every read of this register is also a write, and the returned value is the one from before
    // the write. Callers that merely want to look pass the pending-access bit as 1, because
    // writing it as 0 gives up an access under way.
    std::uint32_t control(std::uint32_t in) {
        return static_cast<std::uint32_t>(scan(dbu_ir::control, 32, in));
    }
    std::uint32_t dx_address(std::uint32_t in) {
        return static_cast<std::uint32_t>(scan(dbu_ir::dx_address, 24, in));
    }
    // What the exchange address reads (written back with its own word and command, no request).
    std::uint32_t dx_address_now() {
        // Scanning in 0 to read the register also overwrites the address, hence the second scan
        // that puts it back. The low two bits are cleared first because they read as completion
        // and error flags and are not part of the address or command.
        const std::uint32_t value = dx_address(0);
        dx_address(value & ~3u);
        return value;
    }
    // Reaches the model directly, without a scan. Looking at window words this way does not add to
    // the access count, which the single-exchange test relies on when it expects exactly 1.
    dbu_cluster& cluster() { return *dbu->cluster(); }
};

TEST(DbuTap, ShowsItsIdentityAndRegisterLengths) {
    bench b;
    EXPECT_EQ(b.chain->ir_lengths(), (std::vector<unsigned>{5, 5}));
    EXPECT_EQ(b.scan(dbu_ir::idcode, 32, 0), default_dbu_idcode);
    EXPECT_EQ(b.scan(dbu_ir::impcode, 32, 0), default_dbu_impcode);
    dbu_cluster_config other;
    other.idcode = 0x12345679u;
    other.impcode = 0x0BADF00Du;
    bench c(other);
    EXPECT_EQ(c.scan(dbu_ir::idcode, 32, 0), 0x12345679u);
    EXPECT_EQ(c.scan(dbu_ir::impcode, 32, 0), 0x0BADF00Du);

    // The length of every register, measured on the DBU alone, where a scan longer than the
    // register shows where what was shifted in comes out.
    bench alone(true);
    struct length_case {
        std::uint64_t instruction;
        std::size_t bits;
    };
    // The last two rows expect a one-bit register: 0x1F is the all-ones BYPASS instruction of a
    // 5-bit instruction register, and 0x10 has to behave the same way.
    const length_case cases[] = {
        {dbu_ir::idcode, 32},
        {dbu_ir::impcode, 32},
        {dbu_ir::slave_address, 24},
        {dbu_ir::cluster_address, 24},
        {dbu_ir::rb_address, 24},
        {dbu_ir::rb_data, 66},
        {dbu_ir::boot_control, 32},
        {dbu_ir::control, 32},
        {dbu_ir::dx_address, 24},
        {dbu_ir::dx_data, 66},
        {dbu_ir::rb_header, 64},
        {dbu_ir::rb_payload, 64},
        {dbu_ir::fdc, 38},
        {0x1F, 1},
        {0x10, 1},
    };
    for (const length_case& c : cases) {
        SCOPED_TRACE(c.instruction);
        // Eight ones and then zeros, through a scan 16 bits longer than the register: the ones
        // come out right after the captured bits, then the zeros, only if the length is right.
        const std::size_t total = c.bits + 16;
        bit_vector in(total, false);
        for (std::size_t i = 0; i < 8; ++i) {
            in[i] = true;
        }
        std::vector<std::uint32_t> words_in((total + 31) / 32, 0);
        bits_to_words(in, words_in.data());
        std::vector<std::uint32_t> out(words_in.size(), 0);
        // Position 0, since this DBU has the chain to itself; a BYPASS bit from a neighbour would
        // shift the pattern by one. With the right length the 16 leading bits have left again when
        // the scan ends, so what stays in the register is all zeros.
        alone.jtag->ir_dr_scan(0, static_cast<std::uint32_t>(c.instruction),
                               static_cast<unsigned>(total), words_in.data(), out.data());
        const bit_vector bits = bits_from_words(out.data(), total);
        for (std::size_t i = c.bits; i < total; ++i) {
            EXPECT_EQ(bits[i], i < c.bits + 8) << "bit " << i;
        }
    }
}

TEST(DbuTap, KeepsTheAddressAndBootRegisters) {
    bench b;
    const std::pair<std::uint64_t, unsigned> registers[] = {
        {dbu_ir::slave_address, 24}, {dbu_ir::cluster_address, 24}, {dbu_ir::boot_control, 32}};
    for (const auto& [instruction, bits] : registers) {
        SCOPED_TRACE(instruction);
        // The mask cuts the pattern to the register's width, 0xFFFFFF for 24 bits. The 64-bit
        // constant 1ull keeps the shift well defined for the 32-bit register too.
        const std::uint64_t value = (0xA5C3F1E7ull + instruction) & ((1ull << bits) - 1);
        // The first scan checks that the register starts at 0 while writing the pattern; the
        // second reads the pattern back and leaves 0 behind.
        EXPECT_EQ(b.scan(static_cast<std::uint32_t>(instruction), bits, value), 0u);
        EXPECT_EQ(b.scan(static_cast<std::uint32_t>(instruction), bits, 0), value);
    }
    // Outside a ring-bus transaction the request buffer data keeps its 64 data bits and its
    // status bits read 0.
    b.scan(dbu_ir::rb_data, 66, (0x123456789ull << 2) | 1);
    // The 1 written into the status bits is gone, while the data above it comes back unchanged.
    EXPECT_EQ(b.scan(dbu_ir::rb_data, 66, 0), 0x123456789ull << 2);
}

TEST(DbuTap, ControlRegisterSemantics) {
    dbu_cluster_config config;
    config.dmxseg_size_code = 3;
    bench b(config);
    // This field comes from the configured size code, so it is expected in every row, including
    // those that write zeros over it.
    const std::uint32_t size_field = 3u << dbu_control_bit::dx_size_shift;
    struct control_case {
        const char* what;
        std::uint32_t written;
        std::uint32_t read_after;
    };
    // Each row writes a value and reads what the next scan captures.
    const control_case cases[] = {
        {"out of reset", 0, size_field},
        {"global throttle kept", dbu_control_bit::global_throttle,
         size_field | dbu_control_bit::global_throttle},
        {"dx size field kept", 5u << dbu_control_bit::dx_fdc_size_shift,
         size_field | (5u << dbu_control_bit::dx_fdc_size_shift)},
        {"size code is read only", 0, size_field},
        {"error code is not written", dbu_control_bit::dx_error_mask, size_field},
        {"the RRB reset reads 0", dbu_control_bit::rrb_reset, size_field},
        {"pending access reads 0 with nothing under way", dbu_control_bit::pending_access,
         size_field},
    };
    for (const control_case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first scan writes the row's value and its result is ignored, as it still reflects
        // the previous row on this shared bench. The second scan writes the same value again and
        // returns the state to check.
        b.control(c.written);
        EXPECT_EQ(b.control(c.written), c.read_after);
    }
}

TEST(DbuTap, PendingAccessAndItsAbandonment) {
    bench b;
    b.cluster().set_dmxseg_word(0x100, 0x11111111u);
    // The hold lasts for two data captures and applies to each access started below, not just the
    // first one.
    b.cluster().hold_completion(2);
    b.dx_address(dx(0x100, dbu_dx_command::wide_read));
    // Command 1 starts the read. The control scan that follows writes the pending bit as 1, so it
    // sees the access without ending it.
    b.exchange(0, 1);
    EXPECT_NE(b.control(dbu_control_bit::pending_access) & dbu_control_bit::pending_access, 0u);
    EXPECT_EQ(b.exchange(0, 0).status, 0u);
    // Writing the pending bit as 0 gives the access up: nothing ever completes.
    b.control(0);
    EXPECT_EQ(b.control(dbu_control_bit::pending_access) & dbu_control_bit::pending_access, 0u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(b.exchange(0, 0).status, 0u);
    }
    // The same access without the abandonment completes after the held captures.
    b.exchange(0, 1);
    EXPECT_EQ(b.exchange(0, 0).status, 0u);
    EXPECT_EQ(b.exchange(0, 0).status, 0u);
    const bench::data_out done = b.exchange(0, 0);
    EXPECT_EQ(done.status, 1u);
    EXPECT_EQ(done.data, 0x11111111u);
}

struct single_case {
    const char* what;
    std::uint32_t command;
    std::uint32_t offset;
    std::uint64_t data;
    // The window's two words at the pair after the access, the data read, the next address.
    std::uint32_t low_after;
    std::uint32_t high_after;
    std::uint64_t read;
    std::uint32_t next;
};

TEST(DbuTap, SingleExchangesMoveWordsAndAdvanceTheAddress) {
    // Bit 2 of the offset picks the half of the data a narrow write takes: 0x1000 stores the low
    // half, 0x1004 the high half. Reads return the whole double-word whichever word is addressed.
    // The address moves by 8 after wide accesses and after all writes, but by 4 after narrow and
    // single reads. The last row ends at 0x4000, just past the window, and that alone is no error.
    const single_case cases[] = {
        {"wide write", dbu_dx_command::wide_write, 0x1000, 0x8877665544332211ull, 0x44332211u,
         0x88776655u, 0, 0x1008},
        {"narrow write, low word", dbu_dx_command::narrow_write, 0x1000, 0x00000000CAFEF00Dull,
         0xCAFEF00Du, 0xB0B0B0B1u, 0, 0x1008},
        {"narrow write, high word", dbu_dx_command::narrow_write, 0x1004, 0xCAFEF00D00000000ull,
         0xB0B0B0B0u, 0xCAFEF00Du, 0, 0x100C},
        {"single write, word in both halves", dbu_dx_command::single_write, 0x1004,
         0x1234567812345678ull, 0xB0B0B0B0u, 0x12345678u, 0, 0x100C},
        {"wide read", dbu_dx_command::wide_read, 0x1000, 0, 0xB0B0B0B0u, 0xB0B0B0B1u,
         0xB0B0B0B1B0B0B0B0ull, 0x1008},
        {"narrow read, low word", dbu_dx_command::narrow_read, 0x1000, 0, 0xB0B0B0B0u, 0xB0B0B0B1u,
         0xB0B0B0B1B0B0B0B0ull, 0x1004},
        {"narrow read, high word", dbu_dx_command::narrow_read, 0x1004, 0, 0xB0B0B0B0u, 0xB0B0B0B1u,
         0xB0B0B0B1B0B0B0B0ull, 0x1008},
        {"single read", dbu_dx_command::single_read, 0x1000, 0, 0xB0B0B0B0u, 0xB0B0B0B1u,
         0xB0B0B0B1B0B0B0B0ull, 0x1004},
        {"last pair of the window", dbu_dx_command::wide_read, 0x3FF8, 0, 0xB0B0B0B0u, 0xB0B0B0B1u,
         0xB0B0B0B1B0B0B0B0ull, 0x4000},
    };
    for (const single_case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new bench for each row keeps the access count and the neighbouring words independent
        // of the rows before.
        bench b;
        // Rounds down to the double-word, so that 0x1004 is prepared and checked as the pair
        // 0x1000 and 0x1004.
        const std::uint32_t pair = c.offset & ~7u;
        b.cluster().set_dmxseg_word(pair, 0xB0B0B0B0u);
        b.cluster().set_dmxseg_word(pair + 4, 0xB0B0B0B1u);
        b.dx_address(dx(c.offset, c.command));
        // The start scan captures the previous (empty) result; the next one the completion.
        EXPECT_EQ(b.exchange(c.data, 1).status, 0u);
        // Command 0 collects the result without starting another access; the count of 1 checked
        // below would otherwise be 2.
        const bench::data_out out = b.exchange(c.data, 0);
        EXPECT_EQ(out.status, 1u);
        EXPECT_EQ(out.data, c.read);
        EXPECT_EQ(b.cluster().dmxseg_word(pair), c.low_after);
        EXPECT_EQ(b.cluster().dmxseg_word(pair + 4), c.high_after);
        EXPECT_EQ(b.dx_address_now(), dx(c.next, c.command) | dbu_dx_address::complete);
        EXPECT_EQ(b.control(dbu_control_bit::pending_access) & dbu_control_bit::dx_error_mask, 0u);
        EXPECT_EQ(b.cluster().accesses(), 1u);
    }
}

TEST(DbuTap, ConsecutiveExchangesWalkTheWindow) {
    bench b;
    // Narrow writes go on by a double-word; narrow reads by a word, as the probe's position
    // cache expects.
    b.dx_address(dx(0x200, dbu_dx_command::narrow_write));
    for (std::uint32_t i = 0; i < 4; ++i) {
        b.exchange(0xA0 + i, 1);
        EXPECT_EQ(b.exchange(0, 0).status, 1u);
    }
    for (std::uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(b.cluster().dmxseg_word(0x200 + 8 * i), 0xA0 + i);
        EXPECT_EQ(b.cluster().dmxseg_word(0x204 + 8 * i), 0u);
    }
    b.dx_address(dx(0x200, dbu_dx_command::narrow_read));
    // The reads visit 0x200, 0x204, 0x208 and 0x20C, and each returns its whole double-word. Both
    // words of a pair therefore give the same value, and the address ends at 0x210.
    const std::uint64_t expected[] = {0xA0, 0xA0, 0xA1, 0xA1};
    for (std::uint64_t word : expected) {
        b.exchange(0, 1);
        EXPECT_EQ(b.exchange(0, 0).data, word);
    }
    EXPECT_EQ(b.dx_address_now() & dbu_dx_address::word_mask, 0x210u);
}

TEST(DbuTap, BlockReadStreamsAndBlockWriteStores) {
    for (std::uint32_t size_code : {1u, 4u}) {
        SCOPED_TRACE(size_code);
        dbu_cluster_config config;
        config.dmxseg_size_code = size_code;
        bench b(config);
        // Both bases lie near the end of their window, 0x4000 bytes for code 1 and 0x20000 for
        // code 4, with room for the six double-words. The second one is reachable only if the
        // larger size code takes effect.
        const std::uint32_t base = size_code == 1 ? 0x3F00 : 0x1F000;
        EXPECT_EQ(b.cluster().dmxseg_bytes(), std::size_t{16384} << (size_code - 1));
        // Block write: the address once, then one data scan per double-word.
        b.dx_address(dx(base, dbu_dx_command::block_write, true));
        for (std::uint32_t i = 0; i < 6; ++i) {
            b.exchange((std::uint64_t{0x100 + i} << 32) | i, 1);
        }
        for (std::uint32_t i = 0; i < 6; ++i) {
            EXPECT_EQ(b.cluster().dmxseg_word(base + 8 * i), i);
            EXPECT_EQ(b.cluster().dmxseg_word(base + 8 * i + 4), 0x100 + i);
        }
        // Six double-words advance the address by 48 bytes, for example from 0x3F00 to 0x3F30; the
        // added 1 is the completion flag.
        EXPECT_EQ(b.dx_address_now(), dx(base + 48, dbu_dx_command::block_write) | 1u);
        // Block read: the request starts it; every data capture delivers the next double-word.
        b.dx_address(dx(base + 8, dbu_dx_command::block_read, true));
        for (std::uint32_t i = 1; i < 6; ++i) {
            const bench::data_out out = b.exchange(0, 0);
            EXPECT_EQ(out.status, 1u);
            EXPECT_EQ(out.data, (std::uint64_t{0x100 + i} << 32) | i);
        }
    }
}

TEST(DbuTap, OutOfRangeAndResetErrors) {
    struct range_case {
        std::uint32_t size_code;
        std::uint32_t offset;
        std::uint32_t command;
    };
    // Code 1 gives a window of 0x4000 bytes and code 2 one of 0x8000, so the first and last rows
    // use the first offset past the end.
    const range_case cases[] = {
        {1, 0x4000, dbu_dx_command::wide_read},
        {1, 0x4004, dbu_dx_command::narrow_write},
        {1, 0xFFFF8, dbu_dx_command::wide_write},
        {2, 0x8000, dbu_dx_command::narrow_read},
    };
    for (const range_case& c : cases) {
        SCOPED_TRACE(c.offset);
        dbu_cluster_config config;
        config.dmxseg_size_code = c.size_code;
        bench b(config);
        b.dx_address(dx(c.offset, c.command));
        b.exchange(0x5555, 1);
        EXPECT_EQ(b.exchange(0, 0).status, 3u);
        // The address stays, the completion flag and the error are shown.
        EXPECT_EQ(b.dx_address_now(), dx(c.offset, c.command) | 3u);
        const std::uint32_t control = b.control(dbu_control_bit::pending_access);
        EXPECT_EQ((control & dbu_control_bit::dx_error_mask) >> dbu_control_bit::dx_error_shift,
                  dbu_dx_error::out_of_range);
        // Reading the control register keeps the code; resetting the result buffer clears it.
        EXPECT_EQ(b.control(control) & dbu_control_bit::dx_error_mask,
                  control & dbu_control_bit::dx_error_mask);
        b.control(dbu_control_bit::rrb_reset | dbu_control_bit::pending_access);
        EXPECT_EQ(b.control(dbu_control_bit::pending_access) & dbu_control_bit::dx_error_mask, 0u);
    }

    // A reset of the cluster records code 2; with a range error as well, code 3.
    bench b;
    b.hard_reset();
    EXPECT_EQ((b.control(2) & dbu_control_bit::dx_error_mask) >> dbu_control_bit::dx_error_shift,
              dbu_dx_error::reset);
    // Offset 0 is inside the window, so the failure has to be forced. The request flag starts the
    // read with the address scan, and a single data scan then collects the error; the code from
    // the earlier reset must still be there to make 3.
    b.cluster().fail_accesses(true);
    b.dx_address(dx(0, dbu_dx_command::wide_read, true));
    EXPECT_EQ(b.exchange(0, 0).status, 3u);
    EXPECT_EQ((b.control(2) & dbu_control_bit::dx_error_mask) >> dbu_control_bit::dx_error_shift,
              3u);
}

TEST(DbuTap, DescriptionsSayWhatTheyBuild) {
    struct description_case {
        std::string text;
        std::uint32_t size_code;
        cpu_byte_order order;
        std::uint32_t idcode;
    };
    const description_case good[] = {
        {"dbu", 1, cpu_byte_order::big, default_dbu_idcode},
        {"dbu,endian=little", 1, cpu_byte_order::little, default_dbu_idcode},
        {"dbu,dmxseg=7,idcode=0x1234567f", 7, cpu_byte_order::big, 0x1234567Fu},
    };
    for (const description_case& c : good) {
        SCOPED_TRACE(c.text);
        const dbu_cluster_config config = parse_dbu_description(c.text);
        EXPECT_EQ(config.dmxseg_size_code, c.size_code);
        EXPECT_EQ(config.byte_order, c.order);
        EXPECT_EQ(config.idcode, c.idcode);
        // Each step of the size code doubles the window, from 16384 bytes for code 1 to 1048576
        // for code 7.
        EXPECT_EQ(dbu_cluster(config).dmxseg_bytes(), std::size_t{16384} << (c.size_code - 1));
    }
    // Covers another device name, values just outside the accepted ranges (window codes 1 to 7, up
    // to 6 cores and 4 VPs), options a DBU description does not take, and text where a number is
    // needed.
    const char* const bad[] = {"mips64",     "dbu,dmxseg=0", "dbu,dmxseg=8", "dbu,endian=middle",
                               "dbu,halted", "dbu,ram=4096", "dbu,cores=0",  "dbu,cores=7",
                               "dbu,vps=0",  "dbu,vps=5",    "dbu,cpcrev=x"};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_THROW(parse_dbu_description(text), std::invalid_argument);
    }
}

// dxhold=N holds every dxholdevery-th exchange access (each one by default) N captures.
TEST(DbuTap, DescriptionsHoldExchangesBack) {
    struct hold_case {
        std::string text;
        unsigned hold;
        unsigned every;
        // Data captures until each of three reads in a row shows done.
        std::vector<unsigned> captures;
    };
    const hold_case cases[] = {{"dbu", 0, 1, {1, 1, 1}},
                               {"dbu,dxhold=2", 2, 1, {3, 3, 3}},
                               {"dbu,dxhold=3,dxholdevery=2", 3, 2, {1, 4, 1}}};
    for (const hold_case& c : cases) {
        SCOPED_TRACE(c.text);
        const dbu_cluster_config config = parse_dbu_description(c.text);
        EXPECT_EQ(config.dx_hold, c.hold);
        EXPECT_EQ(config.dx_hold_every, c.every);
        // Works on the cluster directly, so each capture is an explicit call and no scan adds
        // captures of its own.
        dbu_cluster cluster(config);
        cluster.write_dx_address(dx(0x40, dbu_dx_command::wide_read));
        std::vector<unsigned> seen;
        for (int read = 0; read < 3; ++read) {
            cluster.update_dx_data(0, 1);
            unsigned captures = 1;
            // Counts the capture that shows done as well: with a hold of 2, two captures come back
            // unfinished and the third ends the loop at 3. With a hold of 3 on every second access
            // the reads take 1, 4 and 1. The limit of 10 turns an access that never finishes into
            // a failed comparison instead of an endless loop.
            while ((cluster.capture_dx_data()[0] & 1u) == 0 && captures < 10) {
                ++captures;
            }
            seen.push_back(captures);
        }
        EXPECT_EQ(seen, c.captures);
    }
    EXPECT_THROW(parse_dbu_description("dbu,dxhold=x"), std::invalid_argument);
}

TEST(DbuTap, DescriptionsGiveTheClusterItsCores) {
    struct count_case {
        std::string text;
        unsigned cores;
        unsigned vps;
        std::uint32_t cpc_revision;
    };
    const count_case cases[] = {{"dbu", 1, 1, 0x300},
                                {"dbu,cores=3,vps=2", 3, 2, 0x300},
                                {"dbu,cores=6,vps=4,cpcrev=0x2ff", 6, 4, 0x2FF}};
    for (const count_case& c : cases) {
        SCOPED_TRACE(c.text);
        const dbu_cluster_config config = parse_dbu_description(c.text);
        EXPECT_EQ(config.cores, c.cores);
        EXPECT_EQ(config.vps, c.vps);
        EXPECT_EQ(config.cpc_revision, c.cpc_revision);
        dbu_cluster cluster(config);
        // Compares addresses, so the shorthand for the first core must name the very same object
        // as core 0, VP 0, not an equal copy.
        EXPECT_EQ(&cluster.vp(0, 0), &cluster.core());
        EXPECT_TRUE(cluster.vp(c.cores - 1, c.vps - 1).running());
        // Indices start at 0, so the counts themselves are the first invalid values; core and VP
        // are each tried with the other index valid.
        EXPECT_THROW(cluster.vp(c.cores, 0), std::out_of_range);
        EXPECT_THROW(cluster.vp(0, c.vps), std::out_of_range);
    }
}

} // namespace
} // namespace xq_testing
