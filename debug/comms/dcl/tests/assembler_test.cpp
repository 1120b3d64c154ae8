/*
 * Checks the command-list assembler from both ends: source text goes through assemble, the words
 * are compared with literal ones, and the engine then decodes those words into a listing that has
 * to match too. Tables drive the accepted sources and the error texts, while separate tests take
 * the limits and the failures that are not syntax errors. A seeded generator writes random lines
 * and their expected listing side by side, so the two have to be changed together. Register names
 * go through a local lookup instead of a real target's.
 */
#include "debug/comms/dcl/assembler.h"

#include "cores/framework/dcl/engine.h"
#include "cores/framework/dcl/tests/support/fake_binding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using dcl::assembler::assemble;
using dcl::assembler::syntax_error;
using words = std::vector<std::uint32_t>;

// The registers r0 to r31 of the engine's stand-in target.
int lookup_register(const std::string& name) {
    // The digit check comes before std::stoi, which would read "r1x" as 1. "r" alone fails the
    // length test, "r07" is accepted as 7, and "r32" passes the digits but not the range and falls
    // through to the throw.
    if (name.size() >= 2 && name[0] == 'r' &&
        name.find_first_not_of("0123456789", 1) == std::string::npos) {
        const int number = std::stoi(name.substr(1));
        if (number < 32) {
            return number;
        }
    }
    // The assembler reports this as a syntax error that carries the name: `ret $r99` ends as
    // "Invalid register r99" in error_cases.
    throw dcl::assembler::invalid_register();
}

// Binds lookup_register for the tests. The calls that need an empty lookup bypass this helper and
// use assemble directly.
std::vector<std::uint32_t> assembled(const std::string& source) {
    return assemble(source, &lookup_register);
}

// What the command-list engine makes of the words: its listing, one line per command.
std::string engine_listing(const words& stream) {
    // Both locals stay alive until to_string has returned, because it is called in the same
    // expression that decodes. Returning the decoded list instead would let it outlive the world
    // its context was made from.
    dcl_test::fake_world world;
    world.windows.push_back({0, 0x80000000, 0x80001000});
    dcl::attach_map attachments;
    return dcl::decode(dcl_test::make_context(world, attachments), stream)->to_string();
}

// The listing is in the engine's wording, not the source's: `bra end` lists as `ba label_ffff`,
// and a loop variable written as i lists as n.
struct assembly_case {
    const char* name;
    const char* source;
    // A memory operand with a literal address gives its type, the address, then modulus and stride
    // where it has them: range(2) with i*4 in register_takes_no_stride gives 0, 0x1000, 2, 4, and
    // the final 2 is $r2. With i%2 and no stride the stride word is left out, so 0x1000, 2 is
    // followed directly by the immediate 1.
    words stream;
    const char* listing;
};

