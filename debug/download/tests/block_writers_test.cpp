#include "debug/download/block_writers.h"

#include "debug/download/download_exception.h"
#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"
#include "debug/tests/support/recording_progress.h"
#include "debug/threads/program_file_context.h"
#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/python_script.h"
#include "foundation/tests/support/scratch_directory.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "symbols/symbol_table_maker.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <list>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::uint32_t kCode = 0x08;
constexpr std::uint8_t kUntouched = 0xEE;

// A thread of the real base over a model target that records every memory transfer. Memory type
// 5 has accesses of three bytes and type 6 claims accesses of none; the code check finds a problem
// at the addresses a test names.
class writer_thread : public xq_test::model_thread {
public:
    explicit writer_thread(const boost::shared_ptr<xq_test::model_comms>& comms,
                           std::uint32_t addressKind = TargetAddress::kind_32)
        : model_thread(comms, DefaultId(), ProcessorEntry(), addressKind) {}

    std::uint32_t GetMemoryAccessUnit(std::uint32_t memoryType) override {
        return memoryType == 5 ? 3 : memoryType == 6 ? 0 : 1;
    }
    MemoryTypeMap GetMemoryTypes() override {
        MemoryTypeMap types = model_thread::GetMemoryTypes();
        types[5] = MemoryTypeInfo{5, "Triple"};
        types[6] = MemoryTypeInfo{6, "None"};
        return types;
    }
    std::vector<DownLoadCodeProblem> CheckDownLoadCode(const TargetAddress& address,
                                                       std::uint64_t length,
                                                       const std::uint8_t* data) override {
        checkedCode.push_back({address.value, length});
        std::vector<DownLoadCodeProblem> problems;
        for (std::uint64_t i = 0; i + 4 <= length; i += 4) {
            if (badCode.count(address.value + i) != 0) {
                std::uint32_t word = 0;
                std::memcpy(&word, data + i, 4);
                problems.push_back({"Error: Unknown instruction", Advance(address, i), word});
            }
        }
        return problems;
    }

    // The memory [first, second) that the program's code covers, as its program file would say.
    bool IsProgramFileMemory(const MemoryAccessDescriptor&, const TargetAddress& address,
                             std::uint64_t size) override {
        return address.value >= programCode.first && address.value + size <= programCode.second;
    }

    std::pair<std::uint64_t, std::uint64_t> programCode{0, 0};
    std::set<std::uint64_t> badCode;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> checkedCode;

private:
    static TargetAddress Advance(TargetAddress address, std::uint64_t bytes) {
        address += bytes;
        return address;
    }
};

using xq_test::recording_progress;

// One element of a test's list: its bytes are (seed + offset) & 0xff unless it has none.
struct Element {
    std::uint64_t address = 0;
    std::uint32_t size = 0;
    std::uint32_t alignment = 4;
    std::int32_t memoryType = 0;
    // 0: the size.
    std::uint32_t memorySize = 0;
    std::uint32_t attributes = 0;
    bool contents = true;
    std::int32_t wordSize = 1;
};

// A target, a thread and the elements of one load, with the bytes the elements hold.
struct Rig {
    explicit Rig(std::uint32_t addressKind = TargetAddress::kind_32)
        : target(boost::make_shared<xq_test::model_comms>()), thread(target, addressKind) {
        // The board lets every byte of the memories used here be written on its own, so the
        // target sees the writers' own pieces: the memory accessor widens nothing.
        for (std::uint32_t type : {0u, 5u, 6u}) {
            const std::uint64_t unit =
                std::max<std::uint32_t>(thread.GetMemoryTypeDescription(type).unit, 1);
            const std::uint64_t top =
                addressKind == TargetAddress::kind_32
                    ? (std::uint64_t{1} << 32) / unit - 1
                    : (unit == 1 ? ~std::uint64_t{0} : ~std::uint64_t{0} / unit - 1);
            thread.GetMemoryMap(type)->AddValidRange(
                MemoryAccessRequest(kAccessReadWrite, TargetAddress(0, addressKind),
                                    TargetAddress(top, addressKind), 1, kModeNone));
        }
    }

