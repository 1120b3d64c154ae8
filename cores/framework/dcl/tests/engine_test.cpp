#include "cores/framework/dcl/engine.h"

#include "cores/framework/dcl/exception.h"
#include "cores/framework/dcl/tests/support/fake_binding.h"
#include "cores/framework/dcl/tests/support/stream_encoder.h"
#include "foundation/tests/support/python_script.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using dcl::exception_codes::type;
using dcl_test::encode_programs;

const dcl_test::program_table programs = {
    {"empty", "[]"},
    {"ret_then_resume", "prog(unary('ret', imm(5, width=1)), resume())"},
    {"branch_past_end", "prog(b(1, 0xffff), b(0, 0xffff), unary('ret', imm(5)))"},
    {"two_resumes", "prog(resume(), resume())"},
    {"forever", "b(0, 0)"},
    {"count_down",
     "prog(op('copy', loc(0), imm(100)), unary('dec', loc(0), 1), b(2, 1), unary('ret', loc(0)))"},
    {"many_elements", "op('copy', loc(0, count=0xffffffff), imm(1))"},
    {"many_collated", "op('copy', mem(0, 0x1000, count=0xffffffff, stride=4), imm(1))"},
    {"collated_copy", "op('copy', mem(0, 0x1000, count=8, stride=4), mem(0, 0x2000, count=4, "
                      "stride=4))"},
    {"collated_copys", "op('copys', mem(0, 0x1000, count=4, stride=4), mem(0, 0x2000, "
                       "width=1, count=4, stride=1))"},
    {"spread_copy", "op('copy', mem(0, 0x1000, count=2, stride=8), mem(0, 0x2000, count=2, "
                    "stride=4))"},
    {"inc_wraps_16", "prog(op('copy', loc(0, width=2), imm(0xffff, width=2)), "
                     "unary('inc', loc(0, width=2), 1))"},
    {"dec_below_zero", "unary('dec', loc(0, width=1), 1)"},
    {"copys_byte_into_word", "op('copys', loc(0), imm(0x80, width=1))"},
    {"copy_byte_into_byte", "op('copy', loc(0, width=1), imm(0x80, width=1))"},
    {"not_zero", "op('not', loc(0), imm(0))"},
    {"attach_detach", "prog(op('copy', loc(0), imm(3)), op('attach', loc(0), imm(7)), "
                      "op('attach', loc(0), imm(9)), op('detach', loc(0), imm(7)), "
                      "op('detach', loc(0), imm(9)))"},
    {"attach_null", "op('attach', null(), imm(7))"},
    {"thread_switch", "prog(resume(), unary('thread', imm(5)), resume(), suspend(), "
                      "unary('ret', pre(-2)))"},
    {"register_of_thread", "prog(unary('thread', imm(3)), op('copy', reg(4), imm(0x55)))"},
    {"ret_many", "unary('ret', imm(10, count=3, stride=1))"},
};

struct refusal {
    const char* program;
    type code;
    const char* message;
};

