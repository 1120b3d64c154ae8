// Samples folded into source lines over the symbol fixture programs, against llvm-dwarfdump's
// line rows, addr2line and objdump's instructions; and instruction counts over ranges whose
// sizes stop a walk (a size of 0, a failed disassembly, the top of the address space).

#include "scripting/handler/trace/line_attribution.h"

#include "foundation/log/logger.h"
#include "scripting/handler/trace/known_functions.h"

#include "debug/tests/support/bench_program.h"
#include "foundation/tests/support/program_output.h"
#include "scripting/handler/trace/tests/profile_fixture_programs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using profile_fixture::Addr2Line;
using profile_fixture::FunctionEnds;
using profile_fixture::InstructionAddresses;
using profile_fixture::LineRowAddresses;
using profile_fixture::Place;
using Scripting::AddressCounts;
using Scripting::CountInstructions;
using Scripting::CoverageRecord;
using Scripting::LineTables;
using symbols_fixture::SymbolFixture;

TargetAddress A32(std::uint64_t value) {
    return TargetAddress(value, TargetAddress::kind_32);
}
TargetAddress A64(std::uint64_t value) {
    return TargetAddress(value, TargetAddress::kind_64);
}

// Sizes by address; an address it does not list fails both questions.
class TableSizer : public Scripting::InstructionSizer {
public:
    explicit TableSizer(std::map<std::uint64_t, std::uint32_t> sizes, bool fixed = true)
        : sizes_(std::move(sizes)), fixed_(fixed) {}
    bool MinMaxSizesAt(const TargetAddress& a, std::uint32_t& smallest,
                       std::uint32_t& largest) override {
        auto it = sizes_.find(a.value);
        if (!fixed_ || it == sizes_.end())
            return false;
        smallest = largest = it->second;
        return true;
    }
    bool DisassembledSize(const TargetAddress& a, std::uint32_t& size) override {
        ++disassembled;
        auto it = sizes_.find(a.value);
        if (it == sizes_.end())
            return false;
        size = it->second;
        return true;
    }
    int disassembled = 0;

private:
    std::map<std::uint64_t, std::uint32_t> sizes_;
    bool fixed_;
};

TEST(CountInstructionsTest, SpansAndWalks) {
    const std::vector<std::uint32_t> mixed = {2, 4};
    const struct {
        TargetAddress start;
        TargetAddress end;
        std::vector<std::uint32_t> sizes;
        std::map<std::uint64_t, std::uint32_t> table;
        std::uint64_t count;
    } cases[] = {
        {A32(0x100), A32(0x128), {4}, {}, 10},
        {A32(0x100), A32(0x12a), {4}, {}, 10},
        // One size of 0 counts nothing instead of dividing by it.
        {A32(0x100), A32(0x128), {0}, {}, 0},
        // The span of a 32-bit range wraps at 32 bits.
        {A32(0xfffffff0), A32(0x10), {4}, {}, 8},
        {A32(0x100), A32(0x10a), mixed, {{0x100, 2}, {0x102, 4}, {0x106, 4}}, 3},
        // Stops where the thread cannot size the instruction.
        {A32(0x100), A32(0x10a), mixed, {{0x100, 2}, {0x102, 4}}, 2},
        // A size of 0 would never advance.
        {A32(0x100), A32(0x10a), mixed, {{0x100, 2}, {0x102, 0}}, 1},
        // The instruction at the top of the address space ends the walk instead of wrapping.
        {A32(0xfffffff8), A32(0xffffffff), mixed, {{0xfffffff8, 4}, {0xfffffffc, 4}, {0, 4}}, 2},
        {A64(0xfffffffffffffffc),
         A64(0xffffffffffffffff),
         mixed,
         {{0xfffffffffffffffc, 4}, {0, 4}},
         1},
    };
    for (const auto& c : cases) {
        for (const bool fixed : {true, false}) {
            TableSizer sizer(c.table, fixed);
            EXPECT_EQ(CountInstructions(c.start, c.end, c.sizes, sizer), c.count)
                << c.start.ToString() << " " << fixed;
        }
    }
}

