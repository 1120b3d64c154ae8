/*
 * Drives a model thread over a model of the target's comms and checks how memory maps are built,
 * what they let through, how stack and program bytes are cached, and how registers are paired,
 * split and written. Tests put bytes into the comms model directly or through the thread, call the
 * thread, then compare result codes and the text of the recorded comms calls, so an unneeded
 * target access fails as surely as a wrong byte. Maps are brought up to date lazily: adding a
 * region or section marks them dirty, and the next GetMemoryMap rebuilds them. Cache tests depend
 * on order, since a direct change of the model is invisible to the thread until something empties
 * its caches.
 */
#include "debug/threads/generic_thread.h"

#include "debug/tests/support/frame_thread.h"
#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"
#include "debug/tests/support/test_target.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <stdexcept>

#include <string>
#include <vector>

namespace {

using xq_test::model_comms;
using xq_test::model_thread;

// Builds a 32-bit address, so sums past 0xffffffff count as wrapping in the tests that use it.
// Tests of a 64-bit space construct TargetAddress themselves.
TargetAddress At(std::uint64_t value) {
    return TargetAddress(value, TargetAddress::kind_32);
}

// Reaches the getters of the implementation behind the map pointer. The cast is to a reference, so
// a map of some other class throws std::bad_cast instead of yielding null.
MemoryMapImpl& Impl(const MemoryMapPtr& map) {
    return dynamic_cast<MemoryMapImpl&>(*map);
}

// Both bounds belong to the range: Rule(kAccessRead, 0x1000, 0x1fff) covers 0x1000 bytes in a map
// whose unit is one byte. In a map with a larger unit the bounds count units, not bytes.
MemoryAccessRequest Rule(std::int32_t direction, std::uint64_t start, std::uint64_t end) {
    return MemoryAccessRequest(direction, At(start), At(end), 4, kModeNone);
}

// Renders each result as address+length:code, with address and length in hex and the code in
// decimal. Eight bytes at 0x1000 that succeeded give "1000+8:0"; code 0 is success, and the order
// of the results is kept.
std::vector<std::string> Summary(const MemoryAccessResults& results) {
    std::vector<std::string> out;
    for (const MemoryAccessResult& r : results.Results()) {
        char text[64];
        // The longest text is two 16-digit numbers, two separators and an int of up to 11
        // characters, 45 in all, so 64 bytes hold it with its terminator.
        std::snprintf(text, sizeof text, "%llx+%llx:%d",
                      static_cast<unsigned long long>(r.address.value),
                      static_cast<unsigned long long>(r.length), r.code);
        out.push_back(text);
    }
    return out;
}

// A model thread whose memory types and break instruction the tests choose.
class typed_thread : public model_thread {
public:
    using model_thread::model_thread;

    MemoryTypeMap GetMemoryTypes() override {
        // Starts from the base class's types so that type 0 stays listed. Types 6, 7 and 9, which
        // the tests also ask about, are not added here.
        MemoryTypeMap types = model_thread::GetMemoryTypes();
        types[4] = MemoryTypeInfo{4, "Wide"};
        types[5] = MemoryTypeInfo{5, "Window"};
        return types;
    }
    MemoryTypeDescription GetMemoryTypeDescription(std::uint32_t memoryType) override {
        MemoryTypeDescription details = model_thread::GetMemoryTypeDescription(memoryType);
        if (memoryType == 4) {
            details.width = 12;
        } else if (memoryType == 5) {
            // A window onto type 4 of 0x20 bytes at 0x100.
            details.sharedMapType = 4;
            // The bounds count type 5's own units of four bytes, as GetMemoryAccessUnit gives
            // them: 0x40 * 4 = 0x100 is the first byte and 0x48 * 4 = 0x120 the first byte past
            // the window.
            details.value1 = 0x40;
            details.value3 = 0x48;
        } else if (memoryType == 6) {
            details.addressValidDefault = true;
        }
        return details;
    }
    std::uint32_t GetBreakInstructionSize(const TargetAddress&) override { return breakSize; }
    // Type 4 counts in two-byte units and its alias type 5 in four-byte units, so a test can tell
    // which of the two gave the shared map its unit.
    std::uint32_t GetMemoryAccessUnit(std::uint32_t memoryType) override {
        return memoryType == 4 ? 2 : memoryType == 5 ? 4 : 1;
    }

    // With programCode set, the program file's code and constant data cover 0x1000 to 0x1fff.
    bool IsProgramFileMemory(const MemoryAccessDescriptor&, const TargetAddress& address,
                             std::uint64_t size) override {
        return programCode && address.value >= 0x1000 && size <= 0x2000 - address.value;
    }

    std::uint32_t breakSize = 2;
    bool programCode = false;
};

class ThreadMemoryMaps : public ::testing::Test {
protected:
    ThreadMemoryMaps() : comms(boost::make_shared<model_comms>()), thread(comms) {}

    // Returns one attribute byte per address from the given start. The buffer is filled with 0xee
    // beforehand, so a byte the query leaves unwritten shows up in the comparison instead of
    // passing as 0.
    std::vector<std::uint8_t> Attributes(std::uint32_t type, std::uint64_t address,
                                         std::uint64_t size) {
        std::vector<std::uint8_t> attributes(size, 0xee);
        EXPECT_TRUE(thread.QueryMemoryMap(type, At(address), size, attributes.data()));
        return attributes;
    }