// In a branch the upper half of the word picks the condition and the lower half holds the label:
// `bne loop`, with loop on the first instruction, gives 0x03020000, and `beq top`, with top on the
// second, gives 0x03010001. The name end stands for 0xFFFF even if the source defines a label
// called end, as user_end_replaced shows. Operand words keep the order of the source: `sub d, c,
// b` gives 3, 2, 1 after its first word.
const assembly_case assembly_cases[] = {
    {"counter_loop",
     "var x\nloop: add x, x, 1\nbne loop",
     {0xC0424292, 0, 0, 1, 0x03020000},
     "add local0, local0, 0x00000001\nbne label_0"},
    {"indexed_fill",
     "for i in range(4): copy *0x80000000[i*4], 0",
     {0x801E9600, 0, 0x80000000, 4, 4, 0, 0},
     "for n in range(0, 4) : copy *0x80000000[n % 4 * 4], 0x00000000[n]"},
    {"branch_to_end", "bra end", {0x0300FFFF}, "ba label_ffff"},
    {"branch_ignores_count",
     "for i in range(3): beq top\ntop: resume",
     {0x03010001, 0x06000000},
     "beq label_1\nresume 0x0"},
    {"user_end_replaced",
     "end: resume\nbz end",
     {0x06000000, 0x0301FFFF},
     "resume 0x0\nbeq label_ffff"},
    {"resume_amount", "resume 5", {0x06000005}, "resume 0x5"},
    {"inc_default", "var v\ninc v", {0x40420001, 0}, "inc local0, 0x1"},
    {"dec_register", "dec $r3@64, 0xffff", {0x4133FFFF, 3}, "dec $r3@64, 0xffff"},
    {"target_channel_ready",
     "target_channel t(3)\ncopy null, _channel_ready(t)",
     {0x80028200, 0xFFFFFFE1, 3},
     "copy null, _channel_ready(target3)"},
    {"host_channel_space",
     "host_channel h(6)\ncopy null, _channel_space(h)",
     {0x80028200, 0xFFFFFFE2, 6},
     "copy null, _channel_space(host6)"},
    {"timer_ignores_argument",
     "var a\ncopys a, _us_timer(7)",
     {0x81428200, 0, 0xFFFFFFFA, 0},
     "copys local0, _us_timer"},
    {"numbered_list",
     "thread _initial_thread()",
     {0x43820000, 0xFFFFFFFD, 0},
     "thread _initial_thread"},
    {"modulo_without_stride",
     "for i in range(8): copy *0x1000@16[i%2], 1",
     {0x80199A00, 0, 0x1000, 2, 1, 8},
     "for n in range(0, 8) : copy *0x00001000@16[n % 2], 0x00000001[n % 8]"},
    {"index_alone_strides_by_one",
     "copy *0x2000[i], 7",
     {0x80169600, 0, 0x2000, 1, 7, 0},
     "copy *0x00002000[n * 1], 0x00000007[n]"},
    {"register_takes_no_stride",
     "for i in range(2): copy *0x1000[i*4], $r2",
     {0x801E3200, 0, 0x1000, 2, 4, 2},
     "for n in range(0, 2) : copy *0x00001000[n % 2 * 4], $r2"},
    {"signed_minus_one_64",
     "var a\nadds a, a, -1@64",
     {0xC14242A3, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF},
     "adds local0, local0, 0xffffffff@64"},
    {"signed_minus_one_16",
     "var a\nsubs a, a, -1@16",
     {0xC3424291, 0, 0, 0xFFFFFFFF},
     "subs local0, local0, 0xffffffff@16"},
    {"pointer_local",
     "var p\nfor i in range(4): copy *p@8[i*2], 0",
     {0x805C9600, 0, 4, 2, 0, 0},
     "for n in range(0, 4) : copy *local0@8[n % 4 * 2], 0x00000000[n]"},
    {"channels_and_triggers",
     "host_channel h(1)\ntrigger g(5)\ncopy h, g",
     {0x8062B200, 1, 5},
     "copy host1, trigger5"},
    {"memory_type",
     "copy *2:0x1000, 1",
     {0x80129200, 2, 0x1000, 1},
     "copy *0x00001000, 0x00000001"},
    {"suffixed_hex", "ret 0x10ULL", {0x42920000, 16}, "ret 0x00000010"},
    {"comments_and_capitals",
     "/* a\n b */ RET 1 // done\n// x /* y\n*/ Resume",
     {0x42920000, 1, 0x06000000},
     "ret 0x00000001\nresume 0x0"},
    {"three_vars",
     "var a, b, c\nvar d\nsub d, c, b",
     {0xC2424242, 3, 2, 1},
     "sub local3, local2, local1"},
    {"numeric_list", "ret 0xffffffe0(2)", {0x42820000, 0xFFFFFFE0, 2}, "ret _channel_ready(host2)"},
};

TEST(assembler, SourcesAssembleIntoWordsTheEngineListsWithTheirMeaning) {
    for (const assembly_case& c : assembly_cases) {
        words stream;
        try {
            stream = assembled(c.source);
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.name << ": " << e.what();
            // The stream is still empty after a throw, so going on would add two misleading
            // mismatches to the failure already noted.
            continue;
        }
        EXPECT_EQ(stream, c.stream) << c.name;
        // Runs even if the words differed, because EXPECT_EQ does not leave the function; the
        // listing then shows what the wrong words mean to the engine.
        EXPECT_EQ(engine_listing(stream), c.listing) << c.name;
    }
}

TEST(assembler, SourcesWithoutInstructionsGiveNoWords) {
    // Blank lines, comments, declarations and a label with nothing after it leave no trace in the
    // words. The last source also covers \r\n line ends.
    for (const char* source : {"", "\n\n", "// only\n/* comments */\n", "label:\nvar x\n   \n",
                               "host_channel a(1), b(2)\r\n\r\n"}) {
        EXPECT_EQ(assembled(source), words()) << source;
    }
}

// Holds the complete text of what(): the message, the command in quotes and the line, counted from
// zero.
struct error_case {
    const char* source;
    const char* what;
};

