#include "debug/download/download_section_list.h"

#include "debug/download/download_exception.h"
#include "debug/download/progress.h"
#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"
#include "debug/tests/support/recording_progress.h"
#include "debug/threads/program_file_context.h"
#include "elf_fixtures.h"
#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/python_script.h"
#include "foundation/tests/support/scratch_directory.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "symbols/symbol_table_maker.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// readelf's view of a file: one line per section and per LOAD segment, numbers in decimal.
//   section <name> <type> <address> <size> <flags>
//   segment <physical address> <file size> <memory size> <executable>
const char* const readelf_view = R"PY(
import subprocess, sys
out = subprocess.run(["readelf", "-l", "-S", "-W", sys.argv[1]], capture_output=True,
                     text=True, check=True).stdout
for line in out.splitlines():
    s = line.strip()
    if s.startswith("[") and "]" in s and not s.startswith("[Nr]") and not s.startswith("[Req"):
        f = s[s.index("]") + 1:].split()
        if len(f) < 9:
            continue
        name, kind, addr, size = f[0], f[1], int(f[2], 16), int(f[4], 16)
        flags = f[6] if len(f) == 10 else ""
        print("section", name, kind, addr, size, flags or "-")
    elif s.startswith("LOAD "):
        f = s.split()
        print("segment", int(f[3], 16), int(f[4], 16), int(f[5], 16), int("E" in f[6:-1]))
)PY";

struct Element {
    std::string name;
    std::uint64_t address = 0;
    std::uint64_t size = 0;
    std::uint64_t memorySize = 0;
};

struct View {
    // What a by-sections download takes, in file order, the .bss and .sbss sections marked.
    std::vector<Element> sections;
    std::vector<bool> bss;
    std::vector<Element> segments; // the LOAD segments

    std::vector<Element> Sections(bool withBss) const {
        std::vector<Element> list;
        for (std::size_t i = 0; i < sections.size(); ++i)
            if (withBss || !bss[i])
                list.push_back(sections[i]);
        return list;
    }
};

View ReadElf(const std::string& path) {
    View v;
    const std::string text = test_support::run_python(readelf_view, {path});
    for (const std::string& line : test_support::output_lines(text)) {
        std::istringstream in(line);
        std::string what;
        in >> what;
        if (what == "segment") {
            Element e;
            int executable = 0;
            in >> e.address >> e.size >> e.memorySize >> executable;
            v.segments.push_back(e);
            continue;
        }
        Element e;
        std::string kind, flags;
        in >> e.name >> kind >> e.address >> e.size >> flags;
        e.memorySize = e.size;
        const bool alloc = flags.find('A') != std::string::npos;
        const bool placed =
            alloc || flags.find('W') != std::string::npos || flags.find('X') != std::string::npos;
        // The section kinds whose contents go into memory; the reader knows .interp by its
        // name as the interpreter's path.
        const bool interpreter = e.name == ".interp" || e.name.rfind(".interp.", 0) == 0;
        const bool bss = kind == "NOBITS" && (e.name == ".bss" || e.name == ".sbss");
        if ((kind == "PROGBITS" && placed && e.size != 0 && !interpreter) ||
            (kind == "NOTE" && alloc && e.size != 0) || (kind == "MIPS_ABIFLAGS" && alloc) || bss) {
            v.sections.push_back(e);
            v.bss.push_back(bss);
        }
    }
    return v;
}

// A thread whose memory type 0 has a unit of a given size and whose section check warns
// about one named section.
class download_thread : public xq_test::model_thread {
public:
    download_thread(std::uint32_t addressKind, std::uint32_t unit)
        : model_thread(boost::make_shared<xq_test::model_comms>(), DefaultId(), ProcessorEntry(),
                       addressKind),
          unit_(unit) {}
    std::uint32_t GetMemoryAccessUnit(std::uint32_t) override { return unit_; }
    void ResetForDownLoad() override { ++resets; }
    std::string CheckDownLoadSection(const DownLoadSectionCheck& section) override {
        checked.push_back(section.name);
        return section.name == warnAbout ? "odd section" : "";
    }
    int resets = 0;
    std::vector<std::string> checked;
    std::string warnAbout = ".text";

private:
    std::uint32_t unit_;
};

using xq_test::recording_progress;

