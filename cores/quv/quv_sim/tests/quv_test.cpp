#include "cores/quv/quv_sim/quv.h"

#include "cores/framework/memory/map.h"
#include "cores/framework/simulator_target_view.h"
#include "probe_server/server_exception.h"
#include "targets/register_table.h"
#include "testing/sim_mips_view/sim_utilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using simulator::quv;

// A Quv target whose link answers the register control commands 0 to 3 over a model of the
// Jov's words: the control block by offset, the register banks by (unit, index), and byte
// memory per memory type. Registers the model was never given are not answered: the command
// leaves the caller's marker word in place, as a simulator without the register does.
class jov_words_view : public simulator::target_view {
public:
    jov_words_view() { description_.family = 4; }

    std::map<std::uint32_t, std::uint32_t> block;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> banks;
    std::map<std::uint32_t, std::uint32_t> by_index;
    std::set<std::uint8_t> offered_types{0, 1, 12, 13, 16};
    bool direct = false;
    bool refuse_calls = false;
    // Memory accesses at this address of memory type 16 fail.
    std::uint64_t failing_address = ~std::uint64_t{0};
    std::vector<std::string> log;

    void set_bytes(std::uint8_t type, std::uint64_t address, const void* data, std::size_t n) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        for (std::size_t i = 0; i < n; ++i) {
            bytes_[{type, address + i}] = p[i];
        }
    }
    std::uint32_t word_at(std::uint8_t type, std::uint64_t address) const {
        std::uint8_t b[4] = {};
        for (int i = 0; i < 4; ++i) {
            const auto found = bytes_.find({type, address + i});
            b[i] = found == bytes_.end() ? 0 : found->second;
        }
        std::uint32_t w = 0;
        std::memcpy(&w, b, 4);
        return w;
    }

    const simulator::simulator_target_description& description() const override {
        return description_;
    }
    int index() const override { return 0; }
    bool has_memory_type(std::uint32_t type) override {
        return offered_types.count(static_cast<std::uint8_t>(type)) != 0;
    }
    bool use_read_write_registers() override { return direct; }
    bool bypass_read_write_registers() override { return false; }
    void read_registers(std::uint32_t, const std::vector<std::uint32_t>& indexes,
                        std::vector<std::uint64_t>& values) override {
        for (std::size_t i = 0; i < indexes.size(); ++i) {
            log.push_back("read register " + std::to_string(indexes[i]));
            values[i] = by_index[indexes[i]];
        }
    }
    void write_registers(std::uint32_t, const std::vector<std::uint32_t>& indexes,
                         const std::vector<std::uint64_t>& values) override {
        for (std::size_t i = 0; i < indexes.size(); ++i) {
            log.push_back("write register " + std::to_string(indexes[i]));
            by_index[indexes[i]] = static_cast<std::uint32_t>(values[i]);
        }
    }
    int thread_count() override { return 1; }
    bool dcl_events_supported() override { return false; }
    void ioctl(std::uint32_t, std::uint32_t code, std::uint32_t count,
               std::uint32_t* words) override {
        std::string entry = "call " + std::to_string(code);
        for (std::uint32_t i = 0; i < count; ++i) {
            entry += " " + hex(words[i]);
        }
        log.push_back(entry);
        if (refuse_calls) {
            exceptions::raise_category_error(exceptions::code::not_available, "refused");
        }
        switch (code) {
        case quv::call_read_block:
            answer(block, words[0], words[1]);
            break;
        case quv::call_write_block:
            block[words[0]] = words[1];
            break;
        case quv::call_read_unit:
            answer(banks, std::make_pair(words[0], words[1]), words[2]);
            break;
        case quv::call_write_unit:
            banks[{words[0], words[1]}] = words[2];
            break;
        default:
            exceptions::raise_category_error(exceptions::code::not_available, "no such call");
        }
    }
    void reset_target() override { log.push_back("reset_target"); }
    void hard_reset() override { log.push_back("hard_reset"); }
    int target_count() override { return 1; }
    int max_transfer_size() override { return 1024; }
    void add_observer(std::function<void()>) override {}
    std::unique_lock<std::mutex> lock_link() override {
        return std::unique_lock<std::mutex>(link_);
    }

    void read(memory::request& r) override { transfer(r, false); }
    void write(const memory::request& r) override {
        memory::request copy = r;
        transfer(copy, true);
    }

    static std::string hex(std::uint32_t v) {
        char text[16];
        std::snprintf(text, sizeof text, "%x", v);
        return text;
    }

