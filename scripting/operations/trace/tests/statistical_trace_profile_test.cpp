// The statistical collector of a demonstration MIPS thread that holds the o32 symbol fixture's
// program, profiling MIPS real-time trace files that the test encoder (testing/mips_rtt) writes
// from objdump's instructions of the program: per-PC counts against the encoder's model of what
// a loader keeps, one reference frame per ASID and TC, records without a PC skipped; lines
// against llvm-dwarfdump's rows and addr2line, coverage against objdump's instructions; the
// facade's processor kind and one-instruction decoding on the same thread.

#include "debug/facade/vorn.h"
#include "debug/targets/target_disassembly.h"
#include "foundation/log/logger.h"
#include "mips_rtt_encoder.h"
#include "scripting/handler/trace/statistical_sampling.h"
#include "scripting/handler/trace/tests/profile_fixture_programs.h"
#include "scripting/operations/tests/support/demo_handler_session.h"
#include "scripting/values/script_error.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

using profile_fixture::Place;
using Scripting::Any;
using symbols_fixture::SymbolFixture;

// Keeps the texts it is told.
class TextProgress : public zel::progress {
public:
    std::vector<std::string> texts;
    bool should_continue() const override { return true; }
    void set_percentage(double) override {}
    void enable_progress(bool) override {}

protected:
    void do_log(int, const std::string&, const std::string& text) override {
        texts.push_back(text);
    }
};

// (ASID, TC, address) and (ASID, TC, line address) keys.
using Keyed = std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint64_t>, std::uint32_t>;

class StatisticalTraceProfileTest : public profile_fixture::ProgramsTest {
protected:
    void Load(const SymbolFixture& f) {
        session.handler.LoadProgramFileEx(f.elf, true, 0x2);
        ASSERT_NE(session.facade.FindThread(session.Thread())->GetProgramFileContext(), nullptr);
    }
    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = session.scratch.path() + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    void Profile(Scripting::StatisticalCollector& collector, const std::string& path) {
        progress = boost::make_shared<TextProgress>();
        collector.ProfileFromTraceFile(path, progress);
    }
    // Each frame's ASID and TC as GetReferenceFrame answers them.
    std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>>
    Frames(const Scripting::StatisticalCollector& collector, std::uint32_t count) {
        std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> frames;
        for (std::uint32_t id = 0; id < count; ++id) {
            const Any frame = collector.GetReferenceFrame(id);
            EXPECT_EQ(frame.size(), 7u) << id;
            frames[id] = {static_cast<std::uint32_t>(Any::ToUInt64(frame.get_element(0))),
                          static_cast<std::uint32_t>(Any::ToUInt64(frame.get_element(1)))};
            EXPECT_EQ(Any::ToString(frame.get_element(6)),
                      "asid=" + std::to_string(frames[id].first) +
                          ",tc_id=" + std::to_string(frames[id].second));
        }
        return frames;
    }
    // Three elements a record: a value, a count and a frame id, keyed by the frame's ASID and TC.
    Keyed ByFrame(const Any& records,
                  const std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>>& frames) {
        Keyed keyed;
        for (std::uint32_t i = 0; i < records.size(); ++i) {
            const Any r = records.get_element(static_cast<std::int32_t>(i));
            const auto frame = static_cast<std::uint32_t>(Any::ToUInt64(r.get_element(2)));
            const auto& [asid, tc] = frames.at(frame);
            keyed[{asid, tc, Any::ToUInt64(r.get_element(0))}] =
                static_cast<std::uint32_t>(Any::ToUInt64(r.get_element(1)));
        }
        return keyed;
    }

    operations_test::DemoHandlerSession session;
    boost::shared_ptr<TextProgress> progress;
};

