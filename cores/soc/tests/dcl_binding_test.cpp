#include "cores/soc/dcl_binding.h"

#include "cores/framework/dcl/engine.h"
#include "cores/framework/dcl/exception.h"
#include "cores/soc/tests/support/dcl_words.h"
#include "cores/soc/tests/support/failure_text.h"
#include "cores/soc/tests/support/fake_dcl_core.h"
#include "foundation/base/exceptions.h"
#include "foundation/tests/support/python_script.h"
#include "foundation/text/strings.h"
#include "testing/sim_processor/stand_in_processor.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace {

using test_support::failure_text;
using test_support::fake_dcl_core;
using test_support::stand_in_processor;

const test_support::dcl_programs program({
    {"read_word", "ret(mem(0, 0x1000))"},
    {"run", "resume()"},
    {"stop", "suspend()"},
    {"stop_thread_7", "prog(thread(imm(7)), suspend())"},
    {"run_negative_thread", "prog(thread(imm(-1)), resume())"},
    {"registers", "prog(copy(reg(5), imm(0x77)), ret(reg(6)))"},
    {"trigger_5", "prog(copy(trig(5), imm(9)), ret(trig(5)))"},
    {"trigger_6", "ret(trig(6))"},
    {"to_host_2", "copy(host(2), imm(0x11223344))"},
    {"from_target_1", "ret(tgt(1, width=2))"},
    {"to_host_40", "copy(host(40), imm(1))"},
    {"copy_6_bytes",
     "copy(mem(0, 0x2000, width=1, count=6, stride=1), mem(0, 0x1000, width=1, count=6, "
     "stride=1))"},
    {"copy_5_misaligned",
     "copy(mem(0, 0x2003, width=1, count=5, stride=1), mem(0, 0x1001, width=1, count=5, "
     "stride=1))"},
    {"copy_halves", "copy(mem(0, 0x2000, width=2), mem(0, 0x1002, width=2))"},
    {"sim_memory", "prog(copy(mem(3, 0x102, width=2), imm(0xbeef, width=2)), ret(mem(3, 0x100)))"},
    {"sim_outside", "ret(mem(3, 0x2000))"},
    {"sim_register", "prog(copy(reg(3), imm(0x55)), ret(reg(3)))"},
    {"sim_unknown_register", "ret(reg(99))"},
});

const std::vector<std::uint8_t> memory_bytes = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

struct HardwareBindingTest : ::testing::Test {
    fake_dcl_core core;
    dcl::attach_map attachments;

    HardwareBindingTest() { core.place(0x1000, memory_bytes); }

    std::shared_ptr<dcl::context> context(std::int32_t thread = 0) {
        return make_dcl_context(core, fake_dcl_core::soc_number, fake_dcl_core::core_number, thread,
                                core.channels, attachments);
    }
    integer_variant run(const std::vector<std::uint32_t>& words, std::int32_t thread = 0) {
        auto list = dcl::decode(context(thread), words);
        return dcl::run(*list, 1, 0, nullptr, dcl::context::no_time_limit);
    }
    integer_variant run(const std::string& name, std::int32_t thread = 0) {
        return run(program(name), thread);
    }
};

TEST_F(HardwareBindingTest, AWordMovesAsOneWholeWord) {
    EXPECT_EQ(run("read_word").to_uint32(), 0x44332211u);
    EXPECT_EQ(core.calls, (std::vector<std::string>{"read type 0 0x1000 count 1 size 4"}));
}

