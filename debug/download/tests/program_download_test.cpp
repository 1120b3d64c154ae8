#include "debug/download/program_download.h"

#include "debug/download/download_exception.h"
#include "debug/download/download_worker_thread.h"
#include "debug/download/load_log.h"
#include "debug/download/progress.h"
#include "debug/targets/trace_data_collector.h"
#include "debug/tests/support/download_target.h"
#include "debug/threads/program_file_context.h"
#include "elf_fixtures.h"
#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/python_script.h"
#include "foundation/tests/support/scratch_directory.h"
#include "library/message_catalogue.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/obj_file_progress.h"
#include "symbols/elf_lo_symbol_table.h"
#include "symbols/lo_symbol_table.h"
#include "symbols/symbol_table_maker.h"
#include "symbols/tests/support/elf_symbol_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using xq_test::download_bench;
using xq_test::download_thread;

// readelf's view of a program: its entry point, then per LOAD segment its physical address,
// file size, memory size and the segment's file bytes in hexadecimal, read at the offset
// readelf gives.
const char* const segment_view = R"PY(
import subprocess, sys
path = sys.argv[1]
out = subprocess.run(["readelf", "-h", "-l", "-W", path], capture_output=True, text=True,
                     check=True).stdout
data = open(path, "rb").read()
for line in out.splitlines():
    s = line.strip()
    if s.startswith("Entry point address:"):
        print("entry", int(s.split()[-1], 16))
    elif s.startswith("LOAD "):
        f = s.split()
        offset, paddr, filesz, memsz = int(f[1], 16), int(f[3], 16), int(f[4], 16), int(f[5], 16)
        print("segment", paddr, filesz, memsz, data[offset:offset + filesz].hex() or "-")
)PY";

// Where memorySize exceeds fileSize, the difference is a tail that occupies memory but has no
// bytes in the file; bytes covers the file part only.
struct Segment {
    std::uint64_t address = 0;
    std::uint64_t fileSize = 0;
    std::uint64_t memorySize = 0;
    std::vector<std::uint8_t> bytes;
};

struct ElfView {
    std::uint64_t entry = 0;
    std::vector<Segment> segments;
};

// The first word of each output line decides how the rest is read: an entry line carries one
// number, a segment line three numbers and the hexadecimal bytes.
ElfView ReadSegments(const std::string& path) {
    ElfView view;
    for (const std::string& line :
         test_support::output_lines(test_support::run_python(segment_view, {path}))) {
        std::istringstream in(line);
        std::string what;
        in >> what;
        if (what == "entry") {
            in >> view.entry;
            continue;
        }
        Segment s;
        std::string hex;
        in >> s.address >> s.fileSize >> s.memorySize >> hex;
        // Two digits make one byte, so "3c1c" gives 0x3c and 0x1c. The script prints "-" for a
        // segment without file bytes, which keeps the word count of the line constant and adds no
        // bytes here.
        for (std::size_t i = 0; hex != "-" && i + 1 < hex.size(); i += 2)
            s.bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
        view.segments.push_back(s);
    }
    return view;
}

// A wrong name throws instead of giving back a null, so the mistake surfaces as a failed test that
// names the fixture.
const xq_testing::elf_fixture& Fixture(const char* name) {
    for (const xq_testing::elf_fixture& f : xq_testing::elf_fixtures)
        if (std::strcmp(f.name, name) == 0)
            return f;
    throw std::runtime_error(std::string("no fixture ") + name);
}

// A braced list cannot be an operand of the conditional operator, so expectations that choose
// between two lists build them through this call.
std::vector<std::int32_t> Kinds(std::initializer_list<std::int32_t> kinds) {
    return kinds;
}

// Expected texts are fetched from the catalogue by number, so the tests follow a change of wording
// there.
std::string CatalogueText(std::size_t number) {
    return Messages[number].str();
}

// A progress object that keeps what it was told; it is reached from the worker and the caller
// at once. Hooks let a test act in the symbol phase (Position is asked right after the symbols
// were read).
class test_progress : public DummyProgressNoGUI {
public:
    void Message(const std::string& text) override {
        std::lock_guard<std::mutex> lock(mutex);
        messages.push_back(text);
    }
    bool Cancelled() override { return cancelled; }
    // Counts the call without setting cancelled, so a load that cancels the progress itself does
    // not look like one the user cancelled.
    void Cancel() override { cancelCalls++; }
    // The hook runs on whichever thread asks. An exception it throws leaves through here into the
    // load, which is how a test breaks the symbol phase.
    std::int32_t Position() override {
        if (inSymbols)
            inSymbols();
        return 0;
    }
    // False is the refusal: with refusePositions set, the writers are told to stop at the next
    // position they report.
    bool SetSubPosition(std::int32_t) override { return !refusePositions; }
    void SetBinaryPhase(bool on) override { binaryPhase = on; }
    void SetSymbolsPhase(bool on) override { symbolsPhase = on; }
    // Answers true even when cancelled is set, so a cancelled load learns of it through Cancelled
    // or SetSubPosition and not through a step of the object file.
    bool ObjectFileStep(std::int32_t, std::int32_t phase, std::int64_t position, std::int64_t total,
                        std::int32_t extra) override {
        std::lock_guard<std::mutex> lock(mutex);
        steps.push_back({phase, position, total, extra});
        return true;
    }
    // Hands out a copy made under the lock, so the caller can walk it while another thread adds
    // messages.
    std::vector<std::string> Messages() {
        std::lock_guard<std::mutex> lock(mutex);
        return messages;
    }

    // A step of the object file's processing: its phase, position and total, and the extra phase
    // (47431 for a phase passed over).
    struct Step {
        std::int32_t phase;
        std::int64_t position, total;
        std::int32_t extra;
    };

    std::mutex mutex;
    std::vector<std::string> messages;
    std::vector<Step> steps;
    // Cancelled answers true; the positions of the writers are refused.
    std::atomic<bool> cancelled{false};
    std::atomic<bool> refusePositions{false};
    std::atomic<int> cancelCalls{0};
    // Each flag keeps the last value told, not whether the phase was on at some time.
    bool binaryPhase = false;
    bool symbolsPhase = false;
    std::function<void()> inSymbols;
};

// One load on the stand-in target: the thread's context, a request and the outcome.
struct Load {
    // The path, flags and action are what the cases vary; the other fields get fixed values that
    // the tests look for afterwards, such as 1234 for the file time.
    explicit Load(const std::string& path, std::uint32_t flags,
                  std::int32_t action = post_load_action::kNone) {
        request.path = path;
        request.flags = flags;
        request.postLoadAction = action;
        request.commandLine = "prog -v";
        request.fileTime = 1234;
    }
    // May be called again on the same object: the context, the thread and the recorders then carry
    // over what the first run left.
    std::string Run() {
        result = context.LoadProgramFile(request, errorText, progress);
        return result;
    }
    // The bytes of the stand-in's memory, none where nothing was written.
    std::vector<std::uint8_t> Memory(std::uint64_t address, std::uint64_t count) const {
        return bench.comms->GetBytes(address, count);
    }
    bool WroteMemory() const { return bench.comms->CountOf("WriteDataBuffer") != 0; }
    bool ReadMemory() const { return bench.comms->CountOf("ReadDataBuffer") != 0; }
    CObjFileMux& File() { return *context.ProgramFile(); }

