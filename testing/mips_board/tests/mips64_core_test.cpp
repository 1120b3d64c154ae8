#include "testing/mips_board/mips64_core.h"

#include "testing/jtag_chain/chain_model.h"
#include "testing/jtag_chain/chain_server.h"
#include "testing/jtag_chain/tests/support/child_process.h"
#include "testing/jtag_chain/tests/support/loopback_client.h"
#include "testing/mips_board/elf_image.h"
#include "testing/mips_board/mips_core.h"
#include "testing/mips_board/tests/hex_bits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace xq_testing {
namespace {

using bytes = std::vector<std::uint8_t>;

// Control words a probe writes: neutral (Rocc, PrAcc, ProbEn, ProbTrap), complete (PrAcc
// cleared), halt (EjtagBrk added).
constexpr std::uint32_t neutral = 0x8004C000u;
constexpr std::uint32_t complete = 0x8000C000u;
constexpr std::uint32_t halt = 0x8004D000u;
// Control read back in debug mode with an access pending: Rocc, PrAcc, ProbEn, ProbTrap, DM and
// the size (Psz in bits 30..29), PRnW (bit 19) for a store.
constexpr std::uint32_t pending_word_fetch = 0xC004C008u;
constexpr std::uint32_t pending_doubleword_load = 0xE004C008u;
constexpr std::uint32_t pending_doubleword_store = 0xE00CC008u;
constexpr std::uint32_t pending_word_store = 0xC00CC008u;
constexpr std::uint32_t pending_byte_store = 0x800CC008u;

// Addresses of the 64-bit core's debug segment.
constexpr std::uint64_t debug_vector = 0xFFFFFFFFFF200200u;
constexpr std::uint64_t reset_vector = 0xFFFFFFFFBFC00000u;

// MIPS64 release 6 words (GNU as, mipsisa64r6el-linux-gnuabi64).
constexpr std::uint32_t dmtc0_t3_desave = 0x40AFF800u; // dmtc0 $15, DESAVE
constexpr std::uint32_t lui_t3_ff20 = 0x3C0FFF20u;     // lui $15, 0xFF20
constexpr std::uint32_t dmfc0_a4_depc = 0x4028C000u;   // dmfc0 $8, DEPC
constexpr std::uint32_t sd_a4_1000 = 0xFDE81000u;      // sd $8, 0x1000($15)
constexpr std::uint32_t ld_a5_1008 = 0xDDE91008u;      // ld $9, 0x1008($15)
constexpr std::uint32_t daddiu_a5_1 = 0x65290001u;     // daddiu $9, $9, 1
constexpr std::uint32_t sd_a5_1010 = 0xFDE91010u;      // sd $9, 0x1010($15)
constexpr std::uint32_t sw_a5_1014 = 0xADE91014u;      // sw $9, 0x1014($15)
constexpr std::uint32_t sb_a5_1019 = 0xA1E91019u;      // sb $9, 0x1019($15)
constexpr std::uint32_t dmfc0_t3_desave = 0x402FF800u; // dmfc0 $15, DESAVE
constexpr std::uint32_t deret = 0x4200001Fu;
constexpr std::uint32_t lui_a4_8000 = 0x3C088000u;       // lui $8, 0x8000
constexpr std::uint32_t ori_a4_1000 = 0x35081000u;       // ori $8, $8, 0x1000
constexpr std::uint32_t dmtc0_a4_depc = 0x40A8C000u;     // dmtc0 $8, DEPC
constexpr std::uint32_t mfc0_a4_debug = 0x4008B800u;     // mfc0 $8, Debug
constexpr std::uint32_t ori_a4_sst = 0x35080100u;        // ori $8, $8, 0x100 (SSt)
constexpr std::uint32_t mtc0_a4_debug = 0x4088B800u;     // mtc0 $8, Debug
constexpr std::uint32_t ins_a4_clear_sst = 0x7C084204u;  // ins $8, $0, 8, 1
constexpr std::uint32_t sd_v0_1000 = 0xFDE21000u;        // sd $2, 0x1000($15)
constexpr std::uint32_t ld_a5_fastdata = 0xDDE90000u;    // ld $9, 0($15)
constexpr std::uint32_t sd_a5_fastdata = 0xFDE90008u;    // sd $9, 8($15)
constexpr std::uint32_t lui_t0_bfbf = 0x3C0CBFBFu;       // lui $12, 0xBFBF
constexpr std::uint32_t ori_t0_8000 = 0x358C8000u;       // ori $12, $12, 0x8000
constexpr std::uint32_t lw_t1_8_t0 = 0x8D8D0008u;        // lw $13, 8($12) (GCR_BASE)
constexpr std::uint32_t sd_t1_1018 = 0xFDED1018u;        // sd $13, 0x1018($15)
constexpr std::uint32_t mfc0_t1_cmgcrbase = 0x400D7803u; // mfc0 $13, $15, 3
constexpr std::uint32_t sd_t1_1020 = 0xFDED1020u;        // sd $13, 0x1020($15)

// The program the single-step test runs from kseg0 0xFFFFFFFF80001000 (physical 0x1000).
constexpr std::uint64_t program_physical = 0x1000;
constexpr std::uint64_t program_address = 0xFFFFFFFF80001000u;
const std::uint32_t program[] = {
    0x64020005u, // 1000: daddiu $2, $0, 5
    0x0002103Cu, // 1004: dsll32 $2, $2, 0
    0x10000002u, // 1008: b 1014
    0x64030007u, // 100c: daddiu $3, $0, 7 (delay slot)
    0x64040009u, // 1010: daddiu $4, $0, 9 (skipped)
    0x0000000Eu, // 1014: sdbbp
};

// A bit string of n bits from bytes, bit i in bit i mod 8 of byte i / 8.
bit_vector bits_of(const bytes& data, std::size_t n) {
    bit_vector bits(n, false);
    for (std::size_t i = 0; i < n && i / 8 < data.size(); ++i) {
        bits[i] = ((data[i / 8] >> (i % 8)) & 1u) != 0;
    }
    return bits;
}

bytes bytes_of(const bit_vector& bits) {
    bytes data((bits.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < bits.size(); ++i) {
        if (bits[i]) {
            data[i / 8] = static_cast<std::uint8_t>(data[i / 8] | (1u << (i % 8)));
        }
    }
    return data;
}

void put_word(bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// A probe on the socket TAP of a chain served in this process. Every device but the one
// addressed is kept in BYPASS; every device has a 5-bit instruction register.
class socket_probe {
public:
    explicit socket_probe(std::vector<std::shared_ptr<device>> devices)
        : chain_(std::make_shared<chain_model>(devices)),
          server_(std::make_unique<chain_server>(chain_, chain_protocol::socket_tap)),
          count_(devices.size()) {
        server_->start();
        client_ = std::make_unique<loopback_client>(server_->port());
    }
    // A chain of that many devices served by another process on the port.
    socket_probe(std::uint16_t port, std::size_t devices)
        : client_(std::make_unique<loopback_client>(port)), count_(devices) {}

    // One socket-TAP scan request (kind 0 IR, 1 DR) of the bits; the bits shifted out.
    bit_vector raw_scan(std::uint32_t kind, const bit_vector& in) {
        bytes request;
        put_word(request, kind);
        put_word(request, static_cast<std::uint32_t>(in.size()));
        const bytes tdi = bytes_of(in);
        request.insert(request.end(), tdi.begin(), tdi.end());
        client_->send_bytes(request);
        const bytes reply = client_->receive_bytes(8 + tdi.size());
        bytes header;
        put_word(header, 0);
        put_word(header, static_cast<std::uint32_t>(in.size()));
        EXPECT_EQ(bytes(reply.begin(), reply.begin() + std::min<std::size_t>(8, reply.size())),
                  header);
        if (reply.size() < 8) {
            return bit_vector(in.size(), false);
        }
        return bits_of(bytes(reply.begin() + 8, reply.end()), in.size());
    }

    // A side-band request: line 0 nTRST, 1 nHardReset, 3 DINT; level 3 high, 2 low.
    void sideband(std::uint32_t line, std::uint32_t level) {
        bytes request;
        put_word(request, 2);
        put_word(request, line);
        put_word(request, level);
        client_->send_bytes(request);
        EXPECT_EQ(client_->receive_bytes(4), (bytes{0, 0, 0, 0}));
    }

    // Selects an instruction of the device at position (0 nearest TDO).
    void select(std::size_t position, std::uint64_t instruction) {
        bit_vector in;
        for (std::size_t d = 0; d < count_; ++d) {
            const bit_vector part = to_bits(d == position ? instruction : 0x1F, 5);
            in.insert(in.end(), part.begin(), part.end());
        }
        raw_scan(0, in);
    }
    // A DR scan of the device at position.
    bit_vector scan(std::size_t position, const bit_vector& value) {
        bit_vector in(position, false);
        in.insert(in.end(), value.begin(), value.end());
        in.resize(value.size() + count_ - 1, false);
        const bit_vector out = raw_scan(1, in);
        return bit_vector(out.begin() + static_cast<std::ptrdiff_t>(position),
                          out.begin() + static_cast<std::ptrdiff_t>(position + value.size()));
    }
    std::uint64_t scan(std::size_t position, std::uint64_t instruction, std::uint64_t value,
                       std::size_t length) {
        select(position, instruction);
        return to_value(scan(position, to_bits(value, length)));
    }

private:
    std::shared_ptr<chain_model> chain_;
    std::unique_ptr<chain_server> server_;
    std::unique_ptr<loopback_client> client_;
    std::size_t count_;
};

// The 64-bit core's registers through the probe.
class core64_probe {
public:
    core64_probe(socket_probe& probe, std::size_t position, bool big_endian)
        : probe_(probe), position_(position), big_(big_endian) {}

    std::uint32_t control(std::uint32_t in = neutral) {
        return static_cast<std::uint32_t>(probe_.scan(position_, ejtag_ir::control, in, 32));
    }
    std::uint64_t address() { return probe_.scan(position_, ejtag_ir::address, 0, 64); }
    std::uint64_t data() { return probe_.scan(position_, ejtag_ir::data, 0, 64); }
    void write_data(std::uint64_t value) { probe_.scan(position_, ejtag_ir::data, value, 64); }

    // The lane of a word in the Data register: bits 31..0 for the word at an address with bit
    // 2 clear on a little-endian core, bits 63..32 on a big-endian one, the other way round with
    // bit 2 set.
    unsigned word_lane(std::uint64_t address) const {
        const bool high = ((address & 4u) != 0) != big_;
        return high ? 32 : 0;
    }
    // Serves the pending fetch of address with word.
    void feed(std::uint64_t address, std::uint32_t word) {
        ASSERT_EQ(control(), pending_word_fetch);
        ASSERT_EQ(this->address(), address);
        write_data(std::uint64_t{word} << word_lane(address));
        control(complete);
    }
    void feed_all(std::uint64_t address, const std::vector<std::uint32_t>& words) {
        for (std::uint32_t word : words) {
            feed(address, word);
            address += 4;
        }
    }
    // The Data register of a pending store shown with the given Control and Address.
    std::uint64_t take_store(std::uint32_t expected_control, std::uint64_t shown_address) {
        EXPECT_EQ(control(), expected_control);
        EXPECT_EQ(address(), shown_address);
        const std::uint64_t value = data();
        control(complete);
        return value;
    }
    // DEPC through debug code at the debug vector; leaves the core at the vector's next fetch.
    std::uint64_t read_depc() {
        feed_all(debug_vector, {dmtc0_t3_desave, lui_t3_ff20, dmfc0_a4_depc, sd_a4_1000});
        return take_store(pending_doubleword_store, 0xFFFFFFFFFF201007u);
    }

private:
    socket_probe& probe_;
    std::size_t position_;
    bool big_;
};

mips64_core_config core_config(bool big_endian, bool free_running) {
    mips64_core_config config;
    config.byte_order = big_endian ? cpu_byte_order::big : cpu_byte_order::little;
    config.free_running = free_running;
    return config;
}

// A chain of one 64-bit core on the socket TAP.
struct bench64 {
    explicit bench64(bool big_endian, bool free_running = true)
        : bench64(core_config(big_endian, free_running)) {}
    explicit bench64(const mips64_core_config& config)
        : tap(mips64_core::make_tap(config)),
          core(std::static_pointer_cast<mips64_core>(tap->target())), probe({tap}),
          ejtag(probe, 0, config.byte_order == cpu_byte_order::big) {}

    // Polls Control until DM shows (the program runs on its own thread meanwhile); the
    // deadline only ends a broken run.
    bool wait_for_debug_mode() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            if ((ejtag.control() & ejtag_control::dm) != 0) {
                return true;
            }
            std::this_thread::yield();
        }
        return false;
    }

    std::shared_ptr<ejtag_tap> tap;
    std::shared_ptr<mips64_core> core;
    socket_probe probe;
    core64_probe ejtag;
};

class Mips64Core : public ::testing::TestWithParam<bool> {
protected:
    bool big_endian() const { return GetParam(); }
};

TEST_P(Mips64Core, IdentifiesAsA64BitCoreWithWideRegisters) {
    bench64 b(big_endian(), false);
    // The raw replies: IDCODE is selected after a reset; IMPCODE has bit 0 set.
    EXPECT_EQ(bytes_of(b.probe.raw_scan(1, bit_vector(32, false))),
              (bytes{0x4F, 0x12, 0x00, 0x10}));
    b.probe.select(0, ejtag_ir::impcode);
    EXPECT_EQ(bytes_of(b.probe.raw_scan(1, bit_vector(32, false))),
              (bytes{0x01, 0x40, 0x40, 0x61}));

    // Register lengths: a marker shifted in comes out after as many clocks as the register has.
    const struct {
        std::uint64_t instruction;
        std::size_t length;
    } lengths[] = {
        {ejtag_ir::address, 64}, {ejtag_ir::data, 64},     {ejtag_ir::control, 32},
        {ejtag_ir::all, 160},    {ejtag_ir::fastdata, 65}, {ejtag_ir::impcode, 32},
    };
    for (const auto& c : lengths) {
        SCOPED_TRACE(c.instruction);
        b.probe.select(0, c.instruction);
        bit_vector in(c.length + 8, false);
        in[0] = true;
        in[3] = true;
        // The control word keeps its bits so the scan changes nothing.
        if (c.instruction == ejtag_ir::control || c.instruction == ejtag_ir::all) {
            for (std::size_t i = 0; i < 32; ++i) {
                in[i] = ((neutral >> i) & 1u) != 0;
            }
        }
        const bit_vector out = b.probe.raw_scan(1, in);
        EXPECT_EQ(bit_vector(out.begin() + static_cast<std::ptrdiff_t>(c.length), out.end()),
                  bit_vector(in.begin(), in.begin() + 8));
    }
    // Data keeps all 64 bits.
    b.ejtag.write_data(0x0123456789ABCDEFu);
    EXPECT_EQ(b.ejtag.data(), 0x0123456789ABCDEFu);
}

TEST_P(Mips64Core, EjtagBrkTakesTheRunningCoreAndDeretLetsItGo) {
    bench64 b(big_endian());
    b.ejtag.control(halt);
    EXPECT_EQ(b.ejtag.control(), pending_word_fetch);
    EXPECT_EQ(b.ejtag.address(), debug_vector);
    // The boot ROM's loop is b . with its delay slot: the core comes back to the branch.
    EXPECT_EQ(b.ejtag.read_depc(), reset_vector);
    b.core->with_core([&](mips64_board_cpu&, debug_unit& unit) {
        EXPECT_NE(unit.debug_register_value() & debug_register::dint, 0u);
        EXPECT_EQ(unit.debug_register_value() & debug_register::dbd, 0u);
    });

    b.ejtag.feed_all(debug_vector + 16, {dmfc0_t3_desave, deret});
    EXPECT_EQ(b.ejtag.control() & (ejtag_control::dm | ejtag_control::pracc), 0u);
    b.core->with_core([&](mips64_board_cpu& cpu, debug_unit& unit) {
        EXPECT_FALSE(unit.in_debug_mode());
        const std::uint64_t pc = cpu.pc();
        EXPECT_TRUE(pc == reset_vector || pc == reset_vector + 4) << std::hex << pc;
    });

    // The DINT line takes it again.
    b.probe.sideband(3, 3);
    EXPECT_EQ(b.ejtag.control(), pending_word_fetch);
    EXPECT_EQ(b.ejtag.read_depc(), reset_vector);
}

TEST_P(Mips64Core, ProcessorAccessesMoveWholeDoublewordsAndLanes) {
    bench64 b(big_endian());
    b.ejtag.control(halt);
    EXPECT_EQ(b.ejtag.read_depc(), reset_vector);

    // A doubleword load: Psz 3, the address with its low three bits set.
    b.ejtag.feed_all(debug_vector + 16, {ld_a5_1008});
    EXPECT_EQ(b.ejtag.control(), pending_doubleword_load);
    EXPECT_EQ(b.ejtag.address(), 0xFFFFFFFFFF20100Fu);
    b.ejtag.write_data(0x0123456789ABCDEFu);
    b.ejtag.control(complete);

    b.ejtag.feed_all(debug_vector + 20, {daddiu_a5_1, sd_a5_1010});
    EXPECT_EQ(b.ejtag.take_store(pending_doubleword_store, 0xFFFFFFFFFF201017u),
              0x0123456789ABCDF0u);
    // A word at an address with bit 2 set, and a byte at offset 1 of its doubleword, in their
    // lanes (the byte lane of offset 0 is bits 63..56 on a big-endian core).
    b.ejtag.feed(debug_vector + 28, sw_a5_1014);
    EXPECT_EQ(b.ejtag.take_store(pending_word_store, 0xFFFFFFFFFF201014u),
              big_endian() ? 0x0000000089ABCDF0u : 0x89ABCDF000000000u);
    b.ejtag.feed(debug_vector + 32, sb_a5_1019);
    EXPECT_EQ(b.ejtag.take_store(pending_byte_store, 0xFFFFFFFFFF201019u),
              big_endian() ? 0x00F0000000000000u : 0x000000000000F000u);

    b.core->with_core([&](mips64_board_cpu& cpu, debug_unit&) {
        EXPECT_EQ(cpu.core().gpr(9), 0x0123456789ABCDF0u);
    });
}

TEST_P(Mips64Core, DebugCodeReadsTheCoherenceManagerWhereCmgcrbaseSays) {
    mips64_core_config config = core_config(big_endian(), true);
    config.features.coherence_manager = true;
    auto tap = mips64_core::make_tap(config);
    socket_probe probe({tap});
    core64_probe ejtag(probe, 0, big_endian());
    ejtag.control(halt);
    ejtag.read_depc();
    // GCR_BASE through ckseg1 (the word at GCR + 8), then CMGCRBase.
    ejtag.feed_all(debug_vector + 16, {lui_t0_bfbf, ori_t0_8000, lw_t1_8_t0, sd_t1_1018});
    EXPECT_EQ(ejtag.take_store(pending_doubleword_store, 0xFFFFFFFFFF20101Fu), 0x1FBF8000u);
    ejtag.feed_all(debug_vector + 32, {mfc0_t1_cmgcrbase, sd_t1_1020});
    EXPECT_EQ(ejtag.take_store(pending_doubleword_store, 0xFFFFFFFFFF201027u), 0x01FBF800u);
}

TEST_P(Mips64Core, TheAllRegisterChainsAddressDataAndControl) {
    bench64 b(big_endian(), false);
    b.ejtag.control(halt);
    b.ejtag.write_data(0x1122334455667788u);
    b.probe.select(0, ejtag_ir::all);
    // Python: hex(0xFFFFFFFFFF200200 << 96 | 0x1122334455667788 << 32 | 0xC004C008)
    EXPECT_EQ(hex_of(b.probe.scan(0, bits_of_hex("c004c008", 160))),
              "ffffffffff2002001122334455667788c004c008");
    // One scan answers the fetch (lui $15, 0xFF20 in its lane), the next shows the next fetch.
    // Python: hex(d << 32 | 0x8000C000) and hex(0xFFFFFFFFFF200204 << 96 | d << 32 | 0xC004C008)
    // with d = 0x3C0FFF20 << 32 (big-endian) or 0x3C0FFF20 (little-endian).
    if (big_endian()) {
        b.probe.scan(0, bits_of_hex("3c0fff20000000008000c000", 160));
        EXPECT_EQ(hex_of(b.probe.scan(0, bits_of_hex("c004c008", 160))),
                  "ffffffffff2002043c0fff2000000000c004c008");
    } else {
        b.probe.scan(0, bits_of_hex("3c0fff208000c000", 160));
        EXPECT_EQ(hex_of(b.probe.scan(0, bits_of_hex("c004c008", 160))),
                  "ffffffffff200204000000003c0fff20c004c008");
    }
}

TEST_P(Mips64Core, FastdataMovesDoublewordsOfTheFastDataArea) {
    bench64 b(big_endian(), false);
    b.ejtag.control(halt);
    b.ejtag.feed_all(debug_vector, {lui_t3_ff20, ld_a5_fastdata});
    EXPECT_EQ(b.ejtag.address(), 0xFFFFFFFFFF200007u);

    // SPrAcc 0 shifted in with the doubleword completes the load.
    b.probe.select(0, ejtag_ir::fastdata);
    bit_vector in = to_bits(0xFEDCBA9876543210u << 1, 64);
    in.push_back(true); // bit 64: the top bit of the doubleword
    EXPECT_TRUE(b.probe.scan(0, in)[0]);
    b.ejtag.feed(debug_vector + 8, sd_a5_fastdata);

    // The store's doubleword comes out with SPrAcc set.
    b.probe.select(0, ejtag_ir::fastdata);
    const bit_vector out = b.probe.scan(0, bit_vector(65, false));
    EXPECT_TRUE(out[0]);
    EXPECT_EQ(to_value(bit_vector(out.begin() + 1, out.end())), 0xFEDCBA9876543210u);
    EXPECT_EQ(b.ejtag.address(), debug_vector + 12);
    EXPECT_EQ(b.ejtag.control(), pending_word_fetch);
}

TEST_P(Mips64Core, SingleStepRunsAnInstructionOrABranchWithItsDelaySlot) {
    bench64 b(big_endian());
    b.core->with_core([&](mips64_board_cpu& cpu, debug_unit&) {
        for (std::size_t i = 0; i < std::size(program); ++i) {
            ASSERT_TRUE(cpu.memory().store(program_physical + 4 * i, 4, program[i]));
        }
    });
    b.ejtag.control(halt);
    // DEPC at the program, Debug.SSt set, DERET.
    b.ejtag.feed_all(debug_vector, {lui_a4_8000, ori_a4_1000, dmtc0_a4_depc, mfc0_a4_debug,
                                    ori_a4_sst, mtc0_a4_debug, deret});

    struct step_case {
        std::uint64_t depc;
        std::uint64_t v0;
        std::uint64_t v1;
    };
    // After each step: DEPC, $2, $3 ($4 stays 0: the branch skips it).
    const step_case steps[] = {
        {program_address + 4, 5, 0},
        {program_address + 8, 0x500000000u, 0},
        {program_address + 0x14, 0x500000000u, 7},
    };
    for (const step_case& s : steps) {
        SCOPED_TRACE(s.depc);
        EXPECT_EQ(b.ejtag.read_depc(), s.depc);
        // $2 with all 64 bits through Data.
        b.ejtag.feed(debug_vector + 16, sd_v0_1000);
        EXPECT_EQ(b.ejtag.take_store(pending_doubleword_store, 0xFFFFFFFFFF201007u), s.v0);
        b.core->with_core([&](mips64_board_cpu& cpu, debug_unit& unit) {
            EXPECT_EQ(cpu.core().gpr(3), s.v1);
            EXPECT_EQ(cpu.core().gpr(4), 0u);
            EXPECT_EQ(unit.debug_register_value() &
                          (debug_register::dss | debug_register::dint | debug_register::dbp),
                      debug_register::dss);
        });
        b.ejtag.feed_all(debug_vector + 20, {dmfc0_t3_desave, deret});
    }
    // The last DERET stepped onto the SDBBP; with SSt cleared the program runs into it.
    EXPECT_EQ(b.ejtag.read_depc(), program_address + 0x14);
    b.ejtag.feed_all(debug_vector + 16,
                     {mfc0_a4_debug, ins_a4_clear_sst, mtc0_a4_debug, dmfc0_t3_desave, deret});
    ASSERT_TRUE(b.wait_for_debug_mode());
    EXPECT_EQ(b.ejtag.read_depc(), program_address + 0x14);
    b.core->with_core([&](mips64_board_cpu&, debug_unit& unit) {
        EXPECT_EQ(unit.debug_register_value() &
                      (debug_register::dss | debug_register::dint | debug_register::dbp),
                  debug_register::dbp);
    });
}

#ifdef XQ_MIPS64_BOARD_PROGRAMS
// The free-running core with the counting program: $2 and $3 set, then $4 counts in the loop
// daddiu (0x100c), b (0x1010), its delay slot (0x1014).
mips64_core_config counter_config(bool big_endian) {
    mips64_core_config config = core_config(big_endian, true);
    config.elf = std::string(XQ_MIPS64_BOARD_PROGRAMS) + "/mips64_board_counter_" +
                 (big_endian ? "be" : "le") + ".elf";
    return config;
}

bool in_counting_loop(std::uint64_t depc) {
    return depc == 0xFFFFFFFF8000100Cu || depc == 0xFFFFFFFF80001010u;
}

TEST_P(Mips64Core, RunsA64BitProgramAndStopsItForTheProbe) {
    bench64 b(counter_config(big_endian()));
    const std::shared_ptr<mips64_core>& core = b.core;
    core64_probe& ejtag = b.ejtag;
    // The program counts in $4 once it has set $2 and $3; the deadline only ends a broken run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (core->with_core([](mips64_board_cpu& cpu, debug_unit&) {
        return cpu.core().gpr(4) == 0;
    }) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }

    ejtag.control(halt);
    const std::uint64_t depc = ejtag.read_depc();
    EXPECT_TRUE(in_counting_loop(depc)) << std::hex << depc;
    // $3 = 5 << 32 | 7, all 64 bits through Data: sd $3, 0x1000($15).
    ejtag.feed(debug_vector + 16, 0xFDE31000u);
    EXPECT_EQ(ejtag.take_store(pending_doubleword_store, 0xFFFFFFFFFF201007u), 0x500000007u);
    core->with_core([](mips64_board_cpu& cpu, debug_unit&) {
        EXPECT_GT(cpu.core().gpr(4), 0u);
        EXPECT_EQ(cpu.core().gpr(2), 0x500000000u);
    });
}