// Narrow and unaligned elements, on both byte orders. The expected values and memory contents
// come from Python's struct over the same target bytes.
TEST_F(HardwareBindingTest, NarrowElementsMoveThroughTheirContainingWords) {
    struct narrow_case {
        bool big_endian;
        std::uint32_t width;
        std::uint32_t address;
    };
    const narrow_case cases[] = {
        {false, 1, 0x1000}, {false, 1, 0x1003}, {false, 2, 0x1000}, {false, 2, 0x1002},
        {false, 2, 0x1003}, {false, 4, 0x1002}, {true, 1, 0x1001},  {true, 1, 0x1003},
        {true, 2, 0x1000},  {true, 2, 0x1002},  {true, 4, 0x1004},
    };
    const char* const expect_script = R"(
import struct, sys
memory = bytes([0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88])
new = 0xa1b2c3d4
for argument in sys.argv[1:]:
    big, width, address = (int(x) for x in argument.split(','))
    form = ('>' if big else '<') + {1: 'B', 2: 'H', 4: 'I'}[width]
    value = struct.unpack_from(form, memory, address - 0x1000)[0]
    after = bytearray(memory)
    struct.pack_into(form, after, address - 0x1000, new & ((1 << (8 * width)) - 1))
    print('%x %s' % (value, after.hex()))
)";
    std::vector<std::string> arguments;
    std::map<std::string, std::string> lists;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const narrow_case& c = cases[i];
        arguments.push_back(zel::format_text("%d,%u,%u", c.big_endian, c.width, c.address));
        lists["r" + std::to_string(i)] =
            zel::format_text("ret(mem(0, %u, width=%u))", c.address, c.width);
        lists["w" + std::to_string(i)] =
            zel::format_text("copy(mem(0, %u, width=%u), imm(0xa1b2c3d4))", c.address, c.width);
    }
    std::istringstream expected(test_support::run_python(expect_script, arguments));
    const auto encoded = test_support::encode_dcl_programs(lists);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const narrow_case& c = cases[i];
        SCOPED_TRACE(arguments[i]);
        std::string value_hex;
        std::string after_hex;
        expected >> value_hex >> after_hex;

        fake_dcl_core target;
        target.big_endian = c.big_endian;
        target.place(0x1000, memory_bytes);
        dcl::attach_map map;
        auto ctx = make_dcl_context(target, 1, 2, 0, target.channels, map);
        const integer_variant value =
            dcl::run(*dcl::decode(ctx, encoded.at("r" + std::to_string(i))), 1, 0, nullptr,
                     dcl::context::no_time_limit);
        EXPECT_EQ(value.to_uint64(), std::stoull(value_hex, nullptr, 16));

        dcl::run(*dcl::decode(ctx, encoded.at("w" + std::to_string(i))), 1, 0, nullptr,
                 dcl::context::no_time_limit);
        std::string after;
        for (std::uint8_t b : target.bytes(0x1000, 8)) {
            after += zel::format_text("%02x", b);
        }
        EXPECT_EQ(after, after_hex);
        for (const std::string& call : target.calls) {
            EXPECT_NE(call.find("size 4"), std::string::npos) << call;
            EXPECT_EQ(call.find("count 0"), std::string::npos) << call;
        }
    }
}

TEST_F(HardwareBindingTest, RangesThatAreNotWholeWordsAreCopiedExactly) {
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        fake_dcl_core target;
        target.big_endian = big;
        target.place(0x1000, memory_bytes);
        target.place(0x2000, std::vector<std::uint8_t>(8, 0));
        dcl::attach_map map;
        auto ctx = make_dcl_context(target, 1, 2, 0, target.channels, map);
        dcl::run(*dcl::decode(ctx, program("copy_6_bytes")), 1, 0, nullptr,
                 dcl::context::no_time_limit);
        EXPECT_EQ(target.bytes(0x2000, 8),
                  (std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0, 0}));
    }
    core.place(0x2000, std::vector<std::uint8_t>(12, 0));
    run("copy_5_misaligned");
    EXPECT_EQ(core.bytes(0x2000, 12),
              (std::vector<std::uint8_t>{0, 0, 0, 0x22, 0x33, 0x44, 0x55, 0x66, 0, 0, 0, 0}));
    core.calls.clear();
    run("copy_halves");
    EXPECT_EQ(core.bytes(0x2000, 4), (std::vector<std::uint8_t>{0x33, 0x44, 0x00, 0x22}));
    EXPECT_EQ(core.calls, (std::vector<std::string>{"read type 0 0x1000 count 1 size 4",
                                                    "read type 0 0x2000 count 1 size 4",
                                                    "write type 0 0x2000 count 1 size 4"}));
}