private:
    template <typename Map, typename Key>
    static void answer(const Map& words, const Key& key, std::uint32_t& out) {
        const auto found = words.find(key);
        if (found != words.end()) {
            out = found->second;
        }
    }

    void transfer(memory::request& r, bool write) {
        const auto type = static_cast<std::uint8_t>(r.type);
        const std::uint64_t n = r.range.end - r.range.start;
        log.push_back(std::string(write ? "write " : "read ") + "type " + std::to_string(type) +
                      " " + hex(static_cast<std::uint32_t>(r.range.start)) + "+" +
                      std::to_string(n) +
                      (write && n == 4 ? " = " + hex(word_of(r.buffer)) : std::string()));
        if (r.range.start == failing_address) {
            throw exceptions::memory_not_mapped("no such word");
        }
        for (std::uint64_t i = 0; i < n; ++i) {
            if (write) {
                bytes_[{type, r.range.start + i}] = r.buffer[i];
            } else {
                const auto found = bytes_.find({type, r.range.start + i});
                r.buffer[i] = found == bytes_.end() ? 0 : found->second;
            }
        }
    }
    static std::uint32_t word_of(const std::uint8_t* b) {
        std::uint32_t w = 0;
        std::memcpy(&w, b, 4);
        return w;
    }

    simulator::simulator_target_description description_;
    std::map<std::pair<std::uint8_t, std::uint64_t>, std::uint8_t> bytes_;
    std::mutex link_;
};

constexpr std::uint32_t quv_220 = 0x0F010001;
constexpr std::uint32_t quv_320 = 0x0F010004;

struct quv_fixture {
    explicit quv_fixture(std::uint32_t id = quv_220) {
        view.block[0xfe0] = id;
        view.block[0xff0] = 0x00010001;
    }
    void connect() {
        processor.connect();
        processor.register_memory(utilities.map());
        view.log.clear();
    }
    std::uint32_t read(std::uint32_t number) {
        return static_cast<std::uint32_t>(processor.read_register(0, number).to_uint64());
    }

    xq_testing::sim_utilities utilities;
    jov_words_view view;
    quv processor{utilities, view};
};

// The first register of the table reached through the system-indirect window.
std::uint32_t first_window_register(const registers::simple_table& table) {
    for (std::uint32_t i = 0;; ++i) {
        if (table.lookup(i).unit == 0xFFFFFFFCu) {
            return i;
        }
    }
}

