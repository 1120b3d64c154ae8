/*
 * Compares register names with what objdump prints, then checks how a naming is selected and
 * installed. Words carrying known register numbers go to a file, objdump disassembles it under
 * each scheme, and its operands must equal the names given for the same numbers, so the objdump
 * program run below has to be installed. Selection is tested on Mips32RegisterNaming objects, and
 * the scopes through the free functions such as GprName, which read the naming installed for the
 * calling thread.
 */
#include "disasm/mips32_register_names.h"

#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace disasm {
namespace {

// objdump's operand texts of big-endian words, one per word, decoded as MIPS32r2 with MSA.
std::vector<std::string> ObjdumpOperands(const std::vector<std::uint32_t>& words,
                                         const std::string& names) {
    test_support::scratch_directory scratch;
    const std::string file = scratch.path() + "words.bin";
    {
        // The enclosing block closes the stream, so all bytes are in the file before objdump opens
        // it.
        std::ofstream out(file, std::ios::binary);
        for (std::uint32_t w : words) {
            // Most significant byte first, to match -EB: 0x460318C0 goes out as 46 03 18 C0.
            const char bytes[] = {static_cast<char>(w >> 24), static_cast<char>(w >> 16),
                                  static_cast<char>(w >> 8), static_cast<char>(w)};
            out.write(bytes, 4);
        }
    }
    const test_support::program_result result =
        test_support::run_program({"/usr/bin/mips-linux-gnu-objdump", "-D", "-b", "binary", "-m",
                                   "mips:isa32r2", "-EB", "-M", names + ",msa", file});
    EXPECT_TRUE(result.succeeded());
    std::vector<std::string> operands;
    for (const std::string& line : test_support::output_lines(result.output)) {
        // "   c:\t460318c0 \tadd.s\tfv1f,fv1f,fv1f"
        const auto colon = line.find(":\t");
        // Keeps only lines where nothing but blanks and hex digits, an address, stands before the
        // first colon and tab; headings are dropped.
        if (colon == std::string::npos || line.find_first_not_of(" 0123456789abcdef") != colon)
            continue;
        const auto tab = line.rfind('\t');
        operands.push_back(line.substr(tab + 1));
    }
    // Callers find a word's operands by its index, so a word objdump left out, as it does with
    // runs of zeros, would shift all later ones.
    EXPECT_EQ(operands.size(), words.size());
    return operands;
}

std::string FirstOperand(const std::string& operands) {
    return operands.substr(0, operands.find(','));
}

TEST(Mips32RegisterNames, EverySchemeNamesTheRegistersAsObjdump) {
    // addu $n,$n,$n; add.s $fn,$fn,$fn; cfcmsa $1,control n.
    std::vector<std::uint32_t> words;
    // Three blocks of 32 words: operands 0 to 31 show general registers, 32 to 63 floating ones
    // and 64 to 95 MSA control registers. The first two blocks put n in all three register fields,
    // so comparing the first operand is enough.
    for (std::uint32_t n = 0; n < 32; ++n)
        words.push_back(0x00000021 | n << 21 | n << 16 | n << 11);
    for (std::uint32_t n = 0; n < 32; ++n)
        words.push_back(0x46000000 | n << 16 | n << 11 | n << 6);
    for (std::uint32_t n = 0; n < 32; ++n)
        words.push_back(0x787E0019 | n << 11 | 1 << 6);
    struct SchemeCase {
        std::uint32_t scheme;
        const char* objdumpNames;
    };
    const SchemeCase cases[] = {
        {RegisterSchemeNumeric, "gpr-names=numeric,fpr-names=numeric"},
        {RegisterSchemeO32, "gpr-names=32,fpr-names=32"},
        {RegisterSchemeN32, "gpr-names=n32,fpr-names=n32"},
        {RegisterSchemeN64, "gpr-names=64,fpr-names=64"},
    };
    for (const SchemeCase& c : cases) {
        SCOPED_TRACE(c.objdumpNames);
        const std::vector<std::string> operands = ObjdumpOperands(words, c.objdumpNames);
        ASSERT_EQ(operands.size(), 96u);
        Mips32RegisterNaming naming;
        ASSERT_EQ(naming.Select(c.scheme, c.scheme), CarbonDisassemblerIF::OK);
        EXPECT_EQ(naming.Gpr(0), std::string(Mips32GprTable(c.scheme)[0]));
        for (std::uint32_t n = 0; n < 32; ++n) {
            EXPECT_EQ(FirstOperand(operands[n]), naming.Gpr(n)) << n;
            EXPECT_EQ(FirstOperand(operands[32 + n]), naming.Fpr(n)) << n;
            // The control register is the second operand, so the text after the first comma is
            // compared.
            EXPECT_EQ(operands[64 + n].substr(operands[64 + n].find(',') + 1), MsaControlName(n))
                << n;
        }
    }
}

TEST(Mips32RegisterNames, VectorRegistersAreNamedWithoutDollar) {
    for (std::uint32_t n = 0; n < 32; ++n)
        EXPECT_EQ(MsaVectorName(n), "w" + std::to_string(n));
    // 33 is 32 + 1 and answers as 1: the number wraps at 32.
    EXPECT_STREQ(MsaVectorName(33), "w1");
}

TEST(Mips32RegisterNames, SelectionKeepsWhatARefusedSchemeLeaves) {
    struct SelectCase {
        std::uint32_t gpr, fpr;
        CarbonDisassemblerIF::Status status;
        const char* gpr5;
        const char* fpr1;
        std::uint32_t schemeWord;
    };
    // Each case starts from n64 general names and o32 floating names (scheme word 4).
    const SelectCase cases[] = {
        {1, 1, CarbonDisassemblerIF::OK, "$5", "$f1", 1},
        {2, 3, CarbonDisassemblerIF::OK, "a1", "ft14", 2},
        {0, 1, CarbonDisassemblerIF::ERROR, "a1", "fv0f", 4},
        {5, 1, CarbonDisassemblerIF::ERROR, "a1", "fv0f", 5},
        {1, 0, CarbonDisassemblerIF::ERROR, "$5", "fv0f", 1},
        {3, 9, CarbonDisassemblerIF::ERROR, "a1", "fv0f", 3},
        {1, 9, CarbonDisassemblerIF::ERROR, "$5", "fv0f", 1},
    };
    // The general scheme is handled first: {1, 0} changes the general names before the floating
    // scheme is refused, while {0, 1} is refused at once and leaves the floating names alone too.
    // The scheme word differs from the names: a general scheme of 0 leaves it at 4, but the
    // refused 5 is still stored.
    for (const SelectCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.gpr) + "," + std::to_string(c.fpr));
        Mips32RegisterNaming naming;
        ASSERT_EQ(naming.Select(4, 2), CarbonDisassemblerIF::OK);
        EXPECT_EQ(naming.Select(c.gpr, c.fpr), c.status);
        EXPECT_STREQ(naming.Gpr(5), c.gpr5);
        EXPECT_STREQ(naming.Fpr(1), c.fpr1);
        EXPECT_EQ(naming.SchemeWord(), c.schemeWord);
    }
}