    // bench comes before thread and context because both are initialised from it.
    download_bench bench;
    download_thread& thread = bench.thread;
    ProgramFileContext context{bench.thread, CObjFileManager::Create(symbols::TableMaker())};
    test_progress progress;
    CDownLoadRequest request;
    // The starting texts are ones no load should leave, so an expected empty string proves that
    // the load cleared the field instead of not touching it.
    std::string errorText = "left over";
    std::string result = "not run";
};

// Compares the target's memory with readelf's bytes, and on request the tail too. A segment at
// 0x1000 with 0x100 file bytes and a memory size of 0x180 must then have 0x80 zeros from 0x1100
// on.
void ExpectSegmentsWritten(const Load& load, const ElfView& view, bool zeroFilled) {
    // Without this an empty view would pass with nothing compared.
    ASSERT_FALSE(view.segments.empty());
    for (const Segment& s : view.segments) {
        SCOPED_TRACE("segment at " + std::to_string(s.address));
        EXPECT_EQ(load.Memory(s.address, s.fileSize), s.bytes);
        if (zeroFilled && s.memorySize > s.fileSize)
            EXPECT_EQ(load.Memory(s.address + s.fileSize, s.memorySize - s.fileSize),
                      std::vector<std::uint8_t>(s.memorySize - s.fileSize, 0));
    }
}

// ---- The phases a request asks for. ----

TEST(ProgramLoad, PhasesOfTheRequest) {
    const std::string path = Fixture("o32_be").path;
    const ElfView view = ReadSegments(path);
    struct Case {
        const char* name;
        std::uint32_t flags;
        std::int32_t action;
        bool writes;
        bool entryPoint;
        std::vector<std::int32_t> stops;
        bool onWorker;
        bool commandLine;
    };
    // Read across the rows, 0x1 writes the image. Adding 0x8 keeps the writing on the calling
    // thread, leaves the program counter alone and posts just the action's stop state 2, without
    // the 4 that the other image loads post first.
    const Case cases[] = {
        {"symbols only", 0x2, 0, false, false, {}, false, false},
        {"check only", 0x8000, 0, false, false, {}, false, false},
        {"synchronous", 0x8 | 0x1, 0, true, false, {2}, false, true},
        {"image and symbols", 0x1 | 0x2, 0, true, true, {4, 2}, true, true},
        {"image, then run", 0x1, 1, true, true, {4, 2, 6}, true, true},
        {"image, run without symbols", 0x1, 3, true, true, {4, 26, 27}, true, true},
        {"image, no action", 0x1, 4, true, true, {4}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load load(path, c.flags, c.action);
        // Provokes a warning from the section check, so that its text among the messages tells
        // whether the check ran.
        load.thread.warnAbout = "*";
        EXPECT_EQ(load.Run(), "");
        EXPECT_EQ(load.errorText, "");
        EXPECT_EQ(load.WroteMemory(), c.writes);
        // The program file no longer reaches the load's translator, which is gone.
        EXPECT_EQ(load.File().AddressTranslator(), IdentityAddressTranslator());
        if (!c.writes) {
            // No worker: the thread was never connected, its memory never read.
            EXPECT_FALSE(load.ReadMemory());
            EXPECT_EQ(load.thread.connectAttempts, 0);
        } else
            ExpectSegmentsWritten(load, view, false);
        if (c.entryPoint) {
            EXPECT_EQ(load.thread.pcWrites, std::vector<std::uint64_t>{view.entry});
            EXPECT_EQ(load.bench.comms->registers[download_thread::kPC].to_uint64(), view.entry);
        } else
            EXPECT_TRUE(load.thread.pcWrites.empty());
        // The whole list is compared, so the order counts as well: 4 comes before the stop states
        // of the post-load action.
        EXPECT_EQ(load.bench.target.StopKinds(), c.stops);
        for (const auto& posted : load.bench.target.StopStates()) {
            EXPECT_EQ(posted.id, load.thread.id());
            // Only the worker posts the stop states of a run without symbols.
            const bool fromWorker = posted.kind == 26 || posted.kind == 27;
            // The poster's thread id is compared with the test's own, as the load was called from
            // here; kinds 4, 2 and 6 must come from the caller and 26 and 27 from elsewhere.
            EXPECT_EQ(posted.from != std::this_thread::get_id(), fromWorker);
        }
        // Where nothing was written the list is empty and the loop checks nothing; the check of
        // WroteMemory above covers those cases.
        for (std::thread::id writer : load.thread.writers)
            EXPECT_EQ(writer != std::this_thread::get_id(), c.onWorker);
        EXPECT_EQ(load.thread.fileServer->commandLines,
                  c.commandLine ? std::vector<std::string>{"prog -v"} : std::vector<std::string>{});
        // Counted once for every case here, also for the two that write nothing.
        EXPECT_EQ(load.thread.programLoaded, 1);
        // The context keeps the program and the request for later loads.
        EXPECT_EQ(load.context.ProgramFileName(), path);
        EXPECT_EQ(load.context.requestFlags, c.flags);
        // A synchronous load records 1 in place of the request's 1234.
        EXPECT_EQ(load.context.programFileTime, (c.flags & 0x8) != 0 ? 1 : 1234);
        EXPECT_EQ(load.progress.binaryPhase, (c.flags & 0x1) != 0);
        const std::vector<std::string> messages = load.progress.Messages();
        const bool warned =
            std::find_if(messages.begin(), messages.end(), [](const std::string& m) {
                // A search backwards from position 0 can match only at the start, which makes this
                // a prefix test.
                return m.rfind("warning: odd element", 0) == 0;
            }) != messages.end();
        // The section check runs whenever sections are collected with 0x8000; here only alone.
        EXPECT_EQ(warned, (c.flags & 0x8000) != 0);
    }
}

// The file's processing ends whatever the load reads: each counted phase is heard, run or passed
// over, the position never goes back and ends at the whole load's total. Without the symbols
// their phases are passed over.
TEST(ProgramLoad, TheFilesProcessingEndsWithOrWithoutSymbols) {
    const std::string path = Fixture("o32_be").path;
    const struct {
        const char* name;
        std::uint32_t flags;
        bool symbolPhasesRun;
    } cases[] = {
        {"image and symbols", 0x1 | 0x2, true},
        {"image alone", 0x1, false},
        {"symbols alone", 0x2, true},
        {"synchronous image alone", 0x8 | 0x1, false},
    };
    // notRequired is also the first number past the counted phases, so the counted ones run from
    // 47401 to 47430.
    constexpr std::int32_t firstCounted = 47401, notRequired = 47431;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Load load(path, c.flags);
        ASSERT_EQ(load.Run(), "");
        const std::vector<test_progress::Step> steps = load.progress.steps;
        ASSERT_FALSE(steps.empty());
        std::set<std::int32_t> heard;
        std::int64_t last = 0;
        for (const test_progress::Step& step : steps) {
            EXPECT_EQ(step.total, CObjFileProgress::kLoadUnits) << step.phase;
            // Equal positions are allowed, since a phase may be announced again without progress;
            // a step back is not.
            EXPECT_GE(step.position, last) << step.phase;
            last = step.position;
            if (step.phase >= firstCounted && step.phase < notRequired)
                heard.insert(step.phase);
            // One symbol phase stands for the others: its extra value must say "passed over"
            // exactly when the load does not read symbols.
            if (step.phase == 47402)
                EXPECT_EQ(step.extra == notRequired, !c.symbolPhasesRun);
        }
        // A set holds each phase once, however often it was reported, so its size must reach 47431
        // - 47401 = 30. Fewer would mean that a phase was neither run nor passed over.
        EXPECT_EQ(heard.size(), std::size_t(notRequired - firstCounted));
        EXPECT_EQ(steps.back().position, CObjFileProgress::kLoadUnits);
        EXPECT_EQ(steps.front().phase, firstCounted);
    }
}

