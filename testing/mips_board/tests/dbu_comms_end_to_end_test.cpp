// The probe's DBU comms end to end on a cluster whose VP runs the counting program (built by the
// MIPS64r6 cross compilers in both byte orders), through each way a probe reaches a DBU: the
// socket TAP to the mips_board program serving the DBU TAP; the same program with the cluster
// as an APB device behind the chain's debug hub; and the hardware probe's scan engine stand-in
// in process, whose DMXSEG transfers carry the monitor's compressed writes. The comms are made
// by the transport factory from a transport request wherever a chain is served, as the core
// creation makes them. The registers the program loads are worked out from the MIPS objdump's
// disassembly of the program, not from this file.

#include "cores/access/dbu/target_comms_dbu.h"

#include "cores/access/dbu/dbu_monitor.h"
#include "cores/access/dbu/dbu_regs.h"
#include "cores/soc/dbu_transports.h"
#include "foundation/tests/support/program_output.h"
#include "jtag/chain/chain_table.h"
#include "probe_server/probe/settings_manager.h"
#include "probe_server/probe/settings_record.h"
#include "targets/mips_register_naming.h"
#include "testing/mips_board/tests/dbu_board_fixture.h"
#include "testing/qb34_engine/dbu_engine_rig.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace xq_testing {
namespace {

#ifdef XQ_MIPS64_OBJDUMP
const char* const objdump_file = XQ_MIPS64_OBJDUMP;
#else
const char* const objdump_file = nullptr;
#endif
#ifdef XQ_MIPS_BOARD_PROGRAM
const char* const board_file = XQ_MIPS_BOARD_PROGRAM;
#else
const char* const board_file = nullptr;
#endif

constexpr std::uint64_t ckseg0 = 0xFFFFFFFF80000000ull;
constexpr std::uint64_t kseg1 = 0xFFFFFFFFA0000000ull;
// Debug-mode and program steps a VP takes per register capture: enough for the monitor's
// answers, few enough that its idle loop stays cheap.
constexpr std::size_t step_budget = 300;

std::string hex(std::uint64_t value) {
    std::ostringstream text;
    text << "0x" << std::hex << value;
    return text.str();
}

// ---- the program as the MIPS objdump reads it ----

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    return first == std::string::npos
               ? std::string()
               : text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, separator);) {
        parts.push_back(trimmed(part));
    }
    return parts;
}

// Where the counting program loops and what its set-up leaves in the registers.
struct program_layout {
    std::uint64_t entry = 0;
    std::uint64_t loop = 0;
    // The register the loop counts in (the one its first instruction writes), and where it
    // stores the count (the address its store goes through).
    unsigned counter = 0;
    std::uint64_t count_address = 0;
    // Every other register the set-up writes, with its value.
    std::map<unsigned, std::uint64_t> loaded;
};

unsigned gpr_number(const std::string& text) {
    if (text.size() < 2 || text[0] != '$') {
        throw std::runtime_error("not a register: " + text);
    }
    return static_cast<unsigned>(std::stoul(text.substr(1)));
}

