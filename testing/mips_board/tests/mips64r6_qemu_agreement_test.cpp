#include "mips64r6_cpu.h"
#include "mips64r6_qemu_trace.h"
#include "mips64r6_random_stream.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace xq_testing::mips64 {
namespace {

using namespace mips64_trace;

struct byte_order {
    bool big;
    const char* qemu;
    const char* compiler;
};

void PrintTo(const byte_order& order, std::ostream* out) {
    *out << (order.big ? "big-endian" : "little-endian");
}

const byte_order big_endian{true, XQ_QEMU_MIPS64, XQ_MIPS64_CC_BE};
const byte_order little_endian{false, XQ_QEMU_MIPS64EL, XQ_MIPS64_CC_LE};

// The signal QEMU's user mode ends a program with for each exception the core may stop on.
int signal_for(int exception_code) {
    switch (exception_code) {
    case exc::overflow:
        return SIGFPE;
    case exc::trap:
    case exc::breakpoint:
        return SIGTRAP;
    case exc::reserved_instruction:
        return SIGILL;
    case exc::address_load:
    case exc::address_store:
        return SIGBUS;
    default:
        return -1;
    }
}

std::string describe_difference(const cpu_state& core, const cpu_state& qemu) {
    std::ostringstream text;
    if (core.pc != qemu.pc)
        text << " pc: core " << hex(core.pc) << ", QEMU " << hex(qemu.pc) << ";";
    for (unsigned i = 0; i < 32; ++i) {
        if (core.gpr[i] != qemu.gpr[i])
            text << " $" << i << ": core " << hex(core.gpr[i]) << ", QEMU " << hex(qemu.gpr[i])
                 << ";";
    }
    return text.str();
}

struct compare_options {
    // Names the instruction at a PC in failure messages (the generated program's own view).
    std::function<std::string(std::uint64_t pc)> describe;
    // Differences reported before giving up.
    unsigned max_reports = 1;
    // Another program for the core than QEMU's (to check that differences are seen at all).
    std::string core_program;
};

// Runs the program under QEMU and on the core side by side, comparing the PC and every general
// register before each instruction, then what the program wrote and how it ended. After a
// register difference the core takes QEMU's registers and goes on, up to `max_reports`
// differences; a different PC ends the comparison.
struct comparison {
    std::uint64_t instructions = 0; // compared
    bool ended_on_signal = false;
};

comparison compare_with_qemu(const byte_order& order, const std::string& program,
                             const temp_directory& directory, const compare_options& options = {}) {
    const elf64_image image =
        read_elf64(options.core_program.empty() ? program : options.core_program);
    EXPECT_EQ(image.big_endian, order.big);
    user_program core(order.big, image);
    const std::string results = directory.file("results.bin");
    const std::string messages = directory.file("qemu.txt");
    qemu_trace trace(order.qemu, program, results, messages);

    cpu_state expected;
    if (!trace.next(expected)) {
        ADD_FAILURE() << "no trace from QEMU: " << read_file(messages);
        return {};
    }
    EXPECT_EQ(expected.pc, image.entry);
    core.set_registers(expected); // QEMU's start-up state (its stack pointer)

    comparison result;
    std::uint64_t& compared = result.instructions;
    unsigned reports = 0;
    for (;;) {
        const std::uint64_t pc = core.state().pc;
        const outcome step = core.step();
        if (step == outcome::exited) {
            if (trace.next(expected)) {
                ADD_FAILURE() << "QEMU went on after exit at " << hex(pc);
                return result;
            }
            break;
        }
        if (step == outcome::faulted) {
            if (trace.next(expected)) {
                ADD_FAILURE() << "the core raised exception " << core.exception_code() << " at "
                              << hex(pc) << " (word " << hex(core.word_at(pc))
                              << "), QEMU went on to " << hex(expected.pc);
                return result;
            }
            break;
        }
        if (!trace.next(expected)) {
            ADD_FAILURE() << "QEMU's trace ended after " << hex(pc) << " (word "
                          << hex(core.word_at(pc)) << "); the core goes on; QEMU said "
                          << read_file(messages);
            return result;
        }
        ++compared;
        const cpu_state actual = core.state();
        if (actual.pc != expected.pc || actual.gpr != expected.gpr) {
            ADD_FAILURE() << "after instruction " << compared << " at " << hex(pc) << " (word "
                          << hex(core.word_at(pc))
                          << (options.describe ? ", " + options.describe(pc) : "")
                          << "):" << describe_difference(actual, expected);
            if (actual.pc != expected.pc || ++reports >= options.max_reports)
                return result;
            core.set_registers(expected);
        }
    }
    const child_status status = trace.finish();
    if (status.exited) {
        EXPECT_EQ(core.exit_code(), status.exit_code);
    } else {
        EXPECT_EQ(signal_for(core.exception_code()), status.signal)
            << "exception " << core.exception_code() << "; QEMU said " << read_file(messages);
    }
    EXPECT_EQ(core.results(), read_file(results)) << "what the program wrote differs";
    result.ended_on_signal = !status.exited;
    return result;
}

// Assembles and links a generated program with the cross compiler.
std::string build_stream(const byte_order& order, const std::string& source_text,
                         const temp_directory& directory) {
    const std::string source = directory.file("stream.S");
    const std::string program = directory.file("stream.elf");
    std::ofstream(source) << source_text;
    const std::string log = directory.file("cc.txt");
    const child_status status =
        run({order.compiler, "-nostdlib", "-static", link_address, "-o", program, source}, log);
    if (!status.exited || status.exit_code != 0)
        throw std::runtime_error("the stream does not assemble: " + read_file(log));
    return program;
}

class qemu_agreement_64 : public ::testing::TestWithParam<byte_order> {
protected:
    // Returns how many of the programs ended on a signal.
    unsigned compare_streams(std::uint64_t first_seed, unsigned count,
                             const stream_options& options) {
        unsigned signalled = 0;
        for (std::uint64_t seed = first_seed; seed < first_seed + count; ++seed) {
            SCOPED_TRACE("seed " + std::to_string(seed));
            temp_directory directory;
            random_stream stream(seed, options);
            const std::string program = build_stream(GetParam(), stream.program(), directory);
            signalled += compare_with_qemu(GetParam(), program, directory).ended_on_signal;
            if (HasFailure())
                break;
        }
        return signalled;
    }
};

INSTANTIATE_TEST_SUITE_P(both, qemu_agreement_64, ::testing::Values(big_endian, little_endian),
                         [](const auto& info) { return info.param.big ? "be" : "le"; });

// Checks the tools, not the core: the generated program loads its seeds into the registers,
// and QEMU's trace, read record by record, shows them there.
TEST_P(qemu_agreement_64, the_trace_shows_the_seed_registers) {
    temp_directory directory;
    random_stream stream(7, {});
    const std::string program = build_stream(GetParam(), stream.program(), directory);
    qemu_trace trace(GetParam().qemu, program, directory.file("results.bin"),
                     directory.file("qemu.txt"));
    cpu_state state;
    std::uint64_t records = 0;
    bool seen = false;
    while (trace.next(state)) {
        ++records;
        // One LAPC and 30 loads, then the scratch pointer.
        if (records == 33) {
            seen = true;
            for (unsigned i = 1; i < 32; ++i) {
                if (i != random_stream::base_register) {
                    EXPECT_EQ(state.gpr[i], stream.seeds()[i]) << "$" << i;
                }
            }
        }
    }
    EXPECT_TRUE(seen);
    const child_status status = trace.finish();
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.exit_code, 0);
    EXPECT_GT(records, 250u);
    // The scratch buffer went out through descriptor 3.
    EXPECT_EQ(read_file(directory.file("results.bin")).size(), random_stream::scratch_size);
}