// A thread of one size whose code at the start is of another ISA (MIPS16e: 2-byte units and
// 4-byte extended forms in a MIPS32 program) has its range walked, not divided by 4.
TEST(CountInstructionsTest, AnotherIsaAtTheStartIsWalked) {
    const std::map<std::uint64_t, std::uint32_t> mips16 = {{0x100, 2}, {0x102, 2}, {0x104, 4},
                                                           {0x108, 2}, {0x10a, 2}, {0x10c, 4}};
    TableSizer sizer(mips16);
    EXPECT_EQ(CountInstructions(A32(0x100), A32(0x110), {4}, sizer), 6u);
    // The ISA bit of compressed code at the start, where the thread cannot size it (a MIPS32
    // thread answers for its own ISA whatever the address): decoded one at a time.
    std::map<std::uint64_t, std::uint32_t> odd;
    for (const auto& [address, size] : mips16)
        odd.emplace(address | 1, size);
    TableSizer unsized(odd, false);
    EXPECT_EQ(CountInstructions(A32(0x101), A32(0x110), {4}, unsized), 6u);
    EXPECT_EQ(unsized.disassembled, 6);
    // The same sizes at the start keep the division, without disassembling.
    TableSizer same(std::map<std::uint64_t, std::uint32_t>{{0x100, 4}});
    EXPECT_EQ(CountInstructions(A32(0x100), A32(0x110), {4}, same), 4u);
    EXPECT_EQ(same.disassembled, 0);
}

class LineAttributionTest : public profile_fixture::ProgramsTest {};

TEST_F(LineAttributionTest, SamplesFoldIntoTheFirstAddressOfTheirLines) {
    for (const SymbolFixture* f : fixtures) {
        SCOPED_TRACE(f->name);
        xq_test::bench_program loaded(f->elf);
        ASSERT_EQ(loaded.result, "");
        const std::vector<std::uint64_t> instructions = InstructionAddresses(*f);
        ASSERT_GE(instructions.size(), 20u);
        const std::map<std::uint64_t, Place> places = Addr2Line(*f, instructions);
        const std::vector<std::uint64_t> rowAddresses = LineRowAddresses(*f);
        const std::map<std::uint64_t, Place> rowPlaces = Addr2Line(*f, rowAddresses);
        // A line's first address among the line table's rows.
        std::map<Place, std::uint64_t> firstAddress;
        for (const auto& [address, place] : rowPlaces)
            firstAddress.emplace(place, address);

        // Every instruction addr2line places on a line is sampled in frame -1, every third one
        // in frame 0 as well. (The program's table answers the line before for padding after
        // a line sequence's end, where addr2line has none: those are left unsampled.)
        AddressCounts counts;
        std::map<std::tuple<std::uint64_t, std::int32_t>, std::int32_t> want;
        std::map<std::tuple<std::int32_t, Place>, std::int32_t> distinct;
        for (std::size_t i = 0; i < instructions.size(); ++i) {
            const std::uint64_t a = instructions[i];
            auto place = places.find(a);
            if (place == places.end())
                continue;
            const auto n = static_cast<std::int32_t>(1 + i % 4);
            counts[-1][loaded.At(a)] = n;
            if (i % 3 == 0)
                counts[0][loaded.At(a)] = 2;
            auto first = firstAddress.find(place->second);
            ASSERT_NE(first, firstAddress.end()) << place->second.file << ":" << place->second.line;
            want[{first->second, -1}] += n;
            ++distinct[{-1, place->second}];
            if (i % 3 == 0) {
                want[{first->second, 0}] += 2;
                ++distinct[{0, place->second}];
            }
        }
        ASSERT_GE(want.size(), 10u);

        LineTables tables;
        tables.Process(counts, loaded.context, true);
        std::map<std::tuple<std::uint64_t, std::int32_t>, std::int32_t> got;
        for (const auto& s : tables.lineSamples)
            got[{s.address.value, s.frame}] = s.count;
        EXPECT_EQ(got, want);
        // In address order, then frame.
        for (std::size_t i = 1; i < tables.lineSamples.size(); ++i) {
            const auto& p = tables.lineSamples[i - 1];
            const auto& q = tables.lineSamples[i];
            EXPECT_TRUE(p.address.value < q.address.value ||
                        (p.address.value == q.address.value && p.frame < q.frame));
        }

        // Coverage of each line: its distinct sampled addresses, and objdump's instructions
        // between the line's first address and the next row of another line.
        TableSizer unused({});
        const std::vector<CoverageRecord> records =
            tables.ReadLineCoverage(loaded.context, 2, {4}, unused);
        ASSERT_EQ(records.size(), 2 * tables.lineSamples.size());
        for (std::size_t i = 0; i < records.size(); ++i) {
            const auto& s = tables.lineSamples[i % tables.lineSamples.size()];
            const std::int32_t frame = i < tables.lineSamples.size() ? s.frame : -1;
            const auto& r = records[i];
            EXPECT_EQ(r.address, s.address.value);
            EXPECT_EQ(r.frame, frame);
            const Place& place = places.at(s.address.value);
            EXPECT_EQ(r.addresses, (distinct[{frame, place}]))
                << std::hex << s.address.value << " " << std::dec << place.line;
            std::uint64_t lineInstructions = 0;
            for (const std::uint64_t a : instructions) {
                auto p = places.find(a);
                lineInstructions +=
                    p != places.end() && !(p->second < place) && !(place < p->second) ? 1 : 0;
            }
            EXPECT_EQ(r.instructions, lineInstructions)
                << std::hex << s.address.value << " " << std::dec << place.line;
        }
    }
}