// Works the set-up out from "objdump -d" with numeric register names: the instructions from
// __start to count_loop, of the few kinds a constant load takes (anything else fails the test).
program_layout layout_of(const std::string& elf) {
    const test_support::program_result listed =
        test_support::run_program({objdump_file, "-d", "-M", "gpr-names=numeric", elf});
    if (!listed.succeeded()) {
        throw std::runtime_error("objdump failed on " + elf);
    }
    struct instruction {
        std::string mnemonic;
        std::vector<std::string> operands;
    };
    std::map<std::uint64_t, instruction> code;
    std::map<std::string, std::uint64_t> labels;
    std::istringstream lines(listed.output);
    for (std::string line; std::getline(lines, line);) {
        // "ffffffff80001060 <count_loop>:" or "ffffffff80001000:\t3c058000 \tlui\t$5,0x8000".
        const std::size_t open = line.find(" <");
        if (open != std::string::npos && line.size() > 2 && line.substr(line.size() - 2) == ">:") {
            labels[line.substr(open + 2, line.size() - open - 4)] =
                std::stoull(line.substr(0, open), nullptr, 16);
            continue;
        }
        const std::vector<std::string> fields = split(line, '\t');
        if (fields.size() < 3 || fields[0].empty() || fields[0].back() != ':') {
            continue;
        }
        instruction one{fields[2],
                        fields.size() > 3 ? split(fields[3], ',') : std::vector<std::string>{}};
        code[std::stoull(fields[0].substr(0, fields[0].size() - 1), nullptr, 16)] = one;
    }
    program_layout layout;
    if (labels.count("__start") == 0 || labels.count("count_loop") == 0) {
        throw std::runtime_error("no __start or count_loop in " + elf);
    }
    layout.entry = labels["__start"];
    layout.loop = labels["count_loop"];
    std::uint64_t gpr[32] = {};
    std::set<unsigned> written;
    const auto immediate = [](const std::string& text) { return std::stoll(text, nullptr, 0); };
    for (auto it = code.lower_bound(layout.entry); it != code.end() && it->first < layout.loop;
         ++it) {
        const instruction& i = it->second;
        const std::vector<std::string>& o = i.operands;
        if (o.size() < 2) {
            ADD_FAILURE() << "unexpected instruction at " << hex(it->first) << ": " << i.mnemonic;
            continue;
        }
        const unsigned target = gpr_number(o[0]);
        std::uint64_t value = 0;
        if (i.mnemonic == "lui" && o.size() == 2) {
            value = static_cast<std::uint64_t>(
                static_cast<std::int64_t>(static_cast<std::int32_t>(immediate(o[1]) << 16)));
        } else if (i.mnemonic == "ori" && o.size() == 3) {
            value = gpr[gpr_number(o[1])] | static_cast<std::uint64_t>(immediate(o[2]));
        } else if (i.mnemonic == "daddiu" && o.size() == 3) {
            value = gpr[gpr_number(o[1])] + static_cast<std::uint64_t>(immediate(o[2]));
        } else if ((i.mnemonic == "dsll" || i.mnemonic == "dsll32") && o.size() == 3) {
            value = gpr[gpr_number(o[1])] << (immediate(o[2]) + (i.mnemonic == "dsll32" ? 32 : 0));
        } else if (i.mnemonic == "move" && o.size() == 2) {
            value = gpr[gpr_number(o[1])];
        } else {
            ADD_FAILURE() << "unexpected instruction at " << hex(it->first) << ": " << i.mnemonic;
            continue;
        }
        if (target != 0) {
            gpr[target] = value;
            written.insert(target);
        }
    }
    const auto first = code.find(layout.loop);
    if (first == code.end() || first->second.operands.empty()) {
        throw std::runtime_error("no loop at count_loop in " + elf);
    }
    layout.counter = gpr_number(first->second.operands[0]);
    for (auto it = first; it != code.end(); ++it) {
        // "sd $4,0($5)".
        const std::vector<std::string>& o = it->second.operands;
        const std::size_t base = o.size() == 2 ? o[1].find("($") : std::string::npos;
        if (it->second.mnemonic == "sd" && base != std::string::npos) {
            layout.count_address = gpr[gpr_number(o[1].substr(base + 1, o[1].size() - base - 2))] +
                                   static_cast<std::uint64_t>(immediate(o[1].substr(0, base)));
            break;
        }
    }
    if (layout.count_address == 0) {
        throw std::runtime_error("no store of the count in " + elf);
    }
    for (const unsigned r : written) {
        if (r != layout.counter) {
            layout.loaded[r] = gpr[r];
        }
    }
    return layout;
}

// The counting program of programs64/dbu_counter.S in one byte order; nullopt without the
// MIPS64 cross compilers.
std::optional<std::string> counter_program(bool big) {
#ifdef XQ_MIPS64_BOARD_PROGRAMS
    return std::string(XQ_MIPS64_BOARD_PROGRAMS) + "/mips64_dbu_counter_" + (big ? "be" : "le") +
           ".elf";
#else
    (void)big;
    return std::nullopt;
#endif
}

// ---- the three front ends ----

enum class front { socket_tap, debug_hub, probe_engine };