// A probe operation right after the DERET that lets the program go finds it moved on, as on a
// real core, whether or not the program's thread has had the processor in between: halted at
// once, the core stands in the loop with $2 set and a count in $4.
TEST_P(Mips64Core, TheProgramMovesOnBeforeTheNextProbeOperation) {
    bench64 b(counter_config(big_endian()));
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // EJTAGBOOT and a reset: debug mode at the reset vector, the registers as reset leaves
        // them.
        b.probe.select(0, ejtag_ir::ejtagboot);
        b.probe.sideband(1, 2);
        b.probe.sideband(1, 3);
        ASSERT_EQ(b.ejtag.control(), pending_word_fetch);
        ASSERT_EQ(b.ejtag.read_depc(), reset_vector);
        b.core->with_core([](mips64_board_cpu& cpu, debug_unit&) { cpu.core().set_gpr(4, 0); });

        b.ejtag.feed_all(debug_vector + 16, {dmfc0_t3_desave, deret});
        b.ejtag.control(halt);
        ASSERT_EQ(b.ejtag.control(), pending_word_fetch);
        const std::uint64_t depc = b.ejtag.read_depc();
        EXPECT_TRUE(in_counting_loop(depc)) << std::hex << depc;
        b.core->with_core([](mips64_board_cpu& cpu, debug_unit&) {
            EXPECT_EQ(cpu.core().gpr(2), 0x500000000u);
            EXPECT_GT(cpu.core().gpr(4), 0u);
        });
    }
}
#endif

