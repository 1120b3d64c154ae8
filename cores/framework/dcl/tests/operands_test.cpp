#include "cores/framework/dcl/operands.h"

#include "cores/framework/dcl/context.h"
#include "cores/framework/dcl/engine.h"
#include "cores/framework/dcl/exception.h"
#include "cores/framework/dcl/tests/support/fake_binding.h"
#include "cores/framework/dcl/tests/support/stream_encoder.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using dcl::operand_role;
using dcl::exception_codes::type;
using dcl_test::failure_of;

// Single operands: the descriptor as the first word, then the operand's words.
const dcl_test::program_table programs = {
    {"mem_4x8", "alone(mem(0, 0x1000, count=4, stride=8))"},
    {"mem_byte_signed", "alone(mem(2, 0x1001, width=1))"},
    {"mem_negative_stride", "alone(mem(0, 0x1010, count=3, stride=-4))"},
    {"mem_8", "alone(mem(0, 0x1100, width=8))"},
    {"indirect_2x4", "alone(ind(7, count=2, stride=4))"},
    {"indirect_plain", "alone(ind(7, width=2))"},
    {"imm16_3x1", "alone(imm(0xffff, width=2, count=3, stride=1))"},
    {"imm8_back", "alone(imm(0x05, width=1, count=4, stride=0x1ff))"},
    {"imm32_wrap", "alone(imm(0xfffffffe, count=3, stride=1))"},
    {"imm64_step", "alone(imm64(0x00000001ffffffff, count=3, stride=-1))"},
    {"reg_byte", "alone(reg(9, width=1))"},
    {"host_word", "alone(host(3))"},
    {"target_half", "alone(tgt(1, width=2))"},
    {"channel_far", "alone(host(8))"},
    {"ready_host", "alone(pre(-32, 3))"},
    {"space_target", "alone(pre(-29, 1))"},
    {"ms_timer", "alone(pre(-1))"},
    {"us_timer", "alone(pre(-6))"},
    {"current", "alone(pre(-2))"},
    {"initial", "alone(pre(-3))"},
    {"trigger", "alone(trig(5))"},
    {"null", "alone(null())"},
    {"local_far", "alone(loc(70000))"},
    {"local_top", "alone(loc(0xffff))"},
    {"local_plain", "alone(loc(4))"},
    {"counted", "alone(loc(1, count=4))"},
    {"plain_imm", "alone(imm(9))"},
    {"byte_local_keeps_value",
     "prog(op('copy', loc(0, width=1), imm(0x1234)), unary('ret', loc(0, width=1)))"},
    {"never_written", "unary('ret', loc(5))"},
};

class operands_test : public ::testing::Test {
protected:
    static const dcl_test::stream_table& streams() {
        static const dcl_test::stream_table table = dcl_test::encode_programs(programs);
        return table;
    }

    std::unique_ptr<dcl::operand> decode(const std::string& name,
                                         operand_role role = operand_role::source,
                                         const dcl::operand* reference = nullptr) {
        const std::vector<std::uint32_t>& words = streams().at(name);
        dcl::word_stream stream(words.data() + 1, words.data() + words.size());
        auto op = dcl::decode_operand(stream, *context_, static_cast<std::uint8_t>(words[0]), role,
                                      reference);
        EXPECT_TRUE(stream.at_end()) << name << " left words unread";
        return op;
    }

    std::uint64_t read(const std::string& name, std::uint32_t element, bool is_signed = false) {
        return decode(name)->read(*context_, element, is_signed).to_uint64();
    }

    dcl_test::fake_world world_;
    dcl::attach_map attachments_;
    std::shared_ptr<dcl::context> context_ = dcl_test::make_context(world_, attachments_, 1);
};

TEST_F(operands_test, TargetAddressElementsWrapAtTheCount) {
    // Element 6 of count 4 and stride 8 is place 2.
    world_.poke(0, 0x1010, 0xCAFEF00Du, 4);
    EXPECT_EQ(read("mem_4x8", 6), 0xCAFEF00Du);
    EXPECT_EQ(world_.memory_calls.back(), (dcl_test::memory_call{false, 1, 0x1010, 0x1014, 0}));

    const auto op = decode("mem_negative_stride");
    op->write(*context_, integer_variant(std::uint64_t{0x1122334455}), 2);
    EXPECT_EQ(world_.memory_calls.back(), (dcl_test::memory_call{true, 1, 0x1008, 0x100C, 0}));
    EXPECT_EQ(world_.peek(0, 0x1008, 4), 0x22334455u);
}

