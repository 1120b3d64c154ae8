/*
 * Checks the CThreadKorvaIP and CThreadKorva2 debug threads against a model comms object that
 * serves register blocks from memory. A test usually fills those blocks, builds a thread from a
 * type code and four core words, then checks its register list, block offsets, memory types, stop
 * handling or the comms calls it made. The core words settle which registers and memory types a
 * thread has, while block contents may change later, which lets tests tell a fresh read from a
 * kept copy. Software threads take a hardware thread as parent and read what it kept in
 * PrepareOSWalk.
 */
#include "debug/threads/korva/korva_ip_thread.h"

#include "debug/targets/target.h"
#include "debug/targets/target_breakpoints.h"
#include "debug/tests/support/hardware_parts.h"
#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"
#include "debug/tests/support/test_target.h"
#include "debug/threads/korva/korva_thread_models.h"
#include "debug/threads/korva/tests/korva_test_support.h"
#include "debug/threads/models/model_support.h"
#include "debug/threads/thread_factory.h"
#include "library/korva_config.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

// Core words. Row 0 of the core table has the full DSP, row 9 none.
struct Words {
    // Bits 12-15 of the id pick the row of the core table: 0x01020000 gives row 0, 0x01029000 row
    // 9 and 0x02011000 row 1. Tests that need a different DSP change that digit.
    std::uint32_t id = 0x01020000;
    std::uint32_t revision = 0;
    std::uint32_t config = 0;
    // The Korva 2 tests build this word from bit fields: bits 0-1 code triggers, 2-3 data
    // triggers, 4 trace registers (present when clear), 8-10 extended data registers, 11-12
    // accumulators.
    std::uint32_t config2 = 0;
};

ProcessorEntry Processor(std::uint32_t type, const Words& words) {
    return korva_test::Processor(
        type, korva_test::KorvaCore(words.id, words.revision, words.config, words.config2));
}

using korva_test::HardwareThread;
using korva_test::PutWord;
using korva_test::recording_notifier;
using korva_test::WordAt;

// Starting from HardwareThread keeps the rest of the id equal to the carrier's, so only the
// software number differs. SoftwareThread(0, 3) is software thread 3 on hardware thread 0.
STPID SoftwareThread(std::uint16_t hardware, std::uint16_t software) {
    STPID id = HardwareThread(hardware);
    id.softwareThread = software;
    return id;
}

// Holds the comms model that the helpers pass to the threads they make. Tests that need a clean
// model for each case assign a new one to comms at the start of the pass. The helpers use the
// member as it is when they are called, so that assignment has to come before MakeIp or Make2.
class KorvaIpTest : public ::testing::Test {
protected:
    // The parent is a plain pointer that the fixture does not keep alive. Tests hold the parent in
    // a local declared before the child, so it is destroyed after the child.
    std::unique_ptr<CThreadKorvaIP> MakeIp(const Words& words = Words(),
                                           std::uint32_t type = 0x1200,
                                           const STPID& id = HardwareThread(0),
                                           CGenericThread* parent = nullptr) {
        return std::make_unique<CThreadKorvaIP>(id, comms, Processor(type, words), nullptr, parent);
    }
    // The id is fixed to hardware thread 0. A test that needs a Korva 2 software thread has to
    // construct CThreadKorva2 itself.
    std::unique_ptr<CThreadKorva2> Make2(const Words& words, std::uint32_t type = 0x1300,
                                         CGenericThread* parent = nullptr) {
        return std::make_unique<CThreadKorva2>(HardwareThread(0), comms, Processor(type, words),
                                               nullptr, parent);
    }
    // The KorvaIP blocks: general 392, control 152.
    void ServeBlocks(std::uint32_t controlSize = 152) {
        // Both blocks become zeros and whatever they held is replaced, so a test puts its words in
        // after this call, not before. Korva 2 tests pass 160 for the control block, two words
        // more than the 152 of a Korva IP.
        comms->registerBlocks[2] = std::vector<std::uint8_t>(392);
        comms->registerBlocks[2048] = std::vector<std::uint8_t>(controlSize);
    }

    boost::shared_ptr<xq_test::model_comms> comms = boost::make_shared<xq_test::model_comms>();
};

// A Korva 2 core of configuration group 20 with an FPU whose registers pair up: row 1 of the
// core table (full DSP, 8 FX registers).
Words Korva2Words(std::uint32_t config2 = 0) {
    Words words;
    words.id = 0x02011000;
    // The top byte holds the configuration group: 0x14 is 20. The test of the reduced DSP sets bit
    // 3 as well, giving 0x14000108.
    words.config = 0x14000100;
    words.config2 = config2;
    return words;
}

// ---- Creation and parameters. ----

TEST_F(KorvaIpTest, FactoryMakesKorvaIpAndKorva2ByTypeCode) {
    // The models are registered before CreateThread is called, since the factory picks the class
    // by type code.
    thread_models::RegisterKorvaModels();
    xq_test::recording_logger logger;
    for (std::uint32_t type :
         {0x1200u, 0x1210u, 0x1211u, 0x1222u, 0x1299u, 0x1300u, 0x1301u, 0x1302u}) {
        SCOPED_TRACE(testing::Message() << std::hex << type);
        std::unique_ptr<CGenericThread> thread = CreateThread(
            HardwareThread(0), comms, Processor(type, Words()), nullptr, logger, nullptr);
        ASSERT_NE(thread, nullptr);
        const bool korva2 = type >= 0x1300;
        // typeid on this reference gives the object's exact class. A Korva 2 thread handed out for
        // a 0x12xx code would therefore fail here even if one class derives from the other, which
        // a dynamic_cast check could miss.
        const CGenericThread& made = *thread;
        EXPECT_EQ(typeid(made) == typeid(CThreadKorva2), korva2);
        EXPECT_EQ(typeid(made) == typeid(CThreadKorvaIP), !korva2);
        ThreadRegisterEntry entry;
        EXPECT_TRUE(thread->registerList().FindByName("D0Re0", entry));
        EXPECT_EQ(entry.number, 80u);
    }
}

