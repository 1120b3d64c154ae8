#include "cores/korva/korva_sim/simkorva.h"

#include "cores/korva/korva_sim/simkorva2.h"
#include "cores/korva/korva_sim/simkorva_maker.h"
#include "cores/korva/korva_sim/simpyrn.h"
#include "cores/korva/korva_sim/tests/support/korva_word_view.h"
#include "foundation/base/exceptions.h"
#include "foundation/settings/section_impl.h"
#include "probe_server/target_settings.h"
#include "targets/register_context.h"
#include "testing/sim_mips_view/sim_utilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using korva_sim_testing::korva_word_view;

constexpr std::uint32_t d0_3 = 83;
constexpr std::uint32_t a1_2 = 66;
constexpr std::uint32_t txenable = 0;
constexpr std::uint32_t txstatus = 2;
constexpr std::uint32_t txprivext = 29;
constexpr std::uint32_t txtactcyc = 30;
constexpr std::uint32_t pc = 40;

std::size_t count_of(const std::vector<std::string>& texts, const std::string& text) {
    return static_cast<std::size_t>(std::count(texts.begin(), texts.end(), text));
}

// A Korva 2 processor over the tests' core, connected and with its memories registered.
struct fixture {
    explicit fixture(korva_sim::variant kind = korva_sim::variant::korva2,
                     std::uint32_t thread0_txenable = 0x1)
        : view(), utilities() {
        view.target_description.identity = {2, 1, 0, 0};
        view.put_control(0, txenable, thread0_txenable);
        made = korva_sim::make_processor(kind, utilities, view);
        core = dynamic_cast<korva_sim::simkorva*>(made.get());
    }
    void connect() {
        core->connect();
        core->register_memory(utilities.map());
    }
    std::uint32_t read(std::uint32_t thread, std::uint32_t index) {
        return static_cast<std::uint32_t>(core->read_register(thread, index).to_uint64());
    }
    void write(std::uint32_t thread, std::uint32_t index, std::uint32_t value) {
        core->write_register(thread, index, integer_variant(value));
    }

    korva_word_view view;
    xq_testing::sim_utilities utilities;
    std::unique_ptr<simulator::processor> made;
    korva_sim::simkorva* core = nullptr;
};

TEST(SimkorvaRegisterTest, PortRegistersMoveThroughTxuxxAndAreLoggedOncePerDirection) {
    fixture f;
    f.connect();
    f.view.registers[{0, d0_3}] = 0x11223344;
    EXPECT_EQ(f.read(0, d0_3), 0x11223344u);
    EXPECT_EQ(f.read(0, d0_3), 0x11223344u);
    f.write(0, d0_3, 0x55667788);
    f.write(0, d0_3, 0x55667789);
    EXPECT_EQ((f.view.registers[{0, d0_3}]), 0x55667789u);
    const std::vector<std::string> info = f.utilities.texts_at(20);
    const std::string name = f.core->register_table(0).name(d0_3);
    EXPECT_EQ(count_of(info, name + " is being read through TXUXX on thread 0"), 1u);
    EXPECT_EQ(count_of(info, name + " is being written through TXUXX on thread 0"), 1u);
    // Each transfer held the link.
    EXPECT_GE(f.view.link_locks.load(), 4);
}

TEST(SimkorvaRegisterTest, APortThatNeverSignalsReadyFailsWritesAndFillsReads) {
    fixture f;
    f.connect();
    f.view.txuxx_ready = false;
    f.view.request_polls = 0;
    EXPECT_EQ(f.read(0, a1_2), korva_sim::txuxx_timeout_value);
    EXPECT_EQ(f.view.request_polls, korva_sim::txuxx_polls);
    try {
        f.write(0, a1_2, 7);
        ADD_FAILURE() << "the lost write passed";
    } catch (const exceptions::base_exception& e) {
        EXPECT_EQ(e.category(), 2);
        EXPECT_EQ(e.code(), 1);
    }
    EXPECT_EQ(f.view.registers.count({0, a1_2}), 0u);
}