// Checks the comparison itself: the core runs a program that differs from QEMU's in one
// immediate, and exactly that register is reported, once.
TEST_P(qemu_agreement_64, a_different_result_is_reported) {
    const auto text = [](int value) {
        return "\t.text\n\t.globl __start\n__start:\n\tli $5, " + std::to_string(value) +
               "\n\tli $4, 0\n\tli $2, 5058\n\tsyscall\n";
    };
    temp_directory qemu_directory, core_directory;
    const std::string qemu_program = build_stream(GetParam(), text(7), qemu_directory);
    compare_options options;
    options.core_program = build_stream(GetParam(), text(8), core_directory);
    ::testing::TestPartResultArray failures;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        compare_with_qemu(GetParam(), qemu_program, qemu_directory, options);
    }
    ASSERT_EQ(failures.size(), 1);
    const std::string message = failures.GetTestPartResult(0).message();
    EXPECT_NE(message.find("$5: core 0000000000000008, QEMU 0000000000000007;"), std::string::npos)
        << message;
}

TEST_P(qemu_agreement_64, random_streams_agree_instruction_by_instruction) {
    compare_streams(1, 20, {});
}

TEST_P(qemu_agreement_64, random_streams_with_unaligned_accesses_agree) {
    stream_options options;
    options.unaligned = true;
    compare_streams(1000, 8, options);
}