    DownLoadSection Add(const Element& e, const std::string& name = "") {
        DownLoadSection s;
        s.attributes = e.attributes;
        s.size = e.size;
        s.memorySize = e.memorySize != 0 ? e.memorySize : e.size;
        s.alignment = e.alignment;
        s.address = TargetAddress(e.address, thread.addressKind());
        s.name = name.empty() ? ".s" + std::to_string(sections.size()) : name;
        s.wordSize = e.wordSize;
        s.memoryType = e.memoryType;
        if (e.contents) {
            std::vector<std::uint8_t>& bytes = store.emplace_back(e.size);
            for (std::uint32_t i = 0; i < e.size; ++i)
                bytes[i] = static_cast<std::uint8_t>(sections.size() * 37 + 1 + i);
            s.contents = bytes.data();
        }
        sections.push_back(s);
        return s;
    }
    float Total() const {
        float total = 0;
        for (const DownLoadSection& s : sections)
            total += static_cast<float>(s.size);
        return total;
    }
    void Preset(std::uint64_t address, std::uint64_t count) {
        for (std::uint64_t i = 0; i < count; ++i)
            target->memory[address + i] = kUntouched;
    }
    // The transfers the target saw: "<memory type> 0x<address>+0x<length>".
    std::vector<std::string> Transfers(const char* operation) const {
        std::vector<std::string> list;
        for (const std::string& call : target->CallsOf(operation)) {
            std::istringstream in(call);
            std::string name;
            std::uint64_t type = 0, address = 0, size = 0;
            in >> name >> type >> address >> size;
            char text[64];
            std::snprintf(
                text, sizeof text, "%llu 0x%llx+0x%llx", static_cast<unsigned long long>(type),
                static_cast<unsigned long long>(address), static_cast<unsigned long long>(size));
            list.push_back(text);
        }
        return list;
    }
    std::vector<std::string> Writes() const { return Transfers("WriteDataBuffer"); }
    std::vector<std::string> Reads() const { return Transfers("ReadDataBuffer"); }

    boost::shared_ptr<xq_test::model_comms> target;
    writer_thread thread;
    recording_progress progress;
    std::vector<DownLoadSection> sections;
    std::list<std::vector<std::uint8_t>> store;
};

struct Zeroed {
    std::uint64_t address;
    std::uint64_t count;
};

struct WriterCase {
    const char* what;
    bool segments;
    // Gap filling for the section writer, zero fill for the segment writer.
    bool option;
    bool verify;
    std::vector<Element> elements;
    std::vector<std::string> writes;
    std::vector<std::string> reads;
    std::vector<Zeroed> zeroed;
};

// Runs the case and checks what reached the target against the elements: each element's bytes
// (a later element over an earlier one), zeros where the case says, and the preset bytes at the
// edges of every element's range left alone outside them.
void RunCase(const WriterCase& c) {
    SCOPED_TRACE(c.what);
    Rig rig;
    for (const Element& e : c.elements)
        rig.Add(e);
    struct Range {
        std::uint64_t address;
        std::uint64_t count;
        const std::uint8_t* bytes; // null: zeros
    };
    std::vector<Range> expected;
    for (const Zeroed& z : c.zeroed)
        expected.push_back({z.address, z.count, nullptr});
    for (const DownLoadSection& s : rig.sections) {
        if (s.contents != nullptr)
            expected.push_back({s.address.value, s.size, s.contents});
        // Bytes the load may not touch, unless an expected range covers them.
        rig.Preset(s.address.value - 16, 32);
        rig.Preset(s.address.value + s.memorySize - 16, 32);
    }
    if (c.segments) {
        CSegmentDownLoader writer(rig.thread, rig.progress, rig.Total(), rig.sections, c.verify,
                                  c.option, true);
        writer.Run();
        EXPECT_EQ(writer.VerifyWarnings(), "");
    } else {
        CSectionDownLoader writer(rig.thread, rig.progress, rig.Total(), c.option, rig.sections,
                                  c.verify, true);
        writer.Run();
        EXPECT_EQ(writer.VerifyWarnings(), "");
    }
    EXPECT_EQ(rig.Writes(), c.writes);
    EXPECT_EQ(rig.Reads(), c.reads);
    // The last range over a byte says what it holds.
    const auto want = [&](std::uint64_t address, std::uint8_t& byte) {
        bool covered = false;
        for (const Range& r : expected)
            if (address >= r.address && address - r.address < r.count) {
                byte = r.bytes != nullptr ? r.bytes[address - r.address] : 0;
                covered = true;
            }
        return covered;
    };
    std::size_t differences = 0;
    std::uint64_t coveredSeen = 0;
    for (const auto& [address, byte] : rig.target->memory) {
        std::uint8_t expectedByte = kUntouched;
        coveredSeen += want(address, expectedByte) ? 1 : 0;
        if (byte != expectedByte && ++differences <= 8)
            ADD_FAILURE() << std::hex << "byte at 0x" << address << " is 0x" << int(byte)
                          << ", not 0x" << int(expectedByte);
    }
    EXPECT_EQ(differences, 0u);
    // Every byte of the expected ranges reached the target.
    std::map<std::uint64_t, std::uint64_t> ends;
    for (const Range& r : expected)
        ends[r.address] = std::max(ends[r.address], r.address + r.count);
    std::uint64_t covered = 0, reached = 0;
    for (const auto& [start, end] : ends) {
        const std::uint64_t from = std::max(start, reached);
        covered += end > from ? end - from : 0;
        reached = std::max(reached, end);
    }
    EXPECT_EQ(coveredSeen, covered);
    ASSERT_FALSE(rig.progress.positions.empty());
    EXPECT_EQ(rig.progress.positions.back(), 100);
}