TEST(QuvTest, EachRegisterKindTakesItsOwnPath) {
    quv_fixture f;
    f.connect();
    f.view.block[0x004] = 0x30000000;  // CONTROL
    f.view.banks[{16, 0x20}] = 0x1234; // PC, bank C index 32
    f.view.banks[{32, 0x00}] = 0x120;  // DP0, shifted by 4
    f.view.block[0x12c] = 0x00050003;  // STACK_STATUS
    f.view.block[0x124] = 0xabc;       // STACK_PC_DATA
    const std::uint32_t window = first_window_register(f.processor.register_table(0));
    const std::uint32_t window_offset =
        static_cast<std::uint32_t>(f.processor.register_table(0).lookup(window).address.value);
    const std::uint32_t window_word = 0x2001238 + 4 * ((window_offset >> 16) & 0xF);
    const std::uint32_t raw_window = 0x77 << f.processor.register_table(0).lookup(window).shift;
    f.view.set_bytes(16, window_word, &raw_window, 4);

    struct kind_case {
        const char* name;
        std::uint32_t number;
        std::uint32_t value;
        std::vector<std::string> traffic;
    };
    const kind_case cases[] = {
        {"control block", 142, 0x30000000, {"call 0 4 deadbeef"}},
        {"bank register", 141, 0x1234, {"call 2 10 20 deadbeef"}},
        {"shifted bank register", 0, 0x12, {"call 2 20 0 deadbeef"}},
        {"stack used, computed", 165, 5, {"call 0 12c deadbeef"}},
        {"stack top, computed", 166, 3, {"call 0 12c deadbeef"}},
        {"stack entry selects first", 170, 0xabc, {"call 1 120 3", "call 0 124 deadbeef"}},
        {"constant", 183, 96, {}},
        {"constant", 188, 12, {}},
        {"system-indirect window",
         window,
         0x77,
         {"write type 16 2001230+4 = " + jov_words_view::hex(window_offset & 0xFFF0FFFFu),
          "read type 16 " + jov_words_view::hex(window_word) + "+4"}},
    };
    for (const kind_case& c : cases) {
        SCOPED_TRACE(c.name);
        f.view.log.clear();
        EXPECT_EQ(f.read(c.number), c.value);
        EXPECT_EQ(f.view.log, c.traffic);
    }
}

TEST(QuvTest, WritesShiftTheValueIntoItsPlace) {
    quv_fixture f;
    f.connect();
    struct write_case {
        std::uint32_t number;
        std::uint32_t value;
        std::vector<std::string> traffic;
    };
    const write_case cases[] = {
        {142, 0x40000000, {"call 1 4 40000000"}},
        {0, 0x12, {"call 3 20 0 120"}},
        {141, 7, {"call 3 10 20 7"}},
        {183, 5, {"call 3 fffffffd 0 5"}},
        // The computed call-stack registers are not written.
        {165, 1, {}},
    };
    for (const write_case& c : cases) {
        SCOPED_TRACE(c.number);
        f.view.log.clear();
        f.processor.write_register(0, c.number, integer_variant(c.value));
        EXPECT_EQ(f.view.log, c.traffic);
    }
}

TEST(QuvTest, ALinkThatMovesRegistersByIndexIsAskedByNumber) {
    quv_fixture f;
    f.view.direct = true;
    f.view.by_index[142] = 0x40000000;
    EXPECT_EQ(f.read(142), 0x40000000u);
    EXPECT_FALSE(f.processor.is_stopped(0));
    f.processor.write_register(0, 141, integer_variant(std::uint32_t{9}));
    EXPECT_EQ(f.view.by_index[141], 9u);
    // The constants and computed registers stay the processor's own.
    EXPECT_EQ(f.read(184), 24u);
    for (const std::string& entry : f.view.log) {
        EXPECT_EQ(entry.rfind("call", 0), std::string::npos) << entry;
    }
}

TEST(QuvTest, AFailingWindowTransferFailsTheRegisterAccess) {
    const std::uint32_t failing[] = {0x2001230, 0x2001238};
    for (const std::uint32_t address : failing) {
        SCOPED_TRACE(address);
        quv_fixture f;
        const std::uint32_t window = first_window_register(f.processor.register_table(0));
        f.view.failing_address = address;
        EXPECT_THROW(f.processor.read_register(0, window), exceptions::memory_not_mapped);
        if (address == 0x2001230) {
            EXPECT_THROW(f.processor.write_register(0, window, integer_variant(std::uint32_t{1})),
                         exceptions::memory_not_mapped);
        }
    }
    quv_fixture f;
    const std::uint32_t window = first_window_register(f.processor.register_table(0));
    const auto offset =
        static_cast<std::uint32_t>(f.processor.register_table(0).lookup(window).address.value);
    f.view.failing_address = 0x2001238 + 4 * ((offset >> 16) & 0xF);
    EXPECT_THROW(f.processor.write_register(0, window, integer_variant(std::uint32_t{1})),
                 exceptions::memory_not_mapped);
}