const refusal refusals[] = {
    {"op('copy', loc(1), imm(5))[:-1]", type::end_of_stream, "Unexpected end of word stream"},
    {"prog(resume(), op('add', loc(1), loc(2), loc(3)))[:-1]", type::end_of_stream,
     "Unexpected end of word stream"},
    {"op('copy', raw(0xC0), imm(1))", type::bad_operand_description,
     "Unknown operand description 0xc0"},
    {"op('copy', loc(0), raw(0xF2, 1))", type::bad_operand_description,
     "Unknown operand description 0xf2"},
    {"op('copy', loc(0, count=0), imm(1))", type::bad_operand_description,
     "Operand count of 0 in operand description 0x4a"},
    {"op('add', loc(0), loc(1), imm(1, count=0, stride=4))", type::bad_operand_description,
     "Operand count of 0 in operand description 0x9e"},
    {"[word(0x44)]", type::unknown_command_code, "Unknown command code : 0x44"},
    {"[word(0xff, 0x90, 0x90, 0x90)]", type::unknown_command_code, "Unknown command code : 0xff"},
    {"[word(0x02)]", type::unknown_command_code, "Unknown command code : 0x02"},
    {"[word(0x00)]", type::not_implemented, "clear not implemented in this implementation of DCL"},
    {"[word(0x01)]", type::not_implemented, "set not implemented in this implementation of DCL"},
    {"unary('ret', raw(0x93, 5))", type::immediate_width,
     "64 bit data must be used with immediate_data64 operand type"},
    {"unary('ret', raw(0xA2, 0, 5))", type::immediate_width,
     "64 bit data must be used with immediate_data64 operand type"},
    {"op('copy', loc(1), null())", type::null_source, "null is not a valid source operand"},
    {"unary('ret', null())", type::null_source, "null is not a valid source operand"},
    {"unary('inc', null())", type::null_source, "null is not a valid source operand"},
    {"op('sub', loc(1), loc(2), null())", type::null_source, "null is not a valid source operand"},
    {"op('copy', imm(1), loc(1))", type::immediate_destination,
     "Immediate data is not a valid destination operand"},
    {"unary('dec', imm64(1))", type::immediate_destination,
     "Immediate data is not a valid destination operand"},
    {"op('attach', imm(3), imm(7))", type::immediate_destination,
     "Immediate data is not a valid destination operand"},
    {"op('copy', pre(-1), loc(1))", type::command_list_destination,
     "Command lists are not a valid destination operand"},
    {"unary('inc', pre(-2))", type::command_list_destination,
     "Command lists are not a valid destination operand"},
    {"op('copy', loc(0), raw(0x22, 0, 0x1000))", type::not_implemented,
     "target_address64 not implemented"},
    {"unary('ret', pre(-4))", type::not_implemented, "Unknown predefined command list 0xfffffffc"},
    {"unary('ret', pre(5))", type::not_implemented, "Unknown predefined command list 0x00000005"},
    {"op('copy', loc(0), mem(3, 0x1000))", type::invalid_memory_location,
     "Invalid memory location 0x03:0x00001000"},
    {"op('copy', mem(0x102, 0x2ffe), loc(0))", type::invalid_memory_location,
     "Invalid memory location 0x02:0x00002ffe"},
    {"op('copy', loc(0), mem(0, 0xfffffffe, width=8))", type::invalid_memory_location,
     "Invalid memory location 0x00:0xfffffffe"},
    {"unary('ret', reg(40))", type::unknown_register, "Unknown register number 0x00000028"},
};

class engine_test : public ::testing::Test {
protected:
    static const dcl_test::stream_table& streams() {
        static const dcl_test::stream_table table = [] {
            dcl_test::program_table all = programs;
            for (std::size_t i = 0; i < sizeof(refusals) / sizeof(refusals[0]); ++i) {
                all.emplace_back("refusal_" + std::to_string(i), refusals[i].program);
            }
            return encode_programs(all);
        }();
        return table;
    }

    std::shared_ptr<dcl::decoded_command_list> decode(const std::string& name) {
        return dcl::decode(context_, streams().at(name));
    }

    integer_variant run(const std::string& name,
                        std::uint64_t limit = dcl::context::no_time_limit) {
        return dcl::run(*decode(name), 1, 2, nullptr, limit);
    }

    // The code and text of the failure of a run.
    std::string run_failure(const std::string& name, std::uint64_t limit) {
        return dcl_test::failure_of([&] { run(name, limit); });
    }

    dcl_test::fake_world world_;
    dcl::attach_map attachments_;
    std::shared_ptr<dcl::context> context_ = dcl_test::make_context(world_, attachments_, 2);
};

TEST_F(engine_test, MalformedStreamsAreRefusedWithTheirCodeAndText) {
    for (std::size_t i = 0; i < sizeof(refusals) / sizeof(refusals[0]); ++i) {
        const refusal& r = refusals[i];
        try {
            decode("refusal_" + std::to_string(i));
            ADD_FAILURE() << r.program << " decoded";
        } catch (const dcl::exception& e) {
            EXPECT_EQ(e.code(), r.code) << r.program;
            EXPECT_STREQ(e.what(), r.message) << r.program;
        }
    }
    // Refusals happen before anything touches the target.
    EXPECT_TRUE(world_.memory_calls.empty());
}

TEST_F(engine_test, EmptyListReturnsUnsigned32BitZero) {
    EXPECT_TRUE(decode("empty")->commands().empty());
    const integer_variant result = run("empty");
    EXPECT_TRUE(result.is_uint32());
    EXPECT_EQ(result.to_uint64(), 0u);
}

TEST_F(engine_test, RetEndsTheRunWithItsValue) {
    const integer_variant result = run("ret_then_resume");
    EXPECT_TRUE(result.is_uint8());
    EXPECT_EQ(result.to_uint64(), 5u);
    EXPECT_TRUE(world_.runs.empty());
    // Only the first element of a many-element ret counts.
    EXPECT_EQ(run("ret_many").to_uint64(), 10u);
}