TEST(ProgramLoad, SegmentTailsAreZeroFilledWithBss) {
    const std::string path = Fixture("o32_le").path;
    const ElfView view = ReadSegments(path);
    // Becomes true once a segment with a tail is seen; otherwise the test could pass without
    // having checked a zero fill.
    bool anyTail = false;
    for (bool withBss : {false, true}) {
        SCOPED_TRACE(withBss ? "with .bss" : "without .bss");
        // Each pass has its own target memory, so zeros written with .bss cannot leak into the
        // pass without it.
        Load load(path, 0x1 | (withBss ? 0x80u : 0u));
        // Memory that a zero fill must overwrite.
        for (const Segment& s : view.segments)
            if (s.memorySize > s.fileSize) {
                anyTail = true;
                // The pattern makes both outcomes visible: with .bss it must turn to zeros, and
                // without it the first byte of the tail must still be 0xAA.
                load.bench.comms->PutBytes(
                    s.address + s.fileSize,
                    std::vector<std::uint8_t>(s.memorySize - s.fileSize, 0xAA));
            }
        EXPECT_EQ(load.Run(), "");
        ExpectSegmentsWritten(load, view, withBss);
        for (const Segment& s : view.segments)
            if (!withBss && s.memorySize > s.fileSize)
                EXPECT_EQ(load.Memory(s.address + s.fileSize, 1), std::vector<std::uint8_t>{0xAA});
    }
    EXPECT_TRUE(anyTail) << "the fixture has no zeroed data";
}

TEST(ProgramLoad, IsaModeIsSelectedAfterAWrite) {
    // The mode travels in the flags, next to the image bit 0x1, and must reach the thread as
    // 0x03000000, neither shifted nor mixed with the other bits.
    Load load(Fixture("o32_be").path, 0x1 | 0x03000000);
    EXPECT_EQ(load.Run(), "");
    EXPECT_EQ(load.thread.isaModes, std::vector<std::uint32_t>{0x03000000});
    EXPECT_EQ(load.thread.preparedModes, std::vector<std::uint32_t>{0});
}

// ---- The sections a load hands to its thread. ----

// readelf's placed sections of a program: per section with contents in memory its name, address
// and size in decimal and its file bytes in hexadecimal.
const char* const placed_sections = R"PY(
import subprocess, sys
path = sys.argv[1]
out = subprocess.run(["readelf", "-S", "-W", path], capture_output=True, text=True,
                     check=True).stdout
data = open(path, "rb").read()
for line in out.splitlines():
    s = line.strip()
    if s.startswith("[") and "]" in s and not s.startswith("[Nr]"):
        f = s[s.index("]") + 1:].split()
        if len(f) == 10 and f[1] in ("PROGBITS", "MIPS_ABIFLAGS") and "A" in f[6] and int(f[4], 16):
            offset, size = int(f[3], 16), int(f[4], 16)
            print(f[0], int(f[2], 16), size, data[offset:offset + size].hex())
)PY";

// A copy of the program with the Korva machine number, which is loaded by sections.
std::string BySectionsCopy(const std::string& path, const std::string& directory) {
    // The two bytes patched at offset 18 are the machine field of the ELF header. They are packed
    // big-endian, so the source has to be a big-endian program, as o32_be is.
    const std::string copy = directory + "by_sections.elf";
    test_support::run_python(
        "import struct, sys\nd = bytearray(open(sys.argv[1], 'rb').read())\n"
        "struct.pack_into('>H', d, 18, 95)\nopen(sys.argv[2], 'wb').write(d)\n",
        {path, copy});
    return copy;
}