TEST_F(HardwareBindingTest, AFailedTransferIsAFailure) {
    core.memory_fails = true;
    EXPECT_EQ(failure_text([&] { run("read_word"); }), "category 2 code 1: DCL memory read failed");
    EXPECT_EQ(failure_text([&] { run("copy_halves"); }),
              "category 2 code 1: DCL memory read failed");
}

TEST_F(HardwareBindingTest, RunAndStopAddressExactlyTheListsThread) {
    run("run", 2);
    run("stop", 2);
    EXPECT_EQ(core.calls,
              (std::vector<std::string>{"resume 1/2/2/-1 step 0 prepare 0", "suspend 2 -1"}));
}

TEST_F(HardwareBindingTest, AThreadTheCoreDoesNotHaveIsRefused) {
    EXPECT_EQ(failure_text([&] { run("stop_thread_7"); }),
              "category 2 code 3: Bad thread ID or target not available");
    EXPECT_EQ(failure_text([&] { run("run_negative_thread"); }),
              "category 2 code 3: Bad thread ID or target not available");
    EXPECT_TRUE(core.calls.empty());
}

TEST_F(HardwareBindingTest, RegistersGoToTheCoreAndTriggersReadFalse) {
    core.registers[6] = integer_variant(std::uint32_t{0x1234});
    EXPECT_EQ(run("registers", 3).to_uint32(), 0x1234u);
    EXPECT_EQ(core.calls,
              (std::vector<std::string>{"write_register 3 5 0x00000077", "read_register 3 6"}));
    EXPECT_EQ(dcl::decode(context(), program("registers"))->to_string().find("$not supported") !=
                  std::string::npos,
              true);
    EXPECT_EQ(run("trigger_5").to_uint64(), 0u);
}

TEST_F(HardwareBindingTest, ChannelsAreCachedAndCarryBytesBothWays) {
    auto ctx = context(1);
    EXPECT_EQ(ctx->get_target_channel(3), ctx->get_target_channel(3));
    EXPECT_NE(ctx->get_target_channel(3), ctx->get_host_channel(3));

    run("to_host_2", 1);
    std::uint8_t out[8] = {};
    ASSERT_EQ(core.channels.read_channel(2, 1, channels::external_client, out, 8), 4u);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 4),
              (std::vector<std::uint8_t>{0x44, 0x33, 0x22, 0x11}));

    const std::uint8_t in[] = {0xcd, 0xab, 0x99};
    core.channels.write_channel(1, 1, channels::internal_client, in, 3);
    EXPECT_EQ(run("from_target_1", 1).to_uint32(), 0xabcdu);
    // One byte is left: a two-byte read is refused and takes nothing.
    EXPECT_EQ(failure_text([&] { run("from_target_1", 1); }),
              "dcl 1: Channel holds less data than requested");
    EXPECT_EQ(core.channels.channel_data_available(1, 1, channels::external_client), 1u);
}

TEST_F(HardwareBindingTest, AChannelTheManagerRefusesIsOutOfRange) {
    EXPECT_EQ(failure_text([&] { run("to_host_40"); }), "dcl 3: channel out of range\n");
    // A thread the manager has no channels for is refused the same way.
    fake_dcl_core wide(8);
    dcl::attach_map map;
    auto ctx = make_dcl_context(wide, 1, 2, 6, wide.channels, map);
    EXPECT_EQ(failure_text([&] { ctx->get_host_channel(0); }), "dcl 3: channel out of range\n");
}

TEST_F(HardwareBindingTest, AFullChannelRefusesTheWrite) {
    const std::vector<std::uint8_t> fill(channels::channel_capacity - 2, 0);
    core.channels.write_channel(2, 0, channels::internal_client, fill.data(),
                                static_cast<std::uint32_t>(fill.size()));
    EXPECT_EQ(failure_text([&] { run("to_host_2"); }), "dcl 1: Channel has no space for the data");
    EXPECT_EQ(core.channels.channel_data_available(2, 0, channels::external_client), fill.size());
}