const error_case error_cases[] = {
    {"bogus x", R"x(DCL Syntax Error : Instruction not recognised in command "bogus x" line 0)x"},
    {"VAR x", R"x(DCL Syntax Error : Instruction not recognised in command "VAR x" line 0)x"},
    {"var x\nadd x, x", R"x(DCL Syntax Error : '' not declared in command "add x, x" line 1)x"},
    {"var x\nadd x, x, 1, 2",
     R"x(DCL Syntax Error : Unexpected ', 2' in command "add x, x, 1, 2" line 1)x"},
    {"resume 1, 2",
     R"x(DCL Syntax Error : Command only accepts 0 or 1 operand in command "resume 1, 2" line 0)x"},
    {"var x\ncopy x, 1, 2",
     R"x(DCL Syntax Error : Command only accepts 2 operands in command "copy x, 1, 2" line 1)x"},
    {"var v\ninc v, 0x10000",
     R"x(DCL Syntax Error : Pseudo operand : 0x10000 out of range for 16-bit operand in command "inc v, 0x10000" line 1)x"},
    {"inc null, x",
     R"x(DCL Syntax Error : Pseudo-operand must be immediate data in command "inc null, x" line 0)x"},
    {"for i in range(2): resume",
     R"x(DCL Syntax Error : No operand was able to accept the range element count because all operands have modular offsets in command "for i in range(2): resume" line 0)x"},
    {"var a\nsub a, a, -1@16",
     R"x(DCL Syntax Error : -1 out of range for 16-bit operand in command "sub a, a, -1@16" line 1)x"},
    {"host_channel h",
     R"x(DCL Syntax Error : Channels require a channel number in command "host_channel h" line 0)x"},
    {"trigger t()",
     R"x(DCL Syntax Error : Triggers require a trigger number in command "trigger t()" line 0)x"},
    {"host_channel h(256)",
     R"x(DCL Syntax Error : 256 out of range for 8-bit operand in command "host_channel h(256)" line 0)x"},
    {"var 1x", R"x(DCL Syntax Error : Variable name invalid in command "var 1x" line 0)x"},
    {"var x(2)",
     R"x(DCL Syntax Error : Unexpected argument on local variable definition in command "var x(2)" line 0)x"},
    {"copy *-0x1, 1",
     R"x(DCL Syntax Error : -0x1 signed hexadecimal numbers not allowed in command "copy *-0x1, 1" line 0)x"},
    {"ret 0X10", R"x(DCL Syntax Error : '0X10' not declared in command "ret 0X10" line 0)x"},
    {"ret 12U", R"x(DCL Syntax Error : '12U' not declared in command "ret 12U" line 0)x"},
    {"bne x\nvar x",
     R"x(DCL Syntax Error : Operand for branch instructions must be label in command "bne x" line 0)x"},
    {"for i in range(2): copy *0x1000[j], 1",
     R"x(DCL Syntax Error : Mismatched index expression variable, expected i in command "for i in range(2): copy *0x1000[j], 1" line 0)x"},
    {"ret $r99", R"x(DCL Syntax Error : Invalid register r99 in command "ret $r99" line 0)x"},
    {"ret 1@24",
     R"x(DCL Syntax Error : Invalid access size @24 must be 8,16,32,64 in command "ret 1@24" line 0)x"},
    {"ret $r1(2)",
     R"x(DCL Syntax Error : Arguments with registers is not allowed in command "ret $r1(2)" line 0)x"},
    {"ret 3:5",
     R"x(DCL Syntax Error : Memory type with immediate data is not allowed in command "ret 3:5" line 0)x"},
    {"var x\nret x[i]",
     R"x(DCL Syntax Error : Indexing non-indirected local variables is not allowed in command "ret x[i]" line 1)x"},
    {"ret *null",
     R"x(DCL Syntax Error : Indirection of null is not allowed in command "ret *null" line 0)x"},
    {"ret *_us_timer()",
     R"x(DCL Syntax Error : Indirection of command lists is not allowed in command "ret *_us_timer()" line 0)x"},
    {"ret _channel_ready(q)",
     R"x(DCL Syntax Error : Argument to _channel_ready 'q' not declared in command "ret _channel_ready(q)" line 0)x"},
    {"var q\nret _channel_ready(q)",
     R"x(DCL Syntax Error : Argument to _channel_ready 'q' not of type channel in command "ret _channel_ready(q)" line 1)x"},
    {"ret _nothing()",
     R"x(DCL Syntax Error : Unrecognised command list '_nothing' in command "ret _nothing()" line 0)x"},
    {"ret _us_timer",
     R"x(DCL Syntax Error : '_us_timer' not declared in command "ret _us_timer" line 0)x"},
    {"ret x(1", R"x(DCL Syntax Error : Unexpected '(1' in command "ret x(1" line 0)x"},
    {"bra top[i]\ntop: resume",
     R"x(DCL Syntax Error : Indexing labels is not allowed in command "bra top[i]" line 0)x"},
    // A label has no operand kind: as an operand of anything but a branch it would leave words
    // behind a descriptor that announces none.
    {"top: resume\nfor i in range(2): copy top, 1",
     R"x(DCL Syntax Error : Labels are only allowed as operands of branch instructions in command "for i in range(2): copy top, 1" line 1)x"},
    {"top: resume\ncopy *0x1000[i], top",
     R"x(DCL Syntax Error : Labels are only allowed as operands of branch instructions in command "copy *0x1000[i], top" line 1)x"},
    {"var a\n\n\nret a@12",
     R"x(DCL Syntax Error : Invalid access size @12 must be 8,16,32,64 in command "ret a@12" line 3)x"},
    {"/* a\nb */ bogus",
     R"x(DCL Syntax Error : Instruction not recognised in command " bogus" line 1)x"},
};

TEST(assembler, FaultsNameTheirMessageTheLineAndItsNumber) {
    for (const error_case& c : error_cases) {
        try {
            const words stream = assembled(c.source);
            ADD_FAILURE() << c.source << " assembled into " << stream.size() << " words";
        } catch (const syntax_error& e) {
            // Compares the whole text, so a change to the message, the quoted command or the line
            // number fails the row. An exception of another type is not caught here and ends the
            // test with the later rows unchecked.
            EXPECT_EQ(std::string(e.what()), c.what) << c.source;
        }
    }
}

TEST(assembler, AnElementCountThatIsNoLiteralLeavesAsTheConversionError) {
    try {
        // The count needs 33 bits and so does not fit an unsigned int. The expected text is the
        // bare conversion message, without the command and line that the rows of error_cases end
        // with.
        assembled("for i in range(0x1ffffffff): resume");
        ADD_FAILURE() << "assembled";
    } catch (const dcl::assembler::result_does_not_fit<unsigned int>& e) {
        EXPECT_STREQ(e.what(), "0x1ffffffff out of range for 32-bit operand");
    }
}

TEST(assembler, AnEmptyRegisterLookupFailsAsACallOfNothing) {
    // An empty boost::function throws when it is called, not when it is passed on. `ret $r1`
    // therefore fails, while `ret 1` names no register and assembles.
    EXPECT_THROW(assemble("ret $r1", dcl::assembler::register_lookup()), boost::bad_function_call);
    EXPECT_EQ(assemble("ret 1", dcl::assembler::register_lookup()), (words{0x42920000, 1}));
}

// Each `clear` gives one word, hence 65534 words for as many lines. The additional line is
// `bogus`, which elsewhere is refused as an unknown instruction; getting the size message instead
// shows that the limit is checked first. With lines counted from zero, the 65535th is number
// 65534.
TEST(assembler, ListsStopAt65534Instructions) {
    std::string source;
    for (int i = 0; i < 65534; ++i) {
        source += "clear\n";
    }
    EXPECT_EQ(assembled(source).size(), 65534u);
    try {
        assembled(source + "bogus");
        ADD_FAILURE() << "assembled";
    } catch (const syntax_error& e) {
        EXPECT_EQ(e.message(), "Command List exceeds maximum size of 65534 instructions");
        EXPECT_EQ(e.line(), 65534);
    }
}

// Random valid lines with the listing the engine must give for them: arithmetic and copies over
// local variables, channels, registers, memory and immediates of every size but 64 bits (whose
// listing shows the high word only).
class line_generator {
public:
    explicit line_generator(std::uint32_t seed) : random_(seed) {}

    // The declarations every generated line may use.
    static std::string declarations() {
        // The order matters, as the engine lists locals by number: a, b and c become local0 to
        // local2. The channel numbers 4 and 9 come back as host4 and target9 in operand().
        return "var a, b, c\nhost_channel h(4)\ntarget_channel t(9)\n";
    }

    // Appends one command to the source and its expected form to the listing. Blanks, capitals and
    // the trailing note go to the source alone, because the engine's listing has none of them.
    void line(std::string& source, std::string& listing) {
        static const char* const binary[] = {"copy", "not"};
        static const char* const ternary[] = {"add", "sub", "mul", "div", "mod",
                                              "and", "or",  "xor", "shl", "shr"};
        const bool three = pick(2) == 0;
        // The arguments of pick repeat the lengths of the two arrays. A mnemonic added at the end
        // of an array is not drawn until its number here grows as well.
        const std::string mnemonic = three ? ternary[pick(10)] : binary[pick(2)];
        std::string written = mnemonic;
        if (pick(3) == 0) {
            for (char& ch : written) {
                // std::toupper is defined for values of unsigned char and EOF, so a plain char,
                // which may be negative, is converted first.
                ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            }
        }
        source += blanks() + written + " ";
        listing += mnemonic + " ";
        const int operands = three ? 3 : 2;
        for (int k = 0; k < operands; ++k) {
            if (k != 0) {
                source += blanks() + "," + blanks();
                listing += ", ";
            }
            operand(k == 0, source, listing);
        }
        if (pick(4) == 0) {
            source += " // note";
        }
        source += "\n";
        listing += "\n";
    }

private:
    // The standard fixes the sequence of std::mt19937 but not how uniform_int_distribution maps
    // it, so a seed may give other lines with another standard library. n has to be at least 1,
    // because the upper bound is n - 1.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    std::string blanks() { return std::string(static_cast<std::size_t>(pick(3)), ' '); }

    void operand(bool destination, std::string& source, std::string& listing) {
        static const char* const sizes[] = {"@8", "@16", "", "@32"};
        // Shares its index with sizes. "@32" and no suffix both list without one, since 32 bits is
        // the size the engine leaves unnamed.
        static const char* const listed_sizes[] = {"@8", "@16", "", ""};
        const int size = pick(4);
        const std::string written_size = sizes[size];
        const std::string listed_size = listed_sizes[size];
        // A destination draws from cases 0 to 3, which keeps immediates, the default case, to
        // source operands.
        switch (pick(destination ? 4 : 5)) {
        case 0: {
            const int local = pick(3);
            source += std::string(1, static_cast<char>('a' + local)) + written_size;
            listing += "local" + std::to_string(local) + listed_size;
            break;
        }
        case 1: {
            const bool host = pick(2) == 0;
            source += (host ? "h" : "t") + written_size;
            listing += (host ? "host4" : "target9") + listed_size;
            break;
        }
        case 2: {
            const int reg = pick(32);
            source += "$r" + std::to_string(reg) + written_size;
            listing += "$r" + std::to_string(reg) + listed_size;
            break;
        }
        case 3: {
            // Runs from 0x1000 to 0x1ffc in steps of four, which makes the address a multiple of
            // each access size drawn.
            const std::uint32_t address = 0x1000u + 4u * static_cast<std::uint32_t>(pick(0x400));
            source += "*" + hex(address, pick(2) == 0) + written_size;
            listing += "*" + hex8(address) + listed_size;
            break;
        }
        default: {
            // Indexed by size, so that the literal fits its suffix: with "@8" the largest value is
            // 255. A drawn 200 is written as `200@8` or `0xc8@8` and listed as `0x000000c8@8`.
            const std::uint64_t limits[] = {0xff, 0xffff, 0xffffffff, 0xffffffff};
            const std::uint32_t value = static_cast<std::uint32_t>(
                std::uniform_int_distribution<std::uint64_t>(0, limits[size])(random_));
            source += (pick(2) == 0 ? std::to_string(value) : hex(value, false)) + written_size;
            listing += hex8(value) + listed_size;
            break;
        }
        }
    }

    static std::string hex(std::uint32_t value, bool padded) {
        // The prefix, eight digits and the terminator take 11 bytes, so nothing is cut off.
        char text[16];
        std::snprintf(text, sizeof text, padded ? "0x%08x" : "0x%x", value);
        return text;
    }
    static std::string hex8(std::uint32_t value) { return hex(value, true); }

    std::mt19937 random_;
};

TEST(assembler, RandomValidSourcesRoundTripThroughTheEngineListing) {
    for (std::uint32_t seed = 1; seed <= 50; ++seed) {
        line_generator generator(seed);
        // Declarations give no words, which is why the listing starts out empty.
        std::string source = line_generator::declarations();
        std::string listing;
        for (int i = 0; i < 20; ++i) {
            generator.line(source, listing);
        }
        // The generator ends each line with a newline, but the engine puts newlines between
        // commands and none after the last.
        listing.pop_back();
        words stream;
        try {
            stream = assembled(source);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "seed " << seed << ": " << e.what() << "\n" << source;
            continue;
        }
        EXPECT_EQ(engine_listing(stream), listing) << "seed " << seed << "\n" << source;
    }
}

} // namespace