TEST(BlockWriters, GatherAndSplitWritesAsTheirElementsAllow) {
    const WriterCase cases[] = {
        {"adjacent sections share a write; another memory type flushes first",
         false,
         false,
         false,
         {{0x1000, 4}, {0x1004, 8}, {0x100c, 4, 4, 1}},
         {"0 0x1000+0xc", "1 0x100c+0x4"},
         {},
         {}},
        {"the alignment padding before a section is written as zeros",
         false,
         true,
         false,
         {{0x1000, 4}, {0x1010, 4, 16}},
         {"0 0x1000+0x14"},
         {},
         {{0x1004, 12}}},
        {"a section past the alignment padding flushes",
         false,
         true,
         false,
         {{0x1000, 4}, {0x1020, 4, 16}},
         {"0 0x1000+0x4", "0 0x1020+0x4"},
         {},
         {}},
        {"without gap filling the padding flushes",
         false,
         false,
         false,
         {{0x1000, 4}, {0x1010, 4, 16}},
         {"0 0x1000+0x4", "0 0x1010+0x4"},
         {},
         {}},
        {"a section below the gathered end flushes and starts a new write",
         false,
         true,
         false,
         {{0x1000, 8}, {0x1004, 4}},
         {"0 0x1000+0x8", "0 0x1004+0x4"},
         {},
         {}},
        {"another code flag flushes",
         false,
         true,
         false,
         {{0x1000, 4}, {0x1004, 4, 4, 0, 0, kCode}},
         {"0 0x1000+0x4", "0 0x1004+0x4"},
         {},
         {}},
        {"a section without contents (.bss) is written as zeros",
         false,
         false,
         false,
         {{0x1000, 4}, {0x1004, 12, 4, 0, 0, 0, false}},
         {"0 0x1000+0x10"},
         {},
         {{0x1004, 12}}},
        {"0x80000 bytes fit the buffer",
         false,
         false,
         false,
         {{0x100000, 0x80000}},
         {"0 0x100000+0x80000"},
         {},
         {}},
        {"0x80001 bytes go on their own, in two pieces",
         false,
         false,
         false,
         {{0x100000, 0x80001}},
         {"0 0x100000+0x80000", "0 0x180000+0x1"},
         {},
         {}},
        {"a section that no longer fits flushes, then fills the buffer",
         false,
         false,
         false,
         {{0x1000, 4}, {0x1004, 0x80000}},
         {"0 0x1000+0x4", "0 0x1004+0x80000"},
         {},
         {}},
        {"pieces never split a three-byte access",
         false,
         false,
         false,
         {{0x200000, 0x80004, 4, 5}},
         {"5 0x200000+0x7fffe", "5 0x27fffe+0x6"},
         {},
         {}},
        {"an access of no bytes counts as one",
         false,
         false,
         false,
         {{0x300000, 0x80001, 4, 6}},
         {"6 0x300000+0x80000", "6 0x380000+0x1"},
         {},
         {}},
        {"exactly adjacent segments share a write",
         true,
         false,
         false,
         {{0x1000, 8}, {0x1008, 8}},
         {"0 0x1000+0x10"},
         {},
         {}},
        {"segments never bridge padding",
         true,
         false,
         false,
         {{0x1000, 4}, {0x1010, 4, 16}},
         {"0 0x1000+0x4", "0 0x1010+0x4"},
         {},
         {}},
        {"zero fill joins the segment's tail to its write",
         true,
         true,
         false,
         {{0x2000, 8, 4, 0, 0x20}},
         {"0 0x2000+0x20"},
         {},
         {{0x2008, 0x18}}},
        {"with verify the zero tail is written on its own and never read back",
         true,
         true,
         true,
         {{0x2000, 8, 4, 0, 0x20}},
         {"0 0x2000+0x8", "0 0x2008+0x18"},
         {"0 0x2000+0x8"},
         {{0x2008, 0x18}}},
        {"without zero fill the tail is left alone",
         true,
         false,
         false,
         {{0x2000, 8, 4, 0, 0x20}},
         {"0 0x2000+0x8"},
         {},
         {}},
        {"a zero tail larger than the buffer goes in pieces of the buffer's size",
         true,
         true,
         false,
         {{0x400000, 4, 4, 0, 0x100005}},
         {"0 0x400000+0x4", "0 0x400004+0x80000", "0 0x480004+0x80000", "0 0x500004+0x1"},
         {},
         {{0x400004, 0x100001}}},
        {"verify reads back every gathered write",
         false,
         true,
         true,
         {{0x1000, 4}, {0x1010, 4, 16}, {0x100000, 0x80001}},
         {"0 0x1000+0x14", "0 0x100000+0x80000", "0 0x180000+0x1"},
         {"0 0x1000+0x14", "0 0x100000+0x80000", "0 0x180000+0x1"},
         {{0x1004, 12}}},
    };
    for (const WriterCase& c : cases)
        RunCase(c);
}

