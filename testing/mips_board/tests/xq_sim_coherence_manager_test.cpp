// The coherence manager's trace control block through XQ-sim, end to end: the board's chain holds
// a MIPS32 core with a trace control block and, after it, a coherence manager's TAP (which
// autodetection makes a SoC of its own, of the EJTAG kind, with the coherence manager as its
// core). The host reads and writes the manager's trace registers by register list and through
// their memory region, and reads its trace memory; the core's registers come from its own block.
// Behind a DBU (a loaded table listing the manager after the cluster's core), the manager reads
// the debug-segment form of its configuration word through the ring bus, and the host reaches its
// trace registers in either naming.

#include "testing/mips_board/trace_control_block.h"

#include "xq_sim_board_session.h"

namespace {

using namespace xq_sim_board;

const Nail::TargetSelector manager(1, 0);

// Register indexes of the trace control block (EJTAG TAP forms and TCBDATA registers).
constexpr std::uint32_t tcbcontrola = 703;
constexpr std::uint32_t tcbcontrolb = 704;
constexpr std::uint32_t tcbcontrolc = 706;
constexpr std::uint32_t tcbcontrold = 708;
constexpr std::uint32_t tcbcontrole = 709;
constexpr std::uint32_t tcbconfig = 7714;
constexpr std::uint32_t tcbrdp = 7719;
constexpr std::uint32_t tcbwrp = 7720;
constexpr std::uint32_t tcbtrig0 = 7730;

// The coherence manager's memory: its trace registers (four bytes per TAP instruction from
// 0x10) and its trace data.
constexpr std::uint32_t tcb_register_space = 31;
constexpr std::uint32_t trace_data_space = 32;
constexpr std::uint32_t tcb_control_a_address = 0x10 * 4;

// The board's blocks: the manager's with 1 KiB of memory (128 words, 40 of them recorded), the
// core's with 512 bytes.
constexpr std::uint32_t manager_config = 0x00040023u;
constexpr std::uint32_t core_config = 0x00020022u;
constexpr std::uint32_t recorded_words = 40;

class XqSimCoherenceManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!available()) {
            GTEST_FAIL() << "XQ-sim, the MIPS board, its programs or the MIPS nm is not built here";
        }
        board_ = std::make_unique<session>(
            std::vector<std::string>{"--tap", "mips32,tcb=" + std::to_string(core_config), "--tap",
                                     "cm,tcbconfig=" + std::to_string(manager_config) +
                                         ",fill=" + std::to_string(recorded_words)},
            "mips cm");
        device_ = &board_->device();
    }
    void TearDown() override { board_.reset(); }

    std::vector<std::uint64_t> read(const Nail::TargetSelector& target,
                                    const std::vector<std::uint32_t>& ids) {
        std::vector<std::uint64_t> values;
        for (const integer_variant& v : device_->ReadRegistersByIndex(target, ids, abi_o32)) {
            values.push_back(v.to_uint64() & 0xFFFFFFFFu);
        }
        return values;
    }
    void write(const Nail::TargetSelector& target, std::uint32_t id, std::uint32_t value) {
        device_->WriteRegistersByIndex(target, {id}, {integer_variant(value)}, abi_o32);
    }
    std::vector<std::uint32_t> read_memory(std::uint32_t type, std::uint32_t address,
                                           std::uint32_t count) {
        std::vector<std::uint32_t> words(count, 0xDEADBEEF);
        std::uint32_t done = 0;
        device_->ReadMemory(manager, type, TargetAddress(address, 0), 4, count, words.data(), done,
                            host_order, nullptr, std::nullopt);
        EXPECT_EQ(done, count);
        return words;
    }

    std::unique_ptr<session> board_;
    Nail::IDevice* device_ = nullptr;
};