TEST_F(operands_test, TargetAddressReadsAreCutToWidthAndExtendedAsAsked) {
    world_.poke(2, 0x1001, 0x80, 1);
    const integer_variant unsigned_value = decode("mem_byte_signed")->read(*context_, 0, false);
    const integer_variant signed_value = decode("mem_byte_signed")->read(*context_, 0, true);
    EXPECT_TRUE(unsigned_value.is_uint8());
    EXPECT_EQ(unsigned_value.to_uint64(), 0x80u);
    EXPECT_TRUE(signed_value.is_int8());
    EXPECT_EQ(signed_value.to_int64(), -128);
    world_.poke(0, 0x1100, 0x0123456789ABCDEFu, 8);
    EXPECT_EQ(read("mem_8", 0), 0x0123456789ABCDEFu);
}

TEST_F(operands_test, LocalIndirectTakesAddressAndTypeFromTheLocal) {
    context_->write_local(7, integer_variant(std::uint64_t{0x0000000200001000}));
    world_.poke(2, 0x1004, 0x5A5A5A5Au, 4);
    EXPECT_EQ(read("indirect_2x4", 1), 0x5A5A5A5Au);
    EXPECT_EQ(world_.memory_calls.back(), (dcl_test::memory_call{false, 1, 0x1004, 0x1008, 2}));

    const auto op = decode("indirect_plain");
    op->write(*context_, integer_variant(std::uint32_t{0xBEEF}), 0);
    EXPECT_EQ(world_.peek(2, 0x1000, 2), 0xBEEFu);

    // Memory the target refuses, and a range past the end of the address space.
    context_->write_local(7, integer_variant(std::uint64_t{0x0000000300001000}));
    EXPECT_EQ(failure_of([&] { read("indirect_plain", 0); }),
              "5 Invalid memory location 0x03:0x00001000");
    context_->write_local(7, integer_variant(std::uint64_t{0x00000000FFFFFFFF}));
    EXPECT_EQ(failure_of([&] { read("indirect_plain", 0); }),
              "5 Invalid memory location 0x00:0xffffffff");
}

TEST_F(operands_test, ImmediateElementsStepInTheOperandsWidth) {
    struct element_case {
        const char* name;
        std::vector<std::uint64_t> elements;
    } cases[] = {
        {"imm16_3x1", {0xFFFF, 0, 1, 0xFFFF}},
        {"imm8_back", {0x05, 0x04, 0x03, 0x02, 0x05}},
        {"imm32_wrap", {0xFFFFFFFE, 0xFFFFFFFF, 0}},
        // The step is taken modulo 2^32 before it is added to the 64-bit value.
        {"imm64_step", {0x1FFFFFFFF, 0x2FFFFFFFE, 0x2FFFFFFFD}},
    };
    for (const element_case& c : cases) {
        const auto op = decode(c.name);
        for (std::uint32_t i = 0; i < c.elements.size(); ++i) {
            EXPECT_EQ(op->read(*context_, i, false).to_uint64(), c.elements[i])
                << c.name << " element " << i;
        }
    }
    const integer_variant negative = decode("imm16_3x1")->read(*context_, 0, true);
    EXPECT_TRUE(negative.is_int16());
    EXPECT_EQ(negative.to_int64(), -1);
}

TEST_F(operands_test, RegistersConvertReadsButWriteValuesAsGiven) {
    world_.registers[{1, 9}] = integer_variant(std::uint32_t{0x1FF});
    EXPECT_EQ(read("reg_byte", 0), 0xFFu);
    EXPECT_EQ(decode("reg_byte")->read(*context_, 0, true).to_int64(), -1);
    decode("reg_byte")->write(*context_, integer_variant(std::uint64_t{0x12345}), 0);
    EXPECT_EQ(world_.registers.at({1, 9}).to_uint64(), 0x12345u);
}