struct Load {
    Load(const std::string& path, std::uint32_t addressKind, std::uint32_t unit = 1)
        : thread(addressKind, unit),
          context(thread, CObjFileManager::Create(symbols::TableMaker())) {
        owner = context.ProgramFile()->LoadProgram(path, false, false, false, nullptr).second;
        state.thread = &thread;
        state.progress = &progress;
        state.parameters = std::make_unique<CDownLoadParms>();
    }
    const std::vector<DownLoadSection>& Collect(std::uint32_t flags) {
        state.requestFlags = flags;
        CollectDownLoadSections(context, state);
        return state.parameters->sections;
    }

    download_thread thread;
    ProgramFileContext context;
    std::uint32_t owner = 0;
    recording_progress progress;
    CDownLoadState state;
};

std::uint64_t SignExtended(std::uint64_t v) {
    return (v & 0x80000000u) ? (v | 0xFFFFFFFF00000000ull) : v;
}

std::vector<const xq_testing::elf_fixture*> Programs() {
    std::vector<const xq_testing::elf_fixture*> list;
    for (const xq_testing::elf_fixture& f : xq_testing::elf_fixtures)
        if (std::strcmp(f.kind, "exec") == 0 && std::strcmp(f.machine, "mips") == 0)
            list.push_back(&f);
    return list;
}

// The list against the expected elements: load addresses scaled and placed for the thread,
// file sizes, memory sizes scaled, contents present.
void ExpectList(const std::vector<DownLoadSection>& list, const std::vector<Element>& expected,
                std::uint32_t kind, std::uint32_t unit, bool segments, bool extend) {
    ASSERT_EQ(list.size(), expected.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const DownLoadSection& s = list[i];
        const Element& e = expected[i];
        SCOPED_TRACE(segments ? "segment " + std::to_string(i) : e.name);
        if (!segments)
            EXPECT_EQ(s.name, e.name);
        std::uint64_t address = extend ? SignExtended(e.address) : e.address;
        address *= unit;
        if (kind == 1)
            address &= 0xFFFFFFFFu;
        EXPECT_EQ(s.address.value, address);
        EXPECT_EQ(s.address.kind, kind);
        EXPECT_EQ(s.size, e.size);
        EXPECT_EQ(s.memorySize, e.memorySize * unit);
        EXPECT_EQ((s.attributes & 0x40) != 0, segments);
        if (e.size != 0 && !(s.name == ".bss" || s.name == ".sbss"))
            EXPECT_NE(s.contents, nullptr);
    }
}

// Whether every element, scaled and placed for the thread, ends within its address space.
bool AllFit(const std::vector<Element>& list, std::uint32_t kind, std::uint32_t unit, bool extend) {
    for (const Element& e : list) {
        unsigned __int128 address = extend ? SignExtended(e.address) : e.address;
        address *= unit;
        if (kind == 1)
            address &= 0xFFFFFFFFu;
        const unsigned __int128 end = address + static_cast<unsigned __int128>(e.memorySize) * unit;
        const unsigned __int128 top =
            kind == 1 ? (unsigned __int128)1 << 32 : (unsigned __int128)1 << 64;
        if (end > top)
            return false;
    }
    return true;
}

float Sum(const std::vector<Element>& list, bool memory) {
    float total = 0;
    for (const Element& e : list)
        total += static_cast<float>(memory ? e.memorySize : e.size);
    return total;
}