TEST_F(XqSimCoherenceManagerTest, DetectionMakesTheManagerACoreOfItsOwnSoc) {
    const std::vector<std::uint32_t> table = device_->ProbeTDD();
    // Header (3 words), then per TAP a row of 10 words and its core's descriptor of 54.
    ASSERT_EQ(table.size(), 3u + 2 * (10 + 54));
    // The second row: the coherence manager's SoC kind (7), one core.
    EXPECT_EQ(table[3 + 64 + 5], 7u);
    EXPECT_EQ(table[3 + 64 + 6], 1u);
    // Each block answers with its own configuration.
    EXPECT_EQ(read(manager, {tcbconfig}), std::vector<std::uint64_t>{manager_config});
    EXPECT_EQ(read(core0, {tcbconfig}), std::vector<std::uint64_t>{core_config});
}

TEST_F(XqSimCoherenceManagerTest, RegisterWritesStickAndReadBackOnBothPaths) {
    struct register_case {
        std::uint32_t id;
        std::uint32_t written;
        std::uint32_t read_back;
    };
    const register_case cases[] = {
        {tcbcontrola, 0x12345678u, 0x12345678u},
        // Control B takes a write with WE set, which it never shows.
        {tcbcontrolb, 0x80000301u, 0x00000301u},
        {tcbcontrolc, 0x0000CAFEu, 0x0000CAFEu},
        {tcbcontrold, 0x00FF0000u, 0x00FF0000u},
        {tcbcontrole, 0x00000003u, 0x00000003u},
        {tcbtrig0, 0x00C0FFEEu, 0x00C0FFEEu},
        // Read only.
        {tcbconfig, 0xFFFFFFFFu, manager_config},
    };
    for (const register_case& c : cases) {
        SCOPED_TRACE(c.id);
        write(manager, c.id, c.written);
        EXPECT_EQ(read(manager, {c.id}), std::vector<std::uint64_t>{c.read_back});
    }
    // All five control registers in one list, and the same through their memory region.
    EXPECT_EQ(read(manager, {tcbcontrola, tcbcontrolb, tcbcontrolc, tcbcontrold, tcbcontrole}),
              (std::vector<std::uint64_t>{0x12345678u, 0x00000301u, 0x0000CAFEu, 0x00FF0000u,
                                          0x00000003u}));
    EXPECT_EQ(read_memory(tcb_register_space, tcb_control_a_address, 1),
              std::vector<std::uint32_t>{0x12345678u});
    EXPECT_EQ(read_memory(tcb_register_space, tcb_control_a_address + 3 * 4, 1),
              std::vector<std::uint32_t>{0x0000CAFEu});
    std::uint32_t done = 0;
    const std::uint32_t value = 0x00ABCDEFu;
    device_->WriteMemory(manager, tcb_register_space, TargetAddress(tcb_control_a_address, 0), 4, 1,
                         &value, done, host_order, nullptr, std::nullopt);
    EXPECT_EQ(done, 1u);
    EXPECT_EQ(read(manager, {tcbcontrola}), std::vector<std::uint64_t>{value});
    // The core's block is another one.
    EXPECT_EQ(read(core0, {tcbcontrola}), std::vector<std::uint64_t>{0u});
}

TEST_F(XqSimCoherenceManagerTest, TraceMemoryReadsWhatTheBoardRecorded) {
    EXPECT_EQ(read(manager, {tcbwrp}), std::vector<std::uint64_t>{recorded_words * 8});
    // Word by word, then as one block ("trace fast"): the same words, each 64-bit trace word
    // high half first.
    for (const std::uint32_t fast : {0u, 1u}) {
        SCOPED_TRACE(fast);
        device_->WriteSetting(manager, "trace fast", integer_variant(fast),
                              Nail::kSettingTypeUnsigned32, Nail::SettingScope::core);
        // Six words from the fourth.
        write(manager, tcbrdp, 3 * 8);
        const std::vector<std::uint32_t> words = read_memory(trace_data_space, 0, 12);
        for (std::uint32_t k = 0; k < 6; ++k) {
            SCOPED_TRACE(k);
            const std::uint64_t expected = xq_testing::trace_pattern_word(3 + k);
            EXPECT_EQ(words[2 * k], static_cast<std::uint32_t>(expected >> 32));
            EXPECT_EQ(words[2 * k + 1], static_cast<std::uint32_t>(expected));
        }
        EXPECT_EQ(read(manager, {tcbrdp}), std::vector<std::uint64_t>{9 * 8});
    }

    // The trace data cannot be written.
    std::uint32_t done = 0;
    const std::uint32_t value = 1;
    try {
        device_->WriteMemory(manager, trace_data_space, TargetAddress(0, 0), 4, 1, &value, done,
                             host_order, nullptr, std::nullopt);
        ADD_FAILURE() << "a write of trace data was taken";
    } catch (const Nail::Error::any& e) {
        EXPECT_NE(e.detail.find("Cannot Write Trace Data Region."), std::string::npos) << e.detail;
    }
}