TEST(SimkorvaRegisterTest, PathsOtherThanThePort) {
    {
        SCOPED_TRACE("link without a port");
        fixture f;
        f.connect();
        f.view.target_description.kind = korva_sim::kind_without_txuxx;
        f.view.registers[{0, d0_3}] = 1;
        EXPECT_EQ(f.read(0, d0_3), korva_sim::no_txuxx_value);
        f.write(0, d0_3, 9);
        EXPECT_EQ((f.view.registers[{0, d0_3}]), 1u);
    }
    {
        SCOPED_TRACE("the simulator's register calls, by Korva index");
        fixture f;
        f.connect();
        f.view.register_calls = true;
        f.view.txuxx_ready = false;
        f.view.registers[{0, d0_3}] = 0xABCD;
        f.view.registers[{0, a1_2}] = 0x1234;
        EXPECT_EQ(f.read(0, d0_3), 0xABCDu);
        EXPECT_EQ(f.read(0, a1_2), 0x1234u);
        f.write(0, d0_3, 0x77);
        EXPECT_EQ((f.view.registers[{0, d0_3}]), 0x77u);
        EXPECT_EQ((f.view.registers[{0, a1_2}]), 0x1234u);
    }
}

TEST(SimkorvaRegisterTest, CycleCountersOnlyTakeZero) {
    fixture f;
    f.connect();
    f.view.put_control(0, txtactcyc, 1000);
    f.write(0, txtactcyc, 5);
    EXPECT_EQ(f.view.control(0, txtactcyc), 1000u);
    f.write(0, txtactcyc, 0);
    EXPECT_EQ(f.view.control(0, txtactcyc), 0u);
}

TEST(SimkorvaRegisterTest, DirectAccessUnitsMapTheirRegistersPerThread) {
    fixture f(korva_sim::variant::korva2, 0x1);
    // Two threads, D0 of thread 0 served as memory type 0x81 and not that of thread 1.
    f.view.put_control(1, txenable, 0x1);
    f.view.memory_types = {0, 0x81};
    f.connect();
    ASSERT_EQ(f.core->thread_count(), 2u);
    f.view.put(0, 3 * 4, 0xD0D0D003, 0x81);
    f.view.registers[{1, d0_3}] = 0x13;
    EXPECT_EQ(f.read(0, d0_3), 0xD0D0D003u);
    EXPECT_EQ(f.read(1, d0_3), 0x13u);
    const std::vector<std::string> info = f.utilities.texts_at(20);
    EXPECT_EQ(count_of(info, "Enabled direct register access for D0 on thread 0"), 1u);
    EXPECT_EQ(count_of(info, "Enabled direct register access for D0 on thread 1"), 0u);
    // The host reaches the unit as memory too.
    std::uint8_t bytes[4] = {};
    memory::request r(0, zel::make_range32(12, 4), bytes, 0x81);
    f.utilities.memory().read(r);
    EXPECT_EQ(bytes[0], 0x03);
}

