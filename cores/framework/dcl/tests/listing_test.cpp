#include "cores/framework/dcl/listing.h"

#include "cores/framework/dcl/engine.h"
#include "cores/framework/dcl/tests/support/fake_binding.h"
#include "cores/framework/dcl/tests/support/stream_encoder.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

using dcl_test::encode_programs;

// Each program is one command; the line is what it prints.
struct listing_case {
    const char* name;
    const char* program;
    const char* line;
};

const listing_case listing_cases[] = {
    {"channel_copy", "op('copy', host(3), mem(0, 0x1000, width=2, count=4, stride=2))",
     "for n in range(0, 4) : copy host3, *0x00001000@16[n % 4 * 2]"},
    {"beq", "b(1, 0x1f)", "beq label_1f"},
    {"inc", "unary('inc', loc(2), 16)", "inc local2, 0x10"},
    {"ret_byte", "unary('ret', imm(5, width=1))", "ret 0x00000005@8"},
    {"channel_space", "unary('ret', pre(-29, 1))", "ret _channel_space(target1)"},
    {"count_no_stride", "op('copy', loc(0, count=8, stride=0), imm(1))",
     "for n in range(0, 8) : copy local0[n % 8], 0x00000001"},
    {"negative_stride", "op('copy', mem(0, 0x2000, stride=-4), imm(7))",
     "copy *0x00002000[n * -4], 0x00000007"},
    {"branch_always", "b(0, 0)", "ba label_0"},
    {"branch_never", "b(15, 0x1234)", "bnv label_1234"},
    {"branch_unnamed", "b(16, 5)", "b label_5"},
    {"resume", "resume(0x12)", "resume 0x12"},
    {"suspend", "suspend(0xbeef, byte=9)", "suspend 0xbeef"},
    {"dec_amount", "unary('dec', reg(3, width=8), 0xffff)", "dec $r3@64, 0xffff"},
    {"thread", "unary('thread', pre(-3))", "thread _initial_thread"},
    {"not_indirect", "op('not', ind(4, width=2), pre(-1))", "not *local4@16, _vrell_timer"},
    {"channels_not_indexed", "op('copy', tgt(2, width=1, count=3, stride=1), host(1, count=3))",
     "for n in range(0, 3) : copy target2@8, host1"},
    {"trigger_not_indexed", "op('copy', trig(5, count=2), pre(-2))",
     "for n in range(0, 2) : copy trigger5, _current_thread"},
    {"channel_ready", "op('copy', null(), pre(-32, 6))", "copy null, _channel_ready(host6)"},
    {"us_timer", "op('copys', loc(70000), pre(-6))", "copys local70000, _us_timer"},
    {"immediate64", "op('add', loc(1, width=8), loc(1, width=8), imm64(0x123456789))",
     "add local1@64, local1@64, 0x00000001@64"},
    {"ternary_counts",
     "op('sub', mem(2, 0x1000, width=1, count=4, stride=1), imm(3, width=1, stride=-1), "
     "loc(9, width=1, count=2))",
     "for n in range(0, 4) : sub *0x00001000@8[n % 4 * 1], 0x00000003@8[n * -1], "
     "local9@8[n % 2]"},
    {"attach", "op('attach', loc(3), imm(7))", "attach local3, 0x00000007"},
    {"detach", "op('detach', loc(3), imm(7))", "detach local3, 0x00000007"},
    {"shift_signed", "op('sar', loc(0), loc(1), imm(-1))", "sar local0, local1, 0xffffffff"},
};

class listing_test : public ::testing::Test {
protected:
    static const dcl_test::stream_table& streams() {
        static const dcl_test::stream_table table = [] {
            dcl_test::program_table programs;
            for (const listing_case& c : listing_cases) {
                programs.emplace_back(c.name, c.program);
            }
            programs.emplace_back("four_lines",
                                  "prog(b(2, 2), unary('ret', imm(1)), resume(1), b(0, 1))");
            return encode_programs(programs);
        }();
        return table;
    }

    std::shared_ptr<dcl::decoded_command_list> decode(const std::string& name) {
        return dcl::decode(dcl_test::make_context(world_, attachments_), streams().at(name));
    }