// ---------------------------------------------------------------------------------------------
// A linked core's event

// The two cores of a coherent system run the demo program in front of the coherence manager;
// the first stops at a software breakpoint. With "disable trace on halt" the stop is the
// linked core's event, and the manager's running trace stops (control B's enable bit cleared).
TEST(XqSimCoherenceManagerEventTest, ACoreStoppingAtABreakpointStopsTheManagersTrace) {
    if (!available()) {
        GTEST_FAIL() << "XQ-sim, the MIPS board, its programs or the MIPS nm is not built here";
    }
    struct event_case {
        std::uint32_t disable_trace_on_halt;
        std::uint32_t control_b_after;
    };
    const event_case cases[] = {{1, 0x00000300u}, {0, 0x00000301u}};
    const std::string elf = program("demo", true);
    const std::uint32_t tick = symbols_of(elf).at("demo_tick").address;
    for (const event_case& c : cases) {
        SCOPED_TRACE(c.disable_trace_on_halt);
        // The system's two cores, each on its TAP, then the manager's TAP.
        session board(
            {"--tap", "mips32,tcb,cps=2", "--tap", "mips32,tcb,cps=2", "--tap", "cm", "--elf", elf},
            "mips cm event");
        Nail::IDevice& device = board.device();
        device.WriteSetting(core0, "disable trace on halt",
                            integer_variant(c.disable_trace_on_halt), Nail::kSettingTypeUnsigned32,
                            Nail::SettingScope::core);
        device.WriteRegistersByIndex(manager, {tcbcontrolb}, {integer_variant(0x80000301u)},
                                     abi_o32);
        board.halt();
        board.write_word(tick, sdbbp);
        board.resume();
        const Nail::TamselStatus status = board.wait_stopped();
        EXPECT_EQ(session::state_of(status), state_sw_break);
        EXPECT_EQ(session::pc_of(status), tick);
        const std::vector<integer_variant> b =
            device.ReadRegistersByIndex(manager, {tcbcontrolb}, abi_o32);
        ASSERT_EQ(b.size(), 1u);
        EXPECT_EQ(b[0].to_uint64() & 0xFFFFFFFFu, c.control_b_after);
    }
}

// ---------------------------------------------------------------------------------------------
// Behind a DBU

// Words of the table: the header, a row and a core's descriptor; the descriptor's kind and its
// cached TCB configuration word.
constexpr std::size_t header_words = 3;
constexpr std::size_t row_words = 10;
constexpr std::size_t descriptor_words = 54;
constexpr std::size_t row_ir_length = 2;
constexpr std::size_t row_core_count = 6;
constexpr std::size_t descriptor_kind = 1;
constexpr std::size_t descriptor_tcbconfig = 27;
constexpr std::uint32_t mips_cm_kind = 48;
constexpr std::uint32_t not_given = 0xFFFFFFFFu;
constexpr std::uint32_t drseg_tcbconfig = 7710;
constexpr std::uint32_t drseg_tcbcontrola = 7699;

