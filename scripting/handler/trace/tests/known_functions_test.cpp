// The known functions of the symbol fixture programs, loaded with their debug information onto
// the download bench's thread: every instruction objdump lists is held by the entry of the sized
// nm symbol holding it, and the progress is reported as its steps promise.

#include "scripting/handler/trace/known_functions.h"

#include "debug/tests/support/bench_program.h"
#include "foundation/log/logger.h"
#include "foundation/tests/support/program_output.h"
#include "scripting/handler/trace/tests/profile_fixture_programs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using profile_fixture::InstructionAddresses;
using Scripting::BuildKnownFunctions;
using Scripting::FunctionRange;
using Scripting::FunctionRangeTable;
using symbols_fixture::SymbolFixture;

class RecordingProgress : public zel::progress {
public:
    // Answers true this many times, then false; always true when negative.
    explicit RecordingProgress(int answers = -1) : answers_(answers) {}
    bool should_continue() const override {
        ++asked;
        if (answers_ < 0)
            return true;
        return answers_-- > 0;
    }
    void set_percentage(double percent) override { percentages.push_back(percent); }
    void enable_progress(bool) override {}

    std::vector<double> percentages;
    mutable int asked = 0;

protected:
    void do_log(int, const std::string&, const std::string&) override {}

private:
    mutable int answers_;
};

struct NmSymbol {
    std::string name;
    std::uint64_t start;
    std::uint64_t end;
};

// nm's sized code symbols.
std::vector<NmSymbol> NmCode(const SymbolFixture& f) {
    std::vector<NmSymbol> symbols;
    for (const std::string& line : test_support::output_lines(
             test_support::shell_output(f.tool_prefix + "nm -S --defined-only " + f.elf))) {
        std::istringstream in(line);
        std::string address, size, type, name;
        if (in >> address >> size >> type >> name && type.size() == 1 &&
            std::string("TtWw").find(type[0]) != std::string::npos) {
            // nm prints the o32 fixtures' addresses sign-extended to 64 bits
            // (ffffffff80001000); the table holds them as the 32-bit program does.
            const std::uint64_t start = std::stoull(address, nullptr, 16) & 0xffffffffu;
            symbols.push_back({name, start, start + std::stoull(size, nullptr, 16)});
        }
    }
    return symbols;
}

// The address of every instruction objdump disassembles.

class KnownFunctionsTest : public profile_fixture::ProgramsTest {};

TEST_F(KnownFunctionsTest, EveryInstructionIsHeldByItsNmSymbolsEntry) {
    for (const SymbolFixture* f : fixtures) {
        SCOPED_TRACE(f->name);
        xq_test::bench_program loaded(f->elf);
        ASSERT_EQ(loaded.result, "");
        FunctionRangeTable known;
        RecordingProgress progress;
        BuildKnownFunctions(known, loaded.context, progress, 0, 50);

        const std::vector<NmSymbol> nm = NmCode(*f);
        ASSERT_GE(nm.size(), 5u);
        std::set<std::pair<std::uint64_t, std::uint64_t>> nmRanges;
        for (const NmSymbol& s : nm)
            nmRanges.insert({s.start, s.end});
        std::set<std::pair<std::uint64_t, std::uint64_t>> knownRanges;
        for (const auto& e : known.Entries()) {
            EXPECT_EQ(e.second.frame, -1);
            EXPECT_EQ(e.second.count, 0);
            knownRanges.insert({e.second.start.value, e.second.end.value});
        }
        EXPECT_EQ(knownRanges, nmRanges);

        const std::vector<std::uint64_t> addresses = InstructionAddresses(*f);
        ASSERT_GE(addresses.size(), 20u);
        std::size_t held = 0;
        for (const std::uint64_t a : addresses) {
            const NmSymbol* holder = nullptr;
            for (const NmSymbol& s : nm)
                if (s.start <= a && a < s.end &&
                    (holder == nullptr || s.end - s.start < holder->end - holder->start))
                    holder = &s;
            const FunctionRange* e = known.Find(loaded.At(a), -1);
            if (holder == nullptr) {
                EXPECT_EQ(e, nullptr) << std::hex << a << " " << e->name;
                continue;
            }
            ++held;
            ASSERT_NE(e, nullptr) << std::hex << a;
            EXPECT_EQ(e->start.value, holder->start) << std::hex << a;
            EXPECT_EQ(e->end.value, holder->end) << std::hex << a;
            // A function scope is named by its declaration, an ELF symbol by its name.
            EXPECT_TRUE(e->name == holder->name ||
                        e->name.find(holder->name + "(") != std::string::npos)
                << e->name << " / " << holder->name;
        }
        EXPECT_GE(held, 20u);
        // The C functions come from the debug information, named by their declarations.
        std::size_t declared = 0;
        for (const auto& e : known.Entries())
            declared += e.second.name.find('(') != std::string::npos ? 1 : 0;
        EXPECT_GE(declared, 5u);
        ASSERT_FALSE(progress.percentages.empty());
        EXPECT_EQ(progress.percentages.front(), 25.0);
        EXPECT_EQ(progress.percentages.back(), 50.0);
    }
}

TEST(KnownFunctionSteps, ReportOnceAPercentAndStopWhenAsked) {
    // 200 items over 50 percent: 4 a percent, the first report after the sixth item.
    Scripting::ProgressSteps steps(200, 0, 50);
    RecordingProgress progress;
    for (int i = 0; i < 200; ++i)
        steps.Step(progress);
    EXPECT_EQ(progress.percentages.size(), 49u);
    EXPECT_EQ(progress.percentages.front(), 1.0);
    EXPECT_EQ(progress.percentages.back(), 49.0);
    EXPECT_EQ(progress.asked, 49);

    Scripting::ProgressSteps cancelled(200, 10, 60);
    RecordingProgress stop(2);
    int done = 0;
    EXPECT_THROW(
        {
            for (; done < 200; ++done)
                cancelled.Step(stop);
        },
        Scripting::cancelled_progress);
    EXPECT_EQ(done, 13);
    EXPECT_EQ(stop.percentages, (std::vector<double>{11.0, 12.0, 13.0}));

    // Fewer items than percent points: nothing is reported.
    Scripting::ProgressSteps few(10, 0, 50);
    RecordingProgress quiet;
    for (int i = 0; i < 10; ++i)
        few.Step(quiet);
    EXPECT_TRUE(quiet.percentages.empty());
    EXPECT_EQ(quiet.asked, 0);
}

TEST(KnownFunctionSteps, LocalLabelNames) {
    const struct {
        const char* name;
        bool local;
    } cases[] = {{"$x", true},  {"$", true},    {".L1", true},   {".L12x", true}, {"..a", true},
                 {"..", true},  {".LC", false}, {".L", false},   {".", false},    {".text", false},
                 {"L1", false}, {"", false},    {"main", false}, {"a$b", false}};
    for (const auto& c : cases)
        EXPECT_EQ(Scripting::IsLocalLabelName(c.name), c.local) << c.name;
}

} // namespace