TEST(QuvTest, AFailingControlCallFailsTheRegisterAccess) {
    quv_fixture f;
    f.view.refuse_calls = true;
    EXPECT_THROW(f.processor.read_register(0, 142), exceptions::base_exception);
    EXPECT_THROW(f.processor.write_register(0, 142, integer_variant(std::uint32_t{0})),
                 exceptions::base_exception);
    EXPECT_TRUE(f.utilities.texts_at(20).empty());
}

TEST(QuvTest, UnansweredRegistersReadAsStaticValuesWithOneWarningEach) {
    quv_fixture f;
    f.view.block.clear();
    f.connect();
    EXPECT_EQ(f.processor.config().id(), quv_220);
    const std::pair<std::uint32_t, std::uint32_t> expected[] = {
        {147, 0x0F010001}, {148, 0x00010001}, {150, 0x690}, {158, 0x1000}, {142, 0xDEADBEEF}};
    for (const auto& e : expected) {
        EXPECT_EQ(f.read(e.first), e.second);
        EXPECT_EQ(f.read(e.first), e.second);
    }
    std::map<std::string, int> warnings;
    for (const std::string& text : f.utilities.texts_at(20)) {
        if (text.find("read failed, returning static value") != std::string::npos) {
            ++warnings[text];
        }
    }
    EXPECT_EQ(warnings.size(), 12u);
    for (const auto& w : warnings) {
        EXPECT_EQ(w.second, 1) << w.first;
    }
    EXPECT_EQ(warnings.count(" : CORE_ID : read failed, returning static value 0x0f010001"), 1u);
}

TEST(QuvTest, AnUnansweringSimulatorStillYieldsTheOldMemoryMap) {
    quv_fixture f;
    f.view.block.clear();
    f.connect();
    struct memory_case {
        std::uint8_t host_type;
        const char* name;
        std::uint64_t start;
        std::uint64_t end;
        std::uint32_t alignment;
    };
    const memory_case cases[] = {
        {0, "Code memory", 0, 20160, 12},
        {9, "16 bit memory", 0x60000, 0x6E800, 4},
        {8, "24 bit memory", 0, 0x2B800, 4},
        {10, "Peripheral Memory", 0x80000, 0x90000, 4},
        {12, "System Bus Memory", 0x4800000, 0x4808000, 4},
        {13, "Bulk Memory", 0xB0000000u, 0xB0200000u, 4},
    };
    for (const memory_case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto& found = f.utilities.map().descriptors(c.host_type);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].name, c.name);
        EXPECT_EQ(found[0].range.start, c.start);
        EXPECT_EQ(found[0].range.end, c.end);
        EXPECT_EQ(f.utilities.map().read_alignment(c.host_type), c.alignment);
    }
    EXPECT_TRUE(f.utilities.map().descriptors(16).empty());
}

TEST(QuvTest, MemoriesGoToTheirSimulatorTypesWhenOffered) {
    quv_fixture f;
    f.view.block[0xf20] = 2; // CODE_START, in code words
    f.view.block[0xf24] = 4;
    f.view.offered_types = {1};
    f.connect();
    EXPECT_TRUE(f.utilities.map().descriptors(8).empty());
    ASSERT_EQ(f.utilities.map().descriptors(0).size(), 1u);
    const std::uint32_t word[3] = {0x11223344, 0x55667788, 0x99aabbcc};
    f.view.set_bytes(1, 24, word, 12);
    std::uint32_t read[3] = {};
    memory::request r(0, zel::address_range(TargetAddress(24, TargetAddress::kind_32), 12),
                      reinterpret_cast<std::uint8_t*>(read), 0);
    f.utilities.memory().read(r);
    EXPECT_EQ(std::vector<std::uint32_t>(read, read + 3),
              std::vector<std::uint32_t>(word, word + 3));
    EXPECT_EQ(f.view.log, (std::vector<std::string>{"read type 1 18+12"}));
}