    // Has to stay declared before thread: members are initialised in declaration order, and the
    // constructor hands this pointer to thread.
    boost::shared_ptr<model_comms> comms;
    typed_thread thread;
};

TEST_F(ThreadMemoryMaps, MemoryTypeQueries) {
    model_thread plain(comms);
    const MemoryTypeMap types = plain.GetMemoryTypes();
    ASSERT_EQ(types.size(), 1u);
    EXPECT_EQ(types.at(0).name, "Ram");
    EXPECT_EQ(plain.GetMemoryTypeDescription(0).flags, 1u);
    EXPECT_EQ(plain.GetMemoryTypeDescription(3).flags, 0u);
    // The width is compared with the type's access unit, so type 4 answers to 2 and not to 1. Type
    // 7 has a unit of 1 in this model, yet is expected to answer false because GetMemoryTypes does
    // not list it.
    struct {
        std::uint32_t type;
        std::uint32_t width;
        bool answer;
    } cases[] = {
        {0, 1, true}, {0, 2, false}, {4, 2, true}, {4, 1, false}, {7, 1, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(thread.IsMemoryTypeOfWidth(c.type, c.width), c.answer)
            << c.type << " " << c.width;
    }
}

TEST_F(ThreadMemoryMaps, MapsAreMadeOnceAndSharedByAliasTypes) {
    const MemoryMapPtr ram = thread.GetMemoryMap(0);
    EXPECT_EQ(thread.GetMemoryMap(0), ram);
    // Unrestricted until the board description gives it validity ranges.
    EXPECT_EQ(Impl(ram).defaultAccess(), 2);
    EXPECT_EQ(Impl(ram).addressKind(), static_cast<std::int32_t>(TargetAddress::kind_32));
    // Whichever of an alias type and its target is asked for first, they share one map.
    const MemoryMapPtr window = thread.GetMemoryMap(5);
    const MemoryMapPtr wide = thread.GetMemoryMap(4);
    EXPECT_EQ(window, wide);
    // The unit is that of type 4, although the map was first asked for through type 5, whose own
    // unit is 4. The alias is resolved to its target before the map is made.
    EXPECT_EQ(Impl(wide).unit(), 2u);
    EXPECT_EQ(thread.GetMemoryMap(5), wide);
    // A type the thread does not list, or one whose details ask for it, reaches everything.
    EXPECT_EQ(Impl(thread.GetMemoryMap(9)).defaultAccess(), 1);
    EXPECT_EQ(Impl(thread.GetMemoryMap(6)).defaultAccess(), 1);
}

TEST_F(ThreadMemoryMaps, TheMapIsEnabledByItsRegionsOrDefault) {
    struct {
        std::uint32_t osKind;
        std::uint32_t type;
        bool addRegion;
        bool enabled;
    } cases[] = {
        {COSInfo::kNoOS, 0, false, false},
        {COSInfo::kNoOS, 0, true, true},
        {COSInfo::kNoOS, 9, false, true},
        {COSInfo::kFirstRTOS, 0, false, false},
        // Linux and child-thread awareness leave the answer alone.
        {COSInfo::kLinux, 0, false, true},
        {COSInfo::kChildThread, 0, true, true},
    };
    for (const auto& c : cases) {
        // A new thread for each case keeps a range added for one case from enabling the map in the
        // next.
        typed_thread t(comms);
        t.osInfo().osKind = c.osKind;
        if (c.addRegion) {
            t.GetMemoryMap(c.type)->AddValidRange(Rule(kAccessRead, 0, 3));
        }
        // Starts as true so that a call which leaves the answer alone can be told from one that
        // clears it: Linux without a region still reads true here, while kNoOS and kFirstRTOS
        // without one read false.
        bool enabled = true;
        EXPECT_TRUE(t.IsMemoryMapEnabled(enabled, c.type));
        EXPECT_EQ(enabled, c.enabled) << c.osKind << " " << c.type;
    }
}

// A region carries two ranges, and both reach the map. Their ends are exclusive, unlike those of
// Rule: 0x2004 to 0x2008 opens 0x2004..0x2007. Rounding goes outwards to multiples of four, so
// 0x1001 to 0x1006 opens 0x1000..0x1007 and 0x8000 to 0x8002 opens 0x8000..0x8003.
TEST_F(ThreadMemoryMaps, UserRegionsReachTheMapRoundedOutToWords) {
    MemoryRegionRequest region;
    region.start = At(0x1001);
    region.end = At(0x1006);
    region.secondStart = region.start;
    region.secondEnd = region.end;
    MemoryRegionRequest shown = region;
    shown.start = At(0x2004);
    shown.end = At(0x2008);
    shown.secondStart = At(0x8000);
    shown.secondEnd = At(0x8002);
    // With both ends equal to their starts the region spans no bytes. It is accepted and counted
    // among the user regions but adds nothing to the map.
    MemoryRegionRequest empty = region;
    empty.end = region.start;
    empty.secondEnd = region.start;

    const MemoryMapPtr map = thread.GetMemoryMap(0);
    for (const MemoryRegionRequest& r : {region, shown, empty}) {
        EXPECT_EQ(thread.AddLoadedSection(r), "");
    }
    EXPECT_EQ(thread.UserRegions().size(), 3u);
    // Three additions leave the level at 1, not 3. The map already handed out stays without ranges
    // until the next GetMemoryMap, which applies the regions and brings the level back to 0.
    EXPECT_EQ(thread.MemoryMapsDirtyLevel(), 1u);
    EXPECT_FALSE(map->HasValidRanges());
    thread.GetMemoryMap(0);
    EXPECT_EQ(thread.MemoryMapsDirtyLevel(), 0u);
    // The query starts four bytes below the region, so entries 4 to 11 stand for 0x1000..0x1007. A
    // 3 marks a byte inside a region and a 0 one outside.
    EXPECT_EQ(Attributes(0, 0xffc, 0x10),
              (std::vector<std::uint8_t>{0, 0, 0, 0, 3, 3, 3, 3, 3, 3, 3, 3, 0, 0, 0, 0}));
    EXPECT_EQ(Attributes(0, 0x2000, 0xc),
              (std::vector<std::uint8_t>{0, 0, 0, 0, 3, 3, 3, 3, 0, 0, 0, 0}));
    EXPECT_EQ(Attributes(0, 0x7ffc, 0xc),
              (std::vector<std::uint8_t>{0, 0, 0, 0, 3, 3, 3, 3, 0, 0, 0, 0}));

    thread.ClearUserRegions();
    EXPECT_TRUE(thread.UserRegions().empty());
    const MemoryMapPtr fresh = thread.GetMemoryMap(0);
    // Clearing the regions makes a new map instead of emptying the old one, so a pointer kept from
    // before goes stale. As map still holds the old object, the new one cannot have the same
    // address and the comparison is reliable.
    EXPECT_NE(fresh, map);
    EXPECT_FALSE(fresh->HasValidRanges());
}

// The memory map's own text for its rules: start-end:direction per range it keeps.
std::vector<std::string> RuleText(const MemoryMapPtr& map) {
    std::vector<std::string> text;
    for (const MemoryAccessRequest& r : map->ValidRanges()) {
        char line[64];
        std::snprintf(line, sizeof line, "%llx-%llx:%d",
                      static_cast<unsigned long long>(r.start.value),
                      static_cast<unsigned long long>(r.end.value), r.properties.direction);
        text.push_back(line);
    }
    return text;
}

// Describes a loaded section whose size in the file equals its size in memory and whose load
// address equals its run address. A memorySize of 0 gives an empty section.
CGenericThread::ProgramSection Section(std::uint64_t address, std::uint64_t memorySize,
                                       std::uint32_t type = 0) {
    CGenericThread::ProgramSection section;
    section.name = ".text";
    section.address = At(address);
    section.loadAddress = section.address;
    section.memoryType = type;
    section.loaded = true;
    section.size = memorySize;
    section.memorySize = memorySize;
    return section;
}

// Each case sets board rules on the map first, then adds sections and lets GetMemoryMap rebuild.
// Sections may widen a map that has rules but do not change the access those rules give, so a
// read-only range stays read-only even where a section lies over it.
TEST_F(ThreadMemoryMaps, ProgramSectionsOpenWhatNoRuleCovers) {
    struct Case {
        const char* what;
        std::vector<MemoryAccessRequest> board;
        std::vector<CGenericThread::ProgramSection> sections;
        std::vector<std::string> rules;
    };
    // In the first case 0x4002 + 0x13 ends before 0x4015; rounded out to words that is
    // 0x4000..0x4017. In the third, 0xf00 + 0x500 spans 0xf00..0x13ff, and taking out the two
    // board rules leaves 0xf00..0xfff, 0x1100..0x11ff and 0x1300..0x13ff, each opened for reading
    // and writing (3). The last number of a rule is its direction: 1 read, 2 write, 3 both.
    const std::vector<Case> cases = {
        {"a section in no rule, rounded out to words",
         {Rule(kAccessRead, 0x1000, 0x1fff)},
         {Section(0x4002, 0x13)},
         {"1000-1fff:1", "4000-4017:3"}},
        {"the board's rules stand over a section that lies in them",
         {Rule(kAccessRead, 0x1000, 0x1fff)},
         {Section(0x1100, 0x40)},
         {"1000-1fff:1"}},
        {"only the gaps between the board's rules open",
         {Rule(kAccessRead, 0x1000, 0x10ff), Rule(kAccessWrite, 0x1200, 0x12ff)},
         {Section(0xf00, 0x500)},
         {"f00-fff:3", "1000-10ff:1", "1100-11ff:3", "1200-12ff:2", "1300-13ff:3"}},
        {"an empty section opens nothing",
         {Rule(kAccessRead, 0x1000, 0x1fff)},
         {Section(0x4000, 0)},
         {"1000-1fff:1"}},
        {"a map without rules restricts nothing and stays so", {}, {Section(0x4000, 0x10)}, {}},
        {"a section of another memory type leaves the map alone",
         {Rule(kAccessRead, 0x1000, 0x1fff)},
         {Section(0x4000, 0x10, 6)},
         {"1000-1fff:1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        typed_thread t(comms);
        const MemoryMapPtr map = t.GetMemoryMap(0);
        for (const MemoryAccessRequest& rule : c.board) {
            map->AddValidRange(rule);
        }
        for (const CGenericThread::ProgramSection& section : c.sections) {
            EXPECT_EQ(t.AddProgramSection(section), "");
        }
        // A section marks the maps dirty even when it turns out to open nothing, as the empty one
        // and the one of another memory type do.
        EXPECT_EQ(t.MemoryMapsDirtyLevel(), 1u);
        // Sections are added to the existing map in place, so pointers handed out earlier stay
        // current. ClearUserRegions, in contrast, leads to a new map.
        EXPECT_EQ(t.GetMemoryMap(0), map);
        EXPECT_EQ(RuleText(map), c.rules);
        // A second rebuild finds nothing more to open.
        t.AddProgramSection(Section(0x1000, 4));
        // The section just added, 0x1000..0x1003, lies within the first board rule of each case
        // that has rules, so the rebuild runs with nothing to open. In the case without rules the
        // list has to stay empty: a first range there would turn an unrestricted map into one that
        // refuses the rest.
        t.GetMemoryMap(0);
        EXPECT_EQ(RuleText(map), c.rules);
    }
}

TEST_F(ThreadMemoryMaps, ADownloadDropsTheSectionsOfTheProgramBefore) {
    const MemoryMapPtr map = thread.GetMemoryMap(0);
    map->AddValidRange(Rule(kAccessRead, 0x1000, 0x1fff));
    thread.AddProgramSection(Section(0x4000, 0x10));
    // Opens 0x4000..0x400f in the map, so the checks after the download would find that range
    // again if the section had outlived it.
    thread.GetMemoryMap(0);
    ASSERT_EQ(thread.ProgramSections().size(), 1u);
    // Drops the recorded sections, not the ranges they already opened in the map. Those go with
    // the Clear below; without the drop, the next rebuild would open 0x4000..0x400f once more.
    thread.ResetForDownLoad();
    EXPECT_TRUE(thread.ProgramSections().empty());
    // A board description taken up afresh holds no rule of the program before.
    map->Clear();
    map->AddValidRange(Rule(kAccessRead, 0x1000, 0x1fff));
    thread.GetMemoryMap(0);
    EXPECT_EQ(RuleText(map), (std::vector<std::string>{"1000-1fff:1"}));
    EXPECT_EQ(Attributes(0, 0x4000, 4), (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

TEST_F(ThreadMemoryMaps, AccessibilityOfCodeAtAnAddress) {
    // No region: every address is taken as accessible.
    EXPECT_TRUE(thread.IsAccessibleAt(At(0x5000)));
    // The first range changes the meaning of the map: with none, 0x5000 was accessible; with one,
    // addresses outside it are refused.
    thread.GetMemoryMap(0)->AddValidRange(Rule(kAccessReadWrite, 0x1000, 0x1fff));
    // An address passes if either a four-byte instruction or the breakpoint instruction fits from
    // there. At 0x1ffe two bytes end at 0x1fff and fit, while four would end at 0x2001; at 0x1fff
    // even two bytes reach 0x2000.
    struct {
        std::uint64_t address;
        std::uint32_t breakSize;
        bool accessible;
    } cases[] = {
        {0x1000, 2, true},  // all four bytes of a longest instruction
        {0x1ffe, 2, true},  // two bytes hold the breakpoint instruction
        {0x1ffe, 4, false}, // a four-byte breakpoint would reach unmapped memory
        {0x1fff, 2, false}, {0x0ffe, 2, false},
    };
    for (const auto& c : cases) {
        thread.breakSize = c.breakSize;
        EXPECT_EQ(thread.IsAccessibleAt(At(c.address)), c.accessible)
            << std::hex << c.address << " " << c.breakSize;
    }
}

// Writes each request as start+length in decimal. The end is inclusive, hence the + 1:
// 0x100..0x11f becomes "256+32".
std::vector<std::string> Stretches(const MemoryAccessRequests& requests) {
    std::vector<std::string> text;
    for (const MemoryAccessRequest& r : requests) {
        text.push_back(std::to_string(r.start.value) + "+" +
                       std::to_string(r.end.value - r.start.value + 1));
    }
    return text;
}

TEST_F(ThreadMemoryMaps, AccessRequestsStayWithinATypesExtent) {
    // Takes the thread as a parameter, hiding the fixture's member of the same name, so the same
    // call also serves the 64-bit thread made below.
    const auto requests = [](typed_thread& thread, std::uint32_t type, const TargetAddress& address,
                             std::uint64_t size) {
        return Stretches(
            thread.BuildAccessRequests(type, address, size, kAccessRead, kModeNone, 4));
    };
    // Type 5 lists 0x100..0x11f; its map (that of type 4) has no region and refuses nothing else.
    EXPECT_EQ(requests(thread, 5, At(0xf8), 0x30), (std::vector<std::string>{"256+32"}));
    // In the map's units of two bytes: bytes 0x110..0x1ff.
    thread.GetMemoryMap(4)->AddValidRange(Rule(kAccessRead, 0x88, 0xff));
    // The rule was added through type 4 but limits type 5 as well, since both use one map. Units
    // 0x88..0xff of two bytes are 0x110..0x1ff; together with the window that leaves 0x110..0x11f,
    // or 272+16.
    EXPECT_EQ(requests(thread, 5, At(0xf8), 0x30), (std::vector<std::string>{"272+16"}));
    // A range up to the very top of a 64-bit space is cut at the extent without wrapping.
    typed_thread wide(comms, model_thread::DefaultId(), ProcessorEntry(), TargetAddress::kind_64);
    // The size is 2^64 - 0x118, so address plus size is 0 in 64 bits. An end computed that way
    // would lie below the start; the expected 280+8 is 0x118..0x11f, the rest of the window.
    EXPECT_EQ(
        requests(wide, 5, TargetAddress(0x118, TargetAddress::kind_64), 0 - std::uint64_t{0x118}),
        (std::vector<std::string>{"280+8"}));
    // A type without an extent is limited by its map alone.
    EXPECT_EQ(requests(thread, 0, At(0xf8), 0x30), (std::vector<std::string>{"248+48"}));
}

class CallStackMemory : public ThreadMemoryMaps {
protected:
    MemoryAccessResults ReadStack(std::uint64_t address, std::uint64_t size,
                                  std::vector<std::uint8_t>& out) {
        // Zeroes the buffer first, so bytes left from an earlier read cannot make a later
        // comparison pass.
        out.assign(size, 0);
        return thread.ReadCallStackMemory(At(address), size, out.data(), MemoryAccessOptions());
    }

    // A change of the target or of the thread's view of it, named for the failure text; made
    // through the thread, the change writes the memory, where code of the program may lie.
    struct Change {
        const char* what;
        // May be empty, which stands for no change; a test with such a case has to check before
        // calling it.
        std::function<void()> change;
        // Tells which changes also apply to program code. Bytes put straight into the comms model
        // go unnoticed by the program-file cache, so such cases are skipped for code.
        bool throughThread = false;
    };
    // Writes 9 9 at 0x1002 through the thread.
    Change CheckedWrite() {
        return {"checked write",
                [this] {
                    thread.WriteMemoryChecked(At(0x1002), 2, nines.data(), MemoryAccessOptions());
                },
                true};
    }

    // A member rather than a local of CheckedWrite, because the lambda runs after that method has
    // returned and reads the bytes through this.
    const std::vector<std::uint8_t> nines = {9, 9};
};

TEST_F(CallStackMemory, ReadsEachLineOnceWhileNothingChanges) {
    comms->PutBytes(0x1000, {1, 2, 3, 4, 5, 6, 7, 8});
    std::vector<std::uint8_t> bytes;
    ThreadConnection connection(thread, false);
    ASSERT_TRUE(connection.IsConnected());
    // The cache is created by the first stack read, not by the connection.
    EXPECT_EQ(thread.GetCallStackMemoryCache(), nullptr);
    EXPECT_EQ(Summary(ReadStack(0x1004, 4, bytes)), std::vector<std::string>{"1004+4:0"});
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{5, 6, 7, 8}));
    // Without a board description the line is 32 bytes.
    ASSERT_NE(thread.GetCallStackMemoryCache(), nullptr);
    EXPECT_EQ(thread.GetCallStackMemoryCache()->blockSize(), 32u);
    ReadStack(0x1000, 8, bytes);
    ReadStack(0x101c, 4, bytes);
    EXPECT_EQ(comms->CallsOf("ReadDataBuffer"),
              std::vector<std::string>{"ReadDataBuffer 0 4096 32 4"});
    // Spans 0x101c..0x1023 and so crosses into the next line. The first half comes from the cache,
    // and one read fetches the line at 4128, which is 0x1020.
    ReadStack(0x101c, 8, bytes);
    EXPECT_EQ(
        comms->CallsOf("ReadDataBuffer"),
        (std::vector<std::string>{"ReadDataBuffer 0 4096 32 4", "ReadDataBuffer 0 4128 32 4"}));
}

TEST_F(CallStackMemory, WritesPcChangesAndReleasesForgetTheLines) {
    std::vector<std::uint8_t> bytes;
    const std::vector<std::uint8_t> data = {9, 9};
    // Whether the program's code lies at 0x1000, as a new program makes it.
    const auto program = [&](bool code) {
        thread.programCode = code;
        // Has to follow the switch of programCode, so that blocks cached from an earlier case do
        // not answer for the new one.
        thread.ResetProgFileCache();
    };
    // Each change leaves the target holding 1 2 9 9 at 0x1000.
    const Change cases[] = {
        CheckedWrite(),
        {"value write", [&] { thread.WriteMemoryValue(At(0x1002), 2, data.data(), {}, 2, 0); },
         true},
        {"fill", [&] { thread.FillMemory(At(0x1000), 4, 0, 0x09090000, 0xffff0000, 0); }, true},
        {"uncached write",
         [&] {
             MemoryAccessOptions uncached;
             // The write goes past the host's caches, but the lines still hold the old bytes of
             // that address, so it has to drop or update them like any other write.
             uncached.uncached = true;
             thread.WriteMemoryChecked(At(0x1002), 2, data.data(), uncached);
         },
         true},
        {"new PC",
         [&] {
             // Changes the model behind the thread's back. Without the PC change that follows, the
             // thread would have no sign of it and could go on answering 1 2 3 4 from its lines.
             comms->PutBytes(0x1002, data);
             // RefreshPC is expected to forget the lines on finding a different PC; the step of 4
             // makes it differ from the one last seen.
             comms->pc += 4;
             thread.RefreshPC();
         }},
        {"reset request",
         [&] {
             comms->PutBytes(0x1002, data);
             thread.ResetMemoryCache();
         }},
        {"download",
         [&] {
             thread.ResetForDownLoad();
             // The download reset itself moves no bytes, so this write is what puts 9 9 into the
             // target. The read afterwards has to see them for stack memory and for program code
             // alike.
             thread.WriteMemoryChecked(At(0x1002), 2, data.data(), MemoryAccessOptions());
         },
         true},
    };
    // Stack words, and code of the program file, which the program-file cache below the lines
    // keeps from one stop to the next: only what the thread wrote changes it.
    for (const bool programCode : {false, true}) {
        for (const auto& c : cases) {
            if (programCode && !c.throughThread) {
                continue;
            }
            // The order matters: the starting bytes go into the model first, then the line cache
            // and, through program, the program-file cache are emptied. Otherwise the 9 9 of the
            // case before could be served for the first read.
            comms->PutBytes(0x1000, {1, 2, 3, 4});
            thread.ResetMemoryCache();
            program(programCode);
            ThreadConnection connection(thread, false);
            ReadStack(0x1000, 4, bytes);
            ASSERT_EQ(bytes, (std::vector<std::uint8_t>{1, 2, 3, 4})) << c.what;
            c.change();
            // Comes after the change, so that comms calls made by the change itself are not
            // counted as part of the read that follows.
            comms->ClearCalls();
            ReadStack(0x1000, 4, bytes);
            EXPECT_EQ(bytes, (std::vector<std::uint8_t>{1, 2, 9, 9})) << c.what << programCode;
            // A write through the program-file cache may have brought its block up to date.
            EXPECT_LE(comms->CountOf("ReadDataBuffer"), 1) << c.what << programCode;
            // Stack memory has to be fetched exactly once more after the change. Program code may
            // take no read at all, when the write already updated the cached block.
            EXPECT_TRUE(programCode || comms->CountOf("ReadDataBuffer") == 1) << c.what;
        }
    }
    program(false);
    // Releasing the connection forgets the lines too: the next connection reads again.
    comms->ClearCalls();
    // Each connection reads the line once and serves its second ReadStack from the cache, which
    // makes two target reads for four calls. This thread has not been set to run state 2, the
    // state in which lines outlast a connection.
    for (int connection = 0; connection < 2; ++connection) {
        ThreadConnection hold(thread, false);
        ReadStack(0x1000, 4, bytes);
        ReadStack(0x1000, 4, bytes);
    }
    EXPECT_EQ(comms->CountOf("ReadDataBuffer"), 2);
    program(true);
    // What the second pass reached: the program's code outlasts a run of the thread.
    comms->PutBytes(0x1000, {1, 2, 3, 4});
    thread.ResetMemoryCache();
    {
        ThreadConnection connection(thread, false);
        ReadStack(0x1000, 4, bytes);
    }
    // Goes from stopped to running and back, which drops the stack lines. The read below still
    // causes no comms call, because the program-file cache under the lines kept the block.
    thread.SetRunState(3);
    thread.SetRunState(2);
    comms->ClearCalls();
    {
        ThreadConnection connection(thread, false);
        ReadStack(0x1000, 4, bytes);
    }
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(comms->CountOf("ReadDataBuffer"), 0);
    // Not a script call: another client may have written the code since the last one.
    comms->PutBytes(0x1002, data);
    // The epoch moves on when a script call begins. A new value makes even cached program code
    // untrusted, so the 9 9 put in directly is seen after one new read.
    ++comms->readsEpoch;
    comms->ClearCalls();
    {
        ThreadConnection connection(thread, false);
        ReadStack(0x1000, 4, bytes);
    }
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{1, 2, 9, 9}));
    EXPECT_EQ(comms->CountOf("ReadDataBuffer"), 1);
    program(false);
}

// Run state 2 is what lets lines live on after a connection is released. Within it, they have to
// go on a write, on a run, when the caches are emptied and when the reads epoch moves; only the
// case without a change may be answered with no target read.
TEST_F(CallStackMemory, AStoppedThreadKeepsTheLinesFromOneConnectionToTheNext) {
    std::vector<std::uint8_t> bytes;
    const std::vector<std::uint8_t> data = {9, 9};
    // Each change happens between two connections of a stopped thread and leaves the target
    // holding 1 2 9 9 at 0x1000.
    const Change cases[] = {
        {"nothing", nullptr},
        CheckedWrite(),
        {"run state",
         [&] {
             // Put in directly, so the thread learns of it only through the step after it. The
             // same holds for the other cases here that use PutBytes.
             comms->PutBytes(0x1002, data);
             thread.SetRunState(3);
             thread.SetRunState(2);
         }},
        {"caches emptied",
         [&] {
             comms->PutBytes(0x1002, data);
             thread.ResetStopAndConnectCaches();
         }},
        // Another client may have written the stack since the last call.
        {"a script call began",
         [&] {
             comms->PutBytes(0x1002, data);
             ++comms->readsEpoch;
         }},
    };
    for (const auto& c : cases) {
        // Set again for each case, as the lines are kept only for a stopped thread.
        thread.SetRunState(2);
        comms->PutBytes(0x1000, {1, 2, 3, 4});
        thread.ResetMemoryCache();
        {
            // Its own scope releases this connection before the change is made, so the second read
            // really happens under a new one.
            ThreadConnection connection(thread, false);
            ReadStack(0x1000, 4, bytes);
        }
        if (c.change) {
            c.change();
        }
        comms->ClearCalls();
        ThreadConnection connection(thread, false);
        ReadStack(0x1000, 4, bytes);
        const std::vector<std::uint8_t> wanted = c.change ? std::vector<std::uint8_t>{1, 2, 9, 9}
                                                          : std::vector<std::uint8_t>{1, 2, 3, 4};
        EXPECT_EQ(bytes, wanted) << c.what;
        // Exactly one read shows that the change dropped the line and that it was fetched anew;
        // zero shows that the line from the first connection was used.
        EXPECT_EQ(comms->CountOf("ReadDataBuffer"), c.change ? 1 : 0) << c.what;
    }
}

// Both requests are refused as a whole, before any target access and before a cache is created.
// Type 4 counts in two-byte units, so 3 bytes give code 3; 0xfffffff8 + 16 passes the end of a
// 32-bit space and gives code 7.
TEST_F(CallStackMemory, RefusesSizesOfPartUnitsAndWrappingRanges) {
    std::vector<std::uint8_t> bytes(16);
    MemoryAccessOptions wide;
    wide.memoryType[0] = 4;
    EXPECT_EQ(Summary(thread.ReadCallStackMemory(At(0x10), 3, bytes.data(), wide)),
              std::vector<std::string>{"10+3:3"});
    EXPECT_EQ(Summary(thread.ReadCallStackMemory(At(0xfffffff8), 16, bytes.data(),
                                                 MemoryAccessOptions())),
              std::vector<std::string>{"fffffff8+10:7"});
    EXPECT_EQ(comms->CountOf("ReadDataBuffer"), 0);
    EXPECT_EQ(thread.GetCallStackMemoryCache(), nullptr);
}

// An evaluation's word of the live stack is read as its caller asks, in the caller's access
// mode and memory type; never in the one-shot mode, whose side effects a wider stretch would
// spread, nor past the host's caches when the caller asked for the target alone.
TEST(LiveStack, IsReadAsTheCallerAsks) {
    const auto comms = boost::make_shared<model_comms>();
    xq_test::frame_thread thread(comms, TargetAddress::kind_32);
    // The stack pointer lies below the word read at 0x8010, which makes that word part of the live
    // stack.
    comms->registers[xq_test::frame_thread::kSp] = std::uint64_t{0x8000};
    std::vector<std::uint8_t> stack(0x100);
    for (std::size_t i = 0; i < stack.size(); ++i) {
        // Each byte holds its own offset, so the four bytes at 0x8010 have to read 0x10 0x11 0x12
        // 0x13 and a shifted read would be noticed.
        stack[i] = static_cast<std::uint8_t>(i);
    }
    comms->PutBytes(0x8000, stack);
    thread.SetRunState(2);
    // The memory takes plain accesses only: the map refuses a read in any other mode.
    thread.GetMemoryMap(0)->AddValidRange(
        MemoryAccessRequest(kAccessReadWrite, At(0), At(0xffff), 4, kModeIgnoreSim));
    // A false answer means that ReadLiveStack declines the request. It then has to leave the
    // caller's buffer as it was and make no read, so that the caller can fall back on another way
    // of reading.
    const struct {
        const char* what;
        std::function<void(MemoryAccessOptions&)> ask;
        bool answered;
    } cases[] = {
        {"a plain read", [](MemoryAccessOptions&) {}, true},
        {"a mode the map refuses", [](MemoryAccessOptions& o) { o.requestFlags = 2; }, false},
        {"one-shot", [](MemoryAccessOptions& o) { o.requestFlags = kOneShotAccess; }, false},
        {"another memory type", [](MemoryAccessOptions& o) { o.memoryType[0] = 4; }, false},
        {"the target alone", [](MemoryAccessOptions& o) { o.uncached = true; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the caches between cases, so the word read by the first case cannot answer a
        // later one without a comms call.
        thread.ResetMemoryCache();
        comms->ClearCalls();
        ThreadConnection connection(thread, false);
        MemoryAccessOptions request;
        // Sets the plain mode before the case's own change is applied; reversing the two would
        // wipe out the modes that the refused cases ask for.
        request.requestFlags = 0;
        c.ask(request);
        std::vector<std::uint8_t> word(4, 0xee);
        EXPECT_EQ(thread.ReadLiveStack(At(0x8010), 4, word.data(), request), c.answered);
        EXPECT_EQ(word, c.answered
                            ? std::vector<std::uint8_t>(stack.begin() + 0x10, stack.begin() + 0x14)
                            : std::vector<std::uint8_t>(4, 0xee));
        EXPECT_EQ(comms->CountOf("ReadDataBuffer"), c.answered ? 1 : 0);
    }

    // Kept from one connection to the next of the stopped thread, but not past a script call:
    // another client may have written the stack since.
    MemoryAccessOptions plain;
    plain.requestFlags = 0;
    const auto read = [&] {
        ThreadConnection connection(thread, false);
        std::vector<std::uint8_t> word(4, 0xee);
        EXPECT_TRUE(thread.ReadLiveStack(At(0x8010), 4, word.data(), plain));
        return word;
    };
    thread.ResetMemoryCache();
    comms->ClearCalls();
    read();
    // Changes the target without the thread knowing. The next read still returns 0x10..0x13 and
    // the count stays at 1, which proves that the word came from the cache.
    comms->PutBytes(0x8010, {9, 9, 9, 9});
    EXPECT_EQ(read(), (std::vector<std::uint8_t>{0x10, 0x11, 0x12, 0x13}));
    EXPECT_EQ(comms->CountOf("ReadDataBuffer"), 1);
    // Stands for the start of another script call. The kept line may no longer be used, so the
    // next read fetches the 9s and raises the count to 2.
    ++comms->readsEpoch;
    EXPECT_EQ(read(), (std::vector<std::uint8_t>{9, 9, 9, 9}));
    EXPECT_EQ(comms->CountOf("ReadDataBuffer"), 2);
}

class FillAndInstructions : public ThreadMemoryMaps {};

// An access over the map the case sets up: its results and the comms calls it made.
struct MapAccessCase {
    const char* what;
    std::uint64_t address;
    std::uint64_t size;
    // Runs after the loop has reset the comms and the map, so whatever it sets holds for its own
    // case.
    std::function<void()> setUp;
    std::vector<std::string> results;
    std::vector<std::string> calls;
    // Selects a write instead of a read. The fill cases leave it at its default, as they use just
    // one operation.
    bool write = false;
};

TEST_F(FillAndInstructions, FillsWordsThroughReadModifyWrite) {
    comms->PutBytes(0x1000, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
    // In each little-endian word the mask 0x00ff00ff takes bytes 0 and 2 from the value and keeps
    // bytes 1 and 3 from memory. Value bytes d0 c0 b0 a0 over 11 22 33 44 give d0 22 b0 44.
    EXPECT_EQ(Summary(thread.FillMemory(At(0x1000), 8, 1, 0xa0b0c0d0, 0x00ff00ff, 0)),
              std::vector<std::string>{"1000+8:0"});
    EXPECT_EQ(comms->GetBytes(0x1000, 8),
              (std::vector<std::uint8_t>{0xd0, 0x22, 0xb0, 0x44, 0xd0, 0x66, 0xb0, 0x88}));
    // Eight bytes are passed on as a count of 2 words. The value and mask appear in decimal:
    // 2695938256 is 0xa0b0c0d0 and 16711935 is 0x00ff00ff.
    EXPECT_EQ(comms->CallsOf("ReadModWrite"),
              std::vector<std::string>{"ReadModWrite 0 4096 2 2695938256 16711935 1"});
}

TEST_F(FillAndInstructions, FillOutcomes) {
    // In the first case 0x40008 bytes are 65538 words; one request takes 65536, so the other 2 go
    // to 0x10000 + 0x40000 = 327680, and the results still merge into one. The other codes: 3 for
    // an address or size that is not whole words, 7 for wrapping, 5 for bytes outside the map, 4
    // when the comms refuse and 6 without a connection. Just the map case is served in part.
    const MapAccessCase cases[] = {
        {"more than one request holds",
         0x10000,
         0x40008,
         [] {},
         {"10000+40008:0"},
         {"ReadModWrite 0 65536 65536 1 4294967295 0", "ReadModWrite 0 327680 2 1 4294967295 0"}},
        {"part words", 0x1002, 4, [] {}, {"1002+4:3"}, {}},
        {"wrapping", 0xfffffffc, 8, [] {}, {"fffffffc+8:7"}, {}},
        {"outside the map",
         0xff8,
         0x10,
         [&] { thread.GetMemoryMap(0)->AddValidRange(Rule(kAccessReadWrite, 0x1000, 0x1fff)); },
         {"ff8+8:5", "1000+8:0"},
         {"ReadModWrite 0 4096 2 1 4294967295 0"}},
        {"comms refuses",
         0x1000,
         8,
         [&] { comms->Fail("ReadModWrite"); },
         {"1000+8:4"},
         {"ReadModWrite 0 4096 2 1 4294967295 0"}},
        {"no connection", 0x1000, 8, [&] { comms->available = false; }, {"1000+8:6"}, {}},
    };
    for (const auto& c : cases) {
        comms->ClearCalls();
        // Undoes what an earlier case broke, and has to come before setUp, or a case would lose
        // the failure it is about to test.
        comms->Heal("ReadModWrite");
        comms->available = true;
        thread.ClearUserRegions();
        c.setUp();
        EXPECT_EQ(Summary(thread.FillMemory(At(c.address), c.size, 0, 1, 0xffffffff, 0)), c.results)
            << c.what;
        EXPECT_EQ(comms->CallsOf("ReadModWrite"), c.calls) << c.what;
    }
}

TEST_F(FillAndInstructions, ReadsAndWritesReachOnlyWhatTheMapAllows) {
    const auto map = [&] {
        // Leaves 0x2000..0x2fff uncovered between a writable and a read-only range, so one access
        // can meet both a gap and a refusal by direction.
        thread.GetMemoryMap(0)->AddValidRange(Rule(kAccessReadWrite, 0x1000, 0x1fff));
        thread.GetMemoryMap(0)->AddValidRange(Rule(kAccessRead, 0x3000, 0x3fff));
    };
    // The gap read runs from 0x1ffc to 0x3007: 4 bytes served, 0x1000 refused with code 1, 8
    // served, with a separate comms read for each served stretch. The refused write starts in the
    // gap and ends in the read-only range; both parts have the same code, so they merge into
    // "2ffc+8:1".
    const MapAccessCase cases[] = {
        {"no map: everything", 0xff8, 16, [] {}, {"ff8+10:0"}, {"ReadDataBuffer 0 4088 16 4"}},
        {"a read across the region's start",
         0xff8,
         16,
         map,
         {"ff8+8:1", "1000+8:0"},
         {"ReadDataBuffer 0 4096 8 4"}},
        {"a read across a gap",
         0x1ffc,
         0x100c,
         map,
         {"1ffc+4:0", "2000+1000:1", "3000+8:0"},
         {"ReadDataBuffer 0 8188 4 4", "ReadDataBuffer 0 12288 8 4"}},
        {"a write to a read-only region", 0x2ffc, 8, map, {"2ffc+8:1"}, {}, true},
        {"a write inside the map",
         0x1ffc,
         4,
         map,
         {"1ffc+4:0"},
         {"WriteDataBuffer 0 8188 4 4"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        thread.ClearUserRegions();
        thread.GetMemoryMap(0)->Clear();
        c.setUp();
        // Serves as source for a write and as filler for a read; in either use 0xee is the mark of
        // the host's side.
        std::vector<std::uint8_t> bytes(c.size, 0xee);
        std::vector<std::uint8_t> target(c.size);
        for (std::size_t i = 0; i < target.size(); ++i) {
            // Values count up from 1, and wrap after 255, so a served stretch copied to the wrong
            // offset in the buffer would not match.
            target[i] = static_cast<std::uint8_t>(i + 1);
        }
        // Seeds the target directly, outside the map's control, so that refused addresses hold
        // known bytes as well.
        comms->PutBytes(c.address, target);
        comms->ClearCalls();
        MemoryAccessOptions request;
        request.requestFlags = 0;
        const MemoryAccessResults results =
            c.write ? thread.WriteMemoryChecked(At(c.address), c.size, bytes.data(), request)
                    : thread.ReadMemoryChecked(At(c.address), c.size, bytes.data(), request);
        EXPECT_EQ(Summary(results), c.results);
        EXPECT_EQ(comms->CallsOf(c.write ? "WriteDataBuffer" : "ReadDataBuffer"), c.calls);
        // What the map allowed moved at its own offset; the refused bytes stay as they were.
        const std::vector<std::uint8_t> after = comms->GetBytes(c.address, c.size);
        for (const MemoryAccessResult& r : results.Results()) {
            // Turns a result's address into an offset in the buffers, which start at the address
            // of the request: in the gap case the result at 0x3000 begins at 0x1004.
            const std::size_t at = static_cast<std::size_t>(r.address.value - c.address);
            for (std::size_t i = at; i < at + r.length; ++i) {
                if (c.write) {
                    EXPECT_EQ(after[i], r.code == 0 ? 0xee : target[i]) << i;
                } else if (r.code == 0) {
                    EXPECT_EQ(bytes[i], target[i]) << i;
                }
            }
        }
    }
}

TEST_F(FillAndInstructions, ReadsInstructionBytesAndAdvancesPastThem) {
    comms->PutBytes(0x2000, {0x27, 0xbd, 0xff, 0xe0});
    CGenericThread::InstructionBytes instruction;
    instruction.address = At(0x2000);
    EXPECT_TRUE(thread.ReadInstructionBytes(instruction));
    EXPECT_TRUE(instruction.result);
    EXPECT_EQ(instruction.bytes, (std::vector<std::uint8_t>{0x27, 0xbd, 0xff, 0xe0}));
    EXPECT_EQ(comms->CallsOf("ReadDataBuffer"),
              std::vector<std::string>{"ReadDataBuffer 0 8192 4 4"});
    // In this mode the read at 0x3000, where the test put no bytes, has to fail. Both the return
    // value and the result field report it, so the true left in the field by the first read must
    // be overwritten.
    comms->strictMemory = true;
    instruction.address = At(0x3000);
    EXPECT_FALSE(thread.ReadInstructionBytes(instruction));
    EXPECT_FALSE(instruction.result);

    // The sum is cut to the width of the address: 0xfffffffe + 4 is 0x100000002, which stays as it
    // is for a 64-bit address and becomes 0x2 for a 32-bit one.
    struct {
        TargetAddress address;
        std::uint8_t length;
        std::uint64_t next;
    } cases[] = {
        {At(0x1000), 4, 0x1004},
        {At(0xfffffffe), 4, 0x2},
        {TargetAddress(0xfffffffe, TargetAddress::kind_64), 4, 0x100000002},
    };
    for (const auto& c : cases) {
        // The step comes from the length field, not from the number of bytes read before.
        instruction.length = c.length;
        EXPECT_EQ(thread.AdvanceAddress(c.address, instruction).value, c.next);
    }
}

TEST_F(FillAndInstructions, DefaultsOfTheMemoryOperations) {
    const std::vector<std::uint8_t> memory = {1, 2, 3, 4, 5};
    std::vector<std::uint8_t> file = memory;
    file[4] = 0;
    // Equal and differing bytes are reported as separate stretches: the first four match with code
    // 0, and the fifth, 5 against 0, gives code 8 at 0x40 + 4.
    EXPECT_EQ(Summary(thread.CompareMemory(memory.data(), file.data(), 5, At(0x40))),
              (std::vector<std::string>{"40+4:0", "44+1:8"}));
    TargetAddress location;
    std::uint32_t bytes = 0;
    // Without an override a thread has no shadow location, so both lookups answer false and the
    // access goes to the address itself.
    EXPECT_FALSE(thread.GetShadowLocationForRead(0, At(0x40), location, bytes));
    EXPECT_FALSE(thread.GetShadowLocationForWrite(At(0x40), 4, location));
}

// Registers 20 and 21 of the main context pair up as one 64-bit value; register 40 of the second
// context, whose writes are deferred, goes to the target as its halves 41 and 42.
class paired_thread : public model_thread {
public:
    explicit paired_thread(const CommsPtr& comms, bool bigEndian)
        : model_thread(comms, DefaultId(), Description(bigEndian)) {
        // Registers 20 and 21 lie next to each other, so their pair fills bytes 0..7 of the
        // context. Register 23 names the read-only 22 as its partner, which sets up a pair that
        // may not be written.
        Add(20, 0, kMainContext, 0);
        Add(21, 4, kMainContext, 0);
        Add(22, 8, kMainContext, ThreadRegisterEntry::kReadOnlyFlag);
        Add(23, 12, kMainContext, 0);
        Add(40, 0, kSecondContext, 0);
        Add(44, 4, kSecondContext, 0);
    }

    bool DefersContextWrite(std::uint32_t contextClass) override {
        // Writes to this context class are queued until FlushPendingRegisterWrites instead of
        // changing the context buffer.
        return contextClass == kSecondContext;
    }
    bool GetRegisterPartner(std::uint32_t number, std::uint8_t part, std::uint32_t index,
                            RegisterSpecification& partner, bool& flag) override {
        flag = false;
        const std::map<std::uint32_t, std::uint32_t> pairs = {{20, 21}, {21, 20}, {23, 22}};
        const auto found = pairs.find(number);
        // A register without a partner gets itself back as the specification, and the return value
        // false tells the caller not to pair. Register 22 has no entry, so the link from 23 goes
        // one way.
        partner = RegisterSpecification{found == pairs.end() ? number : found->second, part, index};
        return found != pairs.end();
    }
    bool ExtractSubRegister(const RegisterSpecification& reg,
                            std::vector<SubRegisterPiece>& pieces) override {
        if (reg.number != 40) {
            return false;
        }
        // The last two numbers of a piece are its byte offset in the value and its length. Of
        // 0x9abcdef0, piece 41 takes bytes 0 and 1, 0xdef0, and piece 42 bytes 2 and 3, 0x9abc.
        pieces = {SubRegisterPiece{41, 0, 0, 0, 2}, SubRegisterPiece{42, 0, 0, 2, 2}};
        return true;
    }

private:
    static ProcessorEntry Description(bool bigEndian) {
        ProcessorEntry description;
        // This word decides the byte order of the thread, 1 for big-endian, and with it which
        // register of a pair holds the high half.
        description.threadWord = bigEndian ? 1 : 0;
        return description;
    }
    void Add(std::uint32_t number, std::uint32_t offset, std::uint32_t contextClass,
             std::uint32_t flags) {
        ThreadRegisterEntry entry;
        entry.number = number;
        entry.contextOffset = offset;
        entry.size = 4;
        entry.contextClass = contextClass;
        entry.flags = flags;
        entry.name = "r" + std::to_string(number);
        registerList().Add(entry);
    }
};

TEST(RegisterPartners, WideValuesJoinAndSplitAcrossThePair) {
    // Register 20 reads 0x11223344 in both orders and register 21 0x55667788. In little-endian
    // order 21 is the high half, which gives 0x5566778811223344; in big-endian order 20 is, which
    // gives 0x1122334455667788.
    struct {
        bool bigEndian;
        std::vector<std::uint8_t> context; // registers 20 and 21 as the context holds them
        std::uint64_t joined;
    } cases[] = {
        {false, {0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55}, 0x5566778811223344},
        {true, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}, 0x1122334455667788},
    };
    for (const auto& c : cases) {
        auto comms = boost::make_shared<model_comms>();
        paired_thread thread(comms, c.bigEndian);
        std::copy(c.context.begin(), c.context.end(), thread.mainContext.begin());
        integer_variant value;
        ASSERT_TRUE(thread.ReadRegisterFromContext(20, value, 8));
        EXPECT_EQ(value.to_uint64(), c.joined) << c.bigEndian;
        // Asked for its own width, a register stands alone.
        ASSERT_TRUE(thread.ReadRegisterFromContext(20, value, 4));
        EXPECT_EQ(value.to_uint64(), 0x11223344u) << c.bigEndian;
        ASSERT_TRUE(thread.ReadRegisterFromContext(20, value, -1));
        EXPECT_EQ(value.to_uint64(), 0x11223344u) << c.bigEndian;

        // Cleared so that the match below can come only from the write, which has to recreate both
        // registers byte for byte.
        thread.mainContext.fill(0);
        ASSERT_TRUE(thread.WriteRegisterToContext(20, integer_variant(c.joined), 8));
        EXPECT_EQ(
            std::vector<std::uint8_t>(thread.mainContext.begin(), thread.mainContext.begin() + 8),
            c.context)
            << c.bigEndian;
        // Nothing moves through the comms: the pair lives in the context.
        EXPECT_TRUE(comms->calls.empty());
    }
}

TEST(RegisterPartners, APairWithAReadOnlyHalfIsNotWrittenAtAll) {
    auto comms = boost::make_shared<model_comms>();
    paired_thread thread(comms, false);
    EXPECT_FALSE(
        thread.WriteRegisterToContext(23, integer_variant(std::uint64_t{0x1111222233334444}), 8));
    // Bytes 8..15 hold registers 22 and 23. They all stay 0, so the check for the read-only half
    // comes before either half is written; testing it in turn could leave the pair half updated.
    EXPECT_EQ(
        std::vector<std::uint8_t>(thread.mainContext.begin() + 8, thread.mainContext.begin() + 16),
        std::vector<std::uint8_t>(8, 0));
    EXPECT_FALSE(thread.WriteRegisterToContext(99, integer_variant(std::uint32_t{1}), 8));
}

TEST(RegisterPartners, DeferredWritesReachTheTargetAsSubRegistersInOnePass) {
    auto comms = boost::make_shared<model_comms>();
    paired_thread thread(comms, false);
    ThreadConnection connection(thread, false);
    ASSERT_TRUE(connection.IsConnected());
    ASSERT_TRUE(thread.WriteRegisterToContext(40, integer_variant(std::uint32_t{0x12345678})));
    ASSERT_TRUE(thread.WriteRegisterToContext(44, integer_variant(std::uint32_t{0xabcd})));
    // A second write of the split register replaces its pieces.
    ASSERT_TRUE(thread.WriteRegisterToContext(40, integer_variant(std::uint32_t{0x9abcdef0})));
    // Register 40 counts as its two pieces and 44 as one. The second write of 40 took the place of
    // the first, otherwise 5 would be pending.
    EXPECT_EQ(thread.PendingRegisterWriteCount(), 3u);
    comms->ClearCalls();
    thread.FlushPendingRegisterWrites();
    // One call carries all three registers, and the unsplit number 40 does not appear in it.
    EXPECT_EQ(comms->CallsOf("WriteRegisters"),
              std::vector<std::string>{"WriteRegisters 41 42 44"});
    EXPECT_EQ(comms->registers[41].to_uint64(), 0xdef0u);
    EXPECT_EQ(comms->registers[42].to_uint64(), 0x9abcu);
    EXPECT_EQ(comms->registers[44].to_uint64(), 0xabcdu);
}

TEST(RegisterPartners, AliasedRegistersOfABigEndianContext) {
    // Register 51 shares offset 16 with the double 50. In big-endian order it is the low half,
    // bytes 20..23, or 0x05060708; in little-endian order it is bytes 16..19, or 0x04030201. The
    // double 52 is built from two singles, and in big-endian order its first word is the low half,
    // so 11223344 55667788 reads as 0x5566778811223344.
    struct {
        bool bigEndian;
        std::uint32_t number;
        std::uint64_t value;
    } cases[] = {
        {true, 50, 0x0102030405060708},  {true, 51, 0x05060708},
        {true, 52, 0x5566778811223344},  {false, 51, 0x04030201},
        {false, 52, 0x8877665544332211},
    };
    const std::vector<std::uint8_t> context = {1,    2,    3,    4,    5,    6,    7,    8,
                                               0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    for (const auto& c : cases) {
        auto comms = boost::make_shared<model_comms>();
        paired_thread thread(comms, c.bigEndian);
        // 51 is the single inside the double 50; the double 52 is made of the singles 53 and 54.
        for (const auto& [number, offset, size, alias] : std::vector<std::array<std::uint32_t, 4>>{
                 {50, 16, 8, ThreadRegisterEntry::kNoNumber},
                 {51, 16, 4, 50},
                 {52, 24, 8, 53},
                 {53, 24, 4, ThreadRegisterEntry::kNoNumber},
                 {54, 28, 4, ThreadRegisterEntry::kNoNumber}}) {
            ThreadRegisterEntry entry;
            entry.number = number;
            entry.contextOffset = offset;
            entry.size = size;
            entry.aliasNumber = alias;
            entry.contextClass = CGenericThread::kMainContext;
            thread.registerList().Add(entry);
        }
        // Placed at byte 16, past the registers that paired_thread itself defines, which end at
        // byte 15.
        std::copy(context.begin(), context.end(), thread.mainContext.begin() + 16);
        integer_variant value;
        ASSERT_TRUE(thread.ReadRegisterFromContext(c.number, value));
        EXPECT_EQ(value.to_uint64(), c.value) << c.bigEndian << " " << c.number;
        // Written back, the value lands where it was read from.
        thread.mainContext.fill(0);
        ASSERT_TRUE(thread.WriteRegisterToContext(c.number, value));
        ASSERT_TRUE(thread.ReadRegisterFromContext(c.number, value));
        EXPECT_EQ(value.to_uint64(), c.value) << c.bigEndian << " " << c.number;
        if (c.bigEndian && c.number == 51) {
            // Byte 19 stays cleared and byte 23 holds the last byte of 0x05060708, so the write
            // went to bytes 20..23, not to the entry's own offset 16. Reading the value back could
            // not show this, since a read and a write that shared the mistake would agree.
            EXPECT_EQ(thread.mainContext[19], 0);
            EXPECT_EQ(thread.mainContext[23], 8);
        }
        if (c.bigEndian && c.number == 52) {
            // Compares bytes 24..31, the two singles that make up 52, with the original ones. The
            // end is counted from the back, end() - 32, which is byte 32 for a context of 64
            // bytes; another size would need another number here.
            EXPECT_EQ(std::vector<std::uint8_t>(thread.mainContext.begin() + 24,
                                                thread.mainContext.end() - 32),
                      std::vector<std::uint8_t>(context.begin() + 8, context.end()));
        }
    }
}

// A model whose split names a piece outside the value.
class bad_pieces_thread : public paired_thread {
public:
    using paired_thread::paired_thread;
    bool ExtractSubRegister(const RegisterSpecification&,
                            std::vector<SubRegisterPiece>& pieces) override {
        // The first piece fits the four-byte value and the second, bytes 6..9, does not. With a
        // good piece in front, storing pieces before checking them all would leave something
        // behind.
        pieces = {SubRegisterPiece{41, 0, 0, 0, 2}, SubRegisterPiece{42, 0, 0, 6, 4}};
        return true;
    }
};

TEST(RegisterPartners, PiecesOutsideTheValueAreRefusedWhole) {
    auto comms = boost::make_shared<model_comms>();
    bad_pieces_thread thread(comms, false);
    EXPECT_THROW(thread.RecordPendingWrite(RegisterSpecification{40, 0, 0}, 4,
                                           integer_variant(std::uint32_t{1})),
                 std::out_of_range);
    // Nothing is queued, not even the valid piece 41, so after the exception the pending writes
    // are as they were.
    EXPECT_EQ(thread.PendingRegisterWriteCount(), 0u);
}

// Records the breakpoint events with their words.
class notice_recorder : public TargetNotifier {
public:
    void NotifyBreakpointManager(CGenericTarget&, const std::vector<STPID>& ids, std::uint32_t code,
                                 const BreakpointNotice& info) override {
        // Each notice is about exactly one thread.
        EXPECT_EQ(ids.size(), 1u);
        // The text is code:info.code:word0,word1. The words are read with at(), so a notice with
        // fewer than two of them throws instead of reading past the end.
        events.push_back(std::to_string(code) + ":" + std::to_string(info.code) + ":" +
                         std::to_string(info.words.at(0)) + "," + std::to_string(info.words.at(1)));
    }
    std::vector<std::string> events;
};

TEST(RegisterWriteNotice, BreakpointManagersHearOfEveryWriteNotAskedToBeQuiet) {
    xq_test::one_core_target made;
    CGenericTarget& target = made.target;
    const boost::shared_ptr<model_comms>& comms = made.comms;
    const STPIDCore& core = made.core;
    notice_recorder notifier;
    target.SetNotifier(&notifier);

    STPID softwareId = STPID::ForThread(core, 0);
    // Makes this a software thread on the same core as the hardware thread below, and its notice
    // has to differ from the hardware one's.
    softwareId.softwareThread = 3;
    xq_test::core_thread software(softwareId, comms, ProcessorEntry(), &target, nullptr);
    software.osInfo().osKind = COSInfo::kFirstRTOS;
    CGenericThread& hardware = *target.GetThread(0);
    ThreadRegisterEntry plain;
    plain.number = 3;
    plain.size = 4;
    plain.name = "r3";
    // The cast gives both elements of the braced list the same pointer type; without it the list's
    // type could not be deduced.
    for (CGenericThread* thread : {&hardware, static_cast<CGenericThread*>(&software)}) {
        thread->registerList().Add(plain);
        // Stopped, and connected once, so that the writes' connections change nothing else.
        thread->SetStopCount(7, 1);
        thread->TestConnect();
        thread->SetStopCount(7, 1);
    }
    // Taken after the set-up, so that the difference checked at the end comes from the register
    // writes alone.
    const std::uint32_t stops = software.stopCount();
    const integer_variant value(std::uint32_t{0x77});

    EXPECT_TRUE(hardware.WriteRegister(3, value));
    EXPECT_TRUE(hardware.WriteRegister(3, value, true, -1));
    EXPECT_TRUE(software.WriteRegister(3, value, false, -1));
    EXPECT_FALSE(software.WriteRegister(9, value, false, -1)); // unknown: no write, no notice
    // Four calls give two notices: the second hardware write asked for quiet and the write of
    // register 9 failed. The quiet write still reaches the target, which is why three
    // WriteRegisters calls are counted below.
    EXPECT_EQ(notifier.events, (std::vector<std::string>{"7:0:0,0", "7:0:7,3"}));
    EXPECT_EQ(software.stopDetail(), 3u);
    // The successful write moves the software thread's stop count on by one; the refused write of
    // register 9 does not.
    EXPECT_EQ(software.stopCount(), stops + 1);
    EXPECT_EQ(comms->CountOf("WriteRegisters"), 3);
}

} // namespace