TEST(SimkorvaVariantTest, ThreadsDescriptionsAndContexts) {
    struct variant_case {
        const char* name;
        korva_sim::variant kind;
        // TXENABLE of threads 0 to 3.
        std::array<std::uint32_t, 4> txenables;
        std::uint32_t threads;
        std::uint32_t family_code;
        std::array<std::uint32_t, 4> capabilities;
        bool fpu_context;
        std::size_t ct_tr_size;
    };
    const variant_case cases[] = {
        {"IP, one GP thread",
         korva_sim::variant::korva_ip,
         {0x1001, 0, 0, 0},
         1,
         1,
         {1, 0x99, 0x99, 0x99},
         false,
         38},
        {"IP, thread 0 disabled",
         korva_sim::variant::korva_ip,
         {0, 0x1001, 0, 0},
         1,
         1,
         {0, 0x99, 0x99, 0x99},
         false,
         38},
        {"Korva 2, three threads",
         korva_sim::variant::korva2,
         {0x1, 0x2001, 0x1, 0},
         3,
         4,
         {0, 2, 0, 0x99},
         true,
         40},
        {"Korva 2, single-thread bit",
         korva_sim::variant::korva2,
         {0x801, 0x1, 0x1, 0x1},
         1,
         4,
         {0, 0x99, 0x99, 0x99},
         true,
         40},
        {"Zib", korva_sim::variant::zib, {0x1, 0x1, 0x1, 0x1}, 4, 4, {0, 0, 0, 0}, true, 40},
        {"Pyrn 2",
         korva_sim::variant::pyrn2,
         {0x01020800, 0, 0, 0},
         1,
         2,
         {9, 0x99, 0x99, 0x99},
         false,
         40},
    };
    for (const variant_case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture f(c.kind, c.txenables[0]);
        for (std::uint32_t t = 1; t < 4; ++t) {
            f.view.put_control(t, txenable, c.txenables[t]);
        }
        f.connect();
        EXPECT_EQ(f.core->thread_count(), c.threads);
        const auto record = f.core->cpu_info();
        ASSERT_TRUE(record);
        ASSERT_EQ(record->words.size(), 54u);
        EXPECT_EQ(record->words[0], 216u);
        EXPECT_EQ(record->words[1], c.family_code);
        for (std::uint32_t t = 0; t < 4; ++t) {
            EXPECT_EQ(record->words[36 + t], c.capabilities[t]) << t;
        }
        EXPECT_EQ(record->words[49], c.txenables[0]);
        EXPECT_EQ(f.core->context_registers(0, 0)->indexes.size(), 98u);
        EXPECT_EQ(f.core->context_registers(8, 0)->indexes.size(), c.ct_tr_size);
        EXPECT_EQ(static_cast<bool>(f.core->context_registers(1, 0)), c.fpu_context);
        EXPECT_FALSE(f.core->context_registers(3, 0));
    }
}

TEST(SimkorvaVariantTest, GpThreadsLoseTheDspRegistersAndPyrnItsReducedSet) {
    fixture ip(korva_sim::variant::korva_ip, 0x1001);
    ip.connect();
    EXPECT_EQ(ip.core->register_table(0).lookup(88).attr, 0u);
    EXPECT_NE(ip.core->register_table(0).lookup(80).attr, 0u);
    fixture pyrn(korva_sim::variant::pyrn2, 0x01020800);
    pyrn.connect();
    EXPECT_EQ(pyrn.core->register_table(0).lookup(100).attr, 0u);
    EXPECT_EQ(pyrn.core->register_table(0).lookup(38).attr, 6u);
    EXPECT_FALSE(pyrn.core->has_hwstat());
}

TEST(SimkorvaVariantTest, TheDefaultCachePolicyIsTheLinesPolicy) {
    fixture f;
    f.connect();
    auto* korva2 = dynamic_cast<korva_sim::simkorva2*>(f.core);
    ASSERT_NE(korva2, nullptr);
    EXPECT_EQ(korva2->cache_policy(), "invalidate-all-using-lines");
}