TEST_F(engine_test, TakenBranchPastTheEndEndsTheRun) {
    const auto list = decode("branch_past_end");
    EXPECT_EQ(list->commands()[0]->to_string(), "beq label_ffff");
    const integer_variant result = dcl::run(*list, 1, 2, nullptr, dcl::context::no_time_limit);
    EXPECT_TRUE(result.is_uint32());
    EXPECT_EQ(result.to_uint64(), 0u);
}

TEST_F(engine_test, LoopRunsToItsEndWithoutALimit) {
    world_.clock_step = 1000000000; // a second per clock reading
    EXPECT_EQ(run("count_down").to_uint64(), 0u);
}

TEST_F(engine_test, TimeLimitIsCheckedAfterEachCommand) {
    EXPECT_EQ(run_failure("two_resumes", 0), "17 Command list ran for longer than 0us");
    EXPECT_EQ(world_.runs.size(), 1u);
    // ret leaves before the check.
    EXPECT_EQ(run("ret_then_resume", 0).to_uint64(), 5u);
}

TEST_F(engine_test, EndlessLoopStopsAtItsLimit) {
    world_.clock_step = 1;
    EXPECT_EQ(run_failure("forever", 5000), "17 Command list ran for longer than 5ms");
    EXPECT_EQ(context_->program_counter(), 0u);
}

TEST_F(engine_test, CommandWithHugeCountStopsAtTheLimit) {
    world_.clock_step = 1;
    EXPECT_EQ(run_failure("many_elements", 1000), "17 Command list ran for longer than 1ms");
    EXPECT_EQ(run_failure("many_collated", 1), "17 Command list ran for longer than 1us");
    // One chunk of the collated copy was written before the check.
    ASSERT_EQ(world_.memory_calls.size(), 1u);
    EXPECT_EQ(world_.memory_calls[0].start, 0x1000u);
    EXPECT_GT(world_.memory_calls[0].end, 0x1000u);
}

TEST_F(engine_test, CollatedCopyMovesContiguousBytesInOneTransferEach) {
    for (std::uint32_t k = 0; k < 8; ++k) {
        world_.poke(0, 0x2000 + 4 * k, 0xA0A0A000u + k, 4);
    }
    context_->get_flags() = {true, true, true, true};
    run("collated_copy");
    const std::vector<dcl_test::memory_call> calls = {{false, 2, 0x2000, 0x2020, 0},
                                                      {true, 2, 0x1000, 0x1020, 0}};
    EXPECT_EQ(world_.memory_calls, calls);
    for (std::uint32_t k = 0; k < 8; ++k) {
        EXPECT_EQ(world_.peek(0, 0x1000 + 4 * k, 4), 0xA0A0A000u + k) << k;
    }
    const dcl::flags f = context_->get_flags();
    EXPECT_TRUE(f.z && f.n && f.v && f.c);
}

TEST_F(engine_test, CollatedSignedCopyExtendsEachElement) {
    world_.poke(0, 0x2000, 0x7F80017Fu, 4);
    run("collated_copys");
    EXPECT_EQ(world_.peek(0, 0x1000, 4), 0x7Fu);
    EXPECT_EQ(world_.peek(0, 0x1004, 4), 0x01u);
    EXPECT_EQ(world_.peek(0, 0x1008, 4), 0xFFFFFF80u);
    EXPECT_EQ(world_.peek(0, 0x100C, 4), 0x7Fu);
}

TEST_F(engine_test, CopyWithStrideOtherThanWidthGoesElementByElement) {
    world_.poke(0, 0x2000, 0x11111111u, 4);
    world_.poke(0, 0x2004, 0x22222222u, 4);
    run("spread_copy");
    const std::vector<dcl_test::memory_call> calls = {{false, 2, 0x2000, 0x2004, 0},
                                                      {true, 2, 0x1000, 0x1004, 0},
                                                      {false, 2, 0x2004, 0x2008, 0},
                                                      {true, 2, 0x1008, 0x100C, 0}};
    EXPECT_EQ(world_.memory_calls, calls);
    EXPECT_EQ(world_.peek(0, 0x1008, 4), 0x22222222u);
}

TEST_F(engine_test, CopyIncDecAndNotSetFlagsFromTheDestinationWidth) {
    struct flag_case {
        const char* program;
        std::uint64_t local;
        bool z, n, v, c;
    } cases[] = {
        {"inc_wraps_16", 0x10000u, false, false, true, true},
        {"dec_below_zero", ~std::uint64_t{0}, false, true, false, true},
        {"copys_byte_into_word", 0xFFFFFFFFFFFFFF80u, false, true, false, true},
        {"copy_byte_into_byte", 0x80u, false, false, true, false},
        {"not_zero", ~std::uint64_t{0}, false, true, false, true},
    };
    for (const flag_case& c : cases) {
        context_->write_local(0, integer_variant(std::uint8_t{0}));
        run(c.program);
        const dcl::flags f = context_->get_flags();
        EXPECT_EQ(context_->read_local(0).to_uint64(), c.local) << c.program;
        EXPECT_EQ(f.z, c.z) << c.program;
        EXPECT_EQ(f.n, c.n) << c.program;
        EXPECT_EQ(f.v, c.v) << c.program;
        EXPECT_EQ(f.c, c.c) << c.program;
    }
}