TEST(QuvTest, LaterCoresMapTheJtagMemory) {
    quv_fixture f(quv_320);
    f.connect();
    EXPECT_EQ(f.processor.config().version(), 320);
    EXPECT_TRUE(f.utilities.map().descriptors(0).empty());
    ASSERT_EQ(f.utilities.map().descriptors(16).size(), 1u);
    EXPECT_EQ(f.utilities.map().descriptors(16)[0].name, "JTag memory");
    EXPECT_EQ(f.processor.dcl_event_support(), 0u);
}

TEST(QuvTest, ConnectIdentifiesTheCoreAndSwitchesRegisterAccessOn) {
    quv_fixture f;
    f.view.block[0xff0] = 0x00020001;
    f.processor.connect();
    EXPECT_EQ(f.processor.core_config(), quv_220);
    EXPECT_EQ(f.processor.dcl_event_support(), 15u);
    const std::vector<std::string> texts = f.utilities.texts_at(20);
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        "Unexpected value for JOV Core Revision, 0x00020001, expected 0x00010001"),
              texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Connected To JOV220"), texts.end());
    EXPECT_EQ(f.view.block[0x090], 1u);
    EXPECT_EQ(f.view.block[0x100], 1u);
    EXPECT_EQ(f.view.block[0x104], 1u);
}

TEST(QuvTest, RunControlThroughControlAndSingleStep) {
    quv_fixture f;
    f.connect();
    f.processor.resume(0, false);
    EXPECT_EQ(f.view.log, (std::vector<std::string>{"call 1 90 1", "call 1 100 1", "call 1 104 1",
                                                    "call 1 4 40000000"}));
    EXPECT_FALSE(f.processor.is_stopped(0));
    f.view.log.clear();
    f.processor.halt(0);
    EXPECT_EQ(f.view.log.back(), "call 1 4 0");
    EXPECT_TRUE(f.processor.is_stopped(0));
    f.view.log.clear();
    f.processor.resume(0, true);
    EXPECT_EQ(f.view.log.back(), "call 1 94 1");
}

TEST(QuvTest, TheHaltReasonGivesTheStopCode) {
    struct reason_case {
        std::uint32_t id;
        std::uint32_t control;
        std::uint32_t stop;
        std::uint16_t halt_code;
    };
    const reason_case cases[] = {
        {quv_220, 0x00000000, 7, 0}, {quv_220, 0x10000000, 0, 1}, {quv_220, 0x20000000, 1, 2},
        {quv_220, 0x30000000, 6, 3}, {quv_220, 0x00400000, 7, 0},
    };
    for (const reason_case& c : cases) {
        SCOPED_TRACE(c.control);
        quv_fixture f(c.id);
        f.connect();
        f.view.block[0x004] = c.control;
        EXPECT_EQ(f.processor.stop_reason(0, integer_variant(), 0), c.stop);
        EXPECT_EQ(f.processor.halt_code(0, c.stop, integer_variant()), c.halt_code);
    }
}