TEST(SimkorvaVariantTest, VantleSwitchesAreDecodedInTheVantleWindows) {
    // The code view shows each Vantle unit as 0xFFFF0000 | unit.
    const auto put_code = [](fixture& f) {
        f.view.put(0, 0x80900000u, 0xFFFF9F12u);
        f.view.put(0, 0x80900004u, 0xFFFF0000u);
        f.view.put(0, 0x80900008u, 0xFFFF1234u);
        f.view.put(0, 0x8090000Cu, 0xFFFF5678u);
    };
    {
        SCOPED_TRACE("Pyrn 2: always");
        fixture f(korva_sim::variant::pyrn2, 0x01020800);
        f.connect();
        put_code(f);
        EXPECT_EQ(f.core->read_code_word(0, 0x80900000u), 0xAF010004u);
        EXPECT_TRUE(f.core->is_switch(0, 0x80900000u));
        EXPECT_EQ(f.core->read_code_word(0, 0x80900008u), 0u);
        EXPECT_FALSE(f.core->is_switch(0, 0x80900008u));
    }
    {
        SCOPED_TRACE("Korva 2: once the thread runs Vantle code");
        fixture f;
        f.connect();
        put_code(f);
        EXPECT_EQ(f.core->read_code_word(0, 0x80900000u), 0xFFFF9F12u);
        f.core->write_privext(0, 0x80);
        f.core->write_privext(0, 0x80);
        EXPECT_EQ(count_of(f.utilities.texts_at(20), "Vantle enabled state is : on"), 1u);
        EXPECT_EQ(f.core->read_code_word(0, 0x80900000u), 0xAF010004u);
        EXPECT_TRUE(f.core->is_switch(0, 0x80900000u));
        // A host write of TXPRIVEXT through the memory map is noticed too.
        std::uint8_t off[4] = {};
        f.utilities.memory().write(memory::request(0, zel::make_range32(0x048000E8u, 4), off, 0));
        EXPECT_EQ(count_of(f.utilities.texts_at(20), "Vantle enabled state is : off"), 1u);
        EXPECT_EQ(f.core->read_code_word(0, 0x80900000u), 0xFFFF9F12u);
        // Outside the windows the word is the code view's own.
        f.view.put(0, 0x04000000u, 0xAFC10020u);
        EXPECT_EQ(f.core->read_code_word(0, 0x04000000u), 0xAFC10020u);
    }
}

// Session utilities that serve the Ruv log call and record its arguments. Ruv traps are
// reported as plain stops ("korva-unwind-ruv" off).
struct host_call_utilities : xq_testing::sim_utilities {
    host_call_utilities() : settings("", "false", "false") {
        zel::persistence::iosection section = zel::persistence::make_section_impl();
        section.set("korva-unwind-ruv", "false");
        settings.apply(section);
    }
    const config::target_settings& target_settings() override { return settings; }
    config::target_settings_impl settings;
    bool ruv_log_call(std::uint32_t thread, simulator::processor_callstack& stack) override {
        calls.push_back(thread);
        arguments.resize(3);
        stack.read_arguments(3, arguments.data());
        stack.set_result(0x5, 0x6);
        return true;
    }
    std::vector<std::uint32_t> calls;
    std::vector<std::uint32_t> arguments;
};

TEST(SimkorvaRunTest, HostCallsAreServedAndTheThreadRunsOn) {
    korva_word_view view;
    view.target_description.identity = {2, 1, 0, 0};
    view.put_control(0, txenable, 1);
    host_call_utilities utilities;
    const auto core = korva_sim::make_processor(korva_sim::variant::korva2, utilities, view);
    core->connect();
    core->register_memory(utilities.map());
    constexpr std::uint32_t sp = 0x08001000u;
    constexpr std::uint32_t at = 0x08000200u;
    view.registers[{0, 48}] = sp;
    view.registers[{0, pc}] = at;
    view.put(0, sp - 4, 0x11);
    view.put(0, sp - 8, 0x22);
    view.put(0, sp - 12, 0x33);
    struct break_case {
        const char* name;
        std::uint32_t word;
        std::uint32_t kind;
        std::uint32_t result;
        std::size_t calls;
    };
    const break_case cases[] = {
        {"Ruv log call", 0xAFC10020u, 1, 0, 1},
        {"BIOS call, not served here", 0xAFC30208u, 2, 3, 0},
        {"Ruv trap", 0xAFC20208u, 1, 3, 0},
        {"plain breakpoint", 0xAF000001u, 1, 3, 0},
        {"other stop kind", 0xAFC10020u, 3, 3, 0},
    };
    for (const break_case& c : cases) {
        SCOPED_TRACE(c.name);
        utilities.calls.clear();
        view.registers[{0, pc}] = at;
        view.put_control(0, txenable, 0);
        view.put(0, at, c.word);
        EXPECT_EQ(core->handle_break(0, c.kind, integer_variant(at)), c.result);
        EXPECT_EQ(utilities.calls.size(), c.calls);
        if (c.calls != 0) {
            EXPECT_EQ(utilities.arguments, (std::vector<std::uint32_t>{0x11, 0x22, 0x33}));
            EXPECT_EQ(view.get(0, sp - 4), 0x5u);
            EXPECT_EQ(view.get(0, sp - 8), 0x6u);
            EXPECT_EQ((view.registers[{0, pc}]), at + 4);
            EXPECT_EQ(view.control(0, txenable), 1u);
        }
    }
}