TEST_F(StatisticalTraceProfileTest, FacadeTellsTheKindAndSizesOneInstruction) {
    const SymbolFixture& f = *fixtures.front();
    Load(f);
    CVORN& facade = session.facade;
    EXPECT_EQ(facade.threadView.GetProcessorKind(session.Thread()), 5);
    STPID absent = session.Thread();
    absent.kind += 7;
    EXPECT_EQ(facade.threadView.GetProcessorKind(absent), 0);
    DisassemblyResult decoded;
    EXPECT_FALSE(facade.disassemblyView.DisassembleAt(absent, TargetAddress(0x80001000, 1), decoded,
                                                      false, false));
    // The program written to the demonstration core's memory sizes there 4 bytes a MIPS32
    // instruction. The core is little-endian and the program big-endian, so its words need not
    // decode: a word that does not is a ".word" of the same 4 bytes.
    session.handler.EnableAllMemory();
    session.handler.LoadProgramFileEx(f.elf, true, 0);
    const std::vector<std::uint64_t> instructions = profile_fixture::InstructionAddresses(f);
    ASSERT_GE(instructions.size(), 2u);
    for (const std::uint64_t at : {instructions[0], instructions[1]}) {
        decoded = DisassemblyResult();
        const bool instruction = facade.disassemblyView.DisassembleAt(
            session.Thread(), TargetAddress(at, TargetAddress::kind_32), decoded, false, false);
        ASSERT_FALSE(decoded.lines.empty()) << std::hex << at;
        EXPECT_EQ(instruction, decoded.lines[0].mnemonic != ".word") << std::hex << at;
        EXPECT_EQ(decoded.size, 4u) << std::hex << at;
    }

    // The profiler's instruction counting through the facade: the thread's one size, and a walk
    // as on a core of mixed sizes, which asks the sizes at each address; both count objdump's
    // instructions of each function nm sizes.
    Scripting::FacadeInstructionSizer sizer(facade, session.Thread());
    std::vector<std::uint32_t> sizes;
    ASSERT_TRUE(sizer.Sizes(sizes));
    EXPECT_EQ(sizes, std::vector<std::uint32_t>{4});
    // The sizer's decode answers as the facade's does: a ".word" (the program's byte order is
    // not the core's) is no instruction size.
    for (const std::uint64_t at : {instructions[0], instructions[1]}) {
        decoded = DisassemblyResult();
        const bool instruction = facade.disassemblyView.DisassembleAt(
            session.Thread(), TargetAddress(at, TargetAddress::kind_32), decoded, false, false);
        std::uint32_t size = 0;
        EXPECT_EQ(sizer.DisassembledSize(TargetAddress(at, 1), size), instruction);
        EXPECT_EQ(size, instruction ? 4u : 0u);
    }
    const std::map<std::uint64_t, std::uint64_t> ends = profile_fixture::FunctionEnds(f);
    ASSERT_GE(ends.size(), 3u);
    for (const auto& [start, end] : ends) {
        std::uint64_t listed = 0;
        for (const std::uint64_t a : instructions)
            listed += a >= start && a < end ? 1 : 0;
        const TargetAddress from(start, TargetAddress::kind_32);
        const TargetAddress to(end, TargetAddress::kind_32);
        EXPECT_EQ(Scripting::CountInstructions(from, to, sizes, sizer), listed)
            << std::hex << start;
        EXPECT_EQ(Scripting::CountInstructions(from, to, {2, 4}, sizer), listed)
            << std::hex << start;
    }
    STPID none = session.Thread();
    none.kind += 7;
    Scripting::FacadeInstructionSizer absentSizer(facade, none);
    EXPECT_FALSE(absentSizer.Sizes(sizes));
    EXPECT_EQ(Scripting::CountInstructions(TargetAddress(instructions[0], 1),
                                           TargetAddress(instructions[0] + 16, 1), {2, 4},
                                           absentSizer),
              0u);
}