TEST(XqSimCoherenceManagerDbuTest, ALoadedTableMakesTheManagerReadItsOwnBlock) {
    if (!available()) {
        GTEST_FAIL() << "XQ-sim, the MIPS board, its programs or the MIPS nm is not built here";
    }
    // Two cores: the manager's block answers at destination 2.
    constexpr std::size_t cores = 2;
    session board({"--tap", "dbu,cores=2,budget=200,tcbconfig=" + std::to_string(core_config) +
                                ",cmtcbconfig=" + std::to_string(manager_config)},
                  "mips cm dbu");
    Nail::IDevice& device = board.device();
    const std::vector<std::uint32_t> found = device.ProbeTDD();
    ASSERT_EQ(found.size(), header_words + row_words + cores * descriptor_words);
    // The cluster's cores read their own blocks' configuration as they were made.
    const std::size_t first_record = header_words + row_words;
    for (std::size_t c = 0; c < cores; ++c) {
        EXPECT_EQ(found[first_record + c * descriptor_words + descriptor_tcbconfig], core_config)
            << c;
    }

    // The same row with the coherence manager after the cores: its record as the table's
    // template gives it (nothing read yet).
    std::vector<std::uint32_t> table = found;
    table[header_words + row_ir_length] = 5; // the DBU's
    table[header_words + row_core_count] = cores + 1;
    std::vector<std::uint32_t> manager_record(found.begin() + first_record,
                                              found.begin() + first_record + descriptor_words);
    manager_record[descriptor_kind] = mips_cm_kind;
    for (std::size_t w = descriptor_kind + 1; w <= descriptor_tcbconfig; ++w) {
        manager_record[w] = not_given;
    }
    table.insert(table.end(), manager_record.begin(), manager_record.end());
    device.Reset(core0, Nail::ResetType::probe, false);
    device.LoadTDD(table);

    const std::vector<std::uint32_t> loaded = device.ProbeTDD();
    ASSERT_EQ(loaded.size(), table.size());
    const std::size_t manager_at = first_record + cores * descriptor_words;
    EXPECT_EQ(loaded[manager_at + descriptor_kind], mips_cm_kind);
    EXPECT_EQ(loaded[manager_at + descriptor_tcbconfig], manager_config);
    EXPECT_EQ(loaded[first_record + descriptor_tcbconfig], core_config);
    // The cores' own blocks, in their debug-segment form, through the cores' models.
    for (std::uint16_t c = 0; c < cores; ++c) {
        const std::vector<integer_variant> values =
            device.ReadRegistersByIndex(Nail::TargetSelector(0, c), {drseg_tcbconfig}, abi_o32);
        ASSERT_EQ(values.size(), 1u);
        EXPECT_EQ(values[0].to_uint64(), core_config) << c;
    }

    // The host reaches the manager's block in either naming, by register list and through the
    // register window; what the debug unit cannot reach is refused, not read as zeros.
    const Nail::TargetSelector dbu_manager(0, cores);
    device.WriteRegistersByIndex(dbu_manager, {tcbcontrola}, {integer_variant(0x12345678u)},
                                 abi_o32);
    const std::vector<integer_variant> both = device.ReadRegistersByIndex(
        dbu_manager, {drseg_tcbcontrola, tcbcontrola, tcbconfig}, abi_o32);
    ASSERT_EQ(both.size(), 3u);
    EXPECT_EQ(both[0].to_uint64() & 0xFFFFFFFFu, 0x12345678u);
    EXPECT_EQ(both[1].to_uint64() & 0xFFFFFFFFu, 0x12345678u);
    EXPECT_EQ(both[2].to_uint64() & 0xFFFFFFFFu, manager_config);
    std::uint32_t word = 0;
    std::uint32_t done = 0;
    device.ReadMemory(dbu_manager, tcb_register_space, TargetAddress(tcb_control_a_address, 0), 4,
                      1, &word, done, host_order, nullptr, std::nullopt);
    EXPECT_EQ(done, 1u);
    EXPECT_EQ(word, 0x12345678u);
    try {
        device.ReadRegistersByIndex(dbu_manager, {tcbrdp}, abi_o32);
        ADD_FAILURE() << "the read pointer was read behind the DBU";
    } catch (const Nail::Error::any& e) {
        EXPECT_NE(e.detail.find("not reachable through the debug unit"), std::string::npos)
            << e.detail;
    }
}

} // namespace
