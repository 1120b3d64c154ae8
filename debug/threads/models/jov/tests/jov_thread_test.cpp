#include "debug/threads/models/jov/jov_thread.h"

#include "bsp/packages/cached_bsp_file_system.h"
#include "bsp/packages/tests/package_fixture.h"
#include "bsp/packages/ziz_context.h"
#include "debug/breakpoints/quv_hardware_breakpoints.h"
#include "debug/targets/dis_quv.h"
#include "debug/targets/target.h"
#include "debug/targets/target_breakpoints.h"
#include "debug/tests/support/hardware_parts.h"
#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"
#include "debug/tests/support/test_target.h"
#include "debug/threads/models/thread_models.h"
#include "debug/threads/previous_address.h"
#include "debug/threads/thread_factory.h"
#include "foundation/log/logger.h"
#include "targets/jov_config.h"
#include "targets/korva_jov_naming_schemes.h"
#include "testing/jtag_chain/quv_system_model.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// The core's comms with the answer to the simulator question.
class jov_comms : public xq_test::model_comms {
public:
    // Read when the thread asks whether it runs on a simulator. Tests set it before they make the
    // thread, since the translation windows are built with the answer: their target memory type is
    // 16 on a simulator and 12 on hardware.
    bool simulator = false;
    bool IsSimulator(const VrellSerialNum&) override { return simulator; }

    // Stores the word least significant byte first, the order in which the thread's word reads
    // take it back: 0x12345678 is laid down as 78 56 34 12.
    void PutWord(std::uint64_t address, std::uint32_t word) {
        PutBytes(address,
                 {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
                  static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 24)});
    }
};

// A core by generation: the identification word and version word the description takes.
struct Core {
    std::int32_t version;
    std::uint32_t id;
    // The version word matters from 420 on, where several versions share one identification word.
    // For 0x040100 the bytes 4 and 1 give 410, and adding 110 gives version 520; for 0x030400 they
    // give 340 and so 450.
    std::uint32_t versionWord;
};

// Core types 1 to 5 are known by number; later ones give their version by the version word
// (hundreds and tens, less 110).
const Core kCores[] = {
    {220, 0x0F010001, 0},        {230, 0x0F010002, 0},        {310, 0x0F010003, 0},
    {320, 0x0F010004, 0},        {330, 0x0F010005, 0},        {420, 0x0F010006, 0x030100},
    {450, 0x0F010006, 0x030400}, {510, 0x0F010006, 0x040000}, {520, 0x0F010006, 0x040100},
};

// An unknown version records a test failure and still returns a usable core, so the caller goes on
// with a 220 core and the message names the version that was asked for.
Core CoreOf(std::int32_t version) {
    for (const Core& core : kCores) {
        if (core.version == version) {
            return core;
        }
    }
    ADD_FAILURE() << version;
    return kCores[0];
}

// What the core answers: its static configuration block, ZIZ words, limit word and VU word.
struct CoreState {
    // 22 words make the 88 bytes of the static configuration context. Register ids map onto it by
    // offset: register 151 has offset 24 and therefore reads word 6.
    std::array<std::uint32_t, 22> staticConfig{};
    // Words 0 to 3 are served as one block of 16 bytes. Words 4 and 5 sit at a different bus
    // address, and the window map uses them from version 520 on.
    std::array<std::uint32_t, 6> ziz{};
    std::uint32_t limitWord = 0;
    std::uint32_t vuWord = 0;
    // When false, Serve leaves the static block out of the comms, so the thread's context read
    // fails and it has to fall back on its defaults.
    bool hasStatic = true;
};

// Each static word first gets a value of its own, 0x100 times its index plus one, so that a read
// of the wrong word shows up: word 6 holds 0x700. The words the windows and space descriptions
// depend on are then overwritten with plausible sizes.
CoreState TypicalState() {
    CoreState s;
    for (std::size_t i = 0; i < s.staticConfig.size(); ++i) {
        s.staticConfig[i] = 0x100 * (i + 1);
    }
    s.staticConfig[2] = 0x40;   // code base
    s.staticConfig[3] = 0x1000; // code size
    s.staticConfig[9] = 0x3000; // peripheral size
    // A region's bus base is 0xB4000000 plus four times the word shifted right by 8. Word 1,
    // 0x00100000, gives 0x1000 and so 0xB4004000; word 0, the highest here, gives 0xB4030004.
    // These bases have to stay below the limit from limitWord or their windows would be left out.
    s.ziz = {0x00C00100, 0x00100000, 0x00140000, 0, 0x00180000, 0x001C0000};
    // Shifted right by 8 this is 0x10000, times four 0x40000, so the region windows end at
    // 0xB4040000, above the bases of the ZIZ words.
    s.limitWord = 0x01000000;
    // Gives three VU units on the versions that read the word. The descriptions in these tests say
    // two, so an expectation can tell which source the thread used.
    s.vuWord = 3u << 10;
    return s;
}

// Puts the words where a thread of this generation and number looks for them. It works on
// core.version, not on the identification word, so a core whose id was replaced by the
// variable-length one is still served at the addresses of its version.
void Serve(jov_comms& comms, const Core& core, const CoreState& s, std::int32_t thread) {
    if (s.hasStatic) {
        std::vector<std::uint8_t> block(88);
        std::memcpy(block.data(), s.staticConfig.data(), 88);
        comms.registerBlocks[jov::kStaticConfigContext] = block;
    }
    // 560 zero bytes, the size the thread asks for when it reads the general context. Tests that
    // need register values replace the block afterwards and invalidate the thread's context.
    comms.registerBlocks[jov::kGeneralContext] = std::vector<std::uint8_t>(560);
    // On version 320 each hardware thread has its own block, 16 bytes apart: thread 2 reads from
    // 0x0484E840. The other generations are served at 0x0484E820 whatever the thread number.
    const std::uint32_t zizAt = 0x0484E820u + (core.version == 320 ? 16u * thread : 0u);
    for (int w = 0; w < 4; ++w) {
        comms.PutWord(zizAt + 4 * w, s.ziz[w]);
    }
    comms.PutWord(0x0204E910u + 8u * thread, s.ziz[4]);
    comms.PutWord(0x0204E914u + 8u * thread, s.ziz[5]);
    // The peripheral space moved between generations, and the limit word moved with it: it sits at
    // 0x0484E800 below version 330 and at 0x0204E800 from 330 on.
    const std::uint32_t peripheralBus = core.version < 330 ? 0x04840000u : 0x02040000u;
    comms.PutWord(peripheralBus + 0xE800, s.limitWord);
    // Below 510 the word is left unserved, since those versions keep the unit count of their
    // description.
    if (core.version >= 510) {
        comms.PutWord(0x02040000u, s.vuWord);
    }
}

class JovThreadTest : public ::testing::Test {
protected:
    // Builds a thread for a version on the fixture's current comms. Serve comes first because the
    // constructor already reads the static configuration, ZIZ and limit words. There is no target
    // and hence no board, so rules that consult a board setting fall back on the version. A test
    // that loops over versions puts a fresh comms object in place before each call, or words
    // served for one version would still answer the next.
    std::unique_ptr<CThreadJOV> Make(std::int32_t version, std::int32_t vu = 2,
                                     std::int32_t thread = 0,
                                     const CoreState& state = TypicalState(), bool variable = false,
                                     const STPID& id = xq_test::model_thread::DefaultId()) {
        Core core = CoreOf(version);
        if (variable) {
            // Replacing the id makes the description one of a core with instructions of 3, 6 and
            // 12 bytes. The version word is kept, so this needs a version that is given by its
            // version word, such as 450.
            core.id = 0x0F010010;
        }
        Serve(*comms, core, state, thread);
        auto config = boost::make_shared<targets::jov::config>(core.id, core.versionWord, vu);
        config->set_thread_number(thread);
        ProcessorEntry processor;
        processor.processorType = CThreadJOV::kProcessorType;
        processor.socIndex = 0;
        processor.coreIndex = 0;
        processor.cpuInfo = config;
        return std::make_unique<CThreadJOV>(id, comms, processor, nullptr, nullptr);
    }

    boost::shared_ptr<jov_comms> comms = boost::make_shared<jov_comms>();
};

// ---- Register and context layout. ----