TEST(QuvTest, ASoftwareBreakpointMovesThePcBack) {
    struct break_case {
        const char* name;
        std::uint32_t id;
        std::uint32_t control;
        std::uint32_t pc;
        bool breakpoint_word;
        std::uint32_t result;
    };
    const break_case cases[] = {
        {"breakpoint word behind the pc", quv_320, 0x20000000, 5, true, 2},
        {"other word", quv_320, 0x20000000, 5, false, 3},
        {"pc 0", quv_320, 0x20000000, 0, true, 3},
        {"not a software break", quv_320, 0x10000000, 5, true, 3},
        {"op-code in code memory", quv_220, 0x20000000, 5, true, 2},
        {"other word in code memory", quv_220, 0x20000000, 5, false, 3},
    };
    // The fixed-length break op-code in memory order, as the debugger writes it.
    std::uint8_t opcode[12];
    std::memset(opcode, 0xFF, sizeof opcode);
    opcode[0] = 0xE6;
    for (const break_case& c : cases) {
        SCOPED_TRACE(c.name);
        quv_fixture f(c.id);
        if (c.id == quv_220) {
            f.view.block[0xf24] = 0x100; // CODE_LEN, in code words
        }
        f.connect();
        f.view.block[0x004] = c.control;
        if (c.id == quv_320) {
            // Kept with its first and third words swapped.
            const std::uint32_t word[3] = {c.breakpoint_word ? 0xFFFFFFE6u : 0x1u, 0xFFFFFFFFu,
                                           0xFFFFFFFFu};
            f.view.set_bytes(0, 0x80000000u + 16 * (c.pc - 1), word, 12);
        } else {
            std::uint8_t bytes[12];
            std::memcpy(bytes, opcode, sizeof bytes);
            bytes[0] = c.breakpoint_word ? 0xE6 : 0x01;
            f.view.set_bytes(1, 12 * (c.pc - 1), bytes, 12);
        }
        EXPECT_EQ(f.processor.handle_break(0, 1, integer_variant(c.pc)), c.result);
        const auto written = f.view.banks.find({16, 0x20});
        if (c.result == 2) {
            ASSERT_NE(written, f.view.banks.end());
            EXPECT_EQ(written->second, c.pc - 1);
        } else {
            EXPECT_EQ(written, f.view.banks.end());
        }
    }
}

TEST(QuvTest, AHardResetSparesASlaveHeldInReset) {
    struct reset_case {
        bool soft;
        std::uint32_t control;
        std::vector<std::string> traffic;
    };
    const reset_case cases[] = {
        {true, 0x10000000, {"reset_target"}},
        {false, 0x10000000, {"reset_target", "hard_reset"}},
        {false, 0x00000000, {"reset_target"}},
        {false, 0x40000000, {"reset_target", "hard_reset"}},
    };
    for (const reset_case& c : cases) {
        SCOPED_TRACE(c.control);
        quv_fixture f;
        f.connect();
        f.view.block[0x004] = c.control;
        f.processor.reset(c.soft);
        std::vector<std::string> resets;
        for (const std::string& e : f.view.log) {
            if (e.find("reset") != std::string::npos) {
                resets.push_back(e);
            }
        }
        EXPECT_EQ(resets, c.traffic);
        const std::vector<std::string> texts = f.utilities.texts_at(20);
        const bool spared =
            std::find(texts.begin(), texts.end(),
                      "Did not reset JOV because it is already in reset (probably this is a "
                      "slave).") != texts.end();
        EXPECT_EQ(spared, !c.soft && c.control == 0);
    }
}

TEST(QuvTest, TheDescriptionRecordAndTheRefusals) {
    quv_fixture f;
    f.connect();
    const auto info = f.processor.cpu_info();
    ASSERT_TRUE(info);
    ASSERT_EQ(info->words.size(), 54u);
    EXPECT_EQ(info->words[0], 216u);
    EXPECT_EQ(info->words[1], 3u);
    EXPECT_EQ(info->words[36], 32u);
    EXPECT_EQ(info->words[37], 153u);
    EXPECT_EQ(info->words[39], 153u);
    EXPECT_EQ(info->words[51], quv_220);

    struct refusal_case {
        std::function<void()> call;
        const char* text;
    };
    const refusal_case cases[] = {
        {[&] { f.processor.write_tlb(0, 3, {}); },
         "read_tlb(thread=0, index=3) is not supported by this target"},
        {[&] { f.processor.read_cache(1, 2, 0x40, 5, 3, 0x08120101); },
         "read_cache(thread=1, type=2, start=0x40, count=5, ways=0x3, flags=0x20)"},
        {[&] { f.processor.get_tcs(0); }, "get_tcs(thread=0) is not supported by this target"},
        {[&] { f.processor.create_profiler(0, 1); }, "The target does not support a profiler"},
    };
    for (const refusal_case& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.text;
        } catch (const exceptions::base_exception& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

} // namespace