struct e2e_case {
    front way;
    bool big;
};

std::string name_of(const ::testing::TestParamInfo<e2e_case>& info) {
    const char* way = info.param.way == front::socket_tap  ? "socket_tap"
                      : info.param.way == front::debug_hub ? "debug_hub"
                                                           : "probe_engine";
    return std::string(way) + (info.param.big ? "_big" : "_little");
}

// The comms of core 0 on a cluster running the program: out of process the mips_board program
// serves the chain (a plain TAP, then the DBU TAP or the debug hub, whose slot 1 holds the
// cluster), in process the engine rig holds the cluster.
struct station {
    station(const e2e_case& c, const std::string& program) {
        const std::string order = c.big ? "big" : "little";
        if (c.way == front::probe_engine) {
            dbu_cluster_config config =
                dbu_board::cluster_config(c.big ? cpu_byte_order::big : cpu_byte_order::little);
            config.elf = program;
            config.step_budget = step_budget;
            rig = std::make_unique<dbu_engine_rig>(config);
            target_comms_dbu::setup s;
            // The rig's own register layer (shared, not owned), so that its cache stays true.
            s.regs = std::shared_ptr<dbu_regs>(std::shared_ptr<void>(), rig->regs.get());
            s.settings = &rig->core_settings;
            s.clock = &clock;
            own = std::make_unique<target_comms_dbu>(s);
            comms = own.get();
            return;
        }
        const bool hub = c.way == front::debug_hub;
        const std::string budget = std::to_string(step_budget);
        const std::string description =
            hub ? "mdh,apb=empty,apb=dbu:endian=" + order + ":budget=" + budget + ":elf=" + program
                : "dbu,endian=" + order + ",budget=" + budget + ",elf=" + program;
        board = std::make_unique<dbu_board::board_program>(
            board_file,
            std::initializer_list<std::string>{"irlen=5,idcode=0x2000124f", description},
            std::vector<std::uint8_t>{5, 5});
        if (!board->started()) {
            return;
        }
        transport_request request;
        request.jtag = board->jtag;
        request.tap_type = hub ? tdd::tap_types::mips_oci_apb : tdd::tap_types::mips_oci;
        request.tap_number = 1;
        request.apb_device_index = 1;
        request.is_64bit = true;
        request.settings = &settings;
        transport = make_dbu_transport(request);
        comms = dynamic_cast<target_comms_dbu*>(transport.get());
    }
    ~station() {
        transport.reset();
        own.reset();
    }

    bool action(std::uint32_t code) { return comms->simple_action(0, code); }

    // Memory through the monitor: 32-bit elements written, elements of the width given read,
    // each held in the buffer by value.
    void write_memory(std::uint64_t address, std::vector<std::uint32_t>& words, bool code) {
        const memory::request w = dbu_board::request_over(address, 4 * words.size(), 4, words);
        EXPECT_TRUE(comms->write(w, code, false));
    }
    std::vector<std::uint32_t> read_memory(std::uint64_t address, std::size_t count,
                                           std::uint32_t width = 4) {
        std::vector<std::uint32_t> words(count, 0);
        memory::request r = dbu_board::request_over(address, 4 * count, width, words);
        EXPECT_TRUE(comms->read(r, false));
        return words;
    }

    // Out of process.
    settings_manager settings;
    std::unique_ptr<dbu_board::board_program> board;
    std::shared_ptr<target_comms> transport;
    // In process.
    std::unique_ptr<dbu_engine_rig> rig;
    dbu_board::polling_clock clock;
    std::unique_ptr<target_comms_dbu> own;

    target_comms_dbu* comms = nullptr;
};

// Registers read at a halt: the GPRs, the PC and CP0's Debug, DEPC and Config, in one list of
// mixed sizes.
struct halted_state {
    std::uint64_t gpr[32] = {};
    std::uint64_t pc = 0;
    std::uint64_t debug = 0;
    std::uint64_t depc = 0;
    std::uint64_t config = 0;
};

constexpr std::uint32_t pc_index = 66;
constexpr std::uint32_t debug_dm = 1u << 30;
constexpr std::uint32_t config_be = 1u << 15;