TEST_F(StatisticalTraceProfileTest, TraceRecordsCountPerFrameAndFoldIntoLines) {
    for (const SymbolFixture* f : fixtures) {
        SCOPED_TRACE(f->name);
        Load(*f);
        const std::vector<std::uint64_t> instructions = profile_fixture::InstructionAddresses(*f);
        const std::map<std::uint64_t, Place> places = profile_fixture::Addr2Line(*f, instructions);
        const std::vector<std::uint64_t> rows = profile_fixture::LineRowAddresses(*f);
        const std::map<std::uint64_t, Place> rowPlaces = profile_fixture::Addr2Line(*f, rows);
        std::map<Place, std::uint64_t> lineStart;
        for (const auto& [address, place] : rowPlaces)
            lineStart.emplace(place, address);

        // Every instruction addr2line places on a line runs once, every third one twice more.
        std::vector<std::uint64_t> pcs;
        for (std::size_t i = 0; i < instructions.size(); ++i)
            if (places.count(instructions[i]) != 0)
                for (std::size_t n = 0; n < (i % 3 == 0 ? 3u : 1u); ++n)
                    pcs.push_back(instructions[i]);
        ASSERT_GE(pcs.size(), 40u);
        mips_rtt_stand_in::Scenario scenario;
        scenario.threads = {{0, 0, 5}, {0, 1, 9}};
        scenario.chunk = 7;
        // Mode changes and counter records carry no PC.
        scenario.modeEvery = 11;
        scenario.counterEvery = 5;
        const mips_rtt_stand_in::Encoded encoded = mips_rtt_stand_in::Encode(scenario, pcs);
        ASSERT_EQ(encoded.stored.size(), 2u);
        Keyed want;
        std::uint32_t samples = 0;
        std::size_t skipped = 0;
        for (std::size_t t = 0; t < encoded.stored.size(); ++t)
            for (const mips_rtt_stand_in::Stored& s : encoded.stored[t]) {
                if (s.kind != mips_rtt_stand_in::kPcKind) {
                    ++skipped;
                    continue;
                }
                // A trace record carries 32 bits of the PC: the profile sees no more of it.
                ++want[{s.task, scenario.threads[t].tc, s.address & 0xffffffffu}];
                ++samples;
            }
        ASSERT_GT(skipped, 0u);
        const std::string path = Write(f->name + ".rtt", encoded.bytes);

        std::unique_ptr<Scripting::StatisticalCollector> collector =
            Scripting::MakeStatisticalCollector(session.facade, session.Thread());
        collector->SetSetting("CreateCoverageData", 1);
        Profile(*collector, path);
        EXPECT_EQ(progress->texts.back(), "Processing line information");
        EXPECT_EQ(collector->NumberOfSamplesCollected(), static_cast<std::int32_t>(samples));
        const auto frames = Frames(*collector, 2);
        EXPECT_EQ(collector->GetReferenceFrame(2).size(), 0u);
        EXPECT_EQ(ByFrame(collector->ReadAddressSamples(0, 1 << 30), frames), want);
        EXPECT_EQ(collector->NumberOfAddressSamples(), want.size());
        // The load's store files went with the walk: the file profiles again, alike.
        EXPECT_NE(::access((path + ".all_samples").c_str(), F_OK), 0);

        // Lines: each sampled address counts at the first row address of its line.
        Keyed wantLines;
        std::map<std::tuple<std::uint32_t, std::uint32_t, Place>, std::set<std::uint64_t>> distinct;
        std::map<Place, std::set<std::uint64_t>> distinctAll;
        for (const auto& [key, n] : want) {
            const auto& [asid, tc, address] = key;
            const Place& place = places.at(address);
            ASSERT_EQ(lineStart.count(place), 1u) << place.file << ":" << place.line;
            wantLines[{asid, tc, lineStart.at(place)}] += n;
            distinct[{asid, tc, place}].insert(address);
            distinctAll[place].insert(address);
        }
        const std::uint32_t lines = collector->NumberOfLineSamples();
        EXPECT_EQ(lines, wantLines.size());
        EXPECT_EQ(ByFrame(collector->ReadLineSamples(0, static_cast<int>(lines)), frames),
                  wantLines);

        // Line coverage: a record per line sample and frame, then one per line sample over
        // both frames; objdump's instructions on the line.
        const Any coverage = collector->ReadLineCoverage();
        ASSERT_EQ(coverage.size(), 2 * lines);
        const Any lineSamples = collector->ReadLineSamples(0, static_cast<int>(lines));
        for (std::uint32_t i = 0; i < coverage.size(); ++i) {
            const Any r = coverage.get_element(static_cast<std::int32_t>(i));
            const Any s = lineSamples.get_element(static_cast<std::int32_t>(i % lines));
            const std::uint64_t address = Any::ToUInt64(r.get_element(0));
            const auto frame = static_cast<std::uint32_t>(Any::ToUInt64(r.get_element(1)));
            EXPECT_EQ(address, Any::ToUInt64(s.get_element(0)));
            const Place& place = places.at(address);
            std::size_t sampled = distinctAll.at(place).size();
            if (i < lines) {
                EXPECT_EQ(frame, Any::ToUInt64(s.get_element(2)));
                const auto& [asid, tc] = frames.at(frame);
                sampled = distinct[{asid, tc, place}].size();
            } else {
                EXPECT_EQ(frame, 0xffffffffu);
            }
            std::uint64_t onLine = 0;
            for (const auto& [a, p] : places)
                onLine += !(p < place) && !(place < p) ? 1 : 0;
            EXPECT_EQ(Any::ToUInt64(r.get_element(2)), sampled) << std::hex << address;
            EXPECT_EQ(Any::ToUInt64(r.get_element(3)), onLine) << std::hex << address;
        }

        // Function coverage: objdump's instructions in each function nm sizes, per frame and
        // over both.
        const std::map<std::uint64_t, std::uint64_t> ends = profile_fixture::FunctionEnds(*f);
        const Any functions = collector->ReadFunctionCoverage();
        ASSERT_GE(functions.size(), 6u);
        std::set<std::tuple<std::uint64_t, std::uint32_t>> reported;
        for (std::uint32_t i = 0; i < functions.size(); ++i) {
            const Any r = functions.get_element(static_cast<std::int32_t>(i));
            const std::uint64_t start = Any::ToUInt64(r.get_element(0));
            const auto frame = static_cast<std::uint32_t>(Any::ToUInt64(r.get_element(1)));
            SCOPED_TRACE(start);
            ASSERT_EQ(ends.count(start), 1u);
            std::uint64_t in = 0;
            for (const std::uint64_t a : instructions)
                in += a >= start && a < ends.at(start) ? 1 : 0;
            std::set<std::uint64_t> hit;
            for (const auto& [key, n] : want) {
                const auto& [asid, tc, address] = key;
                if (address >= start && address < ends.at(start) &&
                    (frame == 0xffffffffu || frames.at(frame) == std::make_pair(asid, tc)))
                    hit.insert(address);
            }
            EXPECT_EQ(Any::ToUInt64(r.get_element(2)), hit.size());
            EXPECT_EQ(Any::ToUInt64(r.get_element(3)), in);
            EXPECT_TRUE(reported.insert({start, frame}).second) << "reported twice";
        }

        // Profiling the same file again gives the same counts.
        Profile(*collector, path);
        EXPECT_EQ(ByFrame(collector->ReadAddressSamples(0, 1 << 30), Frames(*collector, 2)), want);
    }
}