TEST_F(KorvaIpTest, KorvaIpCoreIdDefaultsAndIsaWords) {
    // A zero id is replaced by the default 0x1020000 on a Korva IP thread, but a Korva 2 thread
    // keeps the zero.
    Words none;
    none.id = 0;
    EXPECT_EQ(MakeIp(none)->Config().id_word(), 0x1020000u);
    EXPECT_EQ(Make2(none)->Config().id_word(), 0u);
    // The lookup goes by exact code, not by range: 0x1201 lies between 0x1200 and 0x1210, which
    // both give 0x100, yet it gives 0x200, as does the unrelated 0x2000.
    const std::pair<std::uint32_t, std::uint32_t> isa[] = {
        {0x1000, 0x100}, {0x1100, 0x100}, {0x1200, 0x100}, {0x1210, 0x100}, {0x1211, 0x100},
        {0x1220, 0x100}, {0x1221, 0x100}, {0x1222, 0x100}, {0x1298, 0x100}, {0x1299, 0x100},
        {0x1300, 0x200}, {0x1301, 0x200}, {0x1302, 0x200}, {0x1201, 0x200}, {0x2000, 0x200},
    };
    for (const auto& c : isa) {
        EXPECT_EQ(korva_parameters::KorvaIsaForTypeCode(c.first), c.second) << std::hex << c.first;
    }
}

TEST_F(KorvaIpTest, BlocksFollowOneAnother) {
    // Each offset is the sum of the sizes before it. For Korva IP, 392 + 152 = 544, + 128 = 672, +
    // 192 = 864, + 20 = 884. The control block of a Korva 2 is 8 bytes longer, so its later blocks
    // start 8 bytes further on, and 64 bytes of category 4 bring the total to 956. Category 0
    // stands for the whole context, and category 8 has no block.
    const struct {
        std::uint32_t category;
        std::uint32_t ipOffset, ipSize, k2Offset, k2Size;
    } cases[] = {
        {2, 0, 392, 0, 392},        {2048, 392, 152, 392, 160},
        {512, 544, 128, 552, 128},  {1024, 672, 192, 680, 192},
        {0x4000, 864, 20, 872, 20}, {4, 884, 0, 892, 64},
        {0, 0, 884, 0, 956},        {8, CThreadKorva::kNoBlock, 0, CThreadKorva::kNoBlock, 0},
    };
    auto ip = MakeIp();
    auto k2 = Make2(Korva2Words());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.category);
        EXPECT_EQ(ip->GetRegisterBlockSize(c.category), c.ipSize);
        EXPECT_EQ(k2->GetRegisterBlockSize(c.category), c.k2Size);
        // Category 4 takes no bytes in a Korva IP context, so its offset is not checked. The
        // kNoBlock answer for category 8 is checked on the Korva 2 thread below.
        if (c.ipSize != 0) {
            EXPECT_EQ(ip->GetRegisterBlockOffset(c.category), c.ipOffset);
        }
        EXPECT_EQ(k2->GetRegisterBlockOffset(c.category), c.k2Offset);
        EXPECT_EQ(ip->GetContextSize(c.category), c.category == 0 ? 884 : c.ipSize);
    }
    // A category of size zero has a null context, so a caller has to look at the pointer or the
    // size before reading through it.
    EXPECT_EQ(ip->GetContext(4), nullptr);
}

TEST_F(KorvaIpTest, DspRamRegistersAreNamedByUnitBankDirectionAndIndex) {
    auto ip = MakeIp();
    // Numbers 216 to 247 map to consecutive words from offset 672: 229 is 13 words on, 672 + 52 =
    // 724. The T registers have lower numbers but lie after them in the block: T0, number 144, is
    // at 672 + 128 = 800.
    const struct {
        std::uint32_t number;
        const char* name;
        std::uint32_t offset;
    } cases[] = {
        {216, "D0AR.0", 672},  {217, "D0AR.1", 676},  {218, "D0AW.0", 680}, {220, "D1AR.0", 688},
        {224, "D0BR.0", 704},  {229, "D1BR.1", 724},  {230, "D1BW.0", 728}, {231, "D1BW.1", 732},
        {232, "D0ARI.0", 736}, {247, "D1BWI.1", 796}, {144, "T0", 800},     {159, "TF", 860},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        ThreadRegisterEntry entry;
        ASSERT_TRUE(ip->registerList().FindByNumber(c.number, entry));
        EXPECT_EQ(entry.name, c.name);
        EXPECT_EQ(entry.contextClass, 1024u);
        EXPECT_EQ(ip->GetRegisterBlockOffset(1024) + entry.contextOffset, c.offset);
    }
    // The reduced DSP form: 8 halves and 4 accumulators per unit, no PR or PI registers.
    ThreadRegisterEntry entry;
    // The last half is 167 and the last accumulator 278, so the number after each must be absent.
    // Checking both sides of the edge catches a list that is one too long as well as one too
    // short.
    EXPECT_TRUE(ip->registerList().FindByNumber(167, entry));
    EXPECT_FALSE(ip->registerList().FindByNumber(168, entry));
    EXPECT_TRUE(ip->registerList().FindByNumber(278, entry));
    EXPECT_FALSE(ip->registerList().FindByNumber(279, entry));
    EXPECT_FALSE(ip->registerList().FindByNumber(192, entry));
    EXPECT_FALSE(ip->registerList().FindByNumber(208, entry));
    // CT.14 to CT.19 exist on these cores, CT.20 to CT.23 do not.
    EXPECT_TRUE(ip->registerList().FindByName("TXDRCTRL", entry));
    EXPECT_TRUE(ip->registerList().FindByName("TXCATCH3", entry));
    EXPECT_FALSE(ip->registerList().FindByNumber(20, entry));
}

TEST_F(KorvaIpTest, TraceRegistersComeWithTheVariantExtension) {
    // The variant level is the revision word's second byte, the revision its low byte; cores
    // whose id has bit 11, or of version 1.0 and 1.1, keep the level in bits 4-7 of the id.
    const struct {
        std::uint32_t type;
        std::uint32_t id;
        std::uint32_t revision;
        // Type 0x1222 has the trace registers even with a zero revision word. Type 0x1299 depends
        // on the words: 0x0202 is level 2, revision 2 and has them, while 0x0201 fails on the
        // revision and 0x0102 on the level. Type 0x1200 lacks them even with 0x0202.
        bool trace;
    } cases[] = {
        {0x1222, 0x01020000, 0, true},       {0x1299, 0x01020000, 0x0202, true},
        {0x1299, 0x01020000, 0x0201, false}, {0x1299, 0x01020000, 0x0102, false},
        {0x1200, 0x01020000, 0x0202, false}, {0x1299, 0x01010020, 0x0002, true},
        {0x1299, 0x01010010, 0x0202, false}, {0x1299, 0x01020820, 0x0202, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.type << " " << c.id << " " << c.revision);
        Words words;
        words.id = c.id;
        words.revision = c.revision;
        auto ip = MakeIp(words, c.type);
        EXPECT_EQ(ip->HasVariantExtension(), c.trace);
        ThreadRegisterEntry entry;
        // This is an ASSERT because the checks below read entry, which means nothing after a
        // failed lookup. The expected result is c.trace, so rows without the extension also prove
        // that the register is absent.
        ASSERT_EQ(ip->registerList().FindByNumber(248, entry), c.trace);
        if (c.trace) {
            EXPECT_EQ(entry.name, "TTEXEC");
            EXPECT_EQ(entry.contextClass, 0x4000u);
            EXPECT_EQ(ip->GetRegisterBlockOffset(0x4000) + entry.contextOffset, 864u);
            ASSERT_TRUE(ip->registerList().FindByNumber(252, entry));
            EXPECT_EQ(entry.name, "GTEXEC");
        }
    }
}