TEST(SimkorvaRunTest, StopReasons) {
    struct stop_case {
        const char* name;
        std::uint32_t txenable;
        std::uint32_t txstatus;
        std::uint32_t pc;
        bool resumed;
        std::uint32_t reason;
    };
    const stop_case cases[] = {
        {"TXENABLE bit 2", 0x4, 0xC0000, 0x100, false, 0},
        {"both halt bits", 0x0, 0xC0000, 0x101, false, 5},
        {"misaligned PC", 0x0, 0x40000, 0x102, false, 8},
        {"no halt bits, resumed", 0x0, 0x0, 0x100, true, 2},
        {"no halt bits, never resumed", 0x0, 0x0, 0x100, false, 7},
        {"breakpoint pattern", 0x0, 0x340000, 0x100, false, 3},
        {"other", 0x0, 0x40000, 0x100, false, 8},
    };
    for (const stop_case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture f;
        f.connect();
        if (c.resumed) {
            f.core->resume(0, false);
        }
        f.view.put_control(0, txenable, c.txenable);
        f.view.put_control(0, txstatus, c.txstatus);
        EXPECT_EQ(f.core->stop_reason(0, integer_variant(c.pc), 0), c.reason);
    }
}

TEST(SimkorvaRunTest, RunStepAndHaltDriveTxenableAndTxprivext) {
    fixture f(korva_sim::variant::korva2, 0x0);
    f.connect();
    EXPECT_TRUE(f.core->is_stopped(0));
    f.core->resume(0, false);
    EXPECT_EQ(f.view.control(0, txenable), 1u);
    EXPECT_FALSE(f.core->is_stopped(0));
    f.core->halt(0);
    EXPECT_EQ(f.view.control(0, txenable), 0u);
    // No stop bits arrive from this core: the disabled thread is marked stopped.
    f.core->wait_for_stop(0, 0);
    EXPECT_TRUE(f.core->is_stopped(0));
    f.view.registers[{0, pc}] = 0x80000000;
    f.core->resume(0, true);
    EXPECT_EQ(f.view.control(0, txprivext) & 4, 4u);
    f.core->resume(0, false);
    EXPECT_EQ(f.view.control(0, txprivext) & 4, 0u);
}

TEST(SimkorvaRunTest, ARunningThreadThatNeverStopsFailsTheWait) {
    fixture f(korva_sim::variant::korva2, 0x0);
    f.connect();
    f.core->resume(0, false);
    try {
        f.core->wait_for_stop(0, 2);
        ADD_FAILURE() << "the wait passed";
    } catch (const exceptions::base_exception& e) {
        EXPECT_EQ(e.code(), 9);
    }
}

TEST(SimkorvaConcurrencyTest, ASamplingThreadAndTheCommandThreadShareTheProcessor) {
    fixture f;
    f.connect();
    f.view.registers[{0, d0_3}] = 0x3;
    f.view.registers[{0, a1_2}] = 0x2;
    std::atomic<std::uint32_t> wrong{0};
    std::thread sampler([&] {
        for (int i = 0; i < 500; ++i) {
            wrong += f.read(0, a1_2) != 0x2;
            f.core->is_stopped(0);
        }
    });
    for (int i = 0; i < 500; ++i) {
        wrong += f.read(0, d0_3) != 0x3;
    }
    sampler.join();
    EXPECT_EQ(wrong.load(), 0u);
    const std::vector<std::string> info = f.utilities.texts_at(20);
    const std::string name = f.core->register_table(0).name(d0_3);
    EXPECT_EQ(count_of(info, name + " is being read through TXUXX on thread 0"), 1u);
}

} // namespace