TEST(DownLoadSectionList, EveryProgramBySegmentsAsReadelfSeesIt) {
    const auto programs = Programs();
    ASSERT_FALSE(programs.empty());
    struct Row {
        std::uint32_t flags;
        bool wideThread; // a 64-bit thread also for a 32-bit file
        std::uint32_t unit;
    };
    const Row rows[] = {{0, false, 1}, {0x80, false, 1}, {0, true, 1}, {0x80, false, 2}};
    for (const auto* f : programs) {
        const View oracle = ReadElf(f->path);
        ASSERT_FALSE(oracle.segments.empty()) << f->name;
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(f->name) + " flags " + std::to_string(row.flags) +
                         (row.wideThread ? " on a 64-bit thread" : "") + " unit " +
                         std::to_string(row.unit));
            const std::uint32_t kind = (f->width == 64 || row.wideThread) ? 2 : 1;
            Load l(f->path, kind, row.unit);
            ASSERT_NE(l.owner, 0u) << l.context.ProgramFile()->ErrorText();
            const bool extend = f->width == 32 && kind == 2;
            if (!AllFit(oracle.segments, kind, row.unit, extend)) {
                // Scaled, the program would pass the end of the address space.
                EXPECT_THROW(l.Collect(row.flags), DownLoadException);
                continue;
            }
            ASSERT_NO_THROW(l.Collect(row.flags));
            const auto& list = l.state.parameters->sections;
            EXPECT_TRUE(l.state.parameters->bySegments);
            ExpectList(list, oracle.segments, kind, row.unit, true, extend);
            const float total = Sum(oracle.segments, (row.flags & 0x80) != 0);
            EXPECT_EQ(l.state.byteTotal, total);
            EXPECT_EQ(l.state.parameters->byteTotal, total);
            EXPECT_EQ(l.thread.resets, 1);
            EXPECT_TRUE(l.thread.checked.empty()) << "no section check without bit 0x8000";
        }
    }
}

// A copy of the file whose header promises no program headers.
std::string WithoutProgramHeaders(const std::string& path, const std::string& directory) {
    const std::string copy = directory + "no_phdrs.elf";
    test_support::run_python(R"PY(
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
wide = data[4] == 2
order = "<" if data[5] == 1 else ">"
if wide:
    struct.pack_into(order + "Q", data, 32, 0)
    struct.pack_into(order + "H", data, 56, 0)
else:
    struct.pack_into(order + "I", data, 28, 0)
    struct.pack_into(order + "H", data, 44, 0)
open(sys.argv[2], "wb").write(data)
)PY",
                             {path, copy});
    return copy;
}

TEST(DownLoadSectionList, WithoutProgramHeadersBySectionsAsReadelfSeesIt) {
    for (const auto* f : Programs()) {
        test_support::scratch_directory dir;
        const std::string copy = WithoutProgramHeaders(f->path, dir.path());
        const View oracle = ReadElf(copy);
        ASSERT_TRUE(oracle.segments.empty()) << f->name;
        ASSERT_FALSE(oracle.Sections(false).empty()) << f->name;
        // Gap filling is the writer's business: the list is the same either way.
        for (std::uint32_t flags : {0u, 0x2000u, 0x80u, 0x2080u}) {
            SCOPED_TRACE(std::string(f->name) + " flags " + std::to_string(flags));
            const std::uint32_t kind = f->width == 64 ? 2 : 1;
            Load l(copy, kind);
            ASSERT_NE(l.owner, 0u) << l.context.ProgramFile()->ErrorText();
            ASSERT_NO_THROW(l.Collect(flags));
            const auto& list = l.state.parameters->sections;
            EXPECT_FALSE(l.state.parameters->bySegments);
            const std::vector<Element> expected = oracle.Sections((flags & 0x80) != 0);
            const float total = Sum(expected, false);
            ExpectList(list, expected, kind, 1, false, false);
            EXPECT_EQ(l.state.byteTotal, total);
        }
    }
}

TEST(DownLoadSectionList, SectionCheckWarnsThroughTheProgress) {
    const auto programs = Programs();
    ASSERT_FALSE(programs.empty());
    test_support::scratch_directory dir;
    const std::string copy = WithoutProgramHeaders(programs.front()->path, dir.path());
    const View oracle = ReadElf(copy);
    Load l(copy, programs.front()->width == 64 ? 2 : 1);
    l.Collect(0x8000 | 0x2);
    // The bss sections are checked even when they are not added.
    std::vector<std::string> names;
    for (const Element& e : oracle.sections)
        names.push_back(e.name);
    EXPECT_EQ(l.thread.checked, names);
    EXPECT_EQ(l.state.parameters->sections.size(), oracle.Sections(false).size());
    EXPECT_EQ(l.progress.messages, std::vector<std::string>{"warning: odd section"});
    EXPECT_EQ(l.progress.refreshes, 1);
    EXPECT_TRUE(l.progress.symbols);
}

// Copies cut short: at a quarter as they are (the section headers at the end are gone too), and
// in the middle of a segment's bytes with only the program headers left to describe them.
const char* const cut_copy = R"PY(
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
wide = data[4] == 2
o = "<" if data[5] == 1 else ">"
if sys.argv[3] == "1":
    cut = len(data) // 4