// The architecture of the thread's program file decides: files of the first two architectures
// (and a thread without one, the object file's default 0) hold their 12-byte words swapped.
TEST(BlockWriters, TwelveByteWordsArePaddedAndTheirOuterWordsExchanged) {
    struct {
        const char* march; // null: no program file
        bool swapped;
    } const cases[] = {{nullptr, true}, {"mips2", true}, {"mips4", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.march != nullptr ? c.march : "no program file");
        test_support::scratch_directory scratch;
        Rig rig;
        if (c.march != nullptr) {
            const std::string source = scratch.path() + "prog.c";
            const std::string program = scratch.path() + "prog.elf";
            std::ofstream(source) << "int twice(int x) { return x * 2; }\n";
            test_support::shell_output(std::string("mips-linux-gnu-gcc -mabi=32 -march=") +
                                       c.march +
                                       " -O1 -nostdlib -static -fno-pic -mno-abicalls "
                                       "-Wl,-e,twice -o " +
                                       program + " " + source);
            auto context = std::make_unique<ProgramFileContext>(
                rig.thread, CObjFileManager::Create(symbols::TableMaker()));
            ASSERT_NE(
                context->ProgramFile()->LoadProgram(program, false, false, false, nullptr).second,
                0u);
            rig.thread.SetProgramFileContext(std::move(context));
        }
        Element e{0x1000, 30};
        e.wordSize = 12;
        const DownLoadSection s = rig.Add(e);
        CSectionDownLoader writer(rig.thread, rig.progress, rig.Total(), false, rig.sections, true,
                                  true);
        writer.Run();
        std::vector<std::uint8_t> want(s.contents, s.contents + 30);
        if (c.swapped) {
            const std::vector<std::uint8_t> padded = [&] {
                std::vector<std::uint8_t> bytes = want;
                bytes.resize(36, 0xFF);
                return bytes;
            }();
            want.assign(36, 0);
            for (std::size_t word = 0; word < 36; word += 12)
                for (std::size_t b = 0; b < 4; ++b) {
                    want[word + b] = padded[word + 8 + b];
                    want[word + 4 + b] = padded[word + 4 + b];
                    want[word + 8 + b] = padded[word + b];
                }
        }
        char write[32];
        std::snprintf(write, sizeof write, "0 0x1000+0x%zx", want.size());
        EXPECT_EQ(rig.Writes(), std::vector<std::string>{write});
        EXPECT_EQ(rig.target->GetBytes(0x1000, want.size()), want);
        // The read back is compared with the bytes as written.
        EXPECT_EQ(writer.VerifyWarnings(), "");
    }
}