halted_state read_halted(station& s) {
    std::vector<comms::register_entry> entries;
    for (std::uint32_t r = 1; r < 32; ++r) {
        entries.push_back({r, 8});
    }
    entries.push_back({pc_index, 8});
    entries.push_back({targets::mips::cp0_index(23, 0), 4});
    entries.push_back({targets::mips::cp0_index(24, 0), 8});
    entries.push_back({targets::mips::cp0_index(16, 0), 4});
    const std::vector<std::uint64_t> values = dbu_board::read_registers(*s.comms, 0, entries);
    halted_state h;
    for (std::uint32_t r = 1; r < 32; ++r) {
        h.gpr[r] = values[r - 1];
    }
    h.pc = values[31];
    h.debug = values[32];
    h.depc = values[33];
    h.config = values[34];
    return h;
}

// Halts the running program and checks what the halt shows against the program's layout: the
// constants, the PC in the loop, debug mode, the byte order, and the count in memory. Returns
// the count.
std::uint64_t halt_and_check(station& s, const program_layout& layout, bool big) {
    EXPECT_TRUE(s.action(comms_action::is_running));
    EXPECT_TRUE(s.action(comms_action::halt));
    EXPECT_FALSE(s.action(comms_action::is_running));
    EXPECT_TRUE(s.comms->monitor().is_loaded());
    EXPECT_TRUE(s.action(comms_action::do_on_halt));
    const halted_state h = read_halted(s);
    for (const auto& loaded : layout.loaded) {
        EXPECT_EQ(hex(h.gpr[loaded.first]), hex(loaded.second)) << "$" << loaded.first;
    }
    EXPECT_TRUE(h.pc == layout.loop || h.pc == layout.loop + 4) << hex(h.pc);
    EXPECT_EQ(h.depc, h.pc);
    EXPECT_NE(h.debug & debug_dm, 0u) << hex(h.debug);
    EXPECT_EQ((h.config & config_be) != 0, big) << hex(h.config);
    const std::uint64_t count = h.gpr[layout.counter];
    EXPECT_GT(count, 0u);
    // The loop stores the count from its branch's delay slot: memory holds it, or one less just
    // after the increment.
    const std::vector<std::uint32_t> stored = s.read_memory(layout.count_address, 2, 8);
    std::uint64_t in_memory = 0;
    std::memcpy(&in_memory, stored.data(), sizeof in_memory);
    EXPECT_TRUE(in_memory == count || in_memory + 1 == count)
        << "memory " << in_memory << ", $" << layout.counter << " " << count;
    return count;
}

// Words like code: a run of instruction words repeated, each repeat a little different, so that
// the monitor's compressor finds matches.
std::vector<std::uint32_t> code_like(std::size_t count, std::uint32_t salt) {
    static const std::uint32_t run[] = {0x3C058000u, 0x34A58000u, 0x64020005u, 0x0002103Cu,
                                        0x64430007u, 0xFCA40000u, 0x1000FFFEu, 0x00002025u,
                                        0x8FBF001Cu, 0x27BD0020u, 0x03E00009u, 0xAFB00010u};
    std::vector<std::uint32_t> words(count);
    for (std::size_t i = 0; i < count; ++i) {
        words[i] = run[i % 12] ^ static_cast<std::uint32_t>((i / 48 + salt) << 7);
    }
    return words;
}

// "none", or the first word where the two differ.
std::string first_difference(const std::vector<std::uint32_t>& got,
                             const std::vector<std::uint32_t>& expected) {
    if (got.size() != expected.size()) {
        return std::to_string(got.size()) + " words, not " + std::to_string(expected.size());
    }
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (got[i] != expected[i]) {
            return "word " + std::to_string(i) + ": " + hex(got[i]) + ", not " + hex(expected[i]);
        }
    }
    return "none";
}