// Overflow and trap instructions end the program on a signal; the core stops on the same
// instruction with the matching exception.
TEST_P(qemu_agreement_64, random_streams_ending_on_a_trap_agree) {
    stream_options options;
    options.trapping = true;
    const unsigned signalled = compare_streams(2000, 12, options);
    if (!HasFailure()) {
        EXPECT_GT(signalled, 0u) << "no stream ended on a trap";
    }
}

// Every operation of the plain classes over every pair of a dozen edge values (signed and
// unsigned extremes, values that are not sign-extended 32-bit ones, zero divisors), one
// program per operation: {d} is the destination, {s} and {t} the sources.
constexpr const char* operations[] = {
    "addu {d}, {s}, {t}",     "subu {d}, {s}, {t}",     "daddu {d}, {s}, {t}",
    "dsubu {d}, {s}, {t}",    "and {d}, {s}, {t}",      "nor {d}, {s}, {t}",
    "slt {d}, {s}, {t}",      "sltu {d}, {s}, {t}",     "sllv {d}, {s}, {t}",
    "srlv {d}, {s}, {t}",     "srav {d}, {s}, {t}",     "rotrv {d}, {s}, {t}",
    "dsllv {d}, {s}, {t}",    "dsrlv {d}, {s}, {t}",    "dsrav {d}, {s}, {t}",
    "drotrv {d}, {s}, {t}",   "mul {d}, {s}, {t}",      "muh {d}, {s}, {t}",
    "mulu {d}, {s}, {t}",     "muhu {d}, {s}, {t}",     "div {d}, {s}, {t}",
    "mod {d}, {s}, {t}",      "divu {d}, {s}, {t}",     "modu {d}, {s}, {t}",
    "dmul {d}, {s}, {t}",     "dmuh {d}, {s}, {t}",     "dmulu {d}, {s}, {t}",
    "dmuhu {d}, {s}, {t}",    "ddiv {d}, {s}, {t}",     "dmod {d}, {s}, {t}",
    "ddivu {d}, {s}, {t}",    "dmodu {d}, {s}, {t}",    "seleqz {d}, {s}, {t}",
    "selnez {d}, {s}, {t}",   "lsa {d}, {s}, {t}, 3",   "dlsa {d}, {s}, {t}, 2",
    "align {d}, {s}, {t}, 1", "align {d}, {s}, {t}, 0", "dalign {d}, {s}, {t}, 3",
    "sll {d}, {s}, 0",        "addiu {d}, {s}, 0",      "or {d}, {s}, {t}",
    "xor {d}, {s}, {t}",      "sll {d}, {s}, 7",        "srl {d}, {s}, 7",
    "sra {d}, {s}, 7",        "sra {d}, {s}, 0",        "rotr {d}, {s}, 9",
    "dsll {d}, {s}, 7",       "dsrl {d}, {s}, 7",       "dsra {d}, {s}, 7",
    "drotr {d}, {s}, 9",      "dsll32 {d}, {s}, 3",     "dsrl32 {d}, {s}, 3",
    "dsra32 {d}, {s}, 3",     "drotr32 {d}, {s}, 3",    "clz {d}, {s}",
    "clo {d}, {s}",           "dclz {d}, {s}",          "dclo {d}, {s}",
    "seb {d}, {s}",           "seh {d}, {s}",           "wsbh {d}, {s}",
    "dsbh {d}, {s}",          "dshd {d}, {s}",          "bitswap {d}, {s}",
    "dbitswap {d}, {s}",      "ext {d}, {s}, 4, 12",    "ins {d}, {s}, 4, 12",
    "ins {d}, {s}, 0, 32",    "dext {d}, {s}, 4, 40",   "dext {d}, {s}, 36, 20",
    "dins {d}, {s}, 20, 30",  "dins {d}, {s}, 40, 8",   "addiu {d}, {s}, -1",
    "daddiu {d}, {s}, 1",     "slti {d}, {s}, -1",      "sltiu {d}, {s}, -1",
    "andi {d}, {s}, 0xffff",  "xori {d}, {s}, 0x8000",  "aui {d}, {s}, 0x8000",
    "daui {d}, {s}, 0x8001",
};