TEST(BlockWriters, TitlesAndTheTimingMessage) {
    struct {
        bool write;
        bool verify;
        const char* title;
    } const cases[] = {{true, true, "Binary download and verify"},
                       {false, true, "Verify"},
                       {true, false, "Binary download"},
                       {false, false, "Binary download"}};
    for (const auto& c : cases) {
        for (bool segments : {false, true}) {
            SCOPED_TRACE(std::string(c.title) + (segments ? " (segments)" : " (sections)"));
            Rig rig;
            // A load of nothing takes no measurable time: its rate must still be a number.
            std::string title;
            if (segments) {
                CSegmentDownLoader writer(rig.thread, rig.progress, 4096.0f, rig.sections, c.verify,
                                          false, c.write);
                title = writer.Title();
                writer.Run();
            } else {
                CSectionDownLoader writer(rig.thread, rig.progress, 4096.0f, false, rig.sections,
                                          c.verify, c.write);
                title = writer.Title();
                writer.Run();
            }
            EXPECT_EQ(title, c.title);
            ASSERT_EQ(rig.progress.messages.size(), 1u);
            const std::regex timing("\\(" + std::string(c.title) +
                                    " completed in [0-9]+\\.[0-9]{2} seconds at [0-9]+KB/sec\\)");
            EXPECT_TRUE(std::regex_match(rig.progress.messages[0], timing))
                << rig.progress.messages[0];
            EXPECT_EQ(rig.progress.positions, std::vector<std::int32_t>{100});
        }
    }
}

TEST(BlockWriters, VerifyOnlyReadsAndComparesWithoutWriting) {
    for (bool differs : {false, true}) {
        SCOPED_TRACE(differs ? "target differs" : "target matches");
        Rig rig;
        const DownLoadSection s = rig.Add({0x1000, 16}, ".data");
        rig.target->PutBytes(0x1000, std::vector<std::uint8_t>(s.contents, s.contents + 16));
        if (differs)
            rig.target->memory[0x1006] ^= 0xFF;
        CSectionDownLoader writer(rig.thread, rig.progress, rig.Total(), false, rig.sections, true,
                                  false);
        writer.Run();
        EXPECT_TRUE(rig.Writes().empty());
        EXPECT_EQ(rig.Reads(), std::vector<std::string>{"0 0x1000+0x10"});
        if (!differs) {
            EXPECT_EQ(writer.VerifyWarnings(), "");
            continue;
        }
        const std::string warning = writer.VerifyWarnings();
        EXPECT_EQ(warning.rfind("Warning: Failed to verify data at address 0x00001000 (memory type "
                                "0) in section .data\n    ",
                                0),
                  0u)
            << warning;
        EXPECT_NE(warning.find("[0x00001006,0x00001007) Verify Failure"), std::string::npos)
            << warning;
        // Shown as it happened, before the timing message.
        ASSERT_EQ(rig.progress.messages.size(), 2u);
        EXPECT_EQ(rig.progress.messages[0], warning);
    }
}