class DbuCommsEndToEnd : public ::testing::TestWithParam<e2e_case> {
protected:
    void SetUp() override {
        const std::optional<std::string> elf = counter_program(GetParam().big);
        if (!elf || objdump_file == nullptr ||
            (GetParam().way != front::probe_engine && board_file == nullptr)) {
            GTEST_FAIL() << "no MIPS64 cross tools or mips_board program";
        }
        program_ = *elf;
        layout_ = layout_of(program_);
        // The program's constants: at least three that use all 64 bits.
        unsigned full = 0;
        for (const auto& loaded : layout_.loaded) {
            full += (loaded.second >> 56) != 0 && (loaded.second & 0xFF) != 0 ? 1 : 0;
        }
        ASSERT_GE(full, 3u) << "the program's set-up lost its constants";
    }

    std::string program_;
    program_layout layout_;
};

// Halt, registers, memory, cache operations, the TLB, resume and the next halt, a board reset
// with halt-after-reset and its acknowledgement, and the Fast Debug Channel both ways.
TEST_P(DbuCommsEndToEnd, DebugsTheRunningProgram) {
    const e2e_case c = GetParam();
    station s(c, program_);
    ASSERT_NE(s.comms, nullptr);
    EXPECT_EQ(s.action(comms_action::is_big_endian), c.big);

    std::uint64_t count = 0;
    {
        SCOPED_TRACE("first halt");
        count = halt_and_check(s, layout_, c.big);
    }

    {
        SCOPED_TRACE("memory");
        // A code-sized buffer written as code, more than the monitor's data buffer takes at
        // once; bigger where compression is to find matches (and the front end is fast).
        const std::size_t words = s.rig ? 3 * 1024 : 1280;
        constexpr std::uint64_t plain_at = ckseg0 + 0x10000;
        std::vector<std::uint32_t> image = code_like(words, 1);
        if (s.rig) {
            s.rig->core_settings.dbu.monitor_data_compression = false;
        }
        const std::size_t plain_before = s.rig ? s.rig->engine.dmxseg_words() : 0;
        s.write_memory(plain_at, image, true);
        const std::size_t plain_moved = s.rig ? s.rig->engine.dmxseg_words() - plain_before : 0;
        EXPECT_EQ(first_difference(s.read_memory(plain_at, words), image), "none");
        if (s.rig) {
            // The same buffer compressed elsewhere: the target's memory holds the same bytes
            // as the plain path left, the host reads the same words back, and fewer words
            // crossed the exchange.
            constexpr std::uint64_t packed_at = ckseg0 + 0x20000;
            s.rig->core_settings.dbu.monitor_data_compression = true;
            const std::size_t before = s.rig->engine.dmxseg_words();
            s.write_memory(packed_at, image, true);
            const std::size_t packed_moved = s.rig->engine.dmxseg_words() - before;
            s.rig->core_settings.dbu.monitor_data_compression = false;
            EXPECT_LT(packed_moved * 4, plain_moved * 3)
                << packed_moved << " words compressed, " << plain_moved << " plain";
            EXPECT_EQ(first_difference(s.read_memory(packed_at, words), image), "none");
            std::vector<std::uint8_t> plain_bytes(4 * words), packed_bytes(4 * words);
            mips64::physical_memory& memory = s.rig->cluster().memory();
            ASSERT_TRUE(memory.read(plain_at - ckseg0, plain_bytes.data(), plain_bytes.size()));
            ASSERT_TRUE(memory.read(packed_at - ckseg0, packed_bytes.data(), packed_bytes.size()));
            EXPECT_TRUE(plain_bytes == packed_bytes) << "the two paths left different bytes";
            // Elements are stored by value: the core loads the words the host wrote.
            std::uint64_t loaded = 0;
            ASSERT_TRUE(memory.load(packed_at - ckseg0 + 4 * 5, 4, loaded));
            EXPECT_EQ(hex(loaded), hex(image[5]));
        }
    }

    {
        SCOPED_TRACE("cache operation");
        // The board's VP has no caches; the operation must leave the monitor serving.
        s.comms->cache_op(
            0, zel::make_range(ckseg0 + 0x10000, ckseg0 + 0x11000, TargetAddress::kind_64), 64,
            0x15, 64, 0);
        EXPECT_EQ(s.comms->read_register_impl(0, layout_.loaded.begin()->first),
                  layout_.loaded.begin()->second);
    }

    {
        SCOPED_TRACE("TLB");
        dbu_board::check_tlb_round_trip(*s.comms, 2, 0x4321A000u, 0x2345);
    }

    {
        SCOPED_TRACE("resume and halt again");
        ASSERT_TRUE(s.action(comms_action::resume));
        EXPECT_TRUE(s.action(comms_action::is_running));
        const std::uint64_t later = halt_and_check(s, layout_, c.big);
        EXPECT_GT(later, count) << "the program ran on";
        ASSERT_TRUE(s.action(comms_action::resume));
    }

    {
        SCOPED_TRACE("board reset");
        EXPECT_TRUE(s.comms->simple_action_enable(0, comms_action::set_halt_after_reset, true));
        s.comms->assert_reset(comms_reset::system, false);
        s.comms->assert_reset(comms_reset::system, true);
        EXPECT_TRUE(s.action(comms_action::did_reset_occur));
        EXPECT_TRUE(s.action(comms_action::ack_reset));
        EXPECT_FALSE(s.action(comms_action::did_reset_occur));
        EXPECT_FALSE(s.action(comms_action::is_running)) << "halted by the reset";
        ASSERT_TRUE(s.action(comms_action::halt));
        EXPECT_TRUE(s.action(comms_action::do_on_halt));
        const halted_state h = read_halted(s);
        EXPECT_EQ(hex(h.pc), hex(mips64::cpu::reset_vector));
        EXPECT_NE(h.debug & debug_dm, 0u);
        // Without halt-after-reset the program starts again from the reset vector.
        EXPECT_TRUE(s.comms->simple_action_enable(0, comms_action::set_halt_after_reset, false));
        ASSERT_TRUE(s.action(comms_action::resume));
        halt_and_check(s, layout_, c.big);
        ASSERT_TRUE(s.action(comms_action::resume));
    }

    {
        SCOPED_TRACE("fast debug channel");
        // The halted VP is the program side: the monitor's stores and loads for it reach the
        // channel's registers.
        ASSERT_TRUE(s.action(comms_action::halt));
        const auto fdc_register_at = [](std::uint32_t offset) {
            return kseg1 + dbu_fdc_physical + offset;
        };
        std::vector<std::uint32_t> sent{0x600DF00Du};
        s.write_memory(fdc_register_at(fdc_register::transmit0 + 8 * 6), sent, false);
        std::uint32_t tx = 0xFEEDC0DEu, rx = 0, rx_channel = 0;
        bool rx_valid = false, tx_blocked = true;
        s.comms->scan_fdc(0, 9, tx, rx, false, rx_valid, true, tx_blocked, rx_channel);
        EXPECT_TRUE(rx_valid);
        EXPECT_EQ(hex(rx), hex(sent[0]));
        EXPECT_EQ(rx_channel, 6u);
        EXPECT_FALSE(tx_blocked);
        const std::uint32_t status = s.read_memory(fdc_register_at(fdc_register::status), 1)[0];
        EXPECT_EQ((status >> 4) & 0xFu, 9u) << hex(status);
        EXPECT_EQ(hex(s.read_memory(fdc_register_at(fdc_register::receive), 1)[0]),
                  hex(0xFEEDC0DEu));
        EXPECT_NE(s.read_memory(fdc_register_at(fdc_register::status), 1)[0] &
                      fdc_register::rx_empty,
                  0u);
        // Nothing more for the probe.
        s.comms->scan_fdc(0, 9, tx, rx, true, rx_valid, true, tx_blocked, rx_channel);
        EXPECT_FALSE(rx_valid);
        ASSERT_TRUE(s.action(comms_action::resume));
    }
}

INSTANTIATE_TEST_SUITE_P(
    FrontEndsAndOrders, DbuCommsEndToEnd,
    ::testing::Values(e2e_case{front::socket_tap, false}, e2e_case{front::socket_tap, true},
                      e2e_case{front::debug_hub, false}, e2e_case{front::debug_hub, true},
                      e2e_case{front::probe_engine, false}, e2e_case{front::probe_engine, true}),
    name_of);

} // namespace
} // namespace xq_testing