TEST_P(Mips64Core, ResetWithEjtagbootStopsAtTheResetVector) {
    bench64 b(big_endian());
    b.probe.select(0, ejtag_ir::ejtagboot);
    b.probe.sideband(1, 2);
    b.probe.sideband(1, 3);
    EXPECT_EQ(b.ejtag.control(), pending_word_fetch);
    EXPECT_EQ(b.ejtag.address(), debug_vector);
    EXPECT_EQ(b.ejtag.read_depc(), reset_vector);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, Mips64Core, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "big" : "little");
                         });

TEST(Mips64Chain, A32BitAndA64BitCoreAnswerOnOneChain) {
    auto tap64 = mips64_core::make_tap(core_config(false, true));
    mips_core_config config32;
    config32.free_running = false;
    auto tap32 = mips_core::make_tap(config32);
    // The 64-bit core nearest TDO.
    socket_probe probe({tap64, tap32});
    core64_probe core64(probe, 0, false);

    EXPECT_EQ(probe.scan(0, ejtag_ir::impcode, 0, 32), 0x61404001u);
    EXPECT_EQ(probe.scan(1, ejtag_ir::impcode, 0, 32), 0x61404000u);

    probe.scan(0, ejtag_ir::control, halt, 32);
    probe.scan(1, ejtag_ir::control, halt, 32);
    EXPECT_EQ(core64.control(), pending_word_fetch);
    EXPECT_EQ(probe.scan(1, ejtag_ir::control, neutral, 32), 0xC004C008u);
    EXPECT_EQ(core64.address(), debug_vector);
    EXPECT_EQ(probe.scan(1, ejtag_ir::address, 0, 32), 0xFF200200u);
    EXPECT_EQ(core64.read_depc(), reset_vector);
}