// The thread keeps code it wrote in its write-through cache; a store the target dropped must
// still fail the verify.
TEST(BlockWriters, ADroppedStoreFailsTheVerifyThroughTheWriteThroughCache) {
    for (bool segments : {false, true}) {
        SCOPED_TRACE(segments ? "segments" : "sections");
        Rig rig;
        rig.thread.SetUseProgFileCache(true);
        rig.thread.programCode = {0x1000, 0x1040};
        Element e{0x1000, 64};
        e.attributes = kCode;
        const DownLoadSection s = rig.Add(e, ".text");
        rig.target->droppedStores.insert(0x1011);
        std::string warnings;
        if (segments) {
            CSegmentDownLoader writer(rig.thread, rig.progress, rig.Total(), rig.sections, true,
                                      false, true);
            writer.Run();
            warnings = writer.VerifyWarnings();
        } else {
            CSectionDownLoader writer(rig.thread, rig.progress, rig.Total(), false, rig.sections,
                                      true, true);
            writer.Run();
            warnings = writer.VerifyWarnings();
        }
        EXPECT_EQ(rig.Writes(), std::vector<std::string>{"0 0x1000+0x40"});
        EXPECT_EQ(rig.Reads(), std::vector<std::string>{"0 0x1000+0x40"});
        EXPECT_EQ(rig.target->memory.count(0x1011), 0u);
        EXPECT_EQ(warnings.rfind("Warning: Failed to verify data at address 0x00001000 (memory "
                                 "type 0) in section .text\n    ",
                                 0),
                  0u)
            << warnings;
        EXPECT_NE(warnings.find("[0x00001011,0x00001012) Verify Failure"), std::string::npos)
            << warnings;
        EXPECT_NE(std::find(rig.progress.messages.begin(), rig.progress.messages.end(), warnings),
                  rig.progress.messages.end());
        // The cache is in place: a cached read answers the written byte without asking the target.
        MemoryAccessOptions cached;
        cached.memoryType = {0, 1, 1, 0};
        std::uint8_t byte = 0;
        ASSERT_TRUE(
            rig.thread
                .ReadMemoryChecked(TargetAddress(0x1011, TargetAddress::kind_32), 1, &byte, cached)
                .AllSucceeded());
        EXPECT_EQ(byte, s.contents[0x11]);
        EXPECT_EQ(rig.Reads().size(), 1u);
    }
}