TEST_F(LineAttributionTest, FunctionCoverageCountsObjdumpsInstructionsOfEachFunction) {
    for (const SymbolFixture* f : fixtures) {
        SCOPED_TRACE(f->name);
        xq_test::bench_program loaded(f->elf);
        ASSERT_EQ(loaded.result, "");
        Scripting::StatisticalSharedData data;
        zel::null_progress progress;
        Scripting::BuildKnownFunctions(data.knownFunctions, loaded.context, progress, 0, 50);
        const std::vector<std::uint64_t> instructions = InstructionAddresses(*f);
        // Every other instruction sampled.
        for (std::size_t i = 0; i < instructions.size(); i += 2)
            data.AddSample(loaded.At(instructions[i]), -1);
        data.hitFunctions.RemoveUnhit();

        std::map<std::uint64_t, std::uint64_t> ends = FunctionEnds(*f);
        TableSizer unused({});
        const std::vector<CoverageRecord> records = LineTables::ReadFunctionCoverage(
            data.hitFunctions, data.addressCounts, loaded.context, 0, {4}, unused);
        ASSERT_GE(records.size(), 5u);
        std::set<std::uint64_t> reported;
        for (const CoverageRecord& r : records) {
            SCOPED_TRACE(r.address);
            EXPECT_EQ(r.frame, -1);
            ASSERT_EQ(ends.count(r.address), 1u);
            std::uint64_t in = 0;
            std::int32_t sampled = 0;
            for (std::size_t i = 0; i < instructions.size(); ++i)
                if (instructions[i] >= r.address && instructions[i] < ends[r.address]) {
                    ++in;
                    sampled += i % 2 == 0 ? 1 : 0;
                }
            EXPECT_EQ(r.instructions, in);
            EXPECT_EQ(r.addresses, sampled);
            EXPECT_TRUE(reported.insert(r.address).second) << "reported twice";
        }
    }
}

} // namespace