constexpr std::uint64_t directed_values[] = {
    0,
    1,
    ~0ull,
    0x7fffffffull,
    0xffffffff80000000ull,
    0x80000000ull,
    0xffffffffull,
    0x7fffffffffffffffull,
    0x8000000000000000ull,
    0x0123456789abcdefull,
    0xfedcba9876543210ull,
    0x00000001fffffffeull,
};

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
        text.replace(at, from.size(), to);
    return text;
}

// Every operation over every pair of $0 and edge values ($1..$12), each result into one of
// $13..$28, in one program; `starts` gets the offset from the entry of each operation's first
// instance.
std::string directed_program(std::vector<std::uint64_t>& starts) {
    constexpr unsigned count = std::size(directed_values);
    std::ostringstream text;
    text << "\t.set noreorder\n\t.set noat\n\t.text\n\t.globl __start\n__start:\n";
    text << "\tlapc $29, values\n";
    for (unsigned i = 0; i < count; ++i)
        text << "\tld $" << i + 1 << ", " << 8 * i << "($29)\n";
    std::uint64_t offset = 4 * (1 + count);
    unsigned destination = 0;
    for (const char* operation : operations) {
        starts.push_back(offset);
        const bool binary = std::string(operation).find("{t}") != std::string::npos;
        // $0 as a source too: QEMU treats some operations on it as plain moves.
        for (unsigned s = 0; s <= count; ++s) {
            // DAUI with rs $0 is another instruction.
            if (s == 0 && std::strncmp(operation, "daui", 4) == 0)
                continue;
            for (unsigned t = 0; t <= (binary ? count : 0); ++t) {
                std::string line = replace_all(operation, "{s}", "$" + std::to_string(s));
                line = replace_all(line, "{t}", "$" + std::to_string(t));
                // INS and DINS keep the destination's other bits: start it from an edge value.
                const std::string target = "$" + std::to_string(13 + destination);
                text << "\tmove " << target << ", $" << t << "\n";
                text << "\t" << replace_all(line, "{d}", target) << "\n";
                offset += 8;
                destination = (destination + 1) % 16;
            }
        }
    }
    text << "\tli $4, 0\n\tli $2, 5058\n\tsyscall\n\t.align 3\nvalues:\n";
    for (std::uint64_t value : directed_values)
        text << "\t.dword " << value << "\n";
    return text.str();
}

TEST_P(qemu_agreement_64, every_operation_agrees_on_edge_values) {
    std::vector<std::uint64_t> starts;
    temp_directory directory;
    const std::string program = build_stream(GetParam(), directed_program(starts), directory);
    const std::uint64_t entry = read_elf64(program).entry;
    compare_options options;
    options.max_reports = 12;
    options.describe = [&](std::uint64_t pc) -> std::string {
        const auto after = std::upper_bound(starts.begin(), starts.end(), pc - entry);
        if (pc < entry || after == starts.begin())
            return "set-up";
        return operations[after - starts.begin() - 1];
    };
    const comparison result = compare_with_qemu(GetParam(), program, directory, options);
    EXPECT_GT(result.instructions, starts.back() / 4);
}

// The C programs, built in both byte orders with the cross compilers.
struct program_case {
    const char* name;
    bool big;
};

void PrintTo(const program_case& which, std::ostream* out) {
    *out << which.name << (which.big ? " (big-endian)" : " (little-endian)");
}

class qemu_agreement_64_programs : public ::testing::TestWithParam<program_case> {};

INSTANTIATE_TEST_SUITE_P(all, qemu_agreement_64_programs,
                         ::testing::Values(program_case{"sort", true}, program_case{"sort", false},
                                           program_case{"crc", true}, program_case{"crc", false},
                                           program_case{"arith", true},
                                           program_case{"arith", false},
                                           program_case{"strings", true},
                                           program_case{"strings", false}),
                         [](const auto& info) {
                             return std::string(info.param.name) + (info.param.big ? "_be" : "_le");
                         });

TEST_P(qemu_agreement_64_programs, the_program_agrees_instruction_by_instruction) {
    const program_case& which = GetParam();
    const std::string program =
        std::string(XQ_MIPS64_PROGRAMS) + "/mips64_" + which.name + "_" + (which.big ? "be" : "le");
    temp_directory directory;
    const comparison result =
        compare_with_qemu(which.big ? big_endian : little_endian, program, directory);
    EXPECT_GT(result.instructions, 20000u);
}

} // namespace
} // namespace xq_testing::mips64