TEST_F(StatisticalTraceProfileTest, EmptyFilesAndOtherCoresGiveNothing) {
    const SymbolFixture& f = *fixtures.front();
    Load(f);
    std::unique_ptr<Scripting::StatisticalCollector> collector =
        Scripting::MakeStatisticalCollector(session.facade, session.Thread());
    const std::vector<std::uint64_t> pcs = profile_fixture::InstructionAddresses(f);
    mips_rtt_stand_in::Scenario scenario;
    Profile(*collector, Write("some.rtt", mips_rtt_stand_in::Encode(scenario, pcs).bytes));
    ASSERT_EQ(collector->NumberOfSamplesCollected(), static_cast<std::int32_t>(pcs.size()));

    // A file of no record, with its header and without: no sample, function or line.
    for (const std::string& bytes : {std::string(), mips_rtt_stand_in::HeaderBytes('B', 2)}) {
        Profile(*collector, Write("empty.rtt", bytes));
        EXPECT_EQ(collector->NumberOfSamplesCollected(), 0);
        EXPECT_EQ(collector->NumberOfFunctionSamples(), 0u);
        EXPECT_EQ(collector->NumberOfAddressSamples(), 0u);
        EXPECT_EQ(collector->NumberOfLineSamples(), 0u);
        EXPECT_EQ(collector->GetReferenceFrame(0).size(), 0u);
    }
    // A file that cannot be opened fails, the collector already reset.
    Profile(*collector, Write("some.rtt", mips_rtt_stand_in::Encode(scenario, pcs).bytes));
    EXPECT_THROW(Profile(*collector, session.scratch.path() + "missing.rtt"),
                 Scripting::InvalidArgError);
    EXPECT_EQ(collector->NumberOfSamplesCollected(), 0);
}