TEST(ProgramLoad, TheWrittenSectionsOfALoadBySectionsBecomeTheThreads) {
    test_support::scratch_directory dir;
    const std::string path = BySectionsCopy(Fixture("o32_be").path, dir.path());
    struct Placed {
        std::string name;
        std::uint64_t address = 0, size = 0;
        std::string bytes;
    };
    // Read from the patched copy, in the order of the section table; the thread's list is compared
    // with it index by index.
    std::vector<Placed> oracle;
    for (const std::string& line :
         test_support::output_lines(test_support::run_python(placed_sections, {path}))) {
        std::istringstream in(line);
        Placed p;
        in >> p.name >> p.address >> p.size >> p.bytes;
        oracle.push_back(p);
    }
    // At least two sections are needed for the comparison of their order to mean anything.
    ASSERT_GE(oracle.size(), 2u);
    // Writes two lower-case digits for each byte, as Python's hex() does, so 0x0a becomes "0a" and
    // the strings can be compared directly. The third character of pair holds the terminator.
    const auto hex = [](const std::vector<std::uint8_t>& bytes) {
        std::string text;
        for (std::uint8_t b : bytes) {
            char pair[3];
            std::snprintf(pair, sizeof pair, "%02x", b);
            text += pair;
        }
        return text;
    };
    struct Case {
        const char* name;
        std::uint32_t flags;
        bool handed;
    };
    const Case cases[] = {
        {"image and symbols", 0x1 | 0x2, true},
        {"synchronous image", 0x8 | 0x1, true},
        {"symbols only", 0x2, false},
        {"check only", 0x8000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load load(path, c.flags);
        // The thread is to warn about the last section only, so the warning must be heard exactly
        // once when sections are handed over and not at all otherwise.
        load.thread.keepWarnAbout = oracle.back().name;
        ASSERT_EQ(load.Run(), "") << load.errorText;
        const auto& kept = load.thread.ProgramSections();
        const std::vector<std::string> messages = load.progress.Messages();
        const std::string warning = "warning: kept " + oracle.back().name;
        EXPECT_EQ(std::count(messages.begin(), messages.end(), warning), c.handed ? 1 : 0);
        // A load that writes nothing must leave the thread without sections, and the comparison
        // with the oracle does not apply to it.
        if (!c.handed) {
            EXPECT_TRUE(kept.empty());
            continue;
        }
        // An ASSERT, because the loop uses the same index for both lists.
        ASSERT_EQ(kept.size(), oracle.size());
        for (std::size_t i = 0; i < kept.size(); ++i) {
            const CGenericThread::ProgramSection& s = kept[i];
            SCOPED_TRACE(oracle[i].name);
            EXPECT_EQ(s.name, oracle[i].name);
            EXPECT_EQ(s.address, TargetAddress(oracle[i].address, TargetAddress::kind_32));
            // These fixtures are loaded where they run, so the two addresses agree.
            EXPECT_EQ(s.loadAddress, s.address);
            EXPECT_TRUE(s.loaded);
            EXPECT_EQ(s.memoryType, 0u);
            EXPECT_EQ(s.size, oracle[i].size);
            EXPECT_EQ(s.memorySize, oracle[i].size);
            // The thread's section is where the load wrote the file's bytes.
            EXPECT_EQ(hex(load.Memory(s.loadAddress.value, s.size)), oracle[i].bytes);
        }
        // The next load's sections replace them.
        ASSERT_EQ(load.Run(), "") << load.errorText;
        // A load that appended instead of replacing would leave twice as many.
        EXPECT_EQ(load.thread.ProgramSections().size(), oracle.size());
    }
}

TEST(ProgramLoad, ALoadBySegmentsHandsTheThreadNoSections) {
    // The fixture is used here without the changed machine number, the counterpart of the load by
    // sections above: memory is written, yet the thread gets no sections.
    Load load(Fixture("o32_be").path, 0x1 | 0x2);
    ASSERT_EQ(load.Run(), "") << load.errorText;
    EXPECT_TRUE(load.WroteMemory());
    EXPECT_TRUE(load.thread.ProgramSections().empty());
}

// ---- A thread that loads programs itself. ----

TEST(ProgramLoad, ThreadThatLoadsProgramsItself) {
    const std::string path = Fixture("o32_be").path;
    struct Case {
        const char* name;
        std::uint32_t flags;
        bool accept;
        std::vector<std::uint32_t> answers;
        bool asked;
        std::string result;
    };
    const std::string notStarted = CatalogueText(msg::kProgramFailedToStart);
    // Notification kind 20 ends the wait as a start and 16 as a refusal. In the last row the
    // request itself is turned down, so no notification is due and the text comes from the
    // catalogue.
    const Case cases[] = {
        {"symbols only", 0x2, true, {}, false, ""},
        {"started", 0x1, true, {20}, true, ""},
        {"started without an image", 0x4 | 0x40, true, {20}, true, ""},
        {"refused by the target", 0x1, true, {16}, true, "Unable to start program"},
        {"request not accepted", 0x1, false, {}, true, notStarted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load load(path, c.flags, 0);
        // From here on the load should hand the program over and write nothing itself, which the
        // checks of memory and program counter confirm.
        load.thread.loadsItself = true;
        load.thread.acceptTargetLoad = c.accept;
        for (std::uint32_t kind : c.answers)
            load.thread.answers.push_back({STPID(), kind});
        std::vector<std::pair<STPID, std::uint32_t>> passedOn;
        // Set before the load, because the load puts a catcher in its place while it waits; what
        // arrives here during the load was passed on by that catcher.
        load.bench.breakpoints->SetNotificationCallback(
            [&passedOn](const STPID& id, std::uint32_t kind, const COSInfo*) {
                passedOn.push_back({id, kind});
            });
        EXPECT_EQ(load.Run(), c.result);
        // passedOn has no lock, so the notifying thread must have finished before the list is
        // read.
        load.thread.WaitForNotifier();
        EXPECT_FALSE(load.WroteMemory());
        EXPECT_TRUE(load.thread.pcWrites.empty());
        // A load of symbols alone does not involve the target, even though the thread could load
        // the program itself.
        ASSERT_EQ(load.thread.targetLoads.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(load.thread.targetLoads[0].path, path);
            EXPECT_EQ(load.thread.targetLoads[0].commandLine, "prog -v");
            EXPECT_EQ(load.thread.targetLoads[0].writes, (c.flags & 0x1) != 0);
            // The second option is the inverse of bit 0x40: flags 0x44 give false for both
            // options, flags 0x1 give true for both.
            EXPECT_EQ(load.thread.targetLoads[0].secondOption, (c.flags & 0x40) == 0);
        }
        // The file server is not told: the remote side has the command line already.
        EXPECT_TRUE(load.thread.fileServer->commandLines.empty());
        // The notifications went on to the callback the catcher replaced, which is back.
        ASSERT_EQ(passedOn.size(), c.answers.size());
        for (std::size_t i = 0; i < passedOn.size(); ++i)
            EXPECT_EQ(passedOn[i].second, c.answers[i]);
        passedOn.clear();
        load.bench.target.NotifyApplication(load.thread.id(), 20, nullptr);
        EXPECT_EQ(passedOn.size(), 1u);
        // A start that failed also makes the context forget the program's name.
        EXPECT_EQ(load.context.ProgramFileName().empty(), !c.result.empty());
        if (!c.result.empty())
            EXPECT_GT(load.progress.cancelCalls, 0);
        // Post-load action 0 reaches the target only after a start.
        EXPECT_EQ(load.bench.target.StopKinds(),
                  c.result.empty() && (c.flags & 0x1) != 0 ? Kinds({2}) : Kinds({}));
    }
}

TEST(ProgramLoad, TargetLoadWithoutABreakpointManagerDoesNotWaitForever) {
    Load load(Fixture("o32_be").path, 0x1);
    load.thread.loadsItself = true;
    load.thread.answers = {{STPID(), 20}};
    // The notifications are heard through the breakpoint manager, so the answer 20 queued above
    // cannot reach the load. It has to give up with the failure text instead of waiting.
    load.bench.target.SetBreakpointManager(nullptr);
    EXPECT_EQ(load.Run(), CatalogueText(msg::kProgramFailedToStart));
    // The request did go out; what was missing was a way to hear the answer.
    EXPECT_EQ(load.thread.targetLoads.size(), 1u);
}

TEST(ProgramLoad, OtherThreadsNotificationsDoNotEndATargetLoad) {
    Load load(Fixture("o32_be").path, 0x1);
    load.thread.loadsItself = true;
    STPID other = load.thread.id();
    // One step in kind is enough to make it another thread's id.
    other.kind = static_cast<std::uint16_t>(other.kind + 1);
    // The 16 in the middle would end the load with "Unable to start program" if it counted, so the
    // empty result shows that it was ignored.
    load.thread.answers = {{other, 20}, {other, 16}, {STPID(), 20}};
    EXPECT_EQ(load.Run(), "");
    EXPECT_EQ(load.errorText, "");
}

TEST(ProgramLoad, TheProgramsOwnThreadOnTheLoadedCoreEndsATargetLoad) {
    struct Case {
        const char* name;
        std::uint16_t softwareThread;
        std::uint8_t tc;
        std::uint32_t kind;
        std::string result;
    };
    // The answering id is the loaded thread's with one field filled in, a software thread of 300
    // or a tc of 2. Such a narrower id on the same core has to count as the loaded program, for a
    // refusal as much as for a start.
    const Case cases[] = {
        {"started as a process", 300, 0, 20, ""},
        {"started on a thread context", 0, 2, 20, ""},
        {"not started", 300, 0, 16, "Unable to start program"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load load(Fixture("o32_be").path, 0x1);
        load.thread.loadsItself = true;
        // Precondition of the cases: if the bench's id already named a thread, the ids built below
        // would not be narrower than it.
        ASSERT_FALSE(load.thread.id().NamesThread());
        STPID process = load.thread.id();
        process.softwareThread = c.softwareThread;
        process.tc = c.tc;
        load.thread.answers = {{process, c.kind}};
        EXPECT_EQ(load.Run(), c.result);
        EXPECT_EQ(load.errorText, c.result);
    }
}

// ---- The load log and the program file's warnings. ----

TEST(ProgramLoad, LoadLogPaths) {
    download_bench bench;
    STPID thread2 = bench.thread.id();
    // The number in the log's name is the kind less 2, so this kind of 4 must appear as t2.
    thread2.kind = 2 + 2;
    struct Case {
        const char* name;
        const char* expected;
    };
    // Only the last extension goes, so app.v2.elf keeps its ".v2"; backslashes turn into slashes,
    // and a drive prefix without a slash stays in front.
    const Case cases[] = {
        {"/work/app.elf", "/work/app_LastLoad_t2.log"},
        {"/work/app", "/work/app_LastLoad_t2.log"},
        {"/work/app.v2.elf", "/work/app.v2_LastLoad_t2.log"},
        {"C:\\build\\app.elf", "C:/build/app_LastLoad_t2.log"},
        {"c:app.elf", "c:app_LastLoad_t2.log"},
        {"app.elf", "app_LastLoad_t2.log"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LoadLogPath(c.name, thread2), c.expected) << c.name;
}

TEST(ProgramLoad, HintedWarningsBecomeTheText) {
    struct Case {
        const char* name;
        ObjFileWarnings warnings;
        std::string result;
        std::vector<std::string> messages;
        std::vector<std::string> lines;
    };
    // In the last row the later of the two hinted warnings becomes the result, the plain W2 goes
    // to the progress object, and the log receives all three in their order. A hint follows the
    // title on its line, and the detail then comes after a blank line; without a hint it comes on
    // the next line.
    const Case cases[] = {
        {"none", {}, "", {}, {}},
        {"plain", {{1, "W1", "d1", ""}, {2, "W2", "", ""}}, "", {"W1\nd1", "W2"}, {"W1\nd1", "W2"}},
        {"hinted",
         {{1, "W1", "d1", " (hint one)"}, {2, "W2", "", ""}, {3, "W3", "", " (hint three)"}},
         "W3 (hint three)",
         {"W2"},
         {"W1 (hint one)\n\nd1", "W2", "W3 (hint three)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        struct lines_logger : load_logger {
            void log(const std::string& line) override { lines.push_back(line); }
            std::vector<std::string> lines;
        } logger;
        test_progress progress;
        EXPECT_EQ(LogLoadWarnings(c.warnings, logger, progress), c.result);
        EXPECT_EQ(progress.Messages(), c.messages);
        EXPECT_EQ(logger.lines, c.lines);
    }
}

TEST(ProgramLoad, LoadLogIsWrittenOnlyWithWarnings) {
    const std::string fixture = Fixture("o32_be").path;
    struct Case {
        const char* name;
        const char* leaf;
        bool writeLog;
        bool warn;
        const char* log;
    };
    const Case cases[] = {
        {"warnings, log asked", "app.elf", true, true, "app_LastLoad_t0.log"},
        {"no extension", "app", true, true, "app_LastLoad_t0.log"},
        {"no warnings", "app.elf", true, false, nullptr},
        {"log not asked", "app.elf", false, true, nullptr},
    };
    // The title belongs to warning 47011 and the second line is the detail given to ReportWarning.
    const std::string warningLine =
        "Object file: Section offset and size exceed file size\nin .data";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::scratch_directory dir;
        // The log is written beside the program, so the fixture is copied to a directory of the
        // test's own, which also starts out without a log.
        const std::string path = dir.path() + c.leaf;
        {
            std::ofstream copy(path, std::ios::binary);
            copy << test_support::file_contents(fixture);
        }
        // Only symbols are read, so the warnings do not depend on an image being written.
        Load load(path, 0x2);
        load.request.writeLoadLog = c.writeLog ? 1 : 0;
        if (c.warn)
            load.progress.inSymbols = [&load] { load.File().ReportWarning(47011, "in .data"); };
        EXPECT_EQ(load.Run(), "");
        const std::vector<std::string> messages = load.progress.Messages();
        // Counted rather than looked up, so a warning reported twice fails too.
        EXPECT_EQ(std::count(messages.begin(), messages.end(), warningLine), c.warn ? 1 : 0);
        // The load takes the warnings out of the file once it has reported them; left there, they
        // would turn up again with the next load.
        EXPECT_TRUE(load.File().Warnings().empty());
        struct stat st {};
        // Where no log is expected, the name it would have had is checked for absence.
        const std::string log = dir.path() + (c.log != nullptr ? c.log : "app_LastLoad_t0.log");
        EXPECT_EQ(::stat(log.c_str(), &st) == 0, c.log != nullptr);
        if (c.log != nullptr) {
            EXPECT_EQ(test_support::file_contents(log), warningLine + "\n");
            // No permission beyond 0644 may be set, while the umask may take more away: 0600
            // passes, and 0664 fails with 0020 left over.
            EXPECT_EQ(st.st_mode & 0777 & ~0644u, 0u);
        }
    }
}

TEST(ProgramLoad, PlantedLinkAtTheLogPathIsNotFollowed) {
    test_support::scratch_directory dir;
    const std::string path = dir.path() + "app.elf";
    {
        std::ofstream copy(path, std::ios::binary);
        copy << test_support::file_contents(Fixture("o32_be").path);
    }
    // Put where the link points, with known text, so that any write through the link would change
    // it.
    const std::string victim = dir.path() + "victim.txt";
    {
        std::ofstream out(victim);
        out << "keep me";
    }
    // Must be exactly the name the load works out for its log, or the link would not be in the
    // way.
    const std::string log = dir.path() + "app_LastLoad_t0.log";
    ASSERT_EQ(::symlink(victim.c_str(), log.c_str()), 0);
    Load load(path, 0x2);
    load.request.writeLoadLog = 1;
    load.progress.inSymbols = [&load] { load.File().ReportWarning(47011, "in .data"); };
    // A log that cannot be written does not make the load fail.
    EXPECT_EQ(load.Run(), "");
    EXPECT_EQ(test_support::file_contents(victim), "keep me");
    struct stat st {};
    // lstat looks at the link itself, where stat would follow it to the victim and hide whether
    // the link is still there.
    ASSERT_EQ(::lstat(log.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // The warning still reached the progress object.
    EXPECT_EQ(load.progress.Messages().size(), 1u);
}

// ---- Failures. ----

// A fault of the symbol phase, made by the progress object's hook.
enum class SymbolFault { none, corrupt, inconsistent };

TEST(ProgramLoad, ErrorsOfBothPhases) {
    const std::string path = Fixture("o32_be").path;
    const ElfView view = ReadSegments(path);
    const std::string corrupt = CatalogueText(msg::kProgramFileCorrupt);
    struct Case {
        const char* name;
        SymbolFault symbols;
        bool unmapped;
        bool kept;
        bool applied;
    };
    // A failed write alone is an error, yet the context keeps the program; corrupt symbols make it
    // forget the program. The post-load action is applied only when the result is empty.
    const Case cases[] = {
        {"binary only", SymbolFault::none, true, true, false},
        {"symbols only", SymbolFault::corrupt, false, false, false},
        {"both", SymbolFault::corrupt, true, false, false},
        {"inconsistent symbols warn", SymbolFault::inconsistent, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load load(path, 0x1 | 0x2, 0);
        // Four unmapped bytes at the start of the first segment are enough to make the worker's
        // write fail.
        if (c.unmapped)
            load.bench.comms->unmapped.push_back(
                {view.segments[0].address, view.segments[0].address + 4});
        // The status is set right after the symbols were read, so the load finds it as if the
        // reader had left it: 1 counts as an error, 3 as a warning.
        load.progress.inSymbols = [&load, &c] {
            if (c.symbols == SymbolFault::corrupt)
                load.File().SetProcessingStatus(1);
            else if (c.symbols == SymbolFault::inconsistent)
                load.File().SetProcessingStatus(3);
        };
        const std::string result = load.Run();
        const std::string sendFailed = "Error: Failed to send data to target at";
        // With two errors the text of the symbols comes first and that of the binary data second.
        // Only the beginning is compared, because the send error goes on with an address.
        if (c.unmapped && c.symbols == SymbolFault::corrupt) {
            const std::string prefix =
                "Error: There are errors for both debug information and binary data:\n\n" +
                corrupt + "\n\n" + sendFailed;
            EXPECT_EQ(result.substr(0, prefix.size()), prefix);
        } else if (c.unmapped) {
            EXPECT_EQ(result.substr(0, sendFailed.size()), sendFailed);
        } else if (c.symbols == SymbolFault::corrupt) {
            EXPECT_EQ(result, corrupt);
        } else {
            // A warning of the symbols: the load succeeds and the text stays.
            EXPECT_EQ(result, "");
            EXPECT_EQ(load.errorText, corrupt);
        }
        if (!result.empty())
            EXPECT_EQ(load.errorText, result);
        // The thread hears the load begin, the old program go, and how the load ended.
        EXPECT_EQ(load.thread.loadSteps,
                  (std::vector<std::string>{"starting", "reloaded",
                                            result.empty() ? "loaded" : "failed"}));
        EXPECT_EQ(!load.context.ProgramFileName().empty(), c.kept);
        EXPECT_EQ(load.context.programFileTime, c.kept ? 1234 : 0);
        // Stop state 4 is posted even when the load fails, and the 2 of the action only after
        // success.
        EXPECT_EQ(load.bench.target.StopKinds(), c.applied ? Kinds({4, 2}) : Kinds({4}));
    }
}

TEST(ProgramLoad, AnyExceptionOfTheSymbolPhaseWaitsForTheWorker) {
    const std::string path = Fixture("o32_be").path;
    const ElfView view = ReadSegments(path);
    Load load(path, 0x1 | 0x2, 0);
    // The worker is held in its first write when the symbol phase fails, and goes on after.
    load.thread.holdWrites = true;
    // The delay leaves work to do after the exception, so a load that returned without waiting
    // would be caught with bytes missing.
    load.thread.writeDelay = std::chrono::milliseconds(10);
    bool writing = false;
    load.progress.inSymbols = [&load, &writing] {
        // Bounded, so that a worker that does not write makes the check of writing fail after five
        // seconds instead of hanging the test.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (load.thread.writesStarted == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        writing = load.thread.writesStarted != 0;
        // Released before the throw; otherwise the load would wait for a worker that cannot go on.
        load.thread.holdWrites = false;
        throw std::runtime_error("symbol reader broke");
    };
    EXPECT_EQ(load.Run(), "symbol reader broke");
    EXPECT_TRUE(writing);
    EXPECT_EQ(load.errorText, "symbol reader broke");
    // Everything the worker was given was written before the load returned.
    ExpectSegmentsWritten(load, view, false);
    EXPECT_TRUE(load.context.ProgramFileName().empty());
    EXPECT_EQ(load.bench.target.StopKinds(), Kinds({4}));
}

TEST(ProgramLoad, CancellingClearsBinaryOk) {
    const std::string path = Fixture("o32_be").path;
    const ElfView view = ReadSegments(path);
    // Seen by the caller while it waits for the worker (whose writes take long enough for a
    // wait to end unfinished), or refused to the writers themselves.
    for (bool duringTheJoin : {true, false}) {
        SCOPED_TRACE(duringTheJoin ? "during the join" : "by the writers");
        Load load(path, 0x1, 0);
        // 20 ms for each write lets the caller's wait run out at least once, which is when it
        // looks at Cancelled.
        load.thread.writeDelay = std::chrono::milliseconds(20);
        load.progress.cancelled = duringTheJoin;
        load.progress.refusePositions = !duringTheJoin;
        // A cancelled load is not an error: both texts stay empty, and the cancelling shows only
        // in the missing action and the forgotten program.
        EXPECT_EQ(load.Run(), "");
        EXPECT_EQ(load.errorText, "");
        // When cancelled during the join, the worker still finishes all it was given. Writers that
        // were refused may stop anywhere, so their memory is not compared.
        if (duringTheJoin)
            ExpectSegmentsWritten(load, view, false);
        // No post-load action, and the program is gone.
        EXPECT_EQ(load.bench.target.StopKinds(), Kinds({4}));
        EXPECT_TRUE(load.context.ProgramFileName().empty());
        EXPECT_EQ(load.context.programFileTime, 0);
    }
}

TEST(ProgramLoad, StopStatesOfARunWithoutSymbolsFollowOnlyAWrittenImage) {
    const std::string path = Fixture("o32_be").path;
    const ElfView view = ReadSegments(path);
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "write fails" : "write succeeds");
        Load load(path, 0x1, 3);
        // A single unmapped byte in the last segment has to count as an image that was not
        // written.
        if (fails)
            load.bench.comms->unmapped.push_back(
                {view.segments.back().address, view.segments.back().address + 1});
        EXPECT_EQ(load.Run().empty(), !fails);
        EXPECT_EQ(load.bench.target.StopKinds(), fails ? Kinds({4}) : Kinds({4, 26, 27}));
    }
}

TEST(ProgramLoad, RequestsThatFailOrAskForLittle) {
    const std::string cannotOpen = CatalogueText(msg::kCannotOpenProgramFile);
    const std::string notExecutable = CatalogueText(msg::kProgramNotExecutable);
    EXPECT_EQ(ProgramFileGenericError(),
              "Error: Program File error - possible reasons:\nError:   Not executable\nError:   "
              "Not of recognized type\nError:   File is corrupt\n  Symbol/debug analysis was "
              "aborted");
    const std::string program = Fixture("o32_be").path;
    struct Case {
        const char* name;
        std::string path;
        std::uint32_t flags;
        std::int32_t action;
        std::string result;
        std::vector<std::int32_t> stops;
    };
    // The last two rows concern odd requests. Action 9 is passed over without an error, leaving
    // just the 4. With all bits set the synchronous bit 0x8 is among them, so just the action's 2
    // is posted.
    const Case cases[] = {
        {"empty path", "", 0x1 | 0x2, 0, cannotOpen, {}},
        // The reader's own message stands in for the first line.
        {"missing file", "/nonexistent/dir/program.elf", 0x1 | 0x2, 0, "non-existent file", {}},
        {"relocatable object", Fixture("debug_o32_be").path, 0x1 | 0x2, 0, notExecutable, {}},
        {"no phase at all", program, 0, 0, "", {}},
        {"unknown post-load action", program, 0x1, 9, "", {4}},
        {"every bit", program, 0xFFFFFFFF, 0, "", {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load load(c.path, c.flags, c.action);
        const std::string result = load.Run();
        // Compares the beginning only, as some messages go on. An empty expectation would match
        // any text this way, so the next line requires the result to be empty as well.
        EXPECT_EQ(result.substr(0, c.result.size()), c.result);
        EXPECT_EQ(result.empty(), c.result.empty());
        EXPECT_EQ(load.errorText, result);
        // A request refused this early must not have touched the target's memory, the context or
        // the thread's count of loaded programs.
        if (!c.result.empty()) {
            EXPECT_FALSE(load.WroteMemory());
            EXPECT_TRUE(load.context.ProgramFileName().empty());
            EXPECT_EQ(load.thread.programLoaded, 0);
        }
        EXPECT_EQ(load.bench.target.StopKinds(), c.stops);
    }
}

TEST(ProgramLoad, ThreadAndTargetRefusals) {
    const std::string path = Fixture("o32_be").path;
    struct Case {
        const char* name;
        // Applied to a fresh Load just before it runs, so no fault carries over to the next case.
        std::function<void(Load&)> fault;
        std::string result;
    };
    const Case cases[] = {
        {"reset refused",
         [](Load& l) {
             // The refusal can show only if the request asks for a reset, so the kind is set along
             // with it.
             l.request.resetKind = 2;
             l.bench.target.refuseReset = true;
         },
         CatalogueText(msg::kProgramResetFailed)},
        {"not prepared", [](Load& l) { l.thread.refusePrepare = true; },
         CatalogueText(msg::kDownloadNoConnection)},
        {"entry point refused", [](Load& l) { l.thread.refusePCWrite = true; },
         CatalogueText(msg::kEntryPointError)},
        {"no connection", [](Load& l) { l.thread.refuseConnect = true; },
         CatalogueText(msg::kDownloadNoConnection)},
        {"file server refuses", [](Load& l) { l.thread.fileServer->refusal = "no server"; },
         "no server"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load load(path, 0x1, 0);
        c.fault(load);
        EXPECT_EQ(load.Run(), c.result);
        // The thread must not count the program as loaded, whichever step was refused.
        EXPECT_EQ(load.thread.programLoaded, 0);
    }
    // A hard reset is asked for with kind 2, a soft one with any other.
    for (std::int32_t kind : {2, 1, 7}) {
        Load load(path, 0x1, 4);
        load.request.resetKind = kind;
        EXPECT_EQ(load.Run(), "");
        // Exactly one reset is recorded, as true for kind 2 and false for kinds 1 and 7.
        EXPECT_EQ(load.bench.target.resets, std::vector<bool>{kind == 2});
        EXPECT_EQ(load.bench.comms->CountOf("Reset"), 1);
        const std::vector<std::string> messages = load.progress.Messages();
        // The reset is announced before any other message; at() throws if there is none, which
        // fails the test instead of reading past the end.
        EXPECT_EQ(messages.at(0), kind == 2 ? "HARD-RESET" : "SOFT-RESET");
    }
}

TEST(ProgramLoad, FailedVerifyIsAWarningOfTheLoad) {
    const std::string path = Fixture("o32_be").path;
    const ElfView view = ReadSegments(path);
    // Verify only: nothing is written, so the stand-in's memory differs from the file.
    Load load(path, 0x4000, 4);
    // The mismatch does not fail the load: the result stays empty, the warning is found in
    // errorText alone, and the context keeps the program.
    EXPECT_EQ(load.Run(), "");
    EXPECT_FALSE(load.WroteMemory());
    const std::string warning = "Warning: Failed to verify data at address ";
    // The address that follows depends on the fixture, so only the text in front of it is
    // compared.
    EXPECT_EQ(load.errorText.substr(0, warning.size()), warning) << load.errorText;
    EXPECT_FALSE(load.context.ProgramFileName().empty());

    // Written first, the same file verifies.
    Load written(path, 0x1 | 0x4000, 4);
    EXPECT_EQ(written.Run(), "");
    EXPECT_EQ(written.errorText, "");
    ExpectSegmentsWritten(written, view, false);
}

// ---- Post-load actions. ----

TEST(ProgramLoad, RunToLocation) {
    struct Case {
        const char* location;
        bool posted;
        std::uint64_t address;
    };
    // An empty location is treated like an unknown symbol: the run is not posted and a warning is
    // logged. Only the number resolves, and gives a third stop state.
    const Case cases[] = {
        {"", false, 0},
        {"no such symbol", false, 0},
        {"0x80001000", true, 0x80001000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        Load load(Fixture("o32_be").path, 0x1, 2);
        load.request.runToLocation = c.location;
        EXPECT_EQ(load.Run(), "");
        const auto posted = load.bench.target.StopStates();
        // The first two are 4 and 2, and a resolved location adds 8. An ASSERT, because the
        // entries are indexed below.
        ASSERT_EQ(posted.size(), c.posted ? 3u : 2u);
        EXPECT_EQ(posted[1].kind, 2);
        if (c.posted) {
            EXPECT_EQ(posted[2].kind, 8);
            EXPECT_EQ(posted[2].address.value, c.address);
        }
        std::vector<std::string> warnings;
        // The logger may hold other lines, so only warnings that quote this very location are
        // kept.
        for (const auto& line : load.bench.logger.lines)
            if (line.first == zel::log_level::warning &&
                line.second.find("location expression '" + std::string(c.location) +
                                 "' is invalid") != std::string::npos)
                warnings.push_back(line.second);
        EXPECT_EQ(warnings.size(), c.posted ? 0u : 1u);
        if (!warnings.empty())
            EXPECT_NE(warnings[0].find("The breakpoint has been disabled. Please reconfigure."),
                      std::string::npos);
    }
}

// ---- Trace data collection. ----

// A collector without a thread: the collecting flag and the byte count since the last resume,
// under a mutex, as the load sees them.
class FlagCollector : public CTraceDataCollector {
public:
    bool Start() override { return true; }
    void Stop() noexcept override {}
    // Clears the count in the same locked step that starts the counting, so bytes from before
    // cannot slip in.
    void Resume() override {
        std::lock_guard<std::mutex> lock(mutex_);
        bytes_ = 0;
        collecting_ = true;
    }
    // Leaves the byte count alone; it goes back to 0 only with the next Resume.
    void Pause() override {
        std::lock_guard<std::mutex> lock(mutex_);
        collecting_ = false;
    }
    // The flag and the count are read under one lock, so they belong to the same moment.
    bool GetStatus(std::uint64_t& bytes) override {
        std::lock_guard<std::mutex> lock(mutex_);
        bytes = bytes_;
        return collecting_;
    }
    void AppendHeader(const std::string&) override {}
    // What the collector's thread would have written, counted while collecting.
    void AddBytes(std::uint64_t bytes) {
        // Bytes added while idle are dropped: 40 bytes give a count of 40 on a collecting object
        // and 0 on an idle one.
        std::lock_guard<std::mutex> lock(mutex_);
        if (collecting_)
            bytes_ += bytes;
    }

private:
    std::mutex mutex_;
    bool collecting_ = false;
    std::uint64_t bytes_ = 0;
};

TEST(ProgramLoad, TraceCollectionIsPausedForTheLoad) {
    for (bool collecting : {true, false}) {
        SCOPED_TRACE(collecting ? "collecting" : "idle");
        Load load(Fixture("o32_be").path, 0x1 | 0x2);
        auto collector = std::make_shared<FlagCollector>();
        if (collecting)
            collector->Resume();
        collector->AddBytes(40);
        std::uint64_t before = 0;
        EXPECT_EQ(collector->GetStatus(before), collecting);
        EXPECT_EQ(before, collecting ? 40u : 0u);
        load.bench.target.SetTraceDataCollector(collector);
        // Starts as true, so the test also fails if the hook is not called at all.
        bool duringLoad = true;
        load.progress.inSymbols = [&] {
            std::uint64_t bytes = 0;
            duringLoad = collector->GetStatus(bytes);
        };
        EXPECT_EQ(load.Run(), "");
        EXPECT_FALSE(duringLoad);
        // A value the collector cannot hold here, so the 0 expected below must have come from
        // GetStatus.
        std::uint64_t bytes = 99;
        // The load restores the state it found: it resumes a collector that was running and does
        // not start one that was idle.
        EXPECT_EQ(collector->GetStatus(bytes), collecting);
        // Resumed collection counts afresh; an idle collector is left as it was.
        EXPECT_EQ(bytes, 0u);
    }
}

// ---- The worker's handle. ----

TEST(DownLoadWorkerThread, GoingAwayWaitsForTheWorker) {
    // The worker cannot end before the test lets it, so the short wait fails however the
    // machine schedules the two; once let go it takes a while longer, which the handle's going
    // away waits for.
    std::atomic<bool> go{false};
    // Declared outside the inner scope, like go, because the worker uses both until the handle has
    // gone.
    std::atomic<bool> done{false};
    {
        DownLoadWorkerThread worker;
        worker.Start([&go, &done] {
            while (!go)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            done = true;
        });
        // The worker is still looping on go, so 1 ms must run out. Giving up the wait must leave
        // the handle joinable, as the next line checks.
        EXPECT_FALSE(worker.TryJoinFor(std::chrono::microseconds(1000)));
        EXPECT_TRUE(worker.Joinable());
        // Set as the last step of the scope, so the worker's remaining 30 ms fall into the
        // destructor; done is true afterwards only if the destructor waited.
        go = true;
    }
    EXPECT_TRUE(done);
}

// A worker that asks to join its own handle at once is told it would join itself: the handle is
// the worker's before its body runs, however soon the new thread starts.
TEST(DownLoadWorkerThread, AWorkerJoiningItselfIsRefusedFromItsFirstStep) {
    // Whether the new thread runs before the handle is stored is a matter of timing, so one round
    // proves little; many rounds give a wrong order the chance to show.
    for (int round = 0; round < 500; ++round) {
        DownLoadWorkerThread self;
        std::string error;
        self.Start([&self, &error] {
            try {
                // The exception has to be caught inside the body, since one that leaves a thread's
                // function ends the process. If the join were accepted, error would stay empty and
                // the search below would fail.
                self.TryJoinFor(std::chrono::microseconds(10));
            } catch (const std::system_error& e) {
                error = e.what();
            }
        });
        // Joining from the test's thread is allowed, and it makes the worker's write to error
        // visible here without a lock.
        self.Join();
        ASSERT_NE(error.find("trying joining itself"), std::string::npos) << "round " << round;
    }
}

// ---- The symbols of a loaded program. ----

// A program loaded with its symbols answers them through its multiplexer: every defined name
// that nm lists is found with readelf's value and labels its address, every sized function holds
// its bytes, and the multiplexer holds its default and extended files besides the program.
TEST(ProgramLoadSymbols, TheProgramsMultiplexerAnswersItsELFSymbols) {
    using H = symbols::CLoSymbolTable::H;
    // The bench's thread has 32-bit addresses, which a 64-bit program does not fit.
    for (const char* name : {"o32_be", "o32_le", "micromips_abort_le", "plt_be"}) {
        SCOPED_TRACE(name);
        const xq_testing::elf_fixture& fixture = Fixture(name);
        // Symbols alone are enough: the tables are read from the file, so no image is written to
        // the target.
        Load load(fixture.path, download_request::kSymbols);
        ASSERT_EQ(load.Run(), "");
        CObjFileMux& mux = load.File();
        CObjFile* program = mux.PrimaryFile();
        // EndFile is the default file's address, so this tells a real program file from the
        // default one.
        ASSERT_NE(program, mux.EndFile());
        EXPECT_EQ(mux.EndFile(), &mux.DefaultFile());
        EXPECT_EQ(mux.DefaultFile().address_kind(), fixture.width == 64 ? 2 : 1);
        CObjFile* extended = mux.FileOfOwner(mux.ExtendedFileOwner());
        ASSERT_NE(extended, nullptr);
        EXPECT_NE(extended->AsExtendedObjFile(), nullptr);
        EXPECT_NE(dynamic_cast<symbols::CELFLoSymbolTable*>(program->LoSymbolTable()), nullptr);
        const std::uint32_t kind = fixture.width == 64 ? 2 : 1;

        // The first pass takes .symtab and the second .dynsym, each compared with the same section
        // as readelf and nm list it.
        for (const bool dynamic : {false, true}) {
            symbols::CLoSymbolTable& table =
                dynamic ? *mux.DynamicLoSymbolTable() : *mux.LoSymbolTable();
            const std::vector<symbols_testing::ReadelfSymbol> rows =
                symbols_testing::Readelf(fixture.path, dynamic ? ".dynsym" : ".symtab");
            // The multiplexer finds every label at its address, also those past the last
            // section (such as _gp).
            std::set<std::string> unindexed;
            // Names left out of the address checks: a TLS value is an offset into thread storage,
            // a FILE symbol names a source and a COM symbol has no place yet. They are collected
            // by name, so another symbol that shares such a name is skipped too.
            for (const symbols_testing::ReadelfSymbol& r : rows) {
                if (r.type == "TLS" || r.type == "FILE" || r.ndx == "COM")
                    unindexed.insert(r.name);
            }
            const auto labels = symbols_testing::Nm(fixture.path, dynamic);
            // Of the four fixtures only plt_be has dynamic symbols. The conversion to std::string
            // is needed because name is a pointer, and comparing it with a literal would compare
            // addresses.
            EXPECT_EQ(labels.empty(), dynamic && std::string(name) != "plt_be");
            for (const auto& [address, symbol] : labels) {
                if (unindexed.count(symbol) != 0)
                    continue;
                SCOPED_TRACE(symbol);
                std::deque<H> found;
                ASSERT_GT(table.LookUp(symbol.c_str(), found, -2), 0);
                // Several symbols may share a name, such as static functions of different sources,
                // so one handle with a value from readelf's rows is enough.
                bool valued = false;
                for (const H& h : found) {
                    EXPECT_STREQ(table.Name(h), symbol.c_str());
                    for (const symbols_testing::ReadelfSymbol& r : rows)
                        valued = valued || (r.name == symbol && table.Value(h) == r.value);
                }
                EXPECT_TRUE(valued);
                std::deque<H> at;
                table.Labels(TargetAddress(address, kind), 2, at, -2, false);
                // An address can carry several labels; the one nm lists has to be among them, in
                // any place.
                bool labelled = false;
                for (const H& h : at)
                    labelled = labelled || table.Name(h) == symbol;
                EXPECT_TRUE(labelled) << std::hex << address;
            }
            // The check of functions below is made on the static table only.
            if (dynamic)
                continue;
            // Each sized function holds its first and last byte, with readelf's size; the byte
            // after it belongs to another function or to none.
            for (const symbols_testing::ReadelfSymbol& r : rows) {
                if (r.type != "FUNC" || r.size == 0 || r.ndx == "UND")
                    continue;
                // A microMIPS function has bit 0 set in its value, which is not part of where its
                // code lies: a value of 0x401 means code from 0x400 on. The value compared below
                // keeps the bit.
                const std::uint64_t start = r.value & ~std::uint64_t(1);
                // For 0x20 bytes from 0x400 these are 0x400 and 0x41F; the address asked about
                // after the loop is 0x420.
                for (const std::uint64_t a : {start, start + r.size - 1}) {
                    std::uint64_t end = 0;
                    const H h = table.FunctionAt(a, end, -2, false);
                    // An ASSERT, because the value and size of a bad handle must not be asked for.
                    ASSERT_FALSE(table.IsABadHandle(h)) << r.name << " at " << std::hex << a;
                    EXPECT_EQ(table.Value(h), r.value) << r.name;
                    EXPECT_EQ(table.Size(h), r.size) << r.name;
                }
                std::uint64_t end = 0;
                const H after = table.FunctionAt(start + r.size, end, -2, false);
                // The order of the two tests matters for the same reason: the value is read only
                // when the handle is good.
                EXPECT_TRUE(table.IsABadHandle(after) || table.Value(after) != r.value) << r.name;
            }
        }
    }
}

} // namespace