TEST(Mips32RegisterNames, ScopesInstallANamingForTheirThreadOnly) {
    // Before any scope: o32 general names, numeric floating names, scheme word 0.
    EXPECT_STREQ(GprName(31), "ra");
    EXPECT_STREQ(FprName(2), "$f2");
    EXPECT_EQ(GprSchemeWord(), 0u);

    Mips32RegisterNaming o32, n64, numeric;
    ASSERT_EQ(o32.Select(2, 1), CarbonDisassemblerIF::OK);
    ASSERT_EQ(n64.Select(4, 1), CarbonDisassemblerIF::OK);
    ASSERT_EQ(numeric.Select(1, 1), CarbonDisassemblerIF::OK);
    {
        ActiveRegisterNamingScope outer(n64);
        EXPECT_STREQ(GprName(8), "a4");
        {
            ActiveRegisterNamingScope inner(numeric);
            EXPECT_STREQ(GprName(8), "$8");
            EXPECT_EQ(GprSchemeWord(), 1u);
        }
        EXPECT_STREQ(GprName(8), "a4");
        EXPECT_EQ(GprSchemeWord(), 4u);
    }
    EXPECT_STREQ(GprName(8), "t0");

    // Two threads hold their scopes at the same time and take turns reading; each sees its own.
    std::mutex lock;
    std::condition_variable changed;
    int turn = 0;
    std::vector<std::string> seen[2];
    auto run = [&](int self, const Mips32RegisterNaming& naming) {
        ActiveRegisterNamingScope scope(naming);
        for (int round = 0; round < 50; ++round) {
            std::unique_lock<std::mutex> held(lock);
            // Thread 0 reads on even turns and thread 1 on odd ones. By turn 1 both scopes have
            // been installed, so a naming shared by the whole process would hand one thread the
            // other's name for register 8.
            changed.wait(held, [&] { return turn % 2 == self; });
            seen[self].push_back(GprName(8));
            ++turn;
            changed.notify_all();
        }
    };
    // std::thread copies its arguments; std::cref makes each thread use the naming declared above,
    // which outlives it because of the joins.
    std::thread first(run, 0, std::cref(o32));
    std::thread second(run, 1, std::cref(n64));
    first.join();
    second.join();
    EXPECT_EQ(seen[0], std::vector<std::string>(50, "t0"));
    EXPECT_EQ(seen[1], std::vector<std::string>(50, "a4"));
}

} // namespace
} // namespace disasm