TEST(BlockWriters, AFailedWriteEndsTheLoadNamingAddressMemoryTypeAndSection) {
    struct {
        const char* what;
        Element element;
        bool segments;
        const char* text;
        // The probe refuses the write outright with this text, rather than failing it.
        const char* refusal = nullptr;
    } const cases[] = {
        {"a gathered write",
         {0x1000, 8, 4, 3},
         false,
         "Error: Failed to send data to target at\naddress 0x00001000 (memory type 3) in section "
         ".data\n\nThe errors encountered were :\n\n[0x00001000,0x00001008) Failed - comms "
         "returned failure : WriteDataBuffer failed"},
        {"a piece of a large element",
         {0x100000, 0x80001, 4, 2},
         false,
         "Error: Failed to send data to target at\naddress 0x00100000 (memory type 2) in section "
         ".data\n\nThe errors encountered were :\n\n[0x00100000,0x00180000) Failed - comms "
         "returned failure : WriteDataBuffer failed"},
        {"a segment",
         {0x1000, 8, 4, 3},
         true,
         "Error: Failed to send data to target at\naddress 0x00001000 (memory type 3) in section "
         ".data\n\nThe errors encountered were :\n\n[0x00001000,0x00001008) Failed - comms "
         "returned failure : WriteDataBuffer failed"},
        {"a refused write",
         {0x1000, 8, 4, 3},
         false,
         "Error: Failed to send data to target at\naddress 0x00001000 (memory type 3) in section "
         ".data\n\nThe errors encountered were :\n\n[0x00001000,0x00001008) Failed - comms "
         "returned failure : bus error at 0x1000",
         "bus error at 0x1000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.Add(c.element, ".data");
        rig.Add({0x200000, 4}, ".later");
        if (c.refusal != nullptr) {
            rig.target->raising["WriteDataBuffer"] = c.refusal;
        } else {
            // The comms fails the write with an error, as comms that lose the probe do.
            rig.target->raising["WriteDataBuffer"] = "WriteDataBuffer failed";
        }
        try {
            if (c.segments) {
                CSegmentDownLoader(rig.thread, rig.progress, rig.Total(), rig.sections, true, false,
                                   true)
                    .Run();
            } else {
                CSectionDownLoader(rig.thread, rig.progress, rig.Total(), false, rig.sections, true,
                                   true)
                    .Run();
            }
            ADD_FAILURE() << "a failed write was taken for success";
        } catch (const DownLoadCancelled&) {
            ADD_FAILURE() << "a failed write was taken for a cancellation";
        } catch (const DownLoadException& e) {
            EXPECT_EQ(e.Severity(), DownLoadException::kError);
            EXPECT_EQ(std::string(e.what()), c.text);
        }
        // One write was tried; nothing after it, and no verify of what failed.
        EXPECT_EQ(rig.Writes().size(), 1u);
        EXPECT_TRUE(rig.Reads().empty());
        EXPECT_TRUE(rig.target->memory.empty());
    }
}

TEST(BlockWriters, ACodeProblemEndsTheLoadBeforeTheSectionIsWritten) {
    for (std::uint32_t size : {16u, 0x80010u}) {
        SCOPED_TRACE(size);
        Rig rig;
        rig.Add({0x1000, 8}, ".data");
        Element code{0x2000, size};
        code.attributes = kCode;
        const DownLoadSection s = rig.Add(code, ".text");
        rig.thread.badCode.insert(0x2000 + size - 4);
        try {
            CSectionDownLoader(rig.thread, rig.progress, rig.Total(), false, rig.sections, false,
                               true)
                .Run();
            ADD_FAILURE() << "bad code was written";
        } catch (const DownLoadException& e) {
            std::uint32_t word = 0;
            std::memcpy(&word, s.contents + size - 4, 4);
            char where[80];
            std::snprintf(where, sizeof where, "@ 0x%08x source instr(s): 0x%08x",
                          0x2000 + size - 4, word);
            EXPECT_EQ(e.Severity(), DownLoadException::kError);
            EXPECT_EQ(std::string(e.what()),
                      std::string("Error: Program File binary download error:\nError: Unknown "
                                  "instruction\nError:   ") +
                          where + " in .text");
        }
        // The data before it went out as the code flag changed; nothing of the code did.
        EXPECT_EQ(rig.Writes(), std::vector<std::string>{"0 0x1000+0x8"});
        EXPECT_FALSE(rig.thread.checkedCode.empty());
    }
}

TEST(BlockWriters, ARefusingProgressCancelsTheLoad) {
    for (bool segments : {false, true}) {
        SCOPED_TRACE(segments ? "segments" : "sections");
        Rig rig;
        rig.Add({0x1000, 0x80000});
        rig.Add({0x100000, 4});
        rig.progress.refuse = true;
        try {
            if (segments) {
                CSegmentDownLoader(rig.thread, rig.progress, rig.Total(), rig.sections, false,
                                   false, true)
                    .Run();
            } else {
                CSectionDownLoader(rig.thread, rig.progress, rig.Total(), false, rig.sections,
                                   false, true)
                    .Run();
            }
            ADD_FAILURE() << "the load went on after the progress refused";
        } catch (const DownLoadCancelled& e) {
            EXPECT_EQ(e.Severity(), DownLoadException::kCancelled);
        }
        EXPECT_EQ(rig.Writes(), std::vector<std::string>{"0 0x1000+0x80000"});
        EXPECT_EQ(rig.target->memory.count(0x100000), 0u);
        // Asked once; a refusal is kept.
        EXPECT_EQ(rig.progress.positions.size(), 1u);
    }
}

// readelf's LOAD segments of a file with the bytes the file holds for each:
//   <physical address> <file size> <memory size> <hex bytes or ->
const char* const load_segments = R"PY(
import subprocess, sys
out = subprocess.run(["readelf", "-l", "-W", sys.argv[1]], capture_output=True, text=True,
                     check=True).stdout
data = open(sys.argv[1], "rb").read()
for line in out.splitlines():
    f = line.split()
    if f and f[0] == "LOAD":
        offset, physical, size, memory = (int(v, 16) for v in (f[1], f[3], f[4], f[5]))
        print(physical, size, memory, data[offset:offset + size].hex() or "-")
)PY";