TEST_F(engine_test, AttachAndDetachChangeTheHostsMap) {
    run("attach_detach");
    ASSERT_EQ(attachments_.count(3), 1u);
    EXPECT_TRUE(attachments_.at(3).empty());
    try {
        run("attach_null");
        ADD_FAILURE() << "a null event was read";
    } catch (const dcl::exception& e) {
        EXPECT_EQ(e.code(), type::not_a_source);
        EXPECT_STREQ(e.what(), "null is not a valid source operand");
    }
}

TEST_F(engine_test, RunControlAndRegistersUseTheCurrentThread) {
    const integer_variant result = run("thread_switch");
    EXPECT_EQ(world_.runs, (std::vector<std::int32_t>{2, 5}));
    EXPECT_EQ(world_.stops, (std::vector<std::int32_t>{5}));
    EXPECT_TRUE(result.is_int32());
    EXPECT_EQ(result.to_int64(), 5);
    // Every run starts again on the initial thread.
    run("register_of_thread");
    EXPECT_EQ(world_.registers.at({3, 4}).to_uint64(), 0x55u);
    EXPECT_EQ(context_->current_thread(), 3);
    run("empty");
    EXPECT_EQ(context_->current_thread(), 2);
}

TEST_F(engine_test, UnknownStoredListIsRefused) {
    dcl::command_list_store store;
    store[4] = decode("empty");
    EXPECT_EQ(dcl::find_command_list(store, 4), store[4]);
    try {
        dcl::find_command_list(store, 0x2a);
        ADD_FAILURE() << "found list 0x2a";
    } catch (const dcl::exception& e) {
        EXPECT_EQ(e.code(), type::unknown_command_list);
        EXPECT_STREQ(e.what(), "Unknown command list id : 0x0000002a");
    }
}

// Three-operand arithmetic against Python's integers: every opcode over edge values of each
// width, with the result and flags worked out from the definitions of the operations.
const char* const arithmetic_oracle = R"(
MASK = (1 << 64) - 1
SIGNED = {'adds', 'subs', 'muls', 'divs', 'mods', 'sar'}

def ext(x, w, signed):
    x &= (1 << 8 * w) - 1
    if signed and x >> (8 * w - 1):
        x -= 1 << 8 * w
    return x

def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a < 0) == (b < 0) else -q

def result(name, a, b):
    if name in ('add', 'adds'): return a + b
    if name in ('sub', 'subs'): return a - b
    if name in ('mul', 'muls'): return a * b
    if b == 0 and name in ('div', 'divs', 'mod', 'mods'): return None
    if name == 'div': return a // b
    if name == 'mod': return a % b
    if name == 'divs': return trunc_div(a, b)
    if name == 'mods': return a - b * trunc_div(a, b)
    if name == 'and': return a & b
    if name == 'or': return a | b
    if name == 'xor': return a ^ b
    if name == 'shl': return a << ((b & MASK) % 64)
    if name == 'shr': return (a & MASK) >> ((b & MASK) % 64)
    if name == 'sar': return a >> ((b & MASK) % 64)

def flags(r, w):
    s = r - (1 << 64) if r >> 63 else r
    if w == 8:
        c = v = False
    else:
        c = r > (1 << 8 * w) - 1
        v = not (-(1 << (8 * w - 1)) <= s < (1 << (8 * w - 1)))
    return [r == 0, bool(r >> 63), v, c]

def source(x, w):
    return imm64(x) if w == 8 else imm(x, width=w)

SAMPLES = {
    1: [0, 1, 2, 7, 0x7f, 0x80, 0xfe, 0xff],
    2: [0, 1, 3, 0x7fff, 0x8000, 0xffff],
    4: [0, 1, 5, 32, 0x7fffffff, 0x80000000, 0xfffffffd, 0xffffffff],
    8: [0, 1, 63, 64, 65, 0x7fffffffffffffff, 0x8000000000000000, 0xffffffffffffffff,
        0x123456789abcdef0],
}
for name in ['add', 'adds', 'sub', 'subs', 'mul', 'muls', 'div', 'divs', 'mod', 'mods',
             'and', 'or', 'xor', 'shl', 'shr', 'sar']:
    for w, values in SAMPLES.items():
        for a in values:
            for b in values:
                words = op(name, loc(0, width=w), source(a, w), source(b, w))
                r = result(name, ext(a, w, name in SIGNED), ext(b, w, name in SIGNED))
                outcome = 'fault' if r is None else '%x %d %d %d %d' % (
                    r & MASK, *flags(r & MASK, w))
                print('%s %d %x %x|%s|%s' % (name, w, a, b,
                      ' '.join('%x' % x for x in words), outcome))
)";