else:
    # Inside the bytes of the last LOAD segment that has more than one.
    if wide:
        phoff, = struct.unpack_from(o + "Q", data, 32)
        size, count = struct.unpack_from(o + "HH", data, 54)
        struct.pack_into(o + "Q", data, 40, 0)
        struct.pack_into(o + "HH", data, 60, 0, 0)
    else:
        phoff, = struct.unpack_from(o + "I", data, 28)
        size, count = struct.unpack_from(o + "HH", data, 42)
        struct.pack_into(o + "I", data, 32, 0)
        struct.pack_into(o + "HH", data, 48, 0, 0)
    cut = len(data)
    for i in range(count):
        at = phoff + i * size
        if wide:
            kind, _, offset, _, _, filesz = struct.unpack_from(o + "IIQQQQ", data, at)
        else:
            kind, offset, _, _, filesz = struct.unpack_from(o + "IIIII", data, at)
        # Past the program headers, which must stay whole.
        start = max(offset + filesz // 2, phoff + count * size + 1)
        if kind == 1 and start < offset + filesz:
            cut = start
data = data[:cut]
open(sys.argv[2], "wb").write(data)
)PY";

TEST(DownLoadSectionList, TruncatedFilesAreRefusedNotWrittenAsZeros) {
    struct Row {
        const char* name;
        bool keepSections;
        bool mustName; // the refusal names a segment
    };
    const Row rows[] = {{"a quarter, as cut", true, false},
                        {"inside a segment, without section headers", false, true}};
    for (const Row& row : rows) {
        std::size_t named = 0, refused = 0;
        for (const auto* f : Programs()) {
            const View oracle = ReadElf(f->path);
            test_support::scratch_directory dir;
            const std::string copy = dir.path() + "cut.elf";
            test_support::run_python(cut_copy, {f->path, copy, row.keepSections ? "1" : "0"});
            SCOPED_TRACE(std::string(row.name) + " " + f->name);
            const std::uint32_t kind = f->width == 64 ? 2 : 1;
            Load l(copy, kind);
            if (l.owner == 0) {
                EXPECT_FALSE(row.mustName) << l.context.ProgramFile()->ErrorText();
                ++refused;
                continue;
            }
            try {
                l.Collect(0);
                ADD_FAILURE() << "a truncated file collected "
                              << l.state.parameters->sections.size() << " elements";
            } catch (const DownLoadException& e) {
                EXPECT_EQ(e.Severity(), DownLoadException::kError);
                const std::string text = e.what();
                for (const Element& s : oracle.segments)
                    if (text == "Error: Program File is truncated - no contents in the file for "
                                "segment at " +
                                    TargetAddress(s.address, kind).ToString())
                        ++named;
                if (row.mustName)
                    EXPECT_NE(text.find("segment at 0x"), std::string::npos) << text;
            }
        }
        if (row.mustName)
            EXPECT_EQ(named, Programs().size()) << row.name;
        else
            EXPECT_EQ(named + refused, Programs().size()) << row.name;
    }
}

// A copy whose last LOAD segment claims nearly 4 GiB of memory.
const char* const huge_segment = R"PY(
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
o = "<" if data[5] == 1 else ">"
phoff, = struct.unpack_from(o + "I", data, 28)
size, count = struct.unpack_from(o + "HH", data, 42)
last = None
for i in range(count):
    if struct.unpack_from(o + "I", data, phoff + i * size)[0] == 1:
        last = phoff + i * size
struct.pack_into(o + "I", data, last + 20, 0xFFFFFFF0)
open(sys.argv[2], "wb").write(data)
print(struct.unpack_from(o + "I", data, last + 12)[0])
)PY";