#ifdef XQ_MIPS_BOARD_PROGRAM
// The mips_board program puts a 64-bit core beside a 32-bit one when told to.
TEST(Mips64Chain, TheBoardProgramServesA64BitCore) {
    child_process board({XQ_MIPS_BOARD_PROGRAM, "--tap", "mips64,endian=little", "--tap",
                         "mips32,halted", "--elf", "none"});
    const std::optional<std::string> ready = board.line();
    ASSERT_TRUE(ready && ready->rfind("ready ", 0) == 0) << board.seen();
    socket_probe probe(static_cast<std::uint16_t>(std::stoul(ready->substr(6))), 2);
    core64_probe core64(probe, 0, false);
    EXPECT_EQ(probe.scan(0, ejtag_ir::impcode, 0, 32), 0x61404001u);
    EXPECT_EQ(probe.scan(1, ejtag_ir::impcode, 0, 32), 0x61404000u);
    core64.control(halt);
    EXPECT_EQ(core64.control(), pending_word_fetch);
    EXPECT_EQ(core64.address(), debug_vector);
    EXPECT_EQ(core64.read_depc(), reset_vector);
}
#endif

TEST(Mips64Description, ParsesKeysAndRefusesBadOnes) {
    const mips64_core_config parsed = parse_mips64_description(
        "mips64,endian=little,ram=0x100000,halted,idcode=0x1234567F,budget=10,ejtag=4,elf=a.elf");
    EXPECT_EQ(parsed.elf, "a.elf");
    EXPECT_EQ(parsed.byte_order, cpu_byte_order::little);
    EXPECT_EQ(parsed.ram_bytes, 0x100000u);
    EXPECT_FALSE(parsed.free_running);
    EXPECT_EQ(parsed.tap.idcode, 0x1234567Fu);
    EXPECT_EQ(parsed.tap.impcode, 0x81404001u);
    EXPECT_EQ(parsed.debug.ejtag_version, 4u);
    EXPECT_EQ(parsed.debug.step_budget, 10u);
    // Bit 0 stays set whatever IMPCODE is given.
    EXPECT_EQ(parse_mips64_description("mips64,impcode=0x20000000").tap.impcode, 0x20000001u);
    EXPECT_EQ(parse_mips64_description("mips64").tap.impcode, 0x61404001u);
    // EJTAG 5, the highest version, comes with the Fast Debug Channel (fast_debug_channel_test).
    EXPECT_EQ(parse_mips64_description("mips64,ejtag=5").tap.impcode, 0xA1404001u);
    EXPECT_TRUE(is_mips64_description("mips64,halted"));
    EXPECT_FALSE(is_mips64_description("mips32"));

    // MMU features: each key sets its Config bit on the core built from the description.
    struct feature_row {
        const char* text;
        unsigned sel;
        std::uint64_t bit;
    };
    for (const feature_row& f : std::vector<feature_row>{{"mips64,halted,asid10", 4, 1u << 28},
                                                         {"mips64,halted,mmid", 5, 1u << 17},
                                                         {"mips64,halted,small-pages", 3, 1u << 4},
                                                         {"mips64,halted,cm", 3, 1u << 29},
                                                         {"mips64,halted,segctl", 3, 1u << 25},
                                                         {"mips64,halted,vz", 3, 1u << 23}}) {
        SCOPED_TRACE(f.text);
        mips64_core core(parse_mips64_description(f.text));
        // Only the named feature's bit among the three.
        core.with_core([&f](mips64_board_cpu& cpu, debug_unit&) {
            const mips64::cp0& c0 = cpu.core().cp0();
            EXPECT_NE(c0.read(16, f.sel).value() & f.bit, 0u);
            const std::uint64_t all =
                (c0.read(16, 3).value() & ((1u << 4) | (1u << 23) | (1u << 25) | (1u << 29))) |
                (c0.read(16, 4).value() & (1u << 28)) | (c0.read(16, 5).value() & (1u << 17));
            EXPECT_EQ(all, f.bit);
            // A coherence manager comes with its GCR block where CMGCRBase says.
            EXPECT_EQ(cpu.coherence() != nullptr, f.sel == 3 && f.bit == (1u << 29));
            if (cpu.coherence() != nullptr) {
                EXPECT_EQ(c0.read(15, 3), coherence_blocks::gcr_default_base >> 4);
            }
        });
    }

    // The MMU kinds Config0.MT reports.
    for (const auto& [text, mt] : std::vector<std::pair<const char*, unsigned>>{
             {"mips64,halted", 1}, {"mips64,halted,mmu=bat", 2}, {"mips64,halted,mmu=fixed", 3}}) {
        SCOPED_TRACE(text);
        mips64_core core(parse_mips64_description(text));
        core.with_core([mt = mt](mips64_board_cpu& cpu, debug_unit&) {
            EXPECT_EQ((cpu.core().cp0().read(16, 0).value() >> 7) & 7, mt);
        });
    }

    for (const char* bad :
         {"mips64,endian=middle", "mips64,bogus=1", "mips64,ram=-1", "mips64,ram=0x20000000",
          "mips64,mmu=dual", "mips64,mmu", "mips64,mmid=1", "mips64,budget=0", "mips64,idcode",
          "mips64,ejtag=6", "mips64,impcode=0xC0000000", "mips64,elf=", "mips32"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(parse_mips64_description(bad), std::invalid_argument);
    }
    mips64_core_config small_ram;
    small_ram.ram_bytes = 0x1000;
    EXPECT_THROW(mips64_core::make_tap(small_ram), std::invalid_argument);
    mips64_core_config missing;
    missing.elf = "/nonexistent/program.elf";
    EXPECT_THROW(mips64_core::make_tap(missing), elf_error);
}

TEST(Mips64Description, IsATapKindOfTheChainServer) {
    add_tap_kind("mips64", [](const std::string& text) {
        const mips64_core_config config = parse_mips64_description(text);
        return device_maker([config] { return mips64_core::make_tap(config); });
    });
    const std::shared_ptr<chain_model> chain =
        build_chain({parse_tap_description("irlen=4"), parse_tap_description("mips64,halted")});
    EXPECT_EQ(chain->ir_lengths(), (std::vector<unsigned>{4, 5}));
    const auto tap = std::dynamic_pointer_cast<ejtag_tap>(chain->device_at(1));
    ASSERT_NE(tap, nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<mips64_core>(tap->target()), nullptr);
    EXPECT_THROW(parse_tap_description("mips64,endian=middle"), std::invalid_argument);
}

} // namespace
} // namespace xq_testing