TEST_F(engine_test, ArithmeticMatchesPython) {
    std::istringstream lines(
        test_support::run_python(std::string(dcl_test::python_encoder) + arithmetic_oracle));
    std::string line;
    int cases = 0;
    while (std::getline(lines, line)) {
        const auto bar_1 = line.find('|');
        const auto bar_2 = line.find('|', bar_1 + 1);
        const std::string label = line.substr(0, bar_1);
        std::istringstream word_text(line.substr(bar_1 + 1, bar_2 - bar_1 - 1));
        std::vector<std::uint32_t> words;
        std::string hex;
        while (word_text >> hex) {
            words.push_back(static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16)));
        }
        const std::string outcome = line.substr(bar_2 + 1);
        const auto list = dcl::decode(context_, words);
        ++cases;
        if (outcome == "fault") {
            try {
                dcl::run(*list, 1, 2, nullptr, dcl::context::no_time_limit);
                ADD_FAILURE() << label << " divided by zero";
            } catch (const dcl::exception& e) {
                EXPECT_EQ(e.code(), type::operation_failed) << label;
                EXPECT_EQ(std::string(e.what()).rfind("Division by zero in ", 0), 0u) << label;
            }
            continue;
        }
        dcl::run(*list, 1, 2, nullptr, dcl::context::no_time_limit);
        std::istringstream expected(outcome);
        std::string r;
        int z, n, v, c;
        expected >> r >> z >> n >> v >> c;
        const dcl::flags f = context_->get_flags();
        ASSERT_EQ(context_->read_local(0).to_uint64(), std::stoull(r, nullptr, 16)) << label;
        EXPECT_EQ(f.z, z != 0) << label;
        EXPECT_EQ(f.n, n != 0) << label;
        EXPECT_EQ(f.v, v != 0) << label;
        EXPECT_EQ(f.c, c != 0) << label;
    }
    EXPECT_GT(cases, 1000);
}

// Each condition on every combination of the flags, from the condition table.
const char* const branch_oracle = R"(
HOLDS = [
    lambda z, n, v, c: True, lambda z, n, v, c: z, lambda z, n, v, c: not z,
    lambda z, n, v, c: c, lambda z, n, v, c: not c, lambda z, n, v, c: n,
    lambda z, n, v, c: not n, lambda z, n, v, c: v, lambda z, n, v, c: not v,
    lambda z, n, v, c: not c and not z, lambda z, n, v, c: c or z,
    lambda z, n, v, c: n == v, lambda z, n, v, c: n != v,
    lambda z, n, v, c: not z and n == v, lambda z, n, v, c: z or n != v,
    lambda z, n, v, c: False,
]
for cond in list(range(16)) + [16, 99, 255]:
    for bits in range(16):
        z, n, v, c = [bool(bits >> i & 1) for i in range(4)]
        taken = HOLDS[cond](z, n, v, c) if cond < 16 else False
        words = prog(b(cond, 2), unary('ret', imm(0)), unary('ret', imm(1)))
        print(cond, int(z), int(n), int(v), int(c), int(taken), *['%x' % x for x in words])
)";

TEST_F(engine_test, BranchConditionsFollowTheFlags) {
    std::istringstream lines(
        test_support::run_python(std::string(dcl_test::python_encoder) + branch_oracle));
    int cond, z, n, v, c, taken;
    int cases = 0;
    while (lines >> cond >> z >> n >> v >> c >> taken) {
        std::vector<std::uint32_t> words;
        for (int i = 0; i < 5; ++i) {
            std::string hex;
            lines >> hex;
            words.push_back(static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16)));
        }
        context_->get_flags() = {z != 0, n != 0, v != 0, c != 0};
        const auto result =
            dcl::run(*dcl::decode(context_, words), 1, 2, nullptr, dcl::context::no_time_limit);
        EXPECT_EQ(result.to_uint64(), static_cast<std::uint64_t>(taken))
            << "condition " << cond << " flags " << z << n << v << c;
        ++cases;
    }
    EXPECT_EQ(cases, 19 * 16);
}

} // namespace