struct SimulatorBindingTest : ::testing::Test {
    stand_in_processor processor{2};
    test_support::stand_in_channel_store store;
    dcl::attach_map attachments;

    SimulatorBindingTest() {
        processor.memory_space.map_window(3, 0x100, 0x200);
        processor.memory_space.place(3, 0x100, {1, 2, 3, 4});
    }
    std::shared_ptr<dcl::context> context(std::int32_t thread = 0) {
        return make_dcl_context(processor, thread, store, attachments);
    }
    integer_variant run(const std::string& name, std::int32_t thread = 0) {
        return run(context(thread), name);
    }
    integer_variant run(const std::shared_ptr<dcl::context>& ctx, const std::string& name) {
        return dcl::run(*dcl::decode(ctx, program(name)), 1, 0, nullptr,
                        dcl::context::no_time_limit);
    }
};

TEST_F(SimulatorBindingTest, MemoryMovesExactlyTheRangeThroughTheAccessor) {
    EXPECT_EQ(run("sim_memory", 1).to_uint32(), 0xbeef0201u);
    EXPECT_EQ(processor.memory_space.bytes(3, 0x100, 4),
              (std::vector<std::uint8_t>{1, 2, 0xef, 0xbe}));
    EXPECT_EQ(processor.memory_space.traffic(),
              (std::vector<std::string>{"write 0x102+2 type 3", "read 0x100+4 type 3"}));
    EXPECT_EQ(failure_text([&] { run("sim_outside"); }),
              "dcl 5: Invalid memory location 0x03:0x00002000");
}

TEST_F(SimulatorBindingTest, RunControlAndRegistersGoToTheProcessor) {
    run("run", 1);
    run("stop", 1);
    EXPECT_EQ(processor.thread(1).resumes, 1u);
    EXPECT_EQ(processor.thread(1).steps, 0u);
    EXPECT_EQ(processor.thread(1).halts, 1u);
    EXPECT_EQ(processor.thread(0).resumes + processor.thread(0).halts, 0u);

    EXPECT_EQ(run("sim_register", 1).to_uint32(), 0x55u);
    EXPECT_EQ(processor.thread(1).registers[3].to_uint32(), 0x55u);
    EXPECT_NE(dcl::decode(context(), program("sim_register"))->to_string().find("$r3"),
              std::string::npos);
    EXPECT_EQ(failure_text([&] { run("sim_unknown_register"); }),
              "dcl 6: Unknown register number 0x00000063");
}

TEST_F(SimulatorBindingTest, TriggersKeepTheirValues) {
    auto ctx = context();
    EXPECT_EQ(run(ctx, "trigger_5").to_uint64(), 1u);
    EXPECT_EQ(run(ctx, "trigger_6").to_uint64(), 0u);
    ctx->get_target().write_trigger(6, true);
    EXPECT_TRUE(ctx->get_target().read_trigger(6));
    EXPECT_FALSE(context()->get_target().read_trigger(5));
}

TEST_F(SimulatorBindingTest, ChannelsAreTheStoresChannels) {
    run("to_host_2");
    EXPECT_EQ(std::vector<std::uint8_t>(store.host(2)->bytes.begin(), store.host(2)->bytes.end()),
              (std::vector<std::uint8_t>{0x44, 0x33, 0x22, 0x11}));
    store.target(1)->bytes = {0x34, 0x12};
    EXPECT_EQ(run("from_target_1").to_uint32(), 0x1234u);
    EXPECT_EQ(failure_text([&] { run("from_target_1"); }),
              "dcl 1: Channel holds less data than requested");

    auto ctx = context();
    EXPECT_EQ(ctx->get_host_channel(2), ctx->get_host_channel(2));
    EXPECT_EQ(ctx->get_host_channel(2)->data_available(), 4u);
    EXPECT_EQ(ctx->get_host_channel(2)->space(),
              test_support::stand_in_channel_store::capacity - 4);
}

} // namespace