TEST(DownLoadSectionList, AMemorySizePastTheEndOfTheAddressSpaceIsRefused) {
    std::size_t refusedCount = 0;
    for (const auto* f : Programs()) {
        if (f->width != 32)
            continue;
        test_support::scratch_directory dir;
        const std::string copy = dir.path() + "huge.elf";
        const std::uint64_t load =
            std::stoull(test_support::run_python(huge_segment, {f->path, copy}));
        for (const std::uint32_t kind : {1u, 2u}) {
            SCOPED_TRACE(std::string(f->name) + " kind " + std::to_string(kind));
            Load l(copy, kind);
            ASSERT_NE(l.owner, 0u) << l.context.ProgramFile()->ErrorText();
            const std::uint64_t start = kind == 2 ? SignExtended(load) : load;
            const bool fits = kind == 2 ? start <= ~std::uint64_t(0) - 0xFFFFFFEFu
                                        : start + 0xFFFFFFF0u <= (std::uint64_t(1) << 32);
            if (fits) {
                ASSERT_NO_THROW(l.Collect(0x80));
                EXPECT_EQ(l.state.parameters->sections.back().memorySize, 0xFFFFFFF0u);
                continue;
            }
            ++refusedCount;
            try {
                l.Collect(0x80);
                ADD_FAILURE() << "a segment past the end of the address space was taken";
            } catch (const DownLoadException& e) {
                EXPECT_EQ(e.Severity(), DownLoadException::kError);
                EXPECT_EQ(std::string(e.what()),
                          "Error: Program File places past the end of the address space the "
                          "segment at " +
                              TargetAddress(start, kind).ToString());
            }
        }
    }
    EXPECT_GT(refusedCount, 0u);
}

// The program's family and architecture come from its machine number: the Korva family and the
// first two Quv architectures are downloaded by sections even when the file has segments.
TEST(DownLoadSectionList, TheMachineChoosesSectionsOrSegments) {
    const xq_testing::elf_fixture* program = nullptr;
    for (const auto* f : Programs())
        if (std::string(f->name) == "o32_be")
            program = f;
    ASSERT_NE(program, nullptr);
    struct Row {
        unsigned machine;
        bool bySegments;
    };
    const Row rows[] = {{8, true}, {95, false}, {52445, false}, {52446, false}, {52447, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE("machine " + std::to_string(row.machine));
        test_support::scratch_directory dir;
        const std::string copy = dir.path() + "machine.elf";
        test_support::run_python(
            "import struct, sys\nd = bytearray(open(sys.argv[1], 'rb').read())\n"
            "struct.pack_into('>H', d, 18, int(sys.argv[3]))\nopen(sys.argv[2], 'wb').write(d)\n",
            {program->path, copy, std::to_string(row.machine)});
        Load l(copy, 1);
        ASSERT_NE(l.owner, 0u) << l.context.ProgramFile()->ErrorText();
        ASSERT_TRUE(l.context.ProgramFile()->SectionTable()->HasSegments());
        ASSERT_NO_THROW(l.Collect(0));
        EXPECT_EQ(l.state.parameters->bySegments, row.bySegments);
        ASSERT_FALSE(l.state.parameters->sections.empty());
        for (const DownLoadSection& s : l.state.parameters->sections)
            EXPECT_EQ((s.attributes & 0x40) != 0, row.bySegments) << s.name;
    }
}

TEST(DownLoadSectionList, AFailedProgramFileIsAnError) {
    download_thread thread(1, 1);
    ProgramFileContext context(thread, CObjFileManager::Create(symbols::TableMaker()));
    test_support::scratch_directory dir;
    const std::string path = dir.path() + "text.elf";
    test_support::run_python("import sys\nopen(sys.argv[1], 'w').write('no program here\\n' * 8)\n",
                             {path});
    context.ProgramFile()->LoadProgram(path, false, false, false, nullptr);
    CDownLoadState state;
    state.parameters = std::make_unique<CDownLoadParms>();
    ASSERT_TRUE(context.ProgramFile()->IsFailed()) << "a file of no known kind fails the load";
    try {
        CollectDownLoadSections(context, state);
        ADD_FAILURE() << "collected from a failed program file";
    } catch (const DownLoadException& e) {
        EXPECT_EQ(e.Severity(), 2);
        EXPECT_EQ(std::string(e.what()),
                  ComposeProgramFileError(*context.ProgramFile(), ProgramFileGenericError()));
    }
}

TEST(IsBssSectionName, OnlyTheTwoNames) {
    const std::map<std::string, bool> table = {{".bss", true},   {".sbss", true}, {".bss.x", false},
                                               {".tbss", false}, {"bss", false},  {"", false},
                                               {".BSS", false}};
    for (const auto& [name, expected] : table)
        EXPECT_EQ(IsBssSectionName(name), expected) << name;
}

} // namespace