    dcl_test::fake_world world_;
    dcl::attach_map attachments_;
};

TEST_F(listing_test, CommandsPrintTheirLines) {
    for (const listing_case& c : listing_cases) {
        const auto list = decode(c.name);
        ASSERT_EQ(list->commands().size(), 1u) << c.name;
        EXPECT_EQ(list->commands()[0]->to_string(), c.line) << c.name;
    }
}

TEST_F(listing_test, ListTextJoinsLinesWithoutTrailingNewline) {
    EXPECT_EQ(decode("four_lines")->to_string(),
              "bne label_2\nret 0x00000001\nresume 0x1\nba label_1");
}

class line_collector : public dcl::disassembler_listener {
public:
    void on_execute_instruction(const std::string& line) override { lines.push_back(line); }
    std::vector<std::string> lines;
};

TEST_F(listing_test, ListenerSeesEachExecutedCommandWithItsIndex) {
    // The flags start clear, so bne jumps to the resume, and ba back to the ret.
    const auto list = decode("four_lines");
    line_collector listener;
    dcl::run(*list, 1, 2, &listener, dcl::context::no_time_limit);
    EXPECT_EQ(listener.lines,
              (std::vector<std::string>{"0x00000000 : bne label_2", "0x00000002 : resume 0x1",
                                        "0x00000003 : ba label_1", "0x00000001 : ret 0x00000001"}));
}

TEST(listing_names, OpcodeNamesAndSignednessCoverEveryOpcode) {
    const std::map<int, const char*> names = {
        {0x00, "clear"}, {0x03, "b"},      {0x06, "resume"}, {0x07, "suspend"}, {0x40, "inc"},
        {0x41, "dec"},   {0x42, "ret"},    {0x43, "thread"}, {0x80, "copy"},    {0x81, "copys"},
        {0x82, "not"},   {0x83, "attach"}, {0x84, "detach"}, {0xC0, "add"},     {0xC1, "adds"},
        {0xC2, "sub"},   {0xC3, "subs"},   {0xC4, "mul"},    {0xC5, "muls"},    {0xC6, "div"},
        {0xC7, "divs"},  {0xC8, "mod"},    {0xC9, "mods"},   {0xCA, "and"},     {0xCB, "or"},
        {0xCC, "xor"},   {0xCD, "shl"},    {0xCE, "shr"},    {0xCF, "sar"},
    };
    const std::set<int> signed_opcodes = {0x81, 0xC1, 0xC3, 0xC5, 0xC7, 0xC9, 0xCF};
    for (int code = 0; code < 256; ++code) {
        const auto found = names.find(code);
        EXPECT_EQ(dcl::opcode_name(static_cast<std::uint8_t>(code)),
                  found == names.end() ? "" : found->second)
            << code;
        EXPECT_EQ(dcl::is_signed_opcode(static_cast<std::uint8_t>(code)),
                  signed_opcodes.count(code) == 1)
            << code;
    }
}

TEST(listing_names, ConditionAndPredefinedNames) {
    const char* const conditions[] = {"a",  "eq", "ne", "cs", "cc", "mi", "pl", "vs",
                                      "vc", "hi", "ls", "ge", "lt", "gt", "le", "nv"};
    for (int code = 0; code < 256; ++code) {
        EXPECT_EQ(dcl::condition_name(static_cast<std::uint8_t>(code)),
                  code < 16 ? conditions[code] : "")
            << code;
    }
    const std::map<int, const char*> predefined = {
        {-1, "_vrell_timer"},    {-2, "_current_thread"}, {-3, "_initial_thread"},
        {-6, "_us_timer"},       {-32, "_channel_ready"}, {-31, "_channel_ready"},
        {-30, "_channel_space"}, {-29, "_channel_space"},
    };
    for (int id = -40; id <= 2; ++id) {
        const auto found = predefined.find(id);
        EXPECT_EQ(dcl::is_predefined_id(id), found != predefined.end()) << id;
        EXPECT_EQ(dcl::predefined_name(id), found == predefined.end() ? "" : found->second) << id;
    }
}

} // namespace