TEST(JovLayoutTest, RegisterIdsLiveAtTheirContextOffsets) {
    // The offsets do not rise evenly with the id. Registers 32 to 35 are single bytes at 128 to
    // 131, 84 to 87 sit at 372, behind 92 to 103, and 175 falls between 167 and 168. Ids with
    // context 0 belong to no buffer and are reached by number, so their offset is 0.
    const struct {
        std::uint32_t id;
        std::uint32_t context;
        std::uint32_t offset;
    } cases[] = {
        {0, 2, 0},       {31, 2, 124},    {32, 2, 128},    {35, 2, 131},    {36, 2, 132},
        {83, 2, 320},    {84, 2, 372},    {87, 2, 384},    {88, 0, 0},      {91, 0, 0},
        {92, 2, 324},    {103, 2, 368},   {104, 2, 388},   {141, 2, 536},   {146, 2, 556},
        {147, 4096, 0},  {149, 4096, 8},  {150, 4096, 12}, {151, 4096, 24}, {152, 4096, 28},
        {153, 4096, 16}, {154, 4096, 20}, {155, 4096, 32}, {158, 4096, 44}, {159, 8, 0},
        {160, 0, 0},     {165, 8192, 0},  {166, 8192, 2},  {167, 8192, 4},  {168, 8192, 12},
        {174, 8192, 60}, {175, 8192, 8},  {182, 8192, 64}, {183, 4096, 48}, {192, 4096, 84},
        {193, 8, 4},     {195, 8, 12},    {196, 0, 0},     {197, 8192, 68}, {204, 8192, 96},
        {205, 0, 0},     {2433, 0, 0},    {2434, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const jov::LayoutEntry entry = jov::LayoutOf(c.id);
        EXPECT_EQ(jov::ContextIdOfIndex(entry.contextIndex), c.context);
        EXPECT_EQ(entry.offset, c.offset);
    }
    // The layout table stores a small index, and the context id is looked up from it. Most ids are
    // single bits, but index 6 gives 262, which is 256, 4 and 2 together. Indexes -1 and 7 have no
    // context and give 0.
    const std::pair<std::int32_t, std::uint32_t> indexes[] = {
        {-1, 0},  {0, 2}, {1, 4},    {2, 8},    {3, 16},    {4, 256},   {5, 512},
        {6, 262}, {7, 0}, {8, 2048}, {9, 1024}, {10, 4096}, {11, 8192}, {12, 16384},
    };
    for (const auto& index : indexes) {
        EXPECT_EQ(jov::ContextIdOfIndex(index.first), index.second) << index.first;
    }
}

TEST(JovLayoutTest, UnitRangesMapOntoTheUnitBlocks) {
    // Unit -1 means the current view and returns the range as it is. Bank 0 starts at 210 with 137
    // ids a unit, so unit 1 starts at 347 and its 132 to 134 become 479 to 481. Bank 1 starts at
    // 1308 with 134 ids a unit and keeps 138 and 139 at offsets 132 and 133: unit 3 starts at 1710
    // and gives 1842 and 1843. Ranges that no unit block holds, and unit 8, give -1 for both ends.
    const struct {
        std::int32_t first, last, unit, bank;
        jov::IdRange expected;
    } cases[] = {
        {0, 15, -1, 0, {0, 15}},      {140, 141, -1, 0, {140, 141}}, {0, 15, 0, 0, {210, 225}},
        {0, 15, 7, 1, {2246, 2261}},  {138, 139, 0, 0, {345, 346}},  {138, 139, 3, 1, {1842, 1843}},
        {132, 134, 1, 0, {479, 481}}, {0, 3, 8, 0, {-1, -1}},        {0, 140, 0, 0, {-1, -1}},
        {140, 141, 0, 1, {-1, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.first << "-" << c.last << " u" << c.unit << " b" << c.bank);
        EXPECT_EQ(jov::MapUnitRegisterRange(c.first, c.last, c.unit, c.bank), c.expected);
    }
}

TEST_F(JovThreadTest, ContextBuffersHaveTheirSizesByGeneration) {
    for (std::int32_t version : {230, 310}) {
        auto thread = Make(version);
        EXPECT_EQ(thread->GetContextSize(0), 560);
        EXPECT_EQ(thread->GetContextSize(2), 560);
        EXPECT_EQ(thread->GetContextSize(4096), 88);
        // The register layout explains both sizes. Up to id 182 the last word of the hardware
        // return stack category is at offset 64, which ends at 68; the ids up to 204 that come
        // with version 310 end at 96 plus 4, which is 100.
        EXPECT_EQ(thread->GetContextSize(8192), version < 310 ? 68 : 100);
        EXPECT_EQ(thread->GetContextSize(8), 0);
        // Context 8 has registers in the layout but no buffer in the thread, so a caller must be
        // ready for a null pointer and a size of 0.
        EXPECT_EQ(thread->GetContext(8), nullptr);
        // Class 0 is answered with the general buffer, so a non-null pointer alone does not prove
        // that a register of class 0 lives in it.
        EXPECT_EQ(thread->GetContext(0), thread->GetContext(2));
    }
}

// The list by VU unit count: the current view, three static registers, bank-0 blocks from two
// units on, bank-1 blocks from one, and the further registers with any unit.
TEST_F(JovThreadTest, TheRegisterListFollowsTheVuUnits) {
    for (std::int32_t vu : {0, 1, 2, 8, 9}) {
        SCOPED_TRACE(vu);
        auto thread = Make(330, vu);
        std::set<std::uint32_t> ids;
        for (const ThreadRegisterEntry& e : thread->registerList().Entries()) {
            ids.insert(e.number);
        }
        // The list stops at eight units. A description with nine must give the same list as one
        // with eight, not ids beyond the last block.
        const std::int32_t n = std::min(vu, 8);
        // Current view: 0-87 without none, 92-141; the three static ranges.
        for (std::uint32_t id :
             {0u, 35u, 87u, 92u, 128u, 137u, 140u, 141u, 147u, 148u, 151u, 152u, 153u, 154u}) {
            EXPECT_EQ(ids.count(id), 1u) << id;
        }
        for (std::uint32_t id : {88u, 91u, 149u, 150u, 155u, 159u, 165u}) {
            EXPECT_EQ(ids.count(id), 0u) << id;
        }
        for (std::int32_t unit = 0; unit < 8; ++unit) {
            // With a single unit the bank-0 blocks are left out altogether, while bank 1 is listed
            // from the first unit on.
            const bool bank0 = n >= 2 && unit < n;
            const bool bank1 = unit < n;
            EXPECT_EQ(ids.count(jov::UnitBase(unit, 0)), bank0 ? 1u : 0u) << unit;
            EXPECT_EQ(ids.count(jov::UnitBase(unit, 0) + 134), bank0 ? 1u : 0u) << unit;
            EXPECT_EQ(ids.count(jov::UnitBase(unit, 1)), bank1 ? 1u : 0u) << unit;
            // Bank 1 lists no 132-134: its 138-139 sit at 132-133, the last of its 134 ids.
            EXPECT_EQ(ids.count(jov::UnitBase(unit, 1) + 133), bank1 ? 1u : 0u) << unit;
        }
        EXPECT_EQ(ids.count(1306), n >= 1 ? 1u : 0u);
        EXPECT_EQ(ids.count(2380), n >= 1 ? 1u : 0u);
        EXPECT_EQ(ids.count(2433), n >= 1 ? 1u : 0u);
        // The current view lists 138 ids, a bank-0 unit block 133 and a bank-1 block 130; unit 0
        // of bank 1 adds two, the further registers are 54.
        const std::size_t units =
            static_cast<std::size_t>(n >= 2 ? n : 0) * 133 + static_cast<std::size_t>(n) * 130;
        const std::size_t further = n >= 1 ? 2 + 54 : 0;
        // With two units this is 138 + 6 + 2 * 133 + 2 * 130 + 56 = 726 ids; with one unit the
        // bank-0 part drops out and 330 remain; with none the list is the 144 ids of the current
        // view and the static ranges.
        EXPECT_EQ(ids.size(), 138 + 6 + units + further);
        // The set drops repeated numbers and the entry list does not, so equal sizes mean that no
        // register was listed twice.
        EXPECT_EQ(thread->registerList().Entries().size(), ids.size());
    }
}

// Names, sizes, contexts and bits against the Jov register tables.
TEST_F(JovThreadTest, RegistersCarryTheJovNamesSizesAndBits) {
    auto thread = Make(330, 1);
    const auto& names = targets::jov_naming_scheme().index_names;
    for (const ThreadRegisterEntry& e : thread->registerList().Entries()) {
        SCOPED_TRACE(e.number);
        const std::string& all = names.at(e.number);
        // A scheme entry may hold several names separated by blanks, and the thread shows the
        // first. Without a blank, find returns npos and substr takes the whole string.
        EXPECT_EQ(e.name, all.substr(0, all.find(' ')));
        EXPECT_EQ(e.size, targets::jov_register_size(e.number));
        const jov::LayoutEntry layout = jov::LayoutOf(e.number);
        EXPECT_EQ(e.contextClass, jov::ContextIdOfIndex(layout.contextIndex));
        EXPECT_EQ(e.contextOffset, layout.offset);
        // A register of a buffered context lies inside its buffer; the others go by number.
        if (thread->GetContext(e.contextClass) != nullptr && e.contextClass != 0) {
            // Class 0 is excluded because GetContext answers it with the general buffer, although
            // registers of that class have no place in it. The sum is taken in 64 bits so that it
            // cannot wrap.
            EXPECT_LE(std::uint64_t{e.contextOffset} + e.size,
                      thread->GetContextSize(e.contextClass));
        }
    }
    // Kind 0 leaves the register whole and goes with 255 in both bit fields. Register 1308 + 32 is
    // register 32 in bank 1 of unit 0 and must carry the same kind and the same bits, 0 to 5, as
    // the current view's register 32.
    const struct {
        std::uint32_t id;
        std::uint32_t group, flags, kind;
        std::uint8_t first, last;
    } cases[] = {
        {0, 8192, 0, 0, 255, 255}, {32, 1, 0, 2, 0, 5},        {44, 16384, 8, 0, 255, 255},
        {100, 1, 8, 2, 26, 31},    {84, 1, 8, 2, 26, 31},      {104, 1, 0, 1, 0, 23},
        {120, 1, 0, 2, 0, 23},     {141, 1, 0, 1, 0, 23},      {147, 1, 8, 0, 255, 255},
        {1306, 1, 0, 1, 0, 23},    {1308 + 32, 1, 0, 2, 0, 5}, {2430, 1, 8, 0, 255, 255},
        {2380, 1, 0, 0, 255, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        ThreadRegisterEntry e;
        ASSERT_TRUE(thread->registerList().FindByNumber(c.id, e));
        EXPECT_EQ(thread->RegisterGroup(c.id), c.group);
        EXPECT_EQ(e.flags, c.flags);
        EXPECT_EQ(e.bitFieldKind, c.kind);
        EXPECT_EQ(e.firstBit, c.first);
        EXPECT_EQ(e.lastBit, c.last);
    }
}

// Register values come from the context the core gave: the PC from the general block, a static
// configuration word from the static block.
TEST_F(JovThreadTest, ContextReadsAnswerTheCoresRegisters) {
    std::vector<std::uint8_t> general(560);
    for (std::size_t i = 0; i < general.size(); ++i) {
        // The pattern makes neighbouring bytes differ, so an offset that is off by one is noticed.
        // Bytes 536 to 539 become 49, 4C, 4F and 52 in hexadecimal, which is the word 0x524F4C49,
        // and its low 17 bits, 0x14C49, are the expected PC.
        general[i] = static_cast<std::uint8_t>(i * 3 + 1);
    }
    auto thread = Make(310);
    comms->registerBlocks[2] = general;
    // The block was replaced after the thread had been made, so whatever the thread holds of the
    // earlier, zeroed one has to be dropped before the read.
    thread->InvalidateContext();
    integer_variant value;
    ASSERT_TRUE(thread->ReadRegister(141, value));
    std::uint32_t pc = 0;
    std::memcpy(&pc, general.data() + 536, 4);
    // Narrow data: the PC is bits 0 to 16.
    EXPECT_EQ(value.to_uint64(), pc & 0x1FFFFu);
    ASSERT_TRUE(thread->ReadRegister(151, value));
    // Register 151 is at offset 24 of the static context, word 6, which is 0x700 here. A core of
    // version 320 or later would not do for this check, because the wide geometry replaces that
    // word with 0x100000.
    EXPECT_EQ(value.to_uint64(), TypicalState().staticConfig[6]);
}

// The general context is read once per halt the comms vouch for; whatever may change the core's
// registers ends it.
TEST_F(JovThreadTest, TheGeneralContextIsReadOncePerStampedHalt) {
    auto thread = Make(310);
    // Reads five registers, one of them twice, and returns how many whole-context reads of class 2
    // that took. One means the first read filled the buffer and the others used it, none means the
    // buffer was still held, and five means that nothing was kept between calls. The call list is
    // cleared at the start, so each count stands for itself.
    const auto generalReads = [&] {
        integer_variant value;
        comms->ClearCalls();
        for (std::uint32_t id : {0u, 5u, 40u, 141u, 0u}) {
            EXPECT_TRUE(thread->ReadRegister(id, value)) << id;
        }
        const std::vector<std::string> reads = comms->CallsOf("ReadRegisterBuffer");
        return std::count(reads.begin(), reads.end(), "ReadRegisterBuffer 2 560");
    };
    MemoryAccessOptions request;
    request.memoryType = {8, 0, 0, 0};
    std::uint32_t word = 0;
    const struct {
        const char* name;
        std::function<void()> change;
    } endings[] = {
        {"a reset", [&] { thread->InvalidateContext(); }},
        {"a resume", [&] { thread->PrepareResume(CGenericThread::ResumeRecord()); }},
        {"a new run state",
         [&] {
             thread->SetRunState(3);
             // State 3 counts as running and state 1 as stopped. Going through 3 is what ends the
             // kept context; the same stop state set again would not show it.
             thread->SetRunState(1);
         }},
        {"a memory write",
         [&] {
             thread->WriteMemoryChecked(TargetAddress(0x10, TargetAddress::kind_32), 4, &word,
                                        request);
         }},
        {"a write of a register outside the contexts",
         [&] { EXPECT_TRUE(thread->WriteRegister(210, integer_variant(std::uint32_t{0}))); }},
        // A setting, a command list or a new script call: the comms no longer vouch for the
        // halt the context was read at.
        {"a new stamp of the comms", [&] { ++comms->haltStamp; }},
    };
    // A stamp other than 0 is the comms' word that the halt is still the same one. It has to be
    // set before the first read, because the context is kept together with the mark of the halt it
    // was read at.
    comms->haltStamp = 1;
    thread->SetRunState(1);
    ASSERT_TRUE(thread->IsStopped());
    EXPECT_EQ(generalReads(), 1);
    EXPECT_EQ(generalReads(), 0);
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.name);
        ending.change();
        // The changes may leave the thread in another run state, and a running thread reads the
        // context at each call. Stopping it again makes sure that a count of 1 comes from the
        // ended context and not from a running core.
        thread->SetRunState(1);
        EXPECT_EQ(generalReads(), 1);
        // The second count shows that the change ended the context once and did not switch the
        // keeping off.
        EXPECT_EQ(generalReads(), 0);
    }
    // A register write into the context keeps it: the buffer holds what the core was given.
    EXPECT_TRUE(thread->WriteRegister(5, integer_variant(std::uint32_t{0x1234})));
    EXPECT_EQ(generalReads(), 0);
    integer_variant value;
    ASSERT_TRUE(thread->ReadRegister(5, value));
    // The value comes from the kept buffer, as no context read took place, so the write must have
    // updated the buffer as well as the core.
    EXPECT_EQ(value.to_uint64(), 0x1234u);
    // A halt the comms do not vouch for is read at every connection.
    comms->haltStamp = 0;
    // Stamp 0 vouches for nothing, so each of the five register reads fetches the context anew.
    EXPECT_EQ(generalReads(), 5);
    comms->haltStamp = 7;
    // A stamp that differs from the one the context was kept under costs one read, after which
    // keeping works again.
    EXPECT_EQ(generalReads(), 1);
    // A running core's registers are read at every call.
    thread->SetRunState(3);
    ASSERT_FALSE(thread->IsStopped());
    EXPECT_EQ(generalReads(), 5);
}

// ---- Static configuration, memory spaces and windows. ----

struct ExpectedWindow {
    // The space is the key of the translation in the comms layer's map. The bases and the limit
    // are in bytes, and the units say how many bytes one address of the space takes on each side:
    // code goes from 12 to 16.
    std::int32_t space;
    std::uint64_t source, target, limit;
    std::int32_t sourceUnit, targetUnit, access;
    std::uint32_t mask;
    std::int32_t shift;
};

// The window map as the core's words give it.
std::vector<ExpectedWindow> ExpectedWindows(std::int32_t version, const CoreState& s, bool wide,
                                            const std::array<std::uint32_t, 22>& config) {
    // Mirrors how the thread turns a region descriptor into a bus address: the low 8 bits are
    // dropped and the rest counts 4-byte words. 0x00140000 gives 0x1400 words, so region B starts
    // at 0xB4005000.
    const auto region = [](std::uint32_t d) { return 0xB4000000ull + 4ull * (d >> 8); };
    // A limit word of zero does not mean an empty region: a built-in extent of 0x156F00 bytes
    // takes its place and the limit becomes 0xB4156F00.
    const std::uint64_t limit =
        0xB4000000ull + (s.limitWord ? 4ull * (s.limitWord >> 8) : 0x156F00ull);
    // Both words count code units. With a base of 0x40 and a size of 0x1000, the code limit is
    // 0x80000000 + 16 * 0x1040 = 0x80010400, each unit taking 16 bytes on the bus.
    const std::uint64_t cb = config[2], cs = config[3];
    const std::uint64_t bus = version < 330 ? 0x04800000 : 0x02000000;
    const std::uint64_t peripheral = version < 330 ? 0x04840000 : 0x02040000;
    std::vector<ExpectedWindow> w = {
        {0, 12 * cb, 0x80000000 + 12 * cb, 0x80000000 + 16 * (cb + cs), 12, 16, 0, ~0u, 0},
        {8, 4ull * config[4], region(s.ziz[1]), limit, 4, 4, 0, ~0u, 0},
        {9, 4ull * config[6], region(s.ziz[2]), limit, 4, 4, 0, wide ? ~0u : 0xFFFF0000u,
         wide ? 0 : 8},
        {17, 0x1FC0000, region(s.ziz[0]), limit, 4, 4, 0, ~0u, 0},
        {10, config[8], peripheral, 0xFFFFFFFF, 4, 4, 0, ~0u, 0},
        {13, 0xB0000000, 0xB0000000, 0xFFFFFFFF, 1, 1, 0, ~0u, 0},
        {12, bus, bus, 0xFFFFFFFF, 1, 1, 4, ~0u, 0},
        {16, 0, 0, 0xFFFFFFFF, 1, 1, 4, ~0u, 0},
    };
    // Regions C and D exist from version 520 on. Their sources are fixed byte addresses, four
    // times the region starts 0x200000 and 0x300000 that the space descriptions give.
    if (version >= 520) {
        w.push_back({20, 0x800000, region(s.ziz[4]), limit, 4, 4, 0, ~0u, 0});
        w.push_back({22, 0xC00000, region(s.ziz[5]), limit, 4, 4, 0, ~0u, 0});
    }
    return w;
}

TEST_F(JovThreadTest, TheWindowMapFollowsTheCoresWordsInEveryGeneration) {
    for (std::int32_t version : {320, 330, 420, 450, 510, 520}) {
        for (bool simulator : {false, true}) {
            SCOPED_TRACE(testing::Message() << version << (simulator ? " sim" : " hw"));
            // A fresh object for each round keeps the words served for the previous version from
            // answering this one, as the generations read the limit and the VU word at different
            // addresses.
            comms = boost::make_shared<jov_comms>();
            comms->simulator = simulator;
            // The probe type is the same in the hardware and the simulator round; it is there so
            // that versions from 510 on read their VU word. Whether the windows are those of a
            // simulator is decided by the answer of the comms.
            const STPID simulatorProbe =
                STPID::ForCore(STPIDCore(VrellSerialNum(VrellSerialNum::XqSim, "1"), 0, 0));
            auto thread = Make(version, 2, 1, TypicalState(), false, simulatorProbe);
            EXPECT_TRUE(thread->StaticConfigValid());
            EXPECT_EQ(thread->Ziz()[1], TypicalState().ziz[1]);
            QuvComms* quv = thread->Quv();
            ASSERT_NE(quv, nullptr);
            // The expectation is built from the thread's own static words, not from the served
            // ones, because the wide geometry rewrites them: word 6 was served as 0x700 and is
            // 0x100000 afterwards, which puts the source of region B at 0x400000.
            const auto expected =
                ExpectedWindows(version, TypicalState(), true, thread->StaticConfig());
            // Together with the lookup of each expected space, the equal count rules out windows
            // that nobody asked for.
            EXPECT_EQ(quv->translations.size(), expected.size());
            for (const ExpectedWindow& e : expected) {
                SCOPED_TRACE(e.space);
                ASSERT_EQ(quv->translations.count(e.space), 1u);
                const QuvTranslation& t = quv->translations.at(e.space);
                EXPECT_EQ(t.sourceBase.value, e.source);
                EXPECT_EQ(t.targetBase.value, e.target);
                EXPECT_EQ(t.targetEnd.value, e.limit);
                EXPECT_EQ(t.sourceUnit, e.sourceUnit);
                EXPECT_EQ(t.targetUnit, e.targetUnit);
                EXPECT_EQ(t.accessSize, e.access);
                EXPECT_EQ(t.mask, e.mask);
                EXPECT_EQ(t.shift, e.shift);
                EXPECT_EQ(t.targetMemoryType, simulator ? 16 : 12);
                EXPECT_EQ(t.swapWords, 0);
            }
            // Geometry: the code range kept, region A/B from the wide rule.
            EXPECT_EQ(thread->StaticConfig()[2], 0x40u);
            EXPECT_EQ(thread->StaticConfig()[3], 0x1000u);
            EXPECT_EQ(thread->StaticConfig()[6], 0x100000u);
            // Version 510 on reads the VU-unit word and lists its units, except through a probe of
            // type 2 (the default thread's).
            EXPECT_EQ(thread->VuUnits(), version >= 510 ? 3 : 2);
            ThreadRegisterEntry third;
            // Unit 2 is the third one, so its bank-1 block is listed when the VU word gave three
            // units and missing when the description's two still hold.
            EXPECT_EQ(thread->registerList().FindByNumber(jov::UnitBase(2, 1), third),
                      version >= 510);
            comms = boost::make_shared<jov_comms>();
            // The same versions through the default probe, for which the VU word is not used: the
            // count of the description stays, from 510 on too.
            EXPECT_EQ(Make(version, 2, 1)->VuUnits(), 2);
        }
    }
}

// A read of region A lands in the window: the bus address of the region descriptor.
TEST_F(JovThreadTest, RegionMemoryIsReadThroughItsWindow) {
    auto thread = Make(330);
    // Region A starts at bus address 0xB4004000, so the word has to be placed at 0xB4004040 for
    // the read of address 0x40 to find it.
    const std::uint64_t bus = 0xB4000000ull + 4ull * (TypicalState().ziz[1] >> 8);
    comms->PutWord(bus + 0x40, 0x12345678);
    comms->ClearCalls();
    MemoryAccessOptions request;
    request.memoryType = {8, 0, 0, 0};
    std::uint32_t word = 0;
    const MemoryAccessResults results =
        thread->ReadMemoryChecked(TargetAddress(0x40, TargetAddress::kind_32), 4, &word, request);
    ASSERT_TRUE(results.AllSucceeded());
    EXPECT_EQ(word, 0x12345678u);
    bool viaBus = false;
    // The read may come with others, such as a look at the ZIZ words, so the list is searched for
    // one of memory type 12, the system bus on hardware, at the translated address.
    for (const std::string& call : comms->CallsOf("ReadDataBuffer")) {
        viaBus = viaBus || call.find("ReadDataBuffer 12 " + std::to_string(bus + 0x40)) == 0;
    }
    EXPECT_TRUE(viaBus);
}

TEST_F(JovThreadTest, VersionThreeTwentyReadsTheZizBlockOfItsThread) {
    CoreState other = TypicalState();
    other.ziz[1] = 0x00300000;
    // Thread 2's block sits 32 bytes above thread 0's.
    auto thread = Make(320, 2, 2, other);
    EXPECT_EQ(thread->Ziz()[1], 0x00300000u);
    // 0x00300000 shifted right by 8 is 0x3000, and four bytes for each gives 0xB400C000. A thread
    // that read the block of thread 0 would find no words there at all.
    EXPECT_EQ(thread->Quv()->translations.at(8).targetBase.value, 0xB4000000ull + 4 * 0x3000);
}

TEST_F(JovThreadTest, OlderCoresHaveOneCodeWindowAndDefaultsWhenTheBlockIsImplausible) {
    CoreState s = TypicalState();
    // Equal bases for regions A and B are the sign of a block that cannot be right. The read
    // itself worked, which is why the configuration still counts as valid although its words are
    // replaced.
    s.staticConfig[4] = 0x5000;
    s.staticConfig[6] = 0x5000;
    auto thread = Make(310, 2, 0, s);
    // Region A base equal to region B base: defaults, still a valid read.
    EXPECT_TRUE(thread->StaticConfigValid());
    EXPECT_EQ(thread->StaticConfig()[0], CoreOf(310).id);
    EXPECT_EQ(thread->StaticConfig()[3], 0x8000u);
    EXPECT_EQ(thread->StaticConfig()[12], 96u);
    QuvComms* quv = thread->Quv();
    ASSERT_NE(quv, nullptr);
    ASSERT_EQ(quv->translations.size(), 1u);
    const QuvTranslation& code = quv->translations.at(0);
    // The default code size of 0x8000 units at 12 bytes each ends the window at 0x60000. On this
    // generation the window stays in memory type 0 and swaps words, instead of leading onto the
    // system bus.
    EXPECT_EQ(code.targetEnd.value, 12u * 0x8000);
    EXPECT_EQ(code.swapWords, 1);
    EXPECT_EQ(code.targetMemoryType, 0);
}

TEST_F(JovThreadTest, AFailedStaticReadLeavesDefaults) {
    CoreState s = TypicalState();
    s.hasStatic = false;
    auto thread = Make(330, 2, 0, s);
    // Unlike an implausible block, a failed read leaves the configuration marked invalid, yet the
    // words hold defaults, so code that uses them without asking still finds a usable geometry.
    EXPECT_FALSE(thread->StaticConfigValid());
    EXPECT_EQ(thread->StaticConfig()[1], 0x00010001u);
    EXPECT_EQ(thread->StaticConfig()[10], 0xF000u);
}

TEST_F(JovThreadTest, ASecondContextReadWithAValidBlockOnlyExaminesTheZiz) {
    auto thread = Make(330);
    comms->ClearCalls();
    thread->InvalidateContext();
    EXPECT_TRUE(thread->ReadStaticConfiguration(false));
    // After the context was invalidated the static block is fetched once more. The exact count
    // shows that it is not read again for the ZIZ examination or the register list.
    EXPECT_EQ(comms->CountOf("ReadRegisterBuffer"), 1);
    comms->ClearCalls();
    const std::uint32_t before = comms->CountOf("ReadDataBuffer");
    // Forced with a valid block: no context read, but the ZIZ block is looked at again after a
    // write to the JTAG space.
    MemoryAccessOptions request;
    request.memoryType = {16, 0, 0, 0};
    std::uint32_t word = 0;
    // A write into the JTAG space may change the very words the windows were built from, so the
    // thread looks at the ZIZ block as part of the write. The static configuration comes from the
    // core's context and is not touched, hence no context read.
    thread->WriteMemoryChecked(TargetAddress(0x100, TargetAddress::kind_32), 4, &word, request);
    EXPECT_EQ(comms->CountOf("ReadRegisterBuffer"), 0);
    EXPECT_GT(static_cast<std::uint32_t>(comms->CountOf("ReadDataBuffer")), before);
    // A count of 0 means that the look has already been taken and the next region access need not
    // do it.
    EXPECT_EQ(thread->ZizDirtyCount(), 0u);
}

// A resume marks the ZIZ block for another look, which the next region access takes; a JTAG
// space access does not.
TEST_F(JovThreadTest, ResumesAndRegionAccessesReexamineTheZizBlock) {
    auto thread = Make(330);
    ASSERT_EQ(thread->ZizDirtyCount(), 0u);
    // A running core can reprogram its ZIZ block, so the windows in hand are doubtful from the
    // moment of the resume. The block is marked here and read later, when a region is accessed.
    thread->PrepareResume(CGenericThread::ResumeRecord());
    EXPECT_EQ(thread->ZizDirtyCount(), 1u);
    // Counts the bus reads that start at the ZIZ block of thread 0. The address is searched in
    // decimal, as the call list writes it, with a blank on both sides so that it matches as a
    // whole number.
    const auto zizReads = [&] {
        int reads = 0;
        for (const std::string& call : comms->CallsOf("ReadDataBuffer")) {
            reads += call.find(" " + std::to_string(0x0484E820u) + " ") != std::string::npos;
        }
        return reads;
    };
    comms->ClearCalls();
    MemoryAccessOptions request;
    std::uint32_t word = 0;
    request.memoryType = {16, 0, 0, 0};
    // JTAG memory does not go through the region windows, so this read can do without fresh ZIZ
    // words. It must leave the mark standing for the access that does need them.
    thread->ReadMemoryChecked(TargetAddress(0x100, TargetAddress::kind_32), 4, &word, request);
    EXPECT_EQ(zizReads(), 0);
    EXPECT_EQ(thread->ZizDirtyCount(), 1u);
    request.memoryType = {9, 0, 0, 0};
    // 0x100000 is the first address of region B in the wide geometry. The look has to come before
    // the address is translated, or the read would still go through the old window.
    thread->ReadMemoryChecked(TargetAddress(0x100000, TargetAddress::kind_32), 4, &word, request);
    EXPECT_EQ(zizReads(), 1);
    EXPECT_EQ(thread->ZizDirtyCount(), 0u);
    // Examined: a further region access reads nothing more.
    comms->ClearCalls();
    thread->ReadMemoryChecked(TargetAddress(0x100000, TargetAddress::kind_32), 4, &word, request);
    EXPECT_EQ(zizReads(), 0);
}

// Words read from the core that would put a window past 32 bits, or its limit below its base,
// leave that window out.
TEST(JovWindowsTest, WindowsThatWouldWrapAreLeftOut) {
    // The limits explain the rows. A code base of 0x08000000 ends at 0x80000000 + 16 * 0x08001000,
    // past 32 bits. In the limit-only row the base, 0xD4000000, fits, but the end is exactly
    // 0x100000000. Region A at 0x40000000 words has the byte source 0x100000000. A limit word of
    // 0x100 gives 0xB4000004, below the three region bases, and a zero one takes the built-in
    // extent.
    const struct {
        const char* what;
        std::uint32_t codeBase, codeSize, regionA, limitWord, zizA;
        std::set<std::int32_t> missing;
    } cases[] = {
        {"fits", 0x40, 0x1000, 0, 0x200000, 0x100000, {}},
        {"code past 32 bits", 0x08000000, 0x1000, 0, 0x200000, 0x100000, {0}},
        {"code limit only", 0x07000000, 0x01000000, 0, 0x200000, 0x100000, {0}},
        {"region A source", 0, 0, 0x40000000, 0x200000, 0x100000, {8}},
        {"limit below base", 0, 0, 0, 0x000100, 0x100000, {8, 9, 17}},
        {"zero limit word", 0, 0, 0, 0, 0x100000, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        jov::WindowInputs in;
        in.version = 330;
        in.staticConfig[2] = c.codeBase;
        in.staticConfig[3] = c.codeSize;
        in.staticConfig[4] = c.regionA;
        in.ziz = {0x10000, c.zizA, 0x10000, 0, 0, 0};
        in.limitWord = c.limitWord;
        in.limitReadOk = true;
        const jov::Windows w = jov::BuildWindows(in);
        // The left-out list has one entry for each missing window, so a user can be told about the
        // gap. The remaining windows are still built.
        EXPECT_EQ(w.leftOut.size(), c.missing.size());
        for (std::int32_t space : {0, 8, 9, 17, 10, 12, 13, 16}) {
            EXPECT_EQ(w.translations.count(space), c.missing.count(space) ? 0u : 1u) << space;
        }
        // What a caller may rely on for each window that was built: the base does not exceed the
        // limit, and both fit into 32 bits.
        for (const auto& t : w.translations) {
            EXPECT_LE(t.second.targetBase.value, t.second.targetEnd.value);
            EXPECT_LE(t.second.targetEnd.value, 0xFFFFFFFFull);
        }
    }
    // 12 * 0x20000000 is 0x180000000, so the single window of the older cores is left out by the
    // same rule.
    EXPECT_TRUE(jov::BuildCodeOnlyWindow(0x20000000, 0x1).translations.empty());
}

TEST_F(JovThreadTest, MemoryTypesByGeneration) {
    // The generation decides the names and the extra spaces. A 310 core has wide and narrow data
    // memory, a 330 core the regions A, B and L and JTAG memory, and a 520 core regions C and D as
    // well. The complex spaces are added on request; each has a plain region it belongs to.
    const struct {
        std::int32_t version;
        bool complex;
        std::vector<std::pair<std::uint32_t, std::string>> types;
    } cases[] = {
        {310,
         false,
         {{0, "Code Memory"},
          {8, "Wide Data Memory"},
          {9, "Narrow Data Memory"},
          {10, "Peripheral Memory"},
          {12, "JOV System Bus Registers"},
          {13, "Bulk Memory"}}},
        {310,
         true,
         {{0, "Code Memory"},
          {8, "Wide Data Memory"},
          {9, "Narrow Data Memory"},
          {10, "Peripheral Memory"},
          {12, "JOV System Bus Registers"},
          {13, "Bulk Memory"},
          {14, "Complex Wide Data Memory"},
          {15, "Complex Narrow Data Memory"}}},
        {330,
         false,
         {{0, "Code Memory"},
          {8, "Region A Memory"},
          {9, "Region B Memory"},
          {10, "Peripheral Memory"},
          {12, "JOV System Bus Registers"},
          {13, "Bulk Memory"},
          {16, "JTag Memory"},
          {17, "Region L Memory"}}},
        {520,
         true,
         {{0, "Code Memory"},
          {8, "Region A Memory"},
          {9, "Region B Memory"},
          {10, "Peripheral Memory"},
          {12, "JOV System Bus Registers"},
          {13, "Bulk Memory"},
          {14, "Complex Region A Memory"},
          {15, "Complex Region B Memory"},
          {16, "JTag Memory"},
          {17, "Region L Memory"},
          {18, "Complex Region L Memory"},
          {20, "Region C Memory"},
          {21, "Complex Region C Memory"},
          {22, "Region D Memory"},
          {23, "Complex Region D Memory"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << c.complex);
        comms = boost::make_shared<jov_comms>();
        auto thread = Make(c.version);
        std::vector<std::pair<std::uint32_t, std::string>> got;
        for (const auto& t : thread->GetMemoryTypes(c.complex)) {
            got.emplace_back(t.first, t.second.name);
            EXPECT_EQ(t.second.defaultAccess, 2);
        }
        // The vectors are compared in order, so the map has to hand out its types by rising
        // number, the order in which a list of them would be shown.
        EXPECT_EQ(got, c.types);
    }
}

TEST_F(JovThreadTest, SpaceDescriptionsAndResolvedSpaces) {
    auto thread = Make(520);
    // Bases and ends count addresses of the space, not bytes. Code runs from 0x40 to 0x1040 in
    // units of 12 bytes, 96 bits wide; a region word is 24 bits wide in a unit of 4 bytes. Region
    // L at 0x7F0000 is therefore byte address 0x1FC0000, the source of its window. The last column
    // names the plain space a complex one belongs to, or -1.
    const struct {
        std::uint32_t space;
        std::string name, shortName, text;
        std::uint64_t base, end;
        std::uint32_t unit, width;
        std::int32_t last, parent;
    } cases[] = {
        {0, "", "", "pc", 0x40, 0x1040, 12, 96, 16, -1},
        {8, "Region A", "__Wide", "0x0", 0, 0x100000, 4, 24, 12, -1},
        {9, "Region B", "__Narrow", "0x100000", 0x100000, 0x200000, 4, 24, 12, -1},
        {10, "24-bit", "__PMR", "0x0", 0, 0x3000, 4, 24, 16, -1},
        {12, "", "", "0x2000000", 0x2000000, 0x2000000 + 0x2808000, 1, 8, 16, -1},
        {13, "", "", "0xb0000000", 0xB0000000, 0xB0200000, 1, 8, 16, -1},
        {16, "JTag Memory", "__Jtag", "0x04800000", 0, 0xFFFFFFFF, 1, 8, 16, -1},
        {17, "Region L", "__RegionL", "0x7f0000", 0x7F0000, 0x800000, 4, 24, 12, -1},
        {21, "complex Region C", "__RegionC", "0x200000", 0x200000, 0x300000, 4, 24, 12, 20},
        {18, "complex Region L", "__RegionL", "0x7f0000", 0x7F0000, 0x800000, 4, 24, 12, 17},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.space);
        const MemoryTypeDescription d = thread->GetMemoryTypeDescription(c.space);
        ASSERT_TRUE(d.filled);
        EXPECT_EQ(d.name, c.name);
        EXPECT_EQ(d.description, c.shortName);
        EXPECT_EQ(d.registerName, c.text);
        EXPECT_EQ(d.FirstValue(), c.base);
        EXPECT_EQ(d.SecondValue(), c.end);
        EXPECT_EQ(d.unit, c.unit);
        EXPECT_EQ(d.width, c.width);
        EXPECT_EQ(d.value5, c.last);
        EXPECT_EQ(d.sharedMapType, c.parent);
    }
    // An unknown space is answered with an unfilled description, so callers have to look at the
    // flag before they use the fields.
    EXPECT_FALSE(thread->GetMemoryTypeDescription(11).filled);
    // Space 8 stands for wide data in general, and the address decides the region: 0x150000 lies
    // between 0x100000 and 0x200000 and becomes region B. An address outside the regions, such as
    // 0x900000, keeps space 8, and so does one whose third argument is 3. A request for space 9
    // keeps it even at an address of region A.
    const struct {
        std::uint32_t space;
        TargetAddress address;
        std::uint32_t resolved;
    } resolve[] = {
        {8, TargetAddress(0x10, TargetAddress::kind_32), 8},
        {8, TargetAddress(0x150000, TargetAddress::kind_32), 9},
        {8, TargetAddress(0x250000, TargetAddress::kind_32), 20},
        {8, TargetAddress(0x350000, TargetAddress::kind_32), 22},
        {8, TargetAddress(0x7F0004, TargetAddress::kind_32), 17},
        {8, TargetAddress(0x900000, TargetAddress::kind_32), 8},
        {8, TargetAddress(0x150000, TargetAddress::kind_32, 3), 8},
        {9, TargetAddress(0x10, TargetAddress::kind_32), 9},
    };
    for (const auto& r : resolve) {
        EXPECT_EQ(thread->TranslateMemoryType(r.space, r.address), r.resolved) << r.address.value;
    }
    // Addresses of a space in bytes and back.
    const TargetAddress code(0x10, TargetAddress::kind_32, 0);
    // Sixteen code units of 12 bytes start at byte 0xC0. The second call goes the other way and
    // turns byte 0x120 into unit 0x18.
    EXPECT_EQ(thread->TranslateAddress(code).value, 0x10u * 12);
    EXPECT_EQ(thread->TranslateMatchAddress(TargetAddress(0x120, TargetAddress::kind_32, 0)).value,
              0x120u / 12);
}

TEST_F(JovThreadTest, VariantNamesInstructionSizesAndPreviousAddress) {
    auto fixed = Make(330);
    EXPECT_EQ(fixed->GetCoreName("JOV"), "JOV330");
    EXPECT_EQ(fixed->GetInstrSizes(), (std::vector<std::uint8_t>{12}));
    EXPECT_EQ(fixed->GetMinInstrSize(), 12);
    EXPECT_EQ(fixed->GetMaxInstrSize(), 12);
    auto variable = Make(450, 2, 0, TypicalState(), true);
    EXPECT_TRUE(variable->VariableLengthIsa());
    // The full 12-byte size comes first, then the shorter forms. The smallest, 3, is also the unit
    // in which the addresses of such a core count.
    EXPECT_EQ(variable->GetInstrSizes(), (std::vector<std::uint8_t>{12, 3, 6}));
    EXPECT_EQ(variable->GetMinInstrSize(), 3);
    // With several instruction sizes the thread cannot tell where the preceding instruction began,
    // so it moves back by one code unit, from 5 to 4.
    EXPECT_EQ(variable->AlignToInstruction(TargetAddress(5, TargetAddress::kind_32)).value, 4u);
    // A step past a 6-byte instruction moves on by two 3-byte units, a 12-byte one on a fixed
    // core by one.
    CGenericThread::InstructionBytes six;
    six.length = 6;
    EXPECT_EQ(variable->AdvanceAddress(TargetAddress(0x10, TargetAddress::kind_32), six).value,
              0x12u);
    CGenericThread::InstructionBytes twelve;
    twelve.length = 12;
    EXPECT_EQ(fixed->AdvanceAddress(TargetAddress(0x10, TargetAddress::kind_32), twelve).value,
              0x11u);
    // A length that is no Jov instruction size (the 4-byte data directive of a word the
    // thread cannot decode) still moves a step on: by the decoded size, else the smallest.
    CGenericThread::InstructionBytes directive;
    directive.length = 4;
    EXPECT_EQ(fixed->AdvanceAddress(TargetAddress(0x10, TargetAddress::kind_32), directive).value,
              0x11u);
    EXPECT_EQ(
        variable->AdvanceAddress(TargetAddress(0x10, TargetAddress::kind_32), directive).value,
        0x11u);
    // Steps are the core's own single steps, on either instruction set.
    for (CThreadJOV* thread : {fixed.get(), variable.get()}) {
        // Both flags start with the opposite of the expected answer, so a call that left them
        // alone would fail the test.
        bool hardware = false;
        bool software = true;
        EXPECT_TRUE(thread->GetSingleStepSupport(hardware, software));
        EXPECT_TRUE(hardware);
        EXPECT_FALSE(software);
    }
    // Code addresses count code units: a disassembly's byte offset is taken in them.
    EXPECT_EQ(variable->GetBytesPerAddressUnit(), 3);
    EXPECT_EQ(fixed->GetBytesPerAddressUnit(), 12);
    // Before address 0 there is no unit to go back to. The exception keeps the address from
    // wrapping to the top of the 32-bit range.
    EXPECT_THROW(variable->AlignToInstruction(TargetAddress(0, TargetAddress::kind_32)),
                 PreviousAddressWouldWrap);
    EXPECT_EQ(
        CThreadJOV::IgnoredSectionText(".text", TargetAddress(0x1234, TargetAddress::kind_64), 48),
        "Ignoring section '.text' @ 0x0000000000001234, size = 48 bytes. JOV targets have "
        "dynamic ZIZ definitions based on information extracted from core.");
}

TEST_F(JovThreadTest, TheFrontEndIsTheQuvOneAndReadsRegistersThroughTheThread) {
    // A 310 core keeps the static configuration's words as they are.
    auto thread = Make(310);
    auto* front = dynamic_cast<Dis_QUV*>(&thread->GetDisassembler());
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(front->GetSupportedIsaModes(), 0x100000u);
    const std::vector<std::uint8_t> code(12, 0);
    DisassemblyRequest request;
    request.address = TargetAddress(4, TargetAddress::kind_32);
    request.buffer = code.data();
    request.length = 12;
    // The front end names 0x100000 as its supported mode, and this value has no bit in common with
    // it. The request has to be refused before anything is decoded, which is why a buffer of zeros
    // will do.
    request.isaMode = 0x1000000;
    DisassemblyResult result;
    try {
        thread->DisassembleInstruction(request, result);
        ADD_FAILURE() << "a MIPS mode was served";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "The ISA specified is not supported for this processor type");
    }

    // RAMN_START is register 151, word 6 of the static configuration.
    CQUVThreadInterface window(*thread, disasm::CoreIdentity{0x0F010005u, 7, 0});
    EXPECT_EQ(window.GetCoreIdentity().core_id, 0x0F010005u);
    // A buffer of 3 bytes is too small: the call fails but reports the 4 bytes it needs. An
    // unknown name fails without touching the size, which therefore keeps its 99. A larger buffer
    // is accepted and the size is still that of the register.
    const struct {
        const char* name;
        std::uint32_t bufferSize;
        bool answer;
        std::uint32_t size;
    } cases[] = {
        {"RAMN_START", 4, true, 4},
        {"RAMN_START", 8, true, 4},
        {"RAMN_START", 3, false, 4},
        {"NO_SUCH_REGISTER", 4, false, 99},
    };
    for (const auto& c : cases) {
        std::uint8_t buffer[8];
        // A fill value that is not zero shows two things: a refused call leaves the buffer as it
        // was, and a successful one clears the bytes behind the value.
        std::memset(buffer, 0xEE, sizeof buffer);
        std::uint32_t size = 99;
        EXPECT_EQ(window.ReadRegisterByName(c.name, buffer, c.bufferSize, &size), c.answer)
            << c.name << " " << c.bufferSize;
        EXPECT_EQ(size, c.size) << c.name;
        if (c.answer) {
            std::uint32_t value = 0;
            std::memcpy(&value, buffer, 4);
            EXPECT_EQ(value, TypicalState().staticConfig[6]);
            // With 8 bytes the last one must have been cleared. With 4 bytes there is nothing
            // behind the value, so the byte is compared with itself.
            EXPECT_EQ(buffer[c.bufferSize - 1], c.bufferSize > 4 ? 0 : buffer[3]);
        } else {
            EXPECT_EQ(buffer[0], 0xEE) << c.name;
        }
    }
    // Three-byte words are copied as they are on this little-endian core.
    const std::uint8_t word[3] = {1, 2, 3};
    std::uint8_t copied[3] = {};
    EXPECT_TRUE(window.DecodeInstructionBytes(copied, word, 3));
    EXPECT_EQ(std::vector<std::uint8_t>(copied, copied + 3), (std::vector<std::uint8_t>{1, 2, 3}));
}

// The bytes of a four-word Jov instruction whose 96-bit value has these fields (position 0 its
// most significant bit) and every other bit set; least significant byte first.
std::vector<std::uint8_t> JovWordBytes(const std::vector<std::array<std::uint32_t, 3>>& fields) {
    // Shifting the 128 one bits right by 32 leaves the low 96 set, the width of one instruction.
    // Fields that a caller does not name thus stay at ones.
    unsigned __int128 value = ~static_cast<unsigned __int128>(0) >> 32;
    for (const auto& f : fields) {
        // Each entry is position, width and value. Positions count from the top, so the field at 0
        // with width 6 is shifted by 90, and the one at 91 with width 5 by 0. A value wider than
        // its field is cut by the mask and cannot spill into its neighbours.
        const unsigned shift = 96 - f[0] - f[1];
        const unsigned __int128 mask = ((static_cast<unsigned __int128>(1) << f[1]) - 1) << shift;
        value = (value & ~mask) | ((static_cast<unsigned __int128>(f[2]) << shift) & mask);
    }
    std::vector<std::uint8_t> bytes(12);
    for (unsigned i = 0; i < 12; ++i) {
        // The first instruction fields end up in the last byte. With 58 in the top six bits, a 1
        // after it and the leading 1 of 0x9000, byte 11 is 0xEB.
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    return bytes;
}

TEST_F(JovThreadTest, TheFrontEndListsTheDecodersSlotLinesWithUnknownTargets) {
    // The core's identity comes from its CORE_ID and CORE_REV registers: a Jov 310.
    CoreState state = TypicalState();
    // The typical state has 0x100 in word 0, which identifies no core. The decoder picks its
    // instruction set by this register, so the word has to be the id of a 310 here.
    state.staticConfig[0] = 0x0F010003u;
    auto thread = Make(310, 2, 0, state);
    // LOADMULTIPLEI of DBL, address field 0x9000, DP3 and AP0; JUMP in CONTROL.
    const std::vector<std::uint8_t> code = JovWordBytes({{0, 6, 58},
                                                         {6, 1, 1},
                                                         {7, 16, 0x9000},
                                                         {23, 4, 0},
                                                         {27, 32, 1u << 3},
                                                         {59, 32, 1},
                                                         {91, 5, 0}});
    // The same twelve bytes are decoded under each option word, so the differences in the lines
    // come from the options alone. The address field 0x9000 appears as 36864 unless hexadecimal is
    // asked for, and the second slot's jump gets a line of its own without operands.
    const struct {
        std::uint32_t options;
        std::uint32_t isaMode;
        std::vector<std::pair<std::string, std::vector<std::string>>> lines;
    } cases[] = {
        {0x1, 0, {{"loadmultiplei", {"dbl", "#36864", "ap0|dp3"}}, {"jump", {}}}},
        {0x1 | 0x4, 0x100000, {{"loadmultiplei", {"dbl", "#36864", "ap0|dp3"}}, {"jump", {}}}},
        // Upper case turns the whole text, the hexadecimal prefix too.
        {0x1 | 0x2000 | 0x10000,
         0,
         {{"LOADMULTIPLEI", {"DBL", "#0X9000", "AP0|DP3"}}, {"JUMP", {}}}},
        // With symbolics the address operand is the marker of its first reference.
        {0x1 | 0x40000, 0, {{"loadmultiplei", {"dbl", "\xA0", "ap0|dp3"}}, {"jump", {}}}},
        // Without opstrings the lines keep their shape without text.
        {0x2, 0, {{"", {"", "", ""}}, {"", {}}}},
        // None of the four text options: no lines.
        {0x10000, 0, {}},
    };
    for (const auto& c : cases) {
        DisassemblyRequest request;
        request.address = TargetAddress(5, TargetAddress::kind_32);
        request.buffer = code.data();
        request.length = static_cast<std::uint32_t>(code.size());
        request.options = c.options;
        request.isaMode = c.isaMode;
        DisassemblyResult result;
        ASSERT_TRUE(thread->DisassembleInstruction(request, result)) << c.options;
        // Size and flow flags do not depend on the text options. A caller that wants to step over
        // the instruction can leave the text out and still learn that it is 12 bytes long.
        EXPECT_EQ(result.size, 12) << c.options;
        // A branch whose target the decoder cannot give: no target line.
        EXPECT_EQ(result.flowFlags, 0x28001u) << c.options;
        // The lines are reduced to mnemonic and operand texts so that they can be compared in one
        // go and a mismatch prints whole.
        std::vector<std::pair<std::string, std::vector<std::string>>> lines;
        for (const DisassembledLine& line : result.lines) {
            std::vector<std::string> operands;
            for (const OperandText& operand : line.operands) {
                operands.push_back(operand.text);
            }
            lines.emplace_back(line.mnemonic, operands);
        }
        EXPECT_EQ(lines, c.lines) << c.options;
    }
}

TEST(JovFactoryTest, TheFactoryMakesAJovThread) {
    // The factory finds thread classes by processor type, so the models have to be registered
    // before a thread is asked for.
    thread_models::RegisterSmallModels();
    auto comms = boost::make_shared<jov_comms>();
    ProcessorEntry processor;
    processor.processorType = CThreadJOV::kProcessorType;
    struct : zel::logger {
        void do_log(int, const std::string&, const std::string&) override {}
    } logger;
    // The processor entry has no core description at all, which is the case the constructor must
    // survive: it puts its default core in place and still installs its own comms layer.
    std::unique_ptr<CGenericThread> thread = CreateThread(xq_test::model_thread::DefaultId(), comms,
                                                          processor, nullptr, logger, nullptr);
    auto* jov = dynamic_cast<CThreadJOV*>(thread.get());
    ASSERT_NE(jov, nullptr);
    // A description that is not a Jov one is replaced by the default core (type 3: 310).
    EXPECT_EQ(jov->Version(), 310);
    EXPECT_NE(jov->Quv(), nullptr);
}

// The chain's Quv system answers the thread's bus reads: its profile words are what the thread
// finds in every generation, the later ones reached by their id and revision words.
class chain_comms : public jov_comms {
public:
    // Keeps a reference, so the system has to outlive the comms and the thread that uses them. The
    // test below declares it first for that reason.
    explicit chain_comms(xq_testing::quv_system_model& system) : system_(system) {}

    bool ReadDataBuffer(const STPID&, std::uint32_t memoryType, const TargetAddress& address,
                        std::uint64_t size, void* data, std::uint32_t, std::uint64_t& transferred,
                        std::uint32_t) override {
        transferred = 0;
        // The chain knows whole words on the system bus and nothing else, so other memory types
        // and sizes or addresses that are no multiple of 4 are refused. The transferred count was
        // set to 0 beforehand, so a refused read reports no bytes.
        if (memoryType != 12 || address.value % 4 != 0 || size % 4 != 0) {
            return false;
        }
        auto* bytes = static_cast<std::uint8_t*>(data);
        for (std::uint64_t at = 0; at < size; at += 4) {
            const std::uint32_t word = system_.read(static_cast<std::uint32_t>(address.value + at));
            std::memcpy(bytes + at, &word, 4);
        }
        transferred = size;
        return true;
    }

private:
    xq_testing::quv_system_model& system_;
};

TEST(JovChainTest, TheThreadFindsTheChainsProfileInEveryGeneration) {
    for (std::uint32_t generation = 4; generation <= 9; ++generation) {
        xq_testing::quv_system_model system(generation);
        SCOPED_TRACE(system.version());
        // The profile is set before the thread is built, because its constructor reads the
        // thread's ZIZ block and the VU word from the chain.
        system.thread_number = 1;
        system.ziz[1] = 0x00012300;
        system.vu_units = 4;
        auto comms = boost::make_shared<chain_comms>(system);
        comms->registerBlocks[jov::kStaticConfigContext] = std::vector<std::uint8_t>(88, 1);
        comms->registerBlocks[jov::kGeneralContext] = std::vector<std::uint8_t>(560);
        const std::uint32_t id = system.read(xq_testing::quv_address::sys_core_id);
        auto config = boost::make_shared<targets::jov::config>(
            id, system.read(xq_testing::quv_address::core_rev), 2);
        config->set_thread_number(1);
        // Checked before the thread is made: if the description derived another version from the
        // id and revision words, the thread would look at the wrong addresses and the later
        // failures would mislead.
        ASSERT_EQ(static_cast<std::uint32_t>(config->version()), system.version());
        ProcessorEntry processor;
        processor.processorType = CThreadJOV::kProcessorType;
        processor.cpuInfo = config;
        const STPID probe =
            STPID::ForCore(STPIDCore(VrellSerialNum(VrellSerialNum::XqSim, "1"), 0, 0));
        CThreadJOV thread(probe, comms, processor, nullptr, nullptr);
        EXPECT_EQ(thread.Ziz()[1], 0x00012300u);
        // Words 4 and 5 describe regions C and D, which older versions do not have. The thread
        // leaves them at 0 there even if the chain holds values.
        EXPECT_EQ(thread.Ziz()[4], system.version() >= 520 ? system.ziz[4] : 0u);
        EXPECT_EQ(thread.VuUnits(), system.version() >= 510 ? 4 : 2);
        const QuvTranslations& windows = thread.Quv()->translations;
        ASSERT_EQ(windows.count(8), 1u);
        // 0x00012300 shifted right by 8 is 0x123, and four bytes for each word put region A at
        // 0xB400048C.
        EXPECT_EQ(windows.at(8).targetBase.value, 0xB4000000u + 4 * 0x123);
        EXPECT_EQ(windows.at(8).targetEnd.value, 0xB4000000u + 4 * (system.limit_word >> 8));
        // A write of the bus words reaches the chain's profile.
        system.write(system.ziz_address() + 4, 0x00045600);
        EXPECT_EQ(system.ziz[1], 0x00045600u);
    }
}

// The breakpoint manager hears of a new register list (6) and of new windows (31).
class recording_notifier : public TargetNotifier {
public:
    // Records the event codes in the order of their arrival. Both events of the thread come
    // without further details, so the notice has to be empty.
    void NotifyBreakpointManager(CGenericTarget&, const std::vector<STPID>&, std::uint32_t code,
                                 const BreakpointNotice& info) override {
        codes.push_back(code);
        EXPECT_EQ(info.code, 0u);
        EXPECT_TRUE(info.words.empty());
    }
    std::vector<std::uint32_t> codes;
};

TEST(JovTargetTest, TheBreakpointManagerHearsOfRegistersAndWindows) {
    thread_models::RegisterSmallModels();
    auto comms = boost::make_shared<jov_comms>();
    const Core core = CoreOf(330);
    Serve(*comms, core, TypicalState(), 0);
    ConnectedCore connected = xq_test::MipsCore({0}, CThreadJOV::kProcessorType);
    connected.processors[0].cpuInfo =
        boost::make_shared<targets::jov::config>(core.id, core.versionWord, 1);
    recording_notifier notifier;
    TargetEnvironment environment;
    // The thread sends its first events while the target is being constructed, so the notifier has
    // to be in the environment that is passed to the constructor. One attached later would miss
    // them.
    environment.notifier = &notifier;
    FileServerSettings shared;
    struct : zel::logger {
        void do_log(int, const std::string&, const std::string&) override {}
    } logger;
    CGenericTarget target(STPIDCore(xq_test::kTestProbe, 0, 1), connected, comms, &shared, logger,
                          nullptr, nullptr, &environment);
    auto* thread = dynamic_cast<CThreadJOV*>(target.GetThread(0));
    ASSERT_NE(thread, nullptr);
    // The first list, the windows of the first ZIZ block, the list rebuilt for them.
    EXPECT_EQ(notifier.codes, (std::vector<std::uint32_t>{6, 31, 6}));
    // Read again with the same ZIZ block: the static configuration is told of, nothing else.
    notifier.codes.clear();
    thread->InvalidateContext();
    EXPECT_TRUE(thread->ReadStaticConfiguration(false));
    // The static configuration was read again, so the manager hears of it. The ZIZ words are
    // compared with the ones in hand, and equal words leave the windows alone and send no 31.
    EXPECT_EQ(notifier.codes, (std::vector<std::uint32_t>{6}));
    // A new ZIZ block replaces the windows.
    notifier.codes.clear();
    // This is word 1 of thread 0's block, the descriptor of region A. The new value gives 0x2000
    // words and moves the window to 0xB4008000.
    comms->PutWord(0x0484E824, 0x00200000);
    thread->InvalidateContext();
    EXPECT_TRUE(thread->ReadStaticConfiguration(false));
    // The windows are replaced before the registers are announced, so a listener that reacts to
    // the 6 by reading memory already goes through the new map.
    EXPECT_EQ(notifier.codes, (std::vector<std::uint32_t>{31, 6}));
    EXPECT_EQ(thread->Quv()->translations.at(8).targetBase.value, 0xB4000000u + 4 * 0x2000);
}

// The parts of a hardware breakpoint on a line of several pieces, as the multiple breakpoint asks
// the target's factory for them: each piece takes a comparator of the core's block, in
// allocation order; a piece that finds none left is refused with the comparators' own text and
// leaves the block as it was; the parts give their comparators back when they go.
TEST(JovTargetTest, HardwarePartsOfAMultipleBreakpointTakeAComparatorEach) {
    thread_models::RegisterSmallModels();
    // Three pieces against one, two and four comparators: the first core refuses the second piece,
    // the next one the third, and the last takes them all with one comparator to spare.
    const std::uint64_t pieces[] = {0x24, 0x31, 0x3A};
    const struct {
        std::int32_t version;
        std::size_t comparators;
    } cases[] = {{220, 1}, {230, 2}, {310, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        auto comms = boost::make_shared<jov_comms>();
        const Core core = CoreOf(c.version);
        Serve(*comms, core, TypicalState(), 0);
        // One 4-byte word for each comparator, all zero and so disabled. The block's size has to
        // match the generation, as the expected words are compared with it as a whole.
        comms->registerBlocks[CBreakpointQUVComparators::kComparatorRegister] =
            std::vector<std::uint8_t>(4 * c.comparators);
        ConnectedCore connected = xq_test::MipsCore({0}, CThreadJOV::kProcessorType);
        connected.processors[0].cpuInfo =
            boost::make_shared<targets::jov::config>(core.id, core.versionWord, 1);
        FileServerSettings shared;
        struct : zel::logger {
            void do_log(int, const std::string&, const std::string&) override {}
        } logger;
        CGenericTarget target(STPIDCore(xq_test::kTestProbe, 0, 1), connected, comms, &shared,
                              logger);
        auto* thread = dynamic_cast<CThreadJOV*>(target.GetThread(0));
        ASSERT_NE(thread, nullptr);
        // The comparator words as the core holds them.
        const auto words = [&] {
            const std::vector<std::uint8_t>& block =
                comms->registerBlocks.at(CBreakpointQUVComparators::kComparatorRegister);
            std::vector<std::uint32_t> values(block.size() / 4);
            std::memcpy(values.data(), block.data(), block.size());
            return values;
        };
        // The multiple breakpoint the parts are made for; it holds no comparator itself.
        CBreakpointQUVFendrick220 owner(*thread);
        xq_test::hardware_parts factory(*thread, owner);
        std::vector<std::unique_ptr<CGenericBreakpoint>> parts;
        std::vector<std::uint32_t> expected(c.comparators, 0);
        for (const std::uint64_t piece : pieces) {
            std::string error;
            std::unique_ptr<CGenericBreakpoint> part = factory.Make(piece, error);
            // As many parts as comparators means that none is free. The expected words are
            // compared unchanged afterwards, which proves that the refused part did not overwrite
            // a comparator in use.
            if (parts.size() == c.comparators) {
                EXPECT_EQ(part, nullptr);
                EXPECT_EQ(error, "Failed to set breakpoint at '" +
                                     TargetAddress(piece, TargetAddress::kind_32).ToString() +
                                     "'. All UBC hardware breakpoint resources are in use.");
                EXPECT_EQ(words(), expected);
                break;
            }
            ASSERT_NE(part, nullptr) << error;
            EXPECT_TRUE(part->IsActive());
            // The parts made so far give the index of the next free comparator, so this has to
            // come before the push. The word is the enable flag together with the code address of
            // the piece.
            expected[parts.size()] =
                CBreakpointQUVComparators::kComparatorEnabled | static_cast<std::uint32_t>(piece);
            parts.push_back(std::move(part));
            EXPECT_EQ(words(), expected);
        }
        EXPECT_EQ(parts.size(), std::min(c.comparators, std::size(pieces)));
        // One bit for each comparator in use, from bit 0 up: one part gives 1, two give 3 and
        // three give 7.
        EXPECT_EQ(target.ComparatorsInUse(), (1u << parts.size()) - 1);
        // Destroying the parts must clear the words in the core as well as the target's
        // bookkeeping. A comparator left enabled would stop the core at an address that nobody
        // asked for.
        parts.clear();
        EXPECT_EQ(words(), std::vector<std::uint32_t>(c.comparators, 0));
        EXPECT_EQ(target.ComparatorsInUse(), 0u);
    }
}

// ---- Breakpoints, run status and stepping. ----

TEST(JovRulesTest, StatusWordsGiveTheirTexts) {
    // Both strings are in-out. Kinds 0 and 1 set the group even when the code has no text of its
    // own, and the text then stays what the caller passed in. Any other kind shown here empties
    // the group and leaves the text alone.
    const struct {
        std::uint32_t kind, code;
        const char *text, *group;
    } cases[] = {
        {0, 0, "STOPPED", "GENERAL"},
        {1, 1, "RUNNING...", "GENERAL"},
        {1, 252, "TRACED", "GENERAL"},
        {0, 253, "BREAKPOINT", "GENERAL"},
        {1, 254, "SOFT-RESET", "GENERAL"},
        {1, 255, "HARD-RESET", "GENERAL"},
        {1, 7, "kept", "GENERAL"},
        {0, 256, "kept", "GENERAL"},
        {2, 0, "kept", ""},
    };
    for (const auto& c : cases) {
        std::string text = "kept", group = "old";
        jov::DescribeStatusWord(c.kind, c.code, text, group);
        EXPECT_EQ(text, c.text) << c.kind << "/" << c.code;
        EXPECT_EQ(group, c.group) << c.kind << "/" << c.code;
    }
}

TEST(JovRulesTest, StopFlagsGiveTheRunStatus) {
    // The high flags win over the low ones: with 0x0100 the status is 9, whether or not 0x0080 is
    // set too. Bit 2 counts from version 450 on; on 440 the value 4 is treated like 0 and 5 like
    // 1. Values that end in a plain 1 cannot be decided from the flags and ask for a look at the
    // comparators.
    const struct {
        std::uint32_t flags;
        std::int32_t version;
        std::uint32_t status;
    } cases[] = {
        {0x0180, 330, 9},
        {0x0100, 330, 9},
        {0x0080, 330, 12},
        {0, 330, 4},
        {2, 330, 10},
        {3, 330, 12},
        {4, 450, 18},
        {4, 440, 4},
        {5, 450, 13},
        {6, 450, 13},
        {7, 450, 13},
        {5, 440, jov::kHardwareBreakCheck},
        {1, 330, jov::kHardwareBreakCheck},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(jov::RunStatusFromFlags(c.flags, c.version), c.status)
            << std::hex << c.flags << " " << std::dec << c.version;
    }
    // A comparator hit gives 11 whatever the status was before. Without a hit the earlier status
    // decides: 8, 9 and 10 give 11 as well, and the others tried here give the plain stop, 6.
    EXPECT_EQ(jov::RunStatusAfterBreakCheck(true, 0), 11u);
    for (std::uint32_t last : {8u, 9u, 10u}) {
        EXPECT_EQ(jov::RunStatusAfterBreakCheck(false, last), 11u);
    }
    for (std::uint32_t last : {0u, 7u, 11u}) {
        EXPECT_EQ(jov::RunStatusAfterBreakCheck(false, last), 6u);
    }
}

TEST(JovRulesTest, BreakOpcodesBySizeAndInstructionSet) {
    using Bytes = std::vector<std::uint8_t>;
    // A core with fixed instructions gets this 12-byte pattern whatever the decoder says, even
    // when it could not decode at all.
    const Bytes fixed = {0xE6, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const struct {
        bool variable, decoded;
        std::uint32_t size;
        Bytes opcode;
    } cases[] = {
        {false, true, 3, fixed},
        {false, false, 0, fixed},
        {true, true, 3, {0x35, 0xFF, 0xFF}},
        {true, true, 6, {0x35, 0xFF, 0xFF, 0x35, 0xFF, 0xFF}},
        {true, true, 12, {0x35, 0xFF, 0xFF, 0x35, 0xFF, 0xFF, 0x35, 0xFF, 0xFF, 0x35, 0xFF, 0xFF}},
        {true, false, 6, {0x35, 0xFF, 0xFF}},
        // Sizes the instruction set does not have take the 3-byte op-code.
        {true, true, 9, {0x35, 0xFF, 0xFF}},
        {true, true, 24, {0x35, 0xFF, 0xFF}},
        {true, true, 0, {0x35, 0xFF, 0xFF}},
    };
    // The variable-length op-code is repeated to cover the instruction it replaces, twice for 6
    // bytes and four times for 12. 9 bytes would make three copies, but no instruction has that
    // size, so a single one is planted, as it is after a failed decode.
    for (const auto& c : cases) {
        EXPECT_EQ(jov::BreakOpcode(c.variable, c.decoded, c.size), c.opcode)
            << c.variable << c.decoded << c.size;
    }
}

TEST(JovRulesTest, NextCodeAddressCountsCodeUnits) {
    // The step is the size divided by the unit, plus one more unit when the extra flag is set: 6 /
    // 3 = 2 leads from 0x10 to 0x12, or to 0x13 with the flag. A 32-bit address wraps to 0 at the
    // top, while a 64-bit one carries on to 0x100000000.
    const struct {
        std::uint64_t address;
        std::uint32_t kind, size;
        bool extra;
        std::uint32_t unit;
        std::uint64_t next;
    } cases[] = {
        {0x10, TargetAddress::kind_32, 6, false, 3, 0x12},
        {0x10, TargetAddress::kind_32, 6, true, 3, 0x13},
        {0x10, TargetAddress::kind_32, 12, false, 12, 0x11},
        {0x10, TargetAddress::kind_32, 12, false, 3, 0x14},
        {0xFFFFFFFF, TargetAddress::kind_32, 12, false, 12, 0},
        {0xFFFFFFFF, TargetAddress::kind_64, 12, false, 12, 0x100000000ull},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            jov::NextCodeAddress(TargetAddress(c.address, c.kind), c.size, c.extra, c.unit).value,
            c.next)
            << c.address << " " << c.size;
    }
}

TEST(JovRulesTest, StepRulesByInstructionClass) {
    const TargetAddress candidate(0x99, TargetAddress::kind_32);
    // Some classes, such as 9 and 26, answer no whatever the flags are. For the others the low
    // flags choose between stopping and following, and 0x20000 allows the candidate as the target;
    // without a candidate no target is set. Class 12 shows that this is not enough by itself: with
    // 0x20002 the step ends and the candidate is not used.
    const struct {
        std::uint32_t cls, flags;
        bool hasCandidate;
        bool answer, stopSet, followSet, follow, targetSet;
    } cases[] = {
        {9, 0, true, false, true, false, false, false},
        {26, 0, true, false, true, false, false, false},
        {16, 0x20000, true, false, true, false, false, false},
        {17, 0, true, false, true, false, false, false},
        {10, 0, true, true, false, false, false, false},
        {10, 0x20000, true, true, false, false, false, true},
        {10, 0x20000, false, true, false, false, false, false},
        {12, 0x20002, true, true, true, false, false, false},
        {12, 0x20004, true, true, false, true, true, true},
        {15, 0x00001, true, true, false, true, false, false},
        {18, 0x2, true, true, false, true, true, false},
        {22, 0x8, true, true, false, true, true, false},
        {19, 0x20002, true, true, true, true, false, false},
        {19, 0x20008, true, true, false, true, true, true},
        {23, 0x0003, true, true, false, true, false, false},
        {25, 0x20000, true, true, false, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cls << " " << std::hex << c.flags);
        jov::StepInput in;
        in.instructionClass = c.cls;
        in.flags = c.flags;
        in.hasCandidate = c.hasCandidate;
        in.candidate = candidate;
        const jov::StepDecision d = jov::PrepareStep(in);
        EXPECT_EQ(d.answer, c.answer);
        EXPECT_EQ(d.stopSet, c.stopSet);
        // The value of a decision counts when its set flag is on. Where the rules decide about
        // stopping, the value is false, and a caller must not read it otherwise.
        if (d.stopSet) {
            EXPECT_FALSE(d.stop);
        }
        EXPECT_EQ(d.followSet, c.followSet);
        EXPECT_EQ(d.follow, c.follow);
        EXPECT_EQ(d.targetSet, c.targetSet);
        if (d.targetSet) {
            EXPECT_EQ(d.target, candidate);
        }
    }
}

TEST_F(JovThreadTest, AnAnalysedStepFollowsTheStepRules) {
    // The request kind is the step's class, the flags word its kind and options; the first
    // address of the step's first range is where a step that leaves its instruction goes on.
    const TargetAddress candidate(0x30, TargetAddress::kind_32);
    const TargetAddress advanced(0x5, TargetAddress::kind_32);
    // The rows follow the decisions of the rules into the engine's variables. A follow becomes a
    // hit with the skip on, a stop clears the skip, and a target replaces the next address. Kind
    // 10 without options decides none of these, so the skip and the address stay as they were
    // given.
    const struct {
        std::int32_t kind;
        std::uint32_t flags;
        bool withRange;
        bool answer, hit, skip;
        TargetAddress next;
    } cases[] = {
        {4, 0x20000, true, false, false, false, advanced},
        {16, 0, true, false, false, false, advanced},
        {10, 0, true, true, false, true, advanced},
        {10, 0x20000, true, true, false, true, candidate},
        {10, 0x20000, false, true, false, true, advanced},
        {12, 0x20002, true, true, false, false, advanced},
        {12, 0x20004, true, true, true, true, candidate},
        {19, 0x0008, true, true, true, true, advanced},
        {22, 0x8, true, true, true, true, advanced},
    };
    auto thread = Make(320);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << std::hex << c.flags);
        CGenericThread::StepRecord step;
        if (c.withRange) {
            // The range itself is empty and begins at the advanced address; its one further
            // address is the candidate. Without a range the rules have no candidate, and 0x20000
            // has no effect.
            step.ranges.push_back({advanced, advanced, {candidate}});
        }
        ThreadStopState stop;
        stop.kind = c.kind;
        TargetAddress next = advanced;
        // A skip the rules leave alone keeps what the engine gave.
        bool skip = true;
        EXPECT_EQ(thread->AnalyseStep(c.flags, step, advanced, next, stop, skip), c.answer);
        EXPECT_EQ(stop.hit, c.hit);
        EXPECT_EQ(skip, c.skip);
        EXPECT_EQ(next, c.next);
    }
    // A hardware core does not ask the thread to plan its steps. The rules can be called all the
    // same, which is what this test does.
    EXPECT_FALSE(thread->SupportsStepping());
}

TEST_F(JovThreadTest, SkippingTheInstructionAtThePcMovesOnOneCodeUnit) {
    // A fixed-length core's 12-byte instruction is one code unit; the PC counts units.
    auto thread = Make(320);
    comms->pc = 4;
    ASSERT_TRUE(thread->SkipInstructionAtPC());
    // The PC written back, in the general context the core's comms got.
    const jov::LayoutEntry pc = jov::LayoutOf(thread->GetPCRegister().number);
    ASSERT_EQ(jov::ContextIdOfIndex(pc.contextIndex), jov::kGeneralContext);
    std::uint32_t written = 0;
    std::memcpy(&written, comms->registerBlocks.at(jov::kGeneralContext).data() + pc.offset, 4);
    EXPECT_EQ(written, 5u);
    // With instructions of several sizes only the instruction at the PC tells its length.
    auto variable = Make(450, 2, 0, TypicalState(), true);
    EXPECT_FALSE(variable->SkipInstructionAtPC());
}

TEST(JovRulesTest, HardwareBreakpointClassByVersion) {
    const std::pair<std::int32_t, std::int32_t> cases[] = {{220, 220}, {229, 220}, {230, 230},
                                                           {309, 230}, {310, 310}, {520, 310}};
    for (const auto& c : cases) {
        EXPECT_EQ(jov::HardwareBreakpointClass(c.first), c.second) << c.first;
    }
}

TEST_F(JovThreadTest, SoftBreakpointsAreForcedWithoutAHardwareMechanism) {
    // Hardware has the mechanism in any version, here even 310. On a simulator without a board the
    // version decides, and 320 is the first to have it.
    const struct {
        std::int32_t version;
        bool simulator, mechanism;
    } cases[] = {{310, false, true}, {310, true, false}, {320, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << c.simulator);
        comms = boost::make_shared<jov_comms>();
        comms->simulator = c.simulator;
        auto thread = Make(c.version);
        EXPECT_EQ(thread->HasHardwareBreakMechanism(), c.mechanism);
        // The facade and the target reach the flags through the base.
        CGenericThread& base = *thread;
        // On a simulator the thread plans its steps; on hardware the core steps in hardware.
        EXPECT_EQ(base.SupportsStepping(), c.simulator);
        base.SetUseSoftBreaks(false);
        bool changeable = true;
        // The request to switch software breakpoints off is honoured where hardware ones can take
        // their place. Without the mechanism they stay on and the setting is reported as fixed,
        // since the user would otherwise have no breakpoints left.
        EXPECT_EQ(base.GetUseSoftBreaks(changeable), !c.mechanism);
        EXPECT_EQ(changeable, c.mechanism);
        // Automatic soft breakpoints stay on whatever is asked.
        base.SetAutoSoftBreak(false);
        EXPECT_TRUE(base.GetAutoSoftBreak());
        // The arguments are type, mechanism and creation kind. The mechanism value 2 asks for a
        // hardware breakpoint and depends on the core, while the kinds that software breakpoints
        // can serve are accepted with or without comparators.
        EXPECT_EQ(thread->SupportsBreakpointKind(1, 2, 3), c.mechanism);
        EXPECT_TRUE(thread->SupportsBreakpointKind(1, 1, 0));
        EXPECT_TRUE(thread->SupportsBreakpointKind(1, 0, 3));
        EXPECT_FALSE(thread->SupportsBreakpointKind(2, 0, 0));
        // Software breakpoints are op-code breakpoints; a hardware request is not one.
        EXPECT_TRUE(thread->SupportsBreakpointKind(1, 1, 1));
        EXPECT_TRUE(thread->SupportsBreakpointKind(1, 0, 1));
        EXPECT_FALSE(thread->SupportsBreakpointKind(1, 2, 1));
        EXPECT_FALSE(thread->SupportsBreakpointKind(1, 1, 2));
        // A hardware request of creation kind 0 is accepted, yet nothing is made for it.
        CBreakpointRequest request;
        request.mechanism = 2;
        request.creation_kind = 0;
        std::shared_ptr<CBreakpoint> made;
        // Support for a kind and the making of a breakpoint are separate answers. A caller has to
        // look at the result of the creation, and the pointer stays empty when nothing was made.
        EXPECT_FALSE(thread->CreateBreakpoint(made, request));
        EXPECT_EQ(made, nullptr);
        // Of creation kind 3, the core's comparator class is made where the mechanism exists.
        request.creation_kind = 3;
        EXPECT_EQ(thread->CreateBreakpoint(made, request), c.mechanism);
        EXPECT_EQ(dynamic_cast<CBreakpointQUVFendrick310*>(made.get()) != nullptr, c.mechanism);
    }
}

// A simulator's board says whether its cores have the mechanism; without the setting the
// generation does.
TEST(JovBoardTest, TheSimulatorsBoardSettingDecidesTheHardwareMechanism) {
    // A readable setting overrides the version in both directions: it gives the mechanism to a 310
    // core and takes it from a 330 core. A missing section, a missing key and a value that is no
    // boolean all fall back on the version, so the last row is true because 330 is past 320.
    const struct {
        const char* name;
        const char* settings;
        std::int32_t version;
        bool expected;
    } cases[] = {
        {"no section 310", "", 310, false},
        {"no section 320", "", 320, true},
        {"no key", R"(<settings N="Breakpoints"/>)", 310, false},
        {"on",
         R"(<settings N="Breakpoints"><setting N="JOVSimulatorHasHardwareBreakpointMechanism">)"
         R"(true</setting></settings>)",
         310, true},
        {"off",
         R"(<settings N="Breakpoints"><setting N="JOVSimulatorHasHardwareBreakpointMechanism">)"
         R"(0</setting></settings>)",
         330, false},
        {"not a boolean",
         R"(<settings N="Breakpoints"><setting N="JOVSimulatorHasHardwareBreakpointMechanism">)"
         R"(maybe</setting></settings>)",
         330, true},
    };
    for (const auto& c : cases) {
        bsp_test::package_fixture package;
        package.write("d1/core.xml", std::string(R"(<Processor N="JOV"><settings N="top">)") +
                                         c.settings + "</settings></Processor>");
        bsp::CachedBspFileSystem files;
        bsp::ZizContext board(files, "JOV", TargetCoreRecord{}, 0, "core.xml",
                              package.directories());
        test_support::recording_progress progress;
        // The settings come from the package files, so the board has to be loaded before it can be
        // asked. The assertion keeps a load failure from looking like a missing setting.
        ASSERT_TRUE(board.Load(progress)) << c.name;
        EXPECT_EQ(jov::SimulatorHasHardwareBreaks(&board, c.version), c.expected) << c.name;
    }
    EXPECT_FALSE(jov::SimulatorHasHardwareBreaks(nullptr, 319));
    EXPECT_TRUE(jov::SimulatorHasHardwareBreaks(nullptr, 320));
}

TEST_F(JovThreadTest, RunStatusFromTheStatusWordAndTheComparators) {
    auto thread = Make(310);
    // With kind 1 the flags decide, with kind 0 the core is simply stopped: flags of 0 give 4 for
    // the first and 6 for the second. Flag 4 gives 4 on this 310 core, as that bit has a meaning
    // of its own from 450 on. No comparator block is served yet, so the row with flag 1 finds no
    // hit and ends at 6.
    const struct {
        std::uint16_t kind, flags;
        std::uint32_t status;
        std::string text;
    } cases[] = {
        {1, 0x0180, 9, "RUNNING..."}, {1, 0x0080, 12, "CPU-TRACED"}, {1, 0, 4, "HARD-RESET"},
        {1, 2, 10, "SOFT-BREAK"},     {1, 4, 4, "HARD-RESET"},       {1, 1, 6, "STOPPED"},
        {0, 0, 6, "STOPPED"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << "/" << c.flags);
        comms->statusWords = StatusWords(c.kind, c.flags);
        ASSERT_TRUE(thread->ReadStatusWords());
        const std::uint32_t status = thread->DecodeRunStatus();
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(thread->GetRunStatusText(status), c.text);
    }
    // An enabled comparator at the PC is a hit; a disabled one or another address is not.
    comms->registerBlocks[8] = {0x20, 0, 0, 0x80, 0x30, 0, 0, 0x00};
    EXPECT_TRUE(thread->IsHardwareBreakHit(TargetAddress(0x20, TargetAddress::kind_32)));
    EXPECT_FALSE(thread->IsHardwareBreakHit(TargetAddress(0x30, TargetAddress::kind_32)));
    EXPECT_FALSE(thread->IsHardwareBreakHit(TargetAddress(0x40, TargetAddress::kind_32)));
    comms->registerBlocks.erase(8);
    // A comparator block that cannot be read counts as no hit, so a failed read does not turn a
    // stop into a breakpoint.
    EXPECT_FALSE(thread->IsHardwareBreakHit(TargetAddress(0x20, TargetAddress::kind_32)));
    // Halted with a CP return.
    comms->statusWords = StatusWords(1, 4);
    ASSERT_TRUE(thread->ReadStatusWords());
    // The detail is added for status 18, the CP return, and other codes give an empty text that
    // can be appended without a check.
    EXPECT_EQ(thread->GetStopDetailText(18), "-CPRETURN");
    EXPECT_EQ(thread->GetStopDetailText(6), "");
}

// A variable-length core plants the op-code of the decoded instruction's size.
class DecodingJov : public CThreadJOV {
public:
    using CThreadJOV::CThreadJOV;
    // The two fields let a test choose the decoder's answer without real code bytes in memory. The
    // size is handed out even when the decode is said to have failed, so a caller that ignored the
    // result would be caught.
    bool decodes = true;
    std::uint32_t size = 6;

protected:
    bool DecodeInstructionSize(const TargetAddress&, std::uint32_t& out) override {
        out = size;
        return decodes;
    }
};

TEST_F(JovThreadTest, SoftwareBreakOpcodesFollowTheDecodedInstruction) {
    auto fixed = Make(330);
    const TargetAddress at(0x10, TargetAddress::kind_32);
    EXPECT_EQ(fixed->GetBreakpointInstructionSize(at), 12);
    EXPECT_EQ(fixed->GetBreakpointInstruction(at, 0).front(), 0xE6);
    std::vector<std::uint8_t> pattern(12, 0xFF);
    pattern[0] = 0xE6;
    EXPECT_TRUE(fixed->IsBreakpointInstructionAt(at, pattern));
    // Eleven of the twelve bytes are no match. The comparison is with the whole op-code, so a
    // partly overwritten breakpoint is not taken for one.
    pattern.pop_back();
    EXPECT_FALSE(fixed->IsBreakpointInstructionAt(at, pattern));

    Core core = CoreOf(450);
    auto config = boost::make_shared<targets::jov::config>(0x0F010010, core.versionWord, 1);
    ProcessorEntry processor;
    processor.processorType = CThreadJOV::kProcessorType;
    processor.cpuInfo = config;
    // Made directly, because Make returns the plain thread class. The comms still hold the words
    // served for the 330 core above, which is enough here, as the op-codes depend on the
    // description and the decoder.
    DecodingJov variable(xq_test::model_thread::DefaultId(), comms, processor, nullptr, nullptr);
    EXPECT_EQ(variable.GetBreakpointInstruction(at, 0),
              (std::vector<std::uint8_t>{0x35, 0xFF, 0xFF, 0x35, 0xFF, 0xFF}));
    variable.size = 9;
    EXPECT_EQ(variable.GetBreakpointInstructionSize(at), 3);
    // The size is set to a valid 12 here so that the failed decode alone explains the 3-byte
    // op-code, the smallest, which cannot reach into the following instruction.
    variable.decodes = false;
    variable.size = 12;
    EXPECT_EQ(variable.GetBreakpointInstructionSize(at), 3);
}

} // namespace