// A thread of 64-bit addresses (a MIPS32 core is typed so) loads a 32-bit program linked into
// kseg0: its addresses are sign-extended once, where the list is collected, and the bytes land
// in kseg0 of the 64-bit space rather than in the user segment.
TEST(BlockWriters, AThirtyTwoBitProgramLandsInKsegZeroOfASixtyFourBitThread) {
    test_support::scratch_directory scratch;
    const std::string source = scratch.path() + "prog.c";
    const std::string program = scratch.path() + "prog.elf";
    std::ofstream(source)
        << "int table[4] = {1, 2, 3, 4};\n"
           "int counts[64];\n"
           "int twice(int x) { counts[x & 63]++; return x * 2 + table[x & 3]; }\n";
    test_support::shell_output("mips-linux-gnu-gcc -O1 -nostdlib -static -fno-pic -mno-abicalls "
                               "-Wl,-Ttext-segment=0x80000000 -Wl,-e,twice -o " +
                               program + " " + source);
    struct Segment {
        std::uint64_t address, size, memorySize;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Segment> oracle;
    for (const std::string& line :
         test_support::output_lines(test_support::run_python(load_segments, {program}))) {
        std::istringstream in(line);
        Segment s;
        std::string hex;
        in >> s.address >> s.size >> s.memorySize >> hex;
        for (std::size_t i = 0; hex != "-" && i + 1 < hex.size(); i += 2)
            s.bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
        ASSERT_EQ(s.bytes.size(), s.size);
        oracle.push_back(s);
    }
    ASSERT_FALSE(oracle.empty());
    bool zeroTail = false;
    for (const Segment& s : oracle)
        zeroTail = zeroTail || s.memorySize > s.size;
    ASSERT_TRUE(zeroTail) << "the program's .bss gives a segment a tail to zero";

    Rig rig(TargetAddress::kind_64);
    const auto kseg0 = [](std::uint64_t address) { return address | 0xFFFFFFFF00000000ull; };
    for (const Segment& s : oracle) {
        ASSERT_NE(s.address & 0x80000000u, 0u);
        rig.Preset(kseg0(s.address), s.memorySize);
    }
    ProgramFileContext context(rig.thread, CObjFileManager::Create(symbols::TableMaker()));
    ASSERT_NE(context.ProgramFile()->LoadProgram(program, false, false, false, nullptr).second, 0u);
    CDownLoadState state;
    state.parameters = std::make_unique<CDownLoadParms>();
    state.requestFlags = download_request::kIncludeBss;
    CollectDownLoadSections(context, state);
    ASSERT_TRUE(state.parameters->bySegments);
    CSegmentDownLoader writer(rig.thread, rig.progress, state.byteTotal, state.parameters->sections,
                              true, true, true);
    writer.Run();
    EXPECT_EQ(writer.VerifyWarnings(), "");
    for (const Segment& s : oracle) {
        SCOPED_TRACE(s.address);
        std::vector<std::uint8_t> image = s.bytes;
        image.resize(s.memorySize, 0);
        EXPECT_EQ(rig.target->GetBytes(kseg0(s.address), s.memorySize), image);
    }
    // Nothing reached the lower half of the space, where the user segment lies.
    ASSERT_FALSE(rig.target->memory.empty());
    EXPECT_GE(rig.target->memory.begin()->first, 0xFFFFFFFF80000000ull);
}

} // namespace

// Ranges that are no whole number of words (a section of odd size or at an odd address), and a
// memory type of wider units (type 5's three bytes), each move in one write and one verify read
// and land whole. The access sizes the probe sees are the memory map's (the rig's map lets every
// byte move on its own); the thread memory tests show how the map's rules choose them.
TEST(BlockWriters, RangesThatAreNoWholeWordsLandWhole) {
    struct Case {
        std::uint64_t address;
        std::uint32_t size;
        std::int32_t memoryType;
    };
    const Case cases[] = {{0x1000, 8, 0}, {0x1000, 6, 0}, {0x2001, 8, 0}, {0x3000, 6, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.address) + "+" + std::to_string(c.size));
        Rig rig;
        Element e{c.address, c.size};
        e.alignment = 1;
        e.memoryType = c.memoryType;
        const DownLoadSection s = rig.Add(e);
        CSectionDownLoader writer(rig.thread, rig.progress, rig.Total(), false, rig.sections, true,
                                  true);
        writer.Run();
        EXPECT_EQ(writer.VerifyWarnings(), "");
        for (const char* operation : {"WriteDataBuffer", "ReadDataBuffer"}) {
            const std::vector<std::string> calls = rig.target->CallsOf(operation);
            ASSERT_EQ(calls.size(), 1u) << operation;
            std::istringstream in(calls.front());
            std::string name;
            std::uint64_t type = 0, address = 0, size = 0;
            in >> name >> type >> address >> size;
            EXPECT_EQ(address, c.address) << operation;
            EXPECT_EQ(size, c.size) << operation;
        }
        EXPECT_EQ(rig.target->GetBytes(c.address, c.size),
                  std::vector<std::uint8_t>(s.contents, s.contents + c.size));
    }
}