TEST_F(StatisticalTraceProfileTest, ReadersWaitForTheSharedLockAndPageToTheEnd) {
    const SymbolFixture& f = *fixtures.front();
    Load(f);
    Scripting::SharedDataAttribution attribution(session.facade, session.Thread());
    const std::vector<std::uint64_t> pcs = profile_fixture::InstructionAddresses(f);
    Scripting::ReferenceFrame frames[2];
    frames[0].asid = 3;
    frames[1].asid = 4;
    for (std::size_t i = 0; i < 12; ++i)
        attribution.CountContextSample(TargetAddress(pcs[i], TargetAddress::kind_32),
                                       frames[i % 2]);
    attribution.FinishFunctions();
    attribution.ProcessLineInformation(true);
    ASSERT_EQ(attribution.NumberOfAddressSamples(), 12u);
    ASSERT_GE(attribution.NumberOfLineSamples(), 2u);
    ASSERT_GE(attribution.NumberOfFunctionSamples(), 2u);

    // What the collector thread writes is read under the shared lock: a reader waits while the
    // lock is held elsewhere.
    const std::function<std::size_t()> readers[] = {
        [&] { return std::size_t{attribution.NumberOfAddressSamples()}; },
        [&] { return std::size_t{attribution.NumberOfFunctionSamples()}; },
        [&] { return std::size_t{attribution.ReadAddressSamples(0, 100).size()}; },
        [&] { return std::size_t{attribution.ReadFunctionSamples(0, 100).size()}; },
        [&] { return std::size_t{attribution.GetReferenceFrame(1).size()}; },
        [&] { return std::size_t{attribution.ReadLineCoverage().size()}; },
        [&] { return std::size_t{attribution.ReadFunctionCoverage().size()}; },
    };
    for (std::size_t r = 0; r < std::size(readers); ++r) {
        SCOPED_TRACE(r);
        const std::size_t unlocked = readers[r]();
        EXPECT_GT(unlocked, 0u);
        std::unique_lock<std::mutex> held(attribution.shared().lock);
        std::future<std::size_t> read = std::async(std::launch::async, readers[r]);
        EXPECT_EQ(read.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
        held.unlock();
        EXPECT_EQ(read.get(), unlocked);
    }

    // A page from the second entry to the largest count runs to the end, the page's end taken
    // without int overflow.
    constexpr int most = std::numeric_limits<int>::max();
    EXPECT_EQ(attribution.ReadAddressSamples(1, most).size(), 11u);
    EXPECT_EQ(attribution.ReadFunctionSamples(1, most).size(),
              attribution.NumberOfFunctionSamples() - 1);
    EXPECT_EQ(attribution.ReadLineSamples(1, most).size(), attribution.NumberOfLineSamples() - 1);
    EXPECT_EQ(attribution.ReadLineSamples(most, most).size(), 0u);
    // A negative start fails as an indexed read of the line samples does.
    EXPECT_THROW(attribution.ReadLineSamples(-1, 2), std::out_of_range);
    EXPECT_EQ(attribution.ReadLineSamples(-1, 0).size(), 0u);

    // A reset, as a new collection starts with, leaves no line of the last one.
    attribution.Reset();
    EXPECT_EQ(attribution.NumberOfLineSamples(), 0u);
    EXPECT_EQ(attribution.ReadLineCoverage().size(), 0u);
    EXPECT_EQ(attribution.NumberOfAddressSamples(), 0u);
}

// The probe's 'C' records (PC and ASID, fields little-endian) through a collector whose
// attribution is the product's, decoded on this thread as the collector thread decodes them.
class RecordTarget : public Scripting::SamplingTarget {
public:
    void SamplePC(std::uint32_t, std::uint32_t, std::uint32_t) override {}
    void DrainSamples() override {}
    std::uint32_t ReadSamples(std::uint8_t*, std::uint32_t) override { return 0; }
    bool BigEndianSamples() override { return false; }
    Scripting::SampleFamily Family() override { return Scripting::SampleFamily::context; }
    std::uint32_t AddressKind() override { return TargetAddress::kind_32; }
};

// The sum of the counts (element 1) of the records.
std::uint64_t CountSum(const Any& records) {
    std::uint64_t sum = 0;
    for (std::uint32_t i = 0; i < records.size(); ++i)
        sum += Any::ToUInt64(records.get_element(static_cast<std::int32_t>(i)).get_element(1));
    return sum;
}

TEST_F(StatisticalTraceProfileTest, ReadersPollingDuringDecodingSeeWholeChunks) {
    const SymbolFixture& f = *fixtures.front();
    Load(f);
    auto owned =
        std::make_unique<Scripting::SharedDataAttribution>(session.facade, session.Thread());
    Scripting::SharedDataAttribution& attribution = *owned;
    progress = boost::make_shared<TextProgress>();
    attribution.Prepare(progress);
    Scripting::StatisticalSampleCollector collector(std::make_unique<RecordTarget>(),
                                                    std::move(owned), 0);
    const std::vector<std::uint64_t> pcs = profile_fixture::InstructionAddresses(f);
    ASSERT_GE(pcs.size(), 16u);
    // A chunk of records; the last record of each waits for the next chunk's bytes, so each
    // decoding but the first charges as many samples as a chunk holds.
    constexpr std::uint64_t per_chunk = 500;
    constexpr int chunks = 200;
    std::vector<std::uint8_t> chunk;
    for (std::uint64_t i = 0; i < per_chunk; ++i) {
        const auto pc = static_cast<std::uint32_t>(pcs[(i * 7) % pcs.size()]);
        const std::uint8_t asid = i % 3 == 0 ? 2 : 1;
        const std::uint8_t record[10] = {'C',
                                         10,
                                         0x05,
                                         0x50,
                                         static_cast<std::uint8_t>(pc),
                                         static_cast<std::uint8_t>(pc >> 8),
                                         static_cast<std::uint8_t>(pc >> 16),
                                         static_cast<std::uint8_t>(pc >> 24),
                                         asid,
                                         0};
        chunk.insert(chunk.end(), std::begin(record), std::end(record));
    }
    // Every total a reader sees is one of whole chunks: none, or a number of chunks less the
    // waiting record.
    const auto whole = [](std::uint64_t total) { return total % per_chunk == per_chunk - 1; };
    std::atomic<bool> done{false};
    std::vector<std::string> faults;
    std::future<int> reader = std::async(std::launch::async, [&] {
        int polls = 0;
        std::uint64_t last = 0;
        do {
            ++polls;
            // The attribution's own readers take the shared lock alone.
            const std::uint64_t addresses = CountSum(attribution.ReadAddressSamples(0, 1 << 30));
            const std::uint64_t functions = CountSum(attribution.ReadFunctionSamples(0, 1 << 30));
            const std::uint64_t collected =
                static_cast<std::uint64_t>(collector.NumberOfSamplesCollected());
            const std::uint64_t viaCollector = CountSum(collector.ReadAddressSamples(0, 1 << 30));
            for (const std::uint64_t total : {addresses, functions, collected, viaCollector}) {
                if (total != 0 && !whole(total))
                    faults.push_back("a total of " + std::to_string(total));
            }
            if (addresses < last)
                faults.push_back("the total fell from " + std::to_string(last));
            last = addresses;
            if (attribution.NumberOfAddressSamples() > 2 * pcs.size())
                faults.push_back("more addresses than were sampled");
        } while (!done);
        return polls;
    });
    for (int c = 0; c < chunks; ++c)
        collector.DecodeSamples(chunk.data(), chunk.size());
    done = true;
    EXPECT_GT(reader.get(), 0);
    EXPECT_EQ(faults, std::vector<std::string>());
    const std::uint64_t total = per_chunk * chunks - 1;
    EXPECT_EQ(static_cast<std::uint64_t>(collector.NumberOfSamplesCollected()), total);
    EXPECT_EQ(CountSum(attribution.ReadAddressSamples(0, 1 << 30)), total);
    EXPECT_EQ(CountSum(attribution.ReadFunctionSamples(0, 1 << 30)), total);
    // One frame an ASID, in the order the records brought them.
    EXPECT_EQ(Any::ToString(collector.GetReferenceFrame(0).get_element(6)), "asid=2");
    EXPECT_EQ(Any::ToString(collector.GetReferenceFrame(1).get_element(6)), "asid=1");
}

} // namespace