// ---- DSP RAM memory types. ----

TEST_F(KorvaIpTest, DspRamSizesFollowTheControlRegister) {
    // Bits 16-19 hold a scale, bits 12-15 the size of bank A less one and bits 4-7 that of bank B.
    // A scale of 4 multiplies by 1 and each step above it doubles. 0x00062030 has scale 6, a
    // factor of 4, so bank A is (2 + 1) * 4 = 12 and bank B (3 + 1) * 4 = 16. In 0x00073F20 the F
    // in bits 8-11 has no effect.
    const struct {
        std::uint32_t control;
        std::uint32_t bankA;
        // Division drops the remainder. 0x00027050 has scale 2, which divides by 4: bank A is 8 /
        // 4 = 2 and bank B 6 / 4 = 1. An all-zero register divides 1 by 16 and gives size 0, not
        // 1.
        std::uint32_t bankB;
    } cases[] = {
        {0x00062030, 12, 16},
        {0x00040000, 1, 1},
        {0x00073F20, 32, 24},
        // A scale below 4 divides.
        {0x00027050, 2, 1},
        {0x0001F0F0, 2, 2},
        {0x00000000, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.control);
        comms = boost::make_shared<xq_test::model_comms>();
        ServeBlocks();
        PutWord(comms->registerBlocks[2048], 4 * 14, c.control);
        auto ip = MakeIp();
        // One register sizes both DSP units, so types 4 and 6 share the size of bank A, and types
        // 5 and 7 that of bank B.
        const std::uint32_t expected[] = {c.bankA, c.bankB, c.bankA, c.bankB};
        const char* names[] = {"D0RamA", "D0RamB", "D1RamA", "D1RamB"};
        for (std::uint32_t type = 4; type <= 7; ++type) {
            const MemoryTypeDescription d = ip->GetMemoryTypeDescription(type);
            EXPECT_EQ(d.name, names[type - 4]);
            EXPECT_EQ(static_cast<std::uint32_t>(d.value3), expected[type - 4]) << type;
            EXPECT_EQ(d.value1, 0);
            EXPECT_EQ(d.value4, 0);
            EXPECT_EQ(d.unit, 4u);
            EXPECT_EQ(d.width, 32u);
            EXPECT_TRUE(d.fixedSize);
        }
    }
}

TEST_F(KorvaIpTest, DspRamTypesAreListedOnlyWithTheirDsp) {
    ServeBlocks();
    PutWord(comms->registerBlocks[2048], 4 * 14, 0x00062030);
    auto ip = MakeIp();
    const MemoryTypeMap types = ip->GetMemoryTypes();
    // Five entries are the main memory, type 0, and the four DSP RAM banks, types 4 to 7. Numbers
    // 1 to 3 stay unused on a Korva IP.
    ASSERT_EQ(types.size(), 5u);
    EXPECT_EQ(types.at(0).name, "Ram");
    // The list prefixes the name with "DSP Ram", while GetMemoryTypeDescription gives the bare
    // "D0RamA" for the same type, so the two names cannot be compared directly.
    EXPECT_EQ(types.at(4).name, "DSP Ram D0RamA");
    EXPECT_EQ(types.at(5).name, "DSP Ram D0RamB");
    EXPECT_EQ(types.at(6).name, "DSP Ram D1RamA");
    EXPECT_EQ(types.at(7).name, "DSP Ram D1RamB");
    const MemoryTypeDescription b1 = ip->GetMemoryTypeDescription(7);
    EXPECT_EQ(b1.description, "__B1");
    EXPECT_EQ(b1.registerName, "D1BR.0");
    EXPECT_EQ(b1.optionsA, (std::vector<std::string>{"D1BR.0", "D1BR.1"}));
    EXPECT_EQ(b1.optionsB, (std::vector<std::string>{"D1BW.0", "D1BW.1"}));
    // Asked as any thread is: DSP RAM word n is byte 4n.
    CGenericThread& thread = *ip;
    // Type 5 counts in 4-byte units, so word 0x10 becomes byte 0x40 and the next call turns it
    // back. Type 0 is already counted in bytes and its address stays as it is.
    EXPECT_EQ(thread.ScaleAddressToBytes(TargetAddress(0x10, 1), 5).value, 0x40u);
    EXPECT_EQ(thread.ScaleAddressToUnits(TargetAddress(0x40, 1), 5).value, 0x10u);
    EXPECT_EQ(thread.ScaleAddressToBytes(TargetAddress(0x10, 1), 0).value, 0x10u);

    Words noDsp;
    noDsp.id = 0x01029000;
    auto plain = MakeIp(noDsp);
    EXPECT_EQ(plain->GetMemoryTypes().size(), 1u);
    const MemoryTypeDescription d = plain->GetMemoryTypeDescription(4);
    // Asking for a bank the core lacks is not an error. The description comes back without a name
    // and with "pc" as its register, and scaling for such a type leaves the address alone, 0x10
    // staying 0x10 instead of becoming 0x40.
    EXPECT_EQ(d.name, "");
    EXPECT_EQ(d.registerName, "pc");
    EXPECT_EQ(plain->ScaleAddressToBytes(TargetAddress(0x10, 1), 5).value, 0x10u);
}