TEST_F(operands_test, ChannelsCarryTheOperandsWidth) {
    const auto host = decode("host_word");
    host->write(*context_, integer_variant(std::uint64_t{0x1122334455}), 0);
    EXPECT_EQ(world_.host_channels.at(3)->bytes.size(), 4u);
    EXPECT_EQ(read("ready_host", 0), 4u);
    EXPECT_EQ(host->read(*context_, 0, false).to_uint64(), 0x22334455u);

    world_.channel(false, 1)->bytes = {0x00, 0x80, 0x01};
    EXPECT_EQ(read("space_target", 0), dcl_test::fake_channel::capacity - 3);
    EXPECT_EQ(decode("target_half")->read(*context_, 0, true).to_int64(), -32768);
    EXPECT_EQ(world_.target_channels.at(1)->bytes.size(), 1u);

    EXPECT_EQ(failure_of([&] { read("channel_far", 0); }), "3 channel out of range\n");
}

TEST_F(operands_test, PredefinedValuesReadTheContext) {
    world_.now_us += 2500000;
    const integer_variant ms = decode("ms_timer")->read(*context_, 0, false);
    EXPECT_TRUE(ms.is_uint64());
    EXPECT_EQ(ms.to_uint64(), 2500u);
    EXPECT_EQ(read("us_timer", 0), 2500000u);
    context_->set_current_thread(4);
    const integer_variant current = decode("current")->read(*context_, 0, false);
    EXPECT_TRUE(current.is_int32());
    EXPECT_EQ(current.to_int64(), 4);
    EXPECT_EQ(read("initial", 0), 1u);
}

TEST_F(operands_test, TriggersAreBooleans) {
    const auto op = decode("trigger");
    EXPECT_EQ(op->read(*context_, 0, false).to_int64(), 0);
    op->write(*context_, integer_variant(std::uint64_t{0x100}), 0);
    EXPECT_TRUE(world_.triggers.at(5));
    const integer_variant value = op->read(*context_, 0, false);
    EXPECT_TRUE(value.is_int32());
    EXPECT_EQ(value.to_int64(), 1);
}

TEST_F(operands_test, OperationsAnOperandLacksFail) {
    const auto null = decode("null", operand_role::destination);
    null->write(*context_, integer_variant(1), 0);
    EXPECT_TRUE(world_.memory_calls.empty());
    std::vector<integer_variant> values;
    const struct {
        std::function<void()> action;
        const char* failure;
    } cases[] = {
        {[&] { null->read(*context_, 0, false); }, "8 null is not a valid source operand"},
        {[&] { decode("ms_timer")->write(*context_, integer_variant(1), 0); },
         "10 _vrell_timer is not a valid destination operand"},
        {[&] { decode("plain_imm")->write(*context_, integer_variant(1), 0); },
         "10 0x00000009 is not a valid destination operand"},
        {[&] { read("local_far", 0); },
         "7 No more than 0xffff local variables allowed in this implementation"},
        {[&] { decode("local_far", operand_role::destination)->write(*context_, 1, 0); },
         "7 No more than 0xffff local variables allowed in this implementation"},
        {[&] { decode("local_plain")->load_collated(*context_, values, 0, 2, false); },
         "1 This operand does not support collated loads"},
        {[&] { decode("plain_imm")->store_collated(*context_, values, 0); },
         "1 This operand does not support collated stores"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure_of(c.action), c.failure);
    }
    EXPECT_EQ(read("local_top", 0), 0u);
}

TEST_F(operands_test, CountAndStrideDefaultToTheReferenceCount) {
    const auto destination = decode("counted", operand_role::destination);
    const auto source = decode("plain_imm", operand_role::source, destination.get());
    EXPECT_EQ(source->count(), 4u);
    EXPECT_EQ(source->stride(), 4);
    const auto alone = decode("plain_imm");
    EXPECT_EQ(alone->count(), 1u);
    EXPECT_EQ(alone->stride(), 0);
    // A reference without a count word gives count 1 and stride 1.
    const auto plain = decode("local_plain", operand_role::destination);
    EXPECT_EQ(decode("plain_imm", operand_role::source, plain.get())->stride(), 1);
}

TEST_F(operands_test, LocalsKeepTheValueAsWritten) {
    const auto run = [&](const char* name) {
        return dcl::run(*dcl::decode(context_, streams().at(name)), 1, 1, nullptr,
                        dcl::context::no_time_limit);
    };
    EXPECT_EQ(run("byte_local_keeps_value").to_uint64(), 0x1234u);
    const integer_variant unwritten = run("never_written");
    EXPECT_TRUE(unwritten.valid());
    EXPECT_EQ(unwritten.to_uint64(), 0u);
}

} // namespace