// A Korva 2 core shows its memory twice more, as the Vantle data and code views, with or
// without its DSP RAM; both views use the map of the memory they show.
TEST_F(KorvaIpTest, Korva2ListsTheVantleViewsBesideItsMemory) {
    ServeBlocks(160);
    PutWord(comms->registerBlocks[2048], 4 * 14, 0x00062030);
    Words noDsp = Korva2Words();
    // The configuration words stay those of the full case. Only the row digit changes, to C, so it
    // is the core table row that removes the DSP RAM types here.
    noDsp.id = 0x0201C000;
    const struct {
        const char* core;
        Words words;
        std::vector<std::uint32_t> types;
    } cases[] = {
        {"full DSP", Korva2Words(), {0, 1, 2, 4, 5, 6, 7}},
        {"no DSP", noDsp, {0, 1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.core);
        auto k2 = Make2(c.words);
        const MemoryTypeMap types = k2->GetMemoryTypes();
        std::vector<std::uint32_t> listed;
        for (const auto& [type, info] : types) {
            listed.push_back(type);
        }
        // Comparing the whole list, not just looking for types 1 and 2, also shows that the views
        // are kept when the DSP types go and that nothing else is listed.
        EXPECT_EQ(listed, c.types);
        const struct {
            std::uint32_t type;
            const char* name;
            const char* text;
        } views[] = {{1, "Vantle Data Ram", "__VantleData"},
                     {2, "Vantle Code Ram", "__VantleCode"}};
        for (const auto& view : views) {
            SCOPED_TRACE(view.type);
            ASSERT_EQ(types.count(view.type), 1u);
            EXPECT_EQ(types.at(view.type).name, view.name);
            EXPECT_EQ(types.at(view.type).defaultAccess, 1);
            EXPECT_EQ(types.at(view.type).owner, k2.get());
            const MemoryTypeDescription d = k2->GetMemoryTypeDescription(view.type);
            EXPECT_EQ(d.name, view.name);
            EXPECT_EQ(d.description, view.text);
            // This is the number of the type whose map the view uses. The GetMemoryMap comparison
            // below checks that the two types really reach one map, so a change made through a
            // view is seen in the memory too.
            EXPECT_EQ(d.sharedMapType, 0);
            // Everything else is the description of the memory itself.
            EXPECT_EQ(d.value1, 0);
            EXPECT_EQ(d.value2, 0);
            EXPECT_EQ(d.value3, 0);
            EXPECT_EQ(d.value4, 1);
            EXPECT_EQ(d.unit, 1u);
            EXPECT_EQ(d.width, 8u);
            EXPECT_EQ(d.value5, 16);
            EXPECT_EQ(d.value6, 8);
            EXPECT_EQ(d.registerName, "pc");
            EXPECT_TRUE(d.optionsA.empty());
            EXPECT_TRUE(d.optionsB.empty());
            EXPECT_FALSE(d.fixedSize);
            // The view reaches the memory's own map.
            EXPECT_EQ(k2->GetMemoryMap(view.type), k2->GetMemoryMap(0));
        }
    }
    // A Korva IP core has no Vantle views.
    auto ip = MakeIp();
    EXPECT_EQ(ip->GetMemoryTypes().count(1), 0u);
    EXPECT_EQ(ip->GetMemoryTypes().count(2), 0u);
}

// The breakpoint manager hears of a new register layout.
TEST_F(KorvaIpTest, AChangedDspRamControlChangesTheLayoutOnce) {
    thread_models::RegisterKorvaModels();
    ServeBlocks();
    PutWord(comms->registerBlocks[2048], 4 * 14, 0x00062030);
    ConnectedCore connected = xq_test::MipsCore({0}, 0x1200);
    connected.processors[0].cpuInfo = boost::make_shared<targets::korva::config>(0, 0, 0, 0, 4);
    // The notifier and the environment are declared before the target that is given their
    // addresses, so they are destroyed after it.
    recording_notifier notifier;
    TargetEnvironment environment;
    environment.notifier = &notifier;
    FileServerSettings shared;
    xq_test::recording_logger logger;
    CGenericTarget target(STPIDCore(xq_test::kTestProbe, 0, 1), connected, comms, &shared, logger,
                          nullptr, nullptr, &environment);
    // The thread belongs to the target, and this pointer must not be used beyond the target's life
    // or deleted.
    auto* thread = dynamic_cast<CThreadKorvaIP*>(target.GetThread(0));
    ASSERT_NE(thread, nullptr);
    // Drops whatever was reported while the target and its threads were being set up, so that the
    // later checks count only what the fetches cause.
    notifier.codes.clear();
    ASSERT_TRUE(thread->FetchContext(2048));
    // Without this the next fetch could be met from the context already held, and the test would
    // not show that reading an equal value again stays silent.
    thread->InvalidateContext();
    ASSERT_TRUE(thread->FetchContext(2048));
    EXPECT_TRUE(notifier.codes.empty());
    // The scale goes from 6 to 7 and the bank fields stay, so bank A grows from 3 * 4 = 12 to 3 *
    // 8 = 24, the size checked below.
    PutWord(comms->registerBlocks[2048], 4 * 14, 0x00072030);
    thread->InvalidateContext();
    ASSERT_TRUE(thread->FetchContext(2048));
    EXPECT_EQ(notifier.codes, (std::vector<std::uint32_t>{6}));
    EXPECT_EQ(thread->GetMemoryTypeDescription(4).value3, 24);
    thread->InvalidateContext();
    ASSERT_TRUE(thread->FetchContext(2048));
    // The list still holds a single 6: the new value has become the one compared against, so
    // reading it once more is no change.
    EXPECT_EQ(notifier.codes, (std::vector<std::uint32_t>{6}));
}

// ---- Shadow registers. ----

TEST_F(KorvaIpTest, SoftwareThreadsReadTheirCarriersShadowCopy) {
    ServeBlocks();
    PutWord(comms->registerBlocks[2048], 4 * 14, 0x00062030);
    auto hardware = MakeIp();
    // The hardware thread is passed as the parent, which makes it the carrier whose kept registers
    // this thread reads.
    auto software = MakeIp(Words(), 0x1200, SoftwareThread(0, 3), hardware.get());
    integer_variant value;
    // Nothing kept yet.
    EXPECT_FALSE(software->ReadHardwareRegister(14, value));
    // The copy is taken here, so this has to run before a software thread asks for its registers.
    // The read just above fails because it has not yet happened.
    hardware->PrepareOSWalk();
    ASSERT_TRUE(software->ReadHardwareRegister(14, value));
    EXPECT_EQ(value.low_bytes(4), 0x00062030u);
    // The software thread's DSP RAM follows the copy, not a read of its own.
    comms->ClearCalls();
    // Bank A is (2 + 1) * 4 = 12, worked out from the kept 0x00062030. The call list was cleared
    // just before, so a count of zero covers this description alone.
    EXPECT_EQ(software->GetMemoryTypeDescription(4).value3, 12);
    EXPECT_EQ(comms->CountOf("ReadRegisterBuffer"), 0);
    // Without a carrier there is nothing to read.
    auto orphan = MakeIp(Words(), 0x1200, SoftwareThread(0, 4), nullptr);
    EXPECT_FALSE(orphan->ReadHardwareRegister(14, value));
    // The hardware thread reads its own register.
    PutWord(comms->registerBlocks[2048], 4 * 14, 0x00011111);
    // No context is invalidated first, so the new value shows that a hardware thread reads
    // register 14 afresh and does not answer from the copy it keeps for its software threads.
    ASSERT_TRUE(hardware->ReadHardwareRegister(14, value));
    EXPECT_EQ(value.low_bytes(4), 0x00011111u);
}

// ---- Stops. ----

TEST_F(KorvaIpTest, HardwareBreakClearsTheCatchState) {
    // In these rows bits 18-19 of the status are cleared whatever the rest holds. The catch word
    // loses its bits 12-15 only when both of those bits were set, bits 20-23 were not zero and the
    // catch digit was not 4. So 0x008C1234 with 0x6123 becomes 0x00801234 with 0x0123, while
    // 0x00440000, with bit 18 alone, leaves 0x5000 as it was.
    const struct {
        std::uint32_t status;
        std::uint32_t catch0;
        std::uint32_t statusAfter;
        std::uint32_t catchAfter;
    } cases[] = {
        {0x004C0000, 0x5000, 0x00400000, 0x0000}, {0x004C0000, 0x4000, 0x00400000, 0x4000},
        {0x008C1234, 0x6123, 0x00801234, 0x0123}, {0x000C0000, 0x5000, 0x00000000, 0x5000},
        {0x00440000, 0x5000, 0x00400000, 0x5000}, {0x00000007, 0x5000, 0x00000007, 0x5000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.status << " " << c.catch0);
        comms = boost::make_shared<xq_test::model_comms>();
        ServeBlocks();
        // Byte 8 is control register 2, the status, and byte 64 is control register 16, the catch
        // word. Both must be in place before OnHaltStatus, which reads them, and the results are
        // read back from the same block.
        PutWord(comms->registerBlocks[2048], 8, c.status);
        PutWord(comms->registerBlocks[2048], 64, c.catch0);
        auto ip = MakeIp();
        ip->OnHaltStatus(11);
        EXPECT_EQ(WordAt(comms->registerBlocks[2048], 8), c.statusAfter);
        EXPECT_EQ(WordAt(comms->registerBlocks[2048], 64), c.catchAfter);
    }
}

// ---- The Linux debug stub. ----

TEST_F(KorvaIpTest, StubBlocksMoveTheirRegistersAndFailWithTheStub) {
    // Since 7 is odd, the values in any 256 consecutive bytes all differ, so a copy taken a few
    // bytes too early or too late cannot match by chance.
    std::vector<std::uint8_t> stub(1024);
    for (std::size_t i = 0; i < stub.size(); ++i) {
        stub[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    comms->registerBlocks[2] = stub;
    comms->registerBlocks[2048] = stub;
    auto ip = MakeIp();
    // The 0xEE fill makes bytes that were never written stand out from copied ones.
    std::vector<std::uint8_t> general(392, 0xEE);
    ASSERT_TRUE(ip->ReadRegisterBlockFromStub(2, general.data(), 392));
    // In the stub's layout the general registers follow 128 bytes of control registers: 392 bytes
    // from 128 up to 520. The trigger registers come after them, so the control block is gathered
    // from two places, 128 + 24 = 152 bytes.
    EXPECT_EQ(general, std::vector<std::uint8_t>(stub.begin() + 128, stub.begin() + 520));
    std::vector<std::uint8_t> control(152, 0xEE);
    ASSERT_TRUE(ip->ReadRegisterBlockFromStub(2048, control.data(), 152));
    std::vector<std::uint8_t> expected(stub.begin(), stub.begin() + 128);
    // The six trigger registers of the block, of the stub's eight.
    expected.insert(expected.end(), stub.begin() + 520, stub.begin() + 544);
    EXPECT_EQ(control, expected);

    std::vector<std::uint8_t> written(392, 0x5A);
    ASSERT_TRUE(ip->WriteRegisterBlockToStub(2, written.data(), 392));
    // The served block shrinks from 1024 to 636 bytes because the write sends the stub's whole
    // block and not just the 392 bytes given. The bytes before 128 must therefore come from a read
    // made first, or the write would overwrite the control registers with something else.
    ASSERT_EQ(comms->registerBlocks[2].size(), 636u);
    EXPECT_EQ(std::vector<std::uint8_t>(comms->registerBlocks[2].begin(),
                                        comms->registerBlocks[2].begin() + 128),
              std::vector<std::uint8_t>(stub.begin(), stub.begin() + 128));
    EXPECT_EQ(std::vector<std::uint8_t>(comms->registerBlocks[2].begin() + 128,
                                        comms->registerBlocks[2].begin() + 520),
              written);

    // A stub that does not answer leaves the buffer as it was and says so.
    comms->Fail("ReadRegisterBuffer");
    std::vector<std::uint8_t> untouched(392, 0xEE);
    EXPECT_FALSE(ip->ReadRegisterBlockFromStub(2, untouched.data(), 392));
    EXPECT_EQ(untouched, std::vector<std::uint8_t>(392, 0xEE));
    // This forgets the recorded calls, among them the successful write above, but not the failure
    // that was set. The write then stops at its own read, and nothing is sent to the stub.
    comms->ClearCalls();
    EXPECT_FALSE(ip->WriteRegisterBlockToStub(2, written.data(), 392));
    EXPECT_EQ(comms->CountOf("WriteRegisterBuffer"), 0);
}

// ---- Korva 2. ----

TEST_F(KorvaIpTest, Korva2RegisterFilesComeFromTheConfiguration) {
    // Extended data registers 0 and 16 (bits 8-10 of the second configuration word: 0, 5).
    for (std::uint32_t extended : {0u, 5u}) {
        SCOPED_TRACE(extended);
        // Bits 8-10 are given 0 or 5, for 0 or 16 extra data registers on top of the basic 16.
        // Number 95 is the last basic one of the first unit; 96 and 143 exist only with the extra
        // ones.
        auto k2 = Make2(Korva2Words(extended << 8));
        EXPECT_EQ(k2->GetDataRegisterSlots(), extended == 0 ? 16u : 32u);
        EXPECT_EQ(k2->HasExtendedUnits(), extended != 0);
        ThreadRegisterEntry entry;
        EXPECT_TRUE(k2->registerList().FindByNumber(95, entry));
        EXPECT_EQ(k2->registerList().FindByNumber(96, entry), extended != 0);
        EXPECT_EQ(k2->registerList().FindByNumber(143, entry), extended != 0);
        EXPECT_TRUE(k2->registerList().FindByName("TXDEFR", entry));
        EXPECT_EQ(entry.number, 20u);
        EXPECT_FALSE(k2->registerList().FindByNumber(21, entry));
    }
}

// Every register a Korva 2 core with the full DSP, an FPU and the trace registers lists reads
// by name from its category's block, and each block is read once for all of its registers.
TEST_F(KorvaIpTest, Korva2RegistersReadByNameFromOneBlockPerCategory) {
    // Category, block size; every word of a block holds its category and its offset.
    const std::pair<std::uint32_t, std::uint32_t> blocks[] = {{2, 392},    {2048, 160},  {512, 128},
                                                              {1024, 192}, {0x4000, 20}, {4, 64}};
    for (const auto& [category, size] : blocks) {
        comms->registerBlocks[category] = std::vector<std::uint8_t>(size);
        // Offsets stay below 65536, so category and offset never overlap in a word and each value
        // read tells exactly where it came from. Word 28 of category 4, for example, is
        // 0x0004001C.
        for (std::uint32_t offset = 0; offset < size; offset += 4) {
            PutWord(comms->registerBlocks[category], offset, category << 16 | offset);
        }
    }
    // Four accumulators, the trace registers (bit 4 clear), 8 FX registers in 4 pairs.
    auto k2 = Make2(Korva2Words(3u << 11));
    comms->ClearCalls();
    // D1 starts at byte 128 although this core has 16 data registers per unit, as the block keeps
    // room for 32. An 8-byte register has its low word first: AC0.3 takes bytes 24 and 28, and
    // FX.2:FX.3 has FX.2 in the low half and FX.3 in the high half.
    const struct {
        const char* name;
        std::uint64_t value;
    } cases[] = {
        {"D0Re0", 2u << 16 | 0},
        {"D1.15", 2u << 16 | (128 + 60)},
        {"A1.7", 2u << 16 | (320 + 28)},
        {"PCX", 2u << 16 | 388},
        {"TXIDLECYC", 2048u << 16 | 124},
        {"TXPOLLI", 2048u << 16 | (128 + 20)},
        {"MAC1.1", 512u << 16 | (64 + 12)},
        {"AC0.3", std::uint64_t{512u << 16 | 28} << 32 | (512u << 16 | 24)},
        {"D1BR.1", 1024u << 16 | 52},
        {"D1BWI.1", 1024u << 16 | (64 + 60)},
        {"TF", 1024u << 16 | (128 + 60)},
        {"TTMARK", 0x4000u << 16 | 8},
        {"FX.7", 4u << 16 | 28},
        {"FX.2:FX.3", std::uint64_t{4u << 16 | 12} << 32 | (4u << 16 | 8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        integer_variant value;
        ASSERT_TRUE(k2->ReadRegister(std::string(c.name), value));
        EXPECT_EQ(value.low_bytes(8), c.value);
    }
    // Every named register reads by name; a read of several registers of one category reads
    // its block once, and of all of them each block once.
    std::map<std::uint32_t, std::vector<std::uint32_t>> byCategory;
    std::vector<std::uint32_t> all;
    for (const ThreadRegisterEntry& entry : k2->registerList().Entries()) {
        // Entries without a name cannot be read by name and are left out of the batches below as
        // well.
        if (entry.name.empty()) {
            continue;
        }
        integer_variant value;
        EXPECT_TRUE(k2->ReadRegister(entry.name, value)) << entry.name;
        byCategory[entry.contextClass].push_back(entry.number);
        all.push_back(entry.number);
    }
    std::vector<std::string> eachBlock;
    for (const auto& [category, size] : blocks) {
        SCOPED_TRACE(category);
        const std::string read =
            "ReadRegisterBuffer " + std::to_string(category) + " " + std::to_string(size);
        eachBlock.push_back(read);
        // With a single register, one block read would prove nothing about sharing, so each
        // category must bring at least two.
        ASSERT_GT(byCategory[category].size(), 1u);
        comms->ClearCalls();
        EXPECT_EQ(k2->ReadRegisters(byCategory[category]).size(), byCategory[category].size());
        // The list must hold exactly one read, of the right category and of the full block size. A
        // read for each register would make it longer.
        EXPECT_EQ(comms->CallsOf("ReadRegisterBuffer"), std::vector<std::string>{read});
    }
    // A register listed under a category missing from the table above would add a key to the map
    // and make this count differ.
    EXPECT_EQ(byCategory.size(), std::size(blocks));
    comms->ClearCalls();
    EXPECT_EQ(k2->ReadRegisters(all).size(), all.size());
    std::vector<std::string> reads = comms->CallsOf("ReadRegisterBuffer");
    // Both lists are sorted because the order in which the blocks are read is not part of what is
    // checked, only that each is read once.
    std::sort(reads.begin(), reads.end());
    std::sort(eachBlock.begin(), eachBlock.end());
    EXPECT_EQ(reads, eachBlock);
}

TEST_F(KorvaIpTest, Korva2AccumulatorsStartAfterTheFirstWithoutTheFullDsp) {
    // Four accumulators (bits 11-12 of the second word: 3).
    auto full = Make2(Korva2Words(3u << 11));
    ThreadRegisterEntry entry;
    // Halves are 160 to 167 and 176 to 183, accumulators 275 to 278 and 283 to 286 for the two
    // units. The next list holds the number just past each range.
    for (std::uint32_t n : {160u, 167u, 275u, 278u, 176u, 183u, 283u, 286u}) {
        EXPECT_TRUE(full->registerList().FindByNumber(n, entry)) << n;
    }
    for (std::uint32_t n : {168u, 279u, 184u, 287u}) {
        EXPECT_FALSE(full->registerList().FindByNumber(n, entry)) << n;
    }
    ASSERT_TRUE(full->registerList().FindByNumber(275, entry));
    // Number 275 opens the block of category 512, at 392 + 160 = 552 on a Korva 2. The DSP RAM
    // registers follow 128 bytes later, at 680.
    EXPECT_EQ(full->GetRegisterBlockOffset(512) + entry.contextOffset, 552u);
    ASSERT_TRUE(full->registerList().FindByName("D0AR.0", entry));
    EXPECT_EQ(full->GetRegisterBlockOffset(1024) + entry.contextOffset, 680u);

    // Row 8: a DSP the configuration chooses, not the full one (bits 3-5 of word 2 set).
    Words reduced = Korva2Words(3u << 11);
    reduced.id = 0x02018000;
    reduced.config = 0x14000108;
    auto partial = Make2(reduced);
    // These two assertions guard the setup: the core must have a DSP, but not the full one.
    // Otherwise the missing registers below would be missing for another reason.
    ASSERT_TRUE(partial->HasDsp(2));
    ASSERT_FALSE(partial->HasDsp(1));
    // Accumulator 0 is gone along with its two halves, 160 and 161, and the numbering does not
    // close up: accumulator 1 is still 276 and its first half 162.
    EXPECT_FALSE(partial->registerList().FindByNumber(160, entry));
    EXPECT_FALSE(partial->registerList().FindByNumber(161, entry));
    EXPECT_TRUE(partial->registerList().FindByNumber(162, entry));
    EXPECT_FALSE(partial->registerList().FindByNumber(275, entry));
    EXPECT_TRUE(partial->registerList().FindByNumber(276, entry));
    EXPECT_FALSE(partial->registerList().FindByName("D0AR.0", entry));
}

TEST_F(KorvaIpTest, Korva2FloatRegistersAndTheirPairs) {
    auto k2 = Make2(Korva2Words());
    ASSERT_TRUE(k2->HasFpu());
    // Single registers lie 4 bytes apart from 892, so 298 is at 892 + 7 * 4 = 920. Pairs overlay
    // the same bytes 8 apart: 310 is at 892 + 3 * 8 = 916, where FX.6 lies. With 8 registers there
    // are 4 pairs, so 299 and 311 do not exist.
    const struct {
        std::uint32_t number;
        const char* name;
        std::uint32_t offset;
        std::uint32_t size;
        std::uint32_t kind;
    } cases[] = {
        {291, "FX.0", 892, 4, 2},      {298, "FX.7", 920, 4, 2},      {307, "FX.0:FX.1", 892, 8, 4},
        {308, "FX.2:FX.3", 900, 8, 4}, {310, "FX.6:FX.7", 916, 8, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        ThreadRegisterEntry entry;
        ASSERT_TRUE(k2->registerList().FindByNumber(c.number, entry));
        EXPECT_EQ(entry.name, c.name);
        EXPECT_EQ(entry.contextClass, 4u);
        EXPECT_EQ(k2->GetRegisterBlockOffset(4) + entry.contextOffset, c.offset);
        EXPECT_EQ(entry.size, c.size);
        EXPECT_EQ(entry.valueKind, c.kind);
    }
    ThreadRegisterEntry entry;
    EXPECT_FALSE(k2->registerList().FindByNumber(299, entry));
    EXPECT_FALSE(k2->registerList().FindByNumber(311, entry));

    std::vector<CGenericThread::SubRegisterPiece> pieces;
    // Pair 308 breaks into 293 and 294, which are FX.2 and FX.3, with the lower register at offset
    // 0 of the value.
    ASSERT_TRUE(k2->ExtractSubRegister(thread_models::Register(308), pieces));
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].number, 293u);
    EXPECT_EQ(pieces[0].offset, 0u);
    EXPECT_EQ(pieces[1].number, 294u);
    EXPECT_EQ(pieces[1].offset, 4u);
    RegisterSpecification partner;
    // Starts as true so that the check for false below proves that the call sets it.
    bool half = true;
    EXPECT_TRUE(k2->GetRegisterPartner(291, 0, 0, partner, half));
    EXPECT_EQ(partner.number, 292u);
    EXPECT_FALSE(half);
    // A pair starts at an even FX register, so FX.0 has FX.1 as its partner but FX.1 has none. For
    // data registers the partner is the same register of the other unit, 32 numbers on: 80 and
    // 112.
    EXPECT_FALSE(k2->GetRegisterPartner(292, 0, 0, partner, half));
    EXPECT_TRUE(k2->GetRegisterPartner(80, 0, 0, partner, half));
    EXPECT_EQ(partner.number, 112u);
}

TEST_F(KorvaIpTest, Korva2UnalignedAccessIsItsOwnFault) {
    // The fault is told apart only when control register 29 has bit 4 set and the catch word is
    // 0x4000. The second and third rows each change one of these and fall back to a plain memory
    // fault with reason 11. The last row keeps both and changes the detail, which alters the cause
    // text but not reason 13.
    const struct {
        std::uint16_t detail;
        std::uint32_t privilege;
        std::uint32_t catch0;
        std::uint32_t reason;
        const char* cause;
        const char* kindText;
    } cases[] = {
        {0, 0x10, 0x4000, 13, "Memory Fault::Unaligned Memory Access", "Memory Fault"},
        {0, 0x10, 0x5000, 11, "Memory Fault", ""},
        {0, 0x00, 0x4000, 11, "Memory Fault", ""},
        {0x10, 0x10, 0x4000, 13, "Memory Fault::General Violation", "Memory Fault"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.detail << " " << c.catch0);
        comms = boost::make_shared<xq_test::model_comms>();
        ServeBlocks(160);
        PutWord(comms->registerBlocks[2048], 4 * 29, c.privilege);
        PutWord(comms->registerBlocks[2048], 4 * 16, c.catch0);
        comms->statusWords = StatusWords(2, c.detail);
        auto k2 = Make2(Korva2Words());
        // The status has to be read before DecodeRunStatus, which takes no argument and works from
        // what the thread has stored.
        ASSERT_TRUE(k2->ReadStatusWords());
        EXPECT_EQ(k2->DecodeRunStatus(), c.reason);
        std::string kindText;
        std::string cause;
        k2->DescribeErrorCode(StatusWords(2, c.detail), kindText, cause);
        EXPECT_EQ(cause, c.cause);
        EXPECT_EQ(kindText, c.kindText);
    }
}

TEST_F(KorvaIpTest, Korva2CallFramesStayOutOfOneWindow) {
    auto k2 = Make2(Korva2Words());
    // The cases fit a window from 0x82000000 through 0x83FFFFFF, and a frame is refused if its
    // range touches it, whichever end is given first. From 0x80000000 to 0x100000000 both ends lie
    // outside but the range runs across. That row also needs 64-bit addresses: cut to 32 bits, its
    // upper end would be 0 and the range would miss the window.
    const struct {
        std::uint64_t first, second;
        bool allowed;
    } cases[] = {
        {0x81FFF000, 0x81FFFFFF, true},         {0x81FFFF00, 0x82000010, false},
        {0x84000000, 0x84001000, true},         {0x82000010, 0x81FFFF00, false},
        {0x83FFFFFF, 0x84000000, false},        {0x80000000, 0x100000000ull, false},
        {0x100000000ull, 0x100000010ull, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.first << " " << c.second);
        EXPECT_EQ(k2->PrepareCallFrame(TargetAddress(c.first, 2), TargetAddress(c.second, 2)),
                  c.allowed);
    }
    auto ip = MakeIp();
    // The window belongs to Korva 2 alone: a Korva IP thread accepts a frame lying inside it.
    EXPECT_TRUE(ip->PrepareCallFrame(TargetAddress(0x82000000, 1), TargetAddress(0x82000010, 1)));
}

TEST_F(KorvaIpTest, Korva2WithoutCodeTriggersAlwaysUsesSoftwareBreakpoints) {
    auto none = Make2(Korva2Words(0));
    EXPECT_EQ(none->GetCodeTriggerCount(), 0u);
    // With no code triggers there is no hardware breakpoint to fall back on, so the request to
    // turn software breakpoints off has no effect and the setting is reported as not changeable.
    none->SetUseSoftBreaks(false);
    bool changeable = true;
    EXPECT_TRUE(none->GetUseSoftBreaks(changeable));
    EXPECT_FALSE(changeable);
    // The qualified call bypasses any override and asks the base class directly. It still answers
    // true, so the refused request did not reach the base setting either.
    EXPECT_TRUE(none->CGenericThread::GetUseSoftBreaks(changeable));

    // Code triggers 4, data triggers 8 (bits 0-1 and 2-3 of the second word).
    auto some = Make2(Korva2Words(0x0E));
    // 0x0E is binary 1110: bits 0-1 hold 2, which gives 4 code triggers, and bits 2-3 hold 3,
    // which gives 8 data triggers.
    EXPECT_EQ(some->GetCodeTriggerCount(), 4u);
    EXPECT_EQ(some->GetDataTriggerCount(), 8u);
    some->SetUseSoftBreaks(false);
    EXPECT_FALSE(some->GetUseSoftBreaks(changeable));
    EXPECT_TRUE(changeable);
}

TEST_F(KorvaIpTest, Korva2KeepsItsContextLayoutWordsForSoftwareThreads) {
    ServeBlocks(160);
    PutWord(comms->registerBlocks[2048], 4 * 14, 0x00062030);
    PutWord(comms->registerBlocks[2048], 4 * 28, 0x00008000);
    PutWord(comms->registerBlocks[2048], 4 * 29, 0x00000010);
    auto hardware = Make2(Korva2Words());
    EXPECT_TRUE(hardware->UsesExtendedContextLayout());
    // 0x7FFF has each bit below bit 15 set but not bit 15 itself, so the answer must turn false.
    // The change is seen without invalidating anything, as a hardware thread reads the word again.
    PutWord(comms->registerBlocks[2048], 4 * 28, 0x00007FFF);
    EXPECT_FALSE(hardware->UsesExtendedContextLayout());
    // This differs from the first value, so finding 0x00018000 in the software thread below shows
    // that the copy dates from PrepareOSWalk and not from an earlier read.
    PutWord(comms->registerBlocks[2048], 4 * 28, 0x00018000);
    hardware->PrepareOSWalk();
    auto software = std::make_unique<CThreadKorva2>(
        SoftwareThread(0, 2), comms, Processor(0x1300, Korva2Words()), nullptr, hardware.get());
    for (const auto& kept : {std::make_pair(14u, 0x00062030u), std::make_pair(28u, 0x00018000u),
                             std::make_pair(29u, 0x00000010u)}) {
        integer_variant value;
        ASSERT_TRUE(software->ReadHardwareRegister(kept.first, value)) << kept.first;
        EXPECT_EQ(value.low_bytes(4), kept.second) << kept.first;
    }
    // The software thread's layout word is the copy its carrier kept.
    PutWord(comms->registerBlocks[2048], 4 * 28, 0);
    // Register 28 is now zero in the comms, so a direct read would give false. The answer stays
    // true because it comes from the kept 0x00018000.
    EXPECT_TRUE(software->UsesExtendedContextLayout());
    comms->Fail("ReadRegisterBuffer");
    // Drops what the thread holds so that the next question needs a read. When that read fails the
    // answer is false, the ordinary layout, and no exception comes out.
    hardware->InvalidateContext();
    EXPECT_FALSE(hardware->UsesExtendedContextLayout());
}

TEST_F(KorvaIpTest, Korva2ChildSharesItsParentsConfiguration) {
    auto parent = Make2(Korva2Words());
    auto child = Make2(Words(), 0x1301, parent.get());
    // Addresses are compared, not contents, so parent and child must share one object. The child
    // is built with different core words, which are set aside in favour of the parent's
    // configuration.
    EXPECT_EQ(&child->Config(), &parent->Config());
    auto other = Make2(Korva2Words());
    // Equal core words are not enough to share: without a parent each thread has a configuration
    // object of its own.
    EXPECT_NE(&other->Config(), &parent->Config());
    // A KorvaIP parent gives nothing of its own.
    auto ip = MakeIp();
    auto ipChild = Make2(Words(), 0x1300, ip.get());
    EXPECT_NE(&ipChild->Config(), &ip->Config());
}

// A comms that keeps the probe items written to it (name, value, value width and size), or
// refuses them.
class setting_comms : public xq_test::model_comms {
public:
    void WriteSetting(const STPID&, const std::string& name, const integer_variant& value,
                      std::uint32_t size) override {
        // Throws before anything is recorded, so a refused item never shows up in written.
        if (refuse) {
            throw std::runtime_error("Probe has no config item '" + name + "'");
        }
        written.push_back(name + " " + std::to_string(value.low_bytes(8)) + " " +
                          std::to_string(value.width()) + " " + std::to_string(size));
    }
    bool refuse = false;
    std::vector<std::string> written;
};

TEST(KorvaIpSettingTest, Korva2CoresTurnTheProbesVantleTranslationsOff) {
    auto comms = boost::make_shared<setting_comms>();
    // A plain TEST with its own helper is used because the threads need this recording comms in
    // place of the fixture's model.
    const auto make = [&](std::uint32_t type, CGenericThread* parent) {
        return std::make_unique<CThreadKorva2>(HardwareThread(0), comms,
                                               Processor(type, Korva2Words()), nullptr, parent);
    };
    auto parent = make(0x1300, nullptr);
    // The text reads as name, value 0, value width 4 and size 4. Building the parent writes this
    // one item and nothing else.
    EXPECT_EQ(comms->written, (std::vector<std::string>{"Vantle Translations 0 4 4"}));
    // A child shares its parent's, and a Korva IP core has no Vantle code.
    auto child = make(0x1302, parent.get());
    CThreadKorvaIP ip(HardwareThread(1), comms, Processor(0x1299, Words()), nullptr, nullptr);
    // The count is still the one from the parent, so neither the child nor the Korva IP thread
    // wrote a setting of its own.
    EXPECT_EQ(comms->written.size(), 1u);
    // A probe without the item does not keep the thread from being made.
    comms->refuse = true;
    // WriteSetting now throws during construction. If the constructor let the exception out, this
    // line would end the test; the register lookup below then shows that the thread was still set
    // up with its registers.
    auto refused = make(0x1301, nullptr);
    ThreadRegisterEntry entry;
    EXPECT_TRUE(refused->registerList().FindByName("D0Re0", entry));
}

} // namespace
