/*
 * Runs register writes against a simulated thread context and checks three results: the word
 * stored, the old value handed back, and the messages or halt state left behind. Most tests walk a
 * table: Init sets up a configuration, words are planted directly in k, an access goes through
 * Access, PelnoxRegAccessBlock or PelnoxWriteReg, and the fields of k are compared. The fixture's
 * k and messages are shared by all steps of a test, so planted words must come after Init and
 * before the access. The last tests call the floating-point, accumulator, mode, deferred trigger
 * and timer functions directly.
 */
#include "korvasim/sim/korva_register_access.h"

#include "korvasim/sim/korva_memory.h"
#include "korvasim/sim/tests/sim_test_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using sim_test::ContextTest;
using RegisterAccessTest = ContextTest;
using Lines = std::vector<std::string>;

// Tables with four entries per row are indexed by position in this list, not by configuration
// number, so index 3 means configuration 4. Where the tests split by family, 0 and 4 are the newer
// ones ((cfg & 3) == 0) and 1 and 2 the older ones.
constexpr std::uint32_t kConfigs[] = {0, 1, 2, 4};
// Both marks lie outside the bit numbers 0 to 31, so one int can hold either a TXPRIVEXT bit or a
// mark. They must be sorted out before a shift such as 1u << b, which is undefined for -1 and 32.
constexpr int kNever = -1;
constexpr int kAlways = 32;

// The value has to be the masked form the register would have stored, not the value requested: a
// refused write of all ones to CT.0 is reported as 0x00000001.
std::string PrivilegeLine(std::uint32_t value, std::uint32_t n) {
    char line[128];
    // The text stays well under 128 bytes even with a ten-digit register number, so the expected
    // line is never cut short.
    std::snprintf(line, sizeof line,
                  "Write of 0x%08X to CT.%u requires privilege. Write ignored.\n", value, n);
    return line;
}

// The bytes of the whole context, to show that a refused access writes nothing.
std::vector<unsigned char> Snapshot(const KORVAMARLSTONECONTEXT* k) {
    // The copy covers the struct's own bytes, padding included, and nothing it may point to. The
    // test of runs also copies such a snapshot back into k to replay writes from the same start.
    const auto* bytes = reinterpret_cast<const unsigned char*>(k);
    return {bytes, bytes + sizeof *k};
}

// Every access is an exchange: value goes in as the word to write and comes back as whatever the
// call left in the request, normally the old register value. The request is filled by position, so
// the order privileged, unit, register, value must match the struct. Callers must reload value
// before using it for another write.
std::uint32_t Access(KORVAMARLSTONECONTEXT* k, std::int32_t privileged, std::uint32_t unit,
                     std::uint32_t reg, std::uint32_t& value) {
    PelnoxRegRequest request{privileged, unit, reg, value};
    const std::uint32_t status = PelnoxRegAccess(k, &request);
    value = request.ulValue;
    return status;
}

// Every control register but TXSTATUS: the stored form of a write of all ones, by configuration 0,
// 1, 2 and 4, and the privilege the write needs (never, always, or a TXPRIVEXT bit).
struct CTRule {
    // The number is below 32 and also indexes aulCT directly, so it needs no masking when the
    // tests plant or check the word.
    std::uint32_t n;
    std::uint32_t stored[4];
    // A number from 0 to 31 names the TXPRIVEXT bit that, when set, makes an unprivileged write
    // fail. The bit can depend on the configuration: CT.16 to CT.20 need bit 9 in configurations 0
    // and 4 and no privilege in 1 and 2.
    int privilege[4];
};
// A row reads as register, stored words, privileges. CT.5 stores ~3u, so its low two bits are
// dropped; CT.16 loses bit 15 in configurations 0 and 4 only. CT.30 and CT.31 store 0 because a
// write keeps a cycle count instead of the value, and no cycles have passed after Init.
const CTRule kCTRules[] = {
    {0, {1, 1, 1, 1}, {8, 8, 8, 8}},
    {1, {0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF}, {kNever, kNever, kNever, kNever}},
    {3, {~0u, ~0u, ~0u, ~0u}, {kNever, kNever, kNever, kNever}},
    {4, {~0u, ~0u, ~0u, ~0u}, {kNever, kNever, kNever, kNever}},
    {5, {~3u, ~3u, ~3u, ~3u}, {kNever, kNever, kNever, kNever}},
    {6, {~3u, ~3u, ~3u, ~3u}, {kNever, kNever, kNever, kNever}},
    {7, {~0u, ~0u, ~0u, ~0u}, {kNever, kNever, kNever, kNever}},
    {8, {~3u, ~3u, ~3u, ~3u}, {kNever, kNever, kNever, kNever}},
    {9, {~3u, ~3u, ~3u, ~3u}, {kNever, kNever, kNever, kNever}},
    {10, {~0u, ~0u, ~0u, ~0u}, {kNever, kNever, kNever, kNever}},
    {11, {0, ~0u, ~0u, ~0u}, {kNever, kNever, kNever, kNever}},
    {12, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, {kNever, kNever, kNever, kNever}},
    {13, {~0u, ~0u, ~0u, ~0u}, {10, 10, 10, 10}},
    {14, {~0u, ~0u, ~0u, ~0u}, {kNever, kNever, kNever, kNever}},
    {15, {~0u, ~0u, ~0u, ~0u}, {kNever, kNever, kNever, kNever}},
    {16, {0xFFFF7FFF, ~0u, ~0u, 0xFFFF7FFF}, {9, kNever, kNever, 9}},
    {17, {~0u, ~0u, ~0u, ~0u}, {9, kNever, kNever, 9}},
    {18, {~0u, ~0u, ~0u, ~0u}, {9, kNever, kNever, 9}},
    {19, {~0u, ~0u, ~0u, ~0u}, {9, kNever, kNever, 9}},
    {20, {~0u, ~0u, ~0u, ~0u}, {9, kNever, kNever, 9}},
    {21, {~0u, ~0u, ~0u, ~0u}, {kNever, kNever, kNever, kNever}},
    {22, {0x3333333, ~0u, ~0u, 0x3333333}, {kNever, kNever, kNever, kNever}},
    {23, {~0u, ~0u, ~0u, ~0u}, {kNever, kNever, kNever, kNever}},
    {24, {~0u, ~0u, ~0u, ~0u}, {11, 11, 11, 11}},
    {25, {~0u, ~0u, ~0u, ~0u}, {11, 11, 11, 11}},
    {26, {~0u, ~0u, ~0u, ~0u}, {11, 11, 11, 11}},
    {27, {~0u, ~0u, ~0u, ~0u}, {11, 11, 11, 11}},
    {28, {0x9F3F00FF, 0x3FFFFFF, 0x3FFFFFF, 0x9F3F00FF}, {12, 12, 12, 12}},
    {29, {0xFF037FB7, 0xFF037F07, 0xFF037F07, 0xFF037F07}, {kAlways, kAlways, kAlways, kAlways}},
    {30, {0, 0, 0, 0}, {13, 13, 13, 13}},
    {31, {0, 0, 0, 0}, {13, 13, 13, 13}},
};

// The accesses are privileged, so masking is tested apart from the privilege rules. Writing all
// ones makes the stored word equal to the mask of writable bits, apart from registers that store
// something else, such as the cycle counters.
TEST_F(RegisterAccessTest, ControlRegistersStoreTheirMaskedValue) {
    for (const CTRule& rule : kCTRules) {
        for (int c = 0; c < 4; ++c) {
            Init(kConfigs[c], 1);
            // Any register number reaches CT.(n & 31).
            std::uint32_t value = 0xFFFFFFFF;
            // Adding 64, a multiple of 32, must not change the target: for CT.3 the request
            // carries 67, and 67 & 31 is 3.
            EXPECT_EQ(Access(k, 1, kPelnoxUnitCT, rule.n + 64, value), 0u);
            EXPECT_EQ(k->aulCT[rule.n], rule.stored[c])
                << "CT." << rule.n << " configuration " << kConfigs[c];
            EXPECT_TRUE(messages.log.empty());
        }
    }
    // The timers never hold 0; TXDRCTRL keeps its upper half.
    const std::uint32_t zeroWrites[][3] = {
        {4, 0x55, 1}, {13, 0x55, 1}, {14, 0xABCD1234, 0xABCD0000}, {12, 0xABCD1234, 0}};
    for (const auto& w : zeroWrites) {
        Init(0, 0);
        k->aulCT[w[0]] = w[1];
        std::uint32_t value = 0;
        Access(k, 1, kPelnoxUnitCT, w[0], value);
        // The old value is the planted word in full. For CT.12 that is 0xABCD1234, although a
        // write to it keeps 16 bits: the mask applies to what goes in, not to what comes out.
        EXPECT_EQ(value, w[1]) << "old CT." << w[0];
        EXPECT_EQ(k->aulCT[w[0]], w[2]) << "CT." << w[0];
    }
    Init(0, 0);
    k->aulCT[14] = 0xABCD1234;
    // In CT.14 the upper half is ORed and the lower half replaced: 0xABCD | 0x00F0 gives 0xABFD,
    // and 0xF0F0 takes the place of 0x1234. Upper bits that are already set therefore survive a
    // write of 0.
    std::uint32_t value = 0x00F0F0F0;
    Access(k, 1, kPelnoxUnitCT, 14, value);
    EXPECT_EQ(k->aulCT[14], 0xABFDF0F0u);
}

// A write that needs privilege from an unprivileged request is refused and logged; the newer
// families then stop on a privilege trap.
TEST_F(RegisterAccessTest, PrivilegeOfControlRegisterWrites) {
    for (const CTRule& rule : kCTRules) {
        for (int c = 0; c < 4; ++c) {
            const std::uint32_t cfg = kConfigs[c];
            const int b = rule.privilege[c];
            SCOPED_TRACE(testing::Message() << "CT." << rule.n << " configuration " << cfg);
            // Unprivileged, with the TXPRIVEXT bit of the register set (none for "always").
            Init(cfg, 0);
            // The guard is chosen to make the strongest case for each kind. CT.29 is refused even
            // with no bit set, unguarded registers are written even with all bits set, and the
            // others are refused with just their own bit set, for example 0x100 for CT.0.
            const std::uint32_t guard = b == kAlways ? 0 : b == kNever ? ~0u : 1u << b;
            k->aulCT[29] = guard;
            // CT.29 is the guard word itself, so it keeps the guard; the marker would replace it.
            if (rule.n != 29) {
                k->aulCT[rule.n] = 0x2468ACE0;
            }
            // What a read returns can differ from the stored word: CT.0 adds the identity and the
            // cycle counters return a difference. So the old value is compared with a read and the
            // unchanged state with the raw word. Both must be taken before the access changes
            // them.
            const std::uint32_t before = PelnoxReadCT(k, rule.n);
            const std::uint32_t stored = k->aulCT[rule.n];
            std::uint32_t value = 0xFFFFFFFF;
            // A privilege refusal still returns status 0 and hands back the old value, so callers
            // can't detect it by the status. The signs are the message and, on the newer families,
            // the trap.
            EXPECT_EQ(Access(k, 0, kPelnoxUnitCT, rule.n, value), 0u);
            EXPECT_EQ(value, before);
            if (b == kNever) {
                EXPECT_TRUE(messages.log.empty());
                EXPECT_EQ(k->aulCT[rule.n], rule.n == 14 ? ~0u : rule.stored[c]);
            } else {
                EXPECT_EQ(messages.log, Lines{PrivilegeLine(rule.stored[c], rule.n)});
                EXPECT_EQ(k->aulCT[rule.n], stored);
                const bool trap = (cfg & 3) == 0;
                EXPECT_EQ(k->lHaltState, trap ? 1 : 0);
                EXPECT_EQ(k->ulTrapReason, trap ? 2u : 0u);
                // TXSTATUS shows the trap reason from bit 18 up, so reason 2 reads as 2 << 18,
                // which is 0x80000.
                EXPECT_EQ(PelnoxReadCT(k, 2), trap ? 0x80000u : 0u);
            }
            // Unprivileged with every other bit set, and privileged with all set: stored.
            if (b != kNever && b != kAlways) {
                Init(cfg, 0);
                // All bits but the register's own are set, which shows that no other TXPRIVEXT bit
                // guards it. CT.29 is left out because no bit setting lets an unprivileged write
                // through.
                k->aulCT[29] = ~(1u << b);
                value = 0xFFFFFFFF;
                Access(k, 0, kPelnoxUnitCT, rule.n, value);
                EXPECT_TRUE(messages.log.empty());
                EXPECT_EQ(k->aulCT[rule.n], rule.stored[c]);
            }
            // The context is set up again because the refused write may have left a message, a
            // halt and a trap reason, which would spoil the checks below.
            Init(cfg, 0);
            k->aulCT[29] = ~0u;
            value = 0xFFFFFFFF;
            Access(k, 1, kPelnoxUnitCT, rule.n, value);
            EXPECT_TRUE(messages.log.empty());
            EXPECT_EQ(k->aulCT[rule.n], rule.stored[c]);
            EXPECT_EQ(k->ulTrapReason, 0u);
        }
    }
}

// The cycle counters restart at a write: the next read is the cycles counted since.
TEST_F(RegisterAccessTest, CycleCounterWritesRestartTheCount) {
    // The fraction is dropped: 5000.75 cycles read as 5000.
    k->dCycles = 5000.75;
    std::uint32_t value = 0x12345;
    Access(k, 1, kPelnoxUnitCT, 30, value);
    EXPECT_EQ(value, 5000u);
    // The word written, 0x12345, is not kept. The register stores the count at the time of the
    // write, and a read returns the current count less that base: 5000 - 5000 is 0, then 5017 -
    // 5000 is 17.
    EXPECT_EQ(k->aulCT[30], 5000u);
    EXPECT_EQ(PelnoxReadCT(k, 30), 0u);
    k->dCycles += 17;
    EXPECT_EQ(PelnoxReadCT(k, 30), 17u);
    k->aulCT[31] = 9;
    value = 0x777;
    Access(k, 1, kPelnoxUnitCT, 31, value);
    // The subtraction wraps at 32 bits. The count behind CT.31 is still 0 here although dCycles
    // has moved on, so the planted base 9 reads as 0 - 9, or 0xFFFFFFF7.
    EXPECT_EQ(value, 0xFFFFFFF7u);
    EXPECT_EQ(PelnoxReadCT(k, 31), 0u);
}

// TXSTATUS is distributed into its fields, less the bits protected at the time of the write.
TEST_F(RegisterAccessTest, StatusWritesAreDistributed) {
    // The fields up to intBefore set up the thread, value is the TXSTATUS word written, and the
    // rest is the expected state. Rows are filled by position, so a new field has to be added to
    // every row in the same place.
    struct Case {
        const char* name;
        std::uint32_t cfg;
        std::int32_t privileged;
        std::uint32_t enable, privExt, haltReason;
        std::int32_t halt;
        std::uint32_t trapBefore, privBefore, stat23Before, intBefore;
        std::uint32_t value;
        std::uint32_t flags, step, intLevel, priv, trap, stat20, stat22, stat23;
    };
    // Bits 0 to 4 go to the flags, 8 to 10 to the step count, 16 to the interrupt level, 17 to the
    // privilege and 18 to 19 to the low two bits of the trap reason: 0x40000 over reason 4 gives
    // 5. Bits 16 and 17 are kept while the thread is enabled, or halted with halt reason 2 and no
    // trap reason. With TXPRIVEXT bit 9 set, an unprivileged write changes just the flags. On the
    // newer families a permitted write clears stat23, whether ones or zeros are written.
    const Case cases[] = {
        {"all writable", 0, 1, 0, 0, 0, 0, 0, 0b110, 1, 0, 0xFFFFFFFF, 0x1F, 7, 1, 1, 3, 3, 1, 0},
        {"none", 0, 1, 0, 0, 0, 0, 0, 0b111, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"privilege stack", 4, 0, 0, 0, 0, 0, 0, 0b110, 0, 0, 0x20000, 0, 0, 0, 1, 0, 0, 0, 0},
        {"trap reason keeps its upper bits",
         0,
         1,
         0,
         0,
         0,
         0,
         4,
         0,
         0,
         0,
         0x40000,
         0,
         0,
         0,
         0,
         5,
         0,
         0,
         0},
        {"enabled keeps 16..17",
         0,
         1,
         1,
         0,
         0,
         0,
         0,
         0b10,
         0,
         1,
         0xFFFEFFFF,
         0x1F,
         7,
         1,
         0,
         3,
         3,
         1,
         0},
        {"single-step halt keeps 16..17", 0, 1, 0, 0, 2, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0},
        {"single-step halt with a trap reason",
         0,
         1,
         0,
         0,
         2,
         1,
         1,
         1,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0},
        {"TXPRIVEXT bit 9, unprivileged",
         0,
         0,
         0,
         0x200,
         0,
         0,
         2,
         1,
         1,
         1,
         0x00000000,
         0,
         0,
         1,
         1,
         2,
         0,
         0,
         1},
        {"TXPRIVEXT bit 9, unprivileged flags",
         4,
         0,
         0,
         0x200,
         0,
         0,
         0,
         0,
         0,
         0,
         0xFFFFFFFF,
         0x1F,
         0,
         0,
         0,
         0,
         0,
         0,
         0},
        {"TXPRIVEXT bit 9, privileged",
         0,
         1,
         0,
         0x200,
         0,
         0,
         2,
         1,
         1,
         1,
         0x00000000,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0},
        {"older family keeps stat23",
         1,
         1,
         0,
         0,
         0,
         0,
         0,
         0,
         1,
         0,
         0xFFFFFFFF,
         0x1F,
         7,
         1,
         1,
         3,
         3,
         1,
         1},
        {"older family, TXPRIVEXT bit 9",
         2,
         0,
         0,
         0x200,
         0,
         0,
         1,
         0,
         0,
         0,
         0x00FF0F1F,
         0x1F,
         0,
         0,
         0,
         1,
         0,
         0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Init(c.cfg, 0);
        k->aulCT[0] = c.enable;
        k->aulCT[29] = c.privExt;
        k->ulHaltReason = c.haltReason;
        k->lHaltState = c.halt;
        k->ulTrapReason = c.trapBefore;
        k->ulPriv = c.privBefore;
        k->ulStat23 = c.stat23Before;
        k->ulIntLevel = c.intBefore;
        // The read must come after all fields are planted, since TXSTATUS is put together from
        // them, and before the write, which changes them.
        const std::uint32_t before = PelnoxReadCT(k, 2);
        std::uint32_t value = c.value;
        EXPECT_EQ(Access(k, c.privileged, kPelnoxUnitCT, 2, value), 0u);
        EXPECT_EQ(value, before);
        EXPECT_EQ(k->ulFlags, c.flags);
        EXPECT_EQ(k->ulStep, c.step);
        EXPECT_EQ(k->ulIntLevel, c.intLevel);
        EXPECT_EQ(k->ulPriv, c.priv);
        EXPECT_EQ(k->ulTrapReason, c.trap);
        EXPECT_EQ(k->ulStat20, c.stat20);
        EXPECT_EQ(k->ulStat22, c.stat22);
        EXPECT_EQ(k->ulStat23, c.stat23);
        // Protected bits are dropped without a message or a trap, unlike a refused write to
        // another control register, and the halt state stays as it was.
        EXPECT_TRUE(messages.log.empty());
        EXPECT_EQ(k->lHaltState, c.halt);
    }
}

// A change of TXENABLE bit 0 on a running thread stops it or lets it go.
TEST_F(RegisterAccessTest, EnableWritesStopAndStartTheThread) {
    struct Case {
        const char* name;
        std::uint32_t cfg, before;
        std::int32_t halt;
        std::uint32_t stat22, intLevel, stat23, value;
        std::int32_t haltAfter;
        std::uint32_t haltReasonAfter;
    };
    // Columns after the name are configuration, old TXENABLE, halt state, stat22, interrupt level,
    // stat23, value written, then halt state and halt reason afterwards. Enabling with stat22 set
    // halts with state 18. On configuration 4 an interrupt level of 1 prevents that unless stat23
    // is set; configurations 1 and 2 halt regardless. A thread that is already halted, with -1 or
    // 1, keeps its state.
    const Case cases[] = {
        {"disable", 0, 1, 0, 0, 0, 0, 0, 1, 1},
        {"disable a halted thread", 0, 1, -1, 0, 0, 0, 0xFFFFFFFE, -1, 0},
        {"stays enabled", 0, 1, 0, 1, 0, 0, 3, 0, 0},
        {"stays disabled", 0, 0, 0, 1, 0, 0, 0, 0, 2},
        {"enable", 0, 0, 0, 0, 0, 0, 1, 0, 0},
        {"enable with stat22", 0, 0, 0, 1, 0, 0, 1, 18, 0},
        {"enable with stat22 at interrupt level", 4, 0, 0, 1, 1, 0, 1, 0, 0},
        {"enable with stat22 and stat23 at interrupt level", 4, 0, 0, 1, 1, 1, 1, 18, 0},
        {"older family, interrupt level", 1, 0, 0, 1, 1, 0, 1, 18, 0},
        {"older family 2, interrupt level", 2, 0, 0, 1, 1, 0, 1, 18, 0},
        {"enable a trapped thread", 0, 0, 1, 1, 0, 0, 1, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Init(c.cfg, 1);
        k->aulCT[0] = c.before;
        k->lHaltState = c.halt;
        k->ulStat22 = c.stat22;
        k->ulIntLevel = c.intLevel;
        k->ulStat23 = c.stat23;
        // Starting from 2 tells three outcomes apart: 2 means the reason was left alone, 0 that it
        // was cleared, and 1 that the write stopped the thread.
        k->ulHaltReason = 2;
        std::uint32_t value = c.value;
        Access(k, 1, kPelnoxUnitCT, 0, value);
        // Bit 0 alone is stored, so 0xFFFFFFFE disables the thread and 3 leaves it enabled.
        EXPECT_EQ(k->aulCT[0], c.value & 1);
        EXPECT_EQ(k->lHaltState, c.haltAfter);
        EXPECT_EQ(k->ulHaltReason, c.haltReasonAfter);
    }
    // Reading the enabled TXENABLE cleared the halt reason before the write set it. The stopped
    // thread reads state 0 while halted, 6 once it runs again, with the identity of configuration
    // 0, thread 1.
    Init(0, 1);
    k->aulCT[0] = 1;
    k->ulHaltReason = 2;
    std::uint32_t value = 0;
    Access(k, 1, kPelnoxUnitCT, 0, value);
    // The old value still has the enable bit on top of the identity: 0x2010100 + 1.
    EXPECT_EQ(value, 0x2010101u);
    EXPECT_EQ(PelnoxReadCT(k, 0), 0x2010100u);
    k->lHaltState = 0;
    EXPECT_EQ(PelnoxReadCT(k, 0), 0x2010106u);
}

// The other units: register numbers confined to each file, the old value handed back.
TEST_F(RegisterAccessTest, UnitsExchangeTheirRegisters) {
    struct Case {
        const char* name;
        std::uint32_t cfg, unit, reg;
        std::uint32_t* word;
    };
    for (std::uint32_t cfg : kConfigs) {
        Init(cfg, 0);
        // Numbers wrap to the size of the file: D0.33 reaches word 1, D1.0xFFFFFFE4 word 4 and
        // A1.17 word 1. FX numbers are split by parity and halved, so FX.5 is odd word 2 and FX.14
        // is even word 7.
        const Case cases[] = {
            {"D0.1", cfg, kPelnoxUnitD0, 33, &k->aulD0[1]},
            {"D0.31", cfg, kPelnoxUnitD0, 31, &k->aulD0[31]},
            {"D1.4", cfg, kPelnoxUnitD1, 0xFFFFFFE4, &k->aulD1[4]},
            {"A0.15", cfg, kPelnoxUnitA0, 15, &k->aulA0[15]},
            {"A1.1", cfg, kPelnoxUnitA1, 17, &k->aulA1[1]},
            {"FX.5", cfg, kPelnoxUnitFX, 5, &k->aulFXOdd[2]},
            {"FX.14", cfg, kPelnoxUnitFX, 14, &k->aulFXEven[7]},
            {"FX.0", cfg, kPelnoxUnitFX, 0, &k->aulFXEven[0]},
            {"FX.15", cfg, kPelnoxUnitFX, 15, &k->aulFXOdd[7]},
        };
        for (const Case& c : cases) {
            *c.word = 0xA5A50000 + c.reg;
            // The written and planted words have different upper halves, so a missing exchange
            // can't pass for a correct one.
            std::uint32_t value = 0x600D0000 + c.unit;
            EXPECT_EQ(Access(k, 0, c.unit, c.reg, value), 0u) << c.name;
            EXPECT_EQ(value, 0xA5A50000 + c.reg) << c.name;
            EXPECT_EQ(*c.word, 0x600D0000 + c.unit) << c.name;
        }
    }
    // The trace unit: its own five registers on the newer families, the floating-point words
    // (not halved) on the older ones.
    for (std::uint32_t cfg : {0u, 4u}) {
        Init(cfg, 0);
        for (std::uint32_t n = 0; n < 5; ++n) {
            k->aulTT[n] = n;
            std::uint32_t value = 0x100 + n;
            EXPECT_EQ(Access(k, 0, kPelnoxUnitTT, n, value), 0u);
            EXPECT_EQ(value, n);
            EXPECT_EQ(k->aulTT[n], 0x100 + n);
        }
        // Trace register 5 is the first past the end. On the newer families it is accepted with
        // status 0 but changes neither the context nor the value, so success doesn't prove that a
        // word was stored.
        const auto before = Snapshot(k);
        std::uint32_t value = 0x55;
        EXPECT_EQ(Access(k, 0, kPelnoxUnitTT, 5, value), 0u);
        EXPECT_EQ(value, 0x55u);
        EXPECT_TRUE(Snapshot(k) == before);
    }
    for (std::uint32_t cfg : {1u, 2u}) {
        Init(cfg, 0);
        // Parity still picks the array, but the number itself is the index: TT.5 is odd word 5,
        // where FX.5 is odd word 2.
        const std::pair<std::uint32_t, std::uint32_t*> words[] = {{5, &k->aulFXOdd[5]},
                                                                  {6, &k->aulFXEven[6]},
                                                                  {0, &k->aulFXEven[0]},
                                                                  {7, &k->aulFXOdd[7]}};
        for (const auto& [n, word] : words) {
            *word = 0xF0 + n;
            std::uint32_t value = 0x200 + n;
            EXPECT_EQ(Access(k, 0, kPelnoxUnitTT, n, value), 0u);
            EXPECT_EQ(value, 0xF0 + n);
            EXPECT_EQ(*word, 0x200 + n);
        }
    }
}

// A run of writes is the same as its writes one by one, in order: the thread's state, the old
// values, the messages and the status, on runs inside a file, past its end, past the largest
// register number, with refused writes, privilege refusals and read-port reads.
TEST_F(RegisterAccessTest, RunsOfWritesAreTheirWritesInOrder) {
    // The run covers count registers starting at first, and count may not exceed 32, the size of
    // the value buffers below.
    struct Run {
        const char* name;
        std::uint32_t cfg;
        std::int32_t privileged;
        std::uint32_t unit, first, count;
    } const runs[] = {
        {"control registers", 0, 1, kPelnoxUnitCT, 0, 32},
        {"control registers without privilege", 0, 0, kPelnoxUnitCT, 0, 32},
        {"control registers, configuration 1", 1, 0, kPelnoxUnitCT, 0, 32},
        {"D0", 0, 1, kPelnoxUnitD0, 0, 32},
        {"D1 middle", 4, 0, kPelnoxUnitD1, 7, 9},
        {"D0 past its end", 0, 1, kPelnoxUnitD0, 30, 4},
        {"A0", 0, 1, kPelnoxUnitA0, 0, 16},
        {"A1 past its end", 2, 1, kPelnoxUnitA1, 14, 4},
        {"A0 past the largest number", 0, 1, kPelnoxUnitA0, 0xFFFFFFFE, 4},
        {"PC and PCX", 0, 1, kPelnoxUnitPC, 0, 3},
        {"FX past its end", 0, 1, kPelnoxUnitFX, 14, 4},
        {"read port", 0, 1, kPelnoxUnitCP, 15, 3},
        {"unknown unit", 0, 1, 10, 0, 2},
        {"nothing", 0, 1, kPelnoxUnitD0, 0, 0},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.name);
        Init(run.cfg, 1);
        // TXPRIVEXT asks privilege of the enable, catch and cycle registers.
        k->aulCT[29] = 0x2300;
        for (std::uint32_t n = 0; n < 32; ++n) {
            k->aulD0[n] = 0xD0000000 + n;
            k->aulD1[n] = 0xD1000000 + n;
        }
        for (std::uint32_t n = 0; n < 16; ++n) {
            k->aulA0[n] = 0xA0000000 + n;
            k->aulA1[n] = 0xA1000000 + n;
        }
        std::uint32_t values[32];
        for (std::uint32_t n = 0; n < 32; ++n) {
            values[n] = 0x13570000 + 0x111 * n;
        }
        values[2] = 0x30F05; // TXSTATUS: flags, step count, privilege
        // Taken after all planting, so both replays below start from the same state as the single
        // writes.
        const std::vector<unsigned char> start = Snapshot(k);

        std::uint32_t oneOld[32] = {};
        std::uint32_t oneStatus = 0;
        for (std::uint32_t n = 0; n < run.count; ++n) {
            PelnoxRegRequest request{run.privileged, run.unit, run.first + n, values[n]};
            // The block call returns the OR of the single statuses, so one refused register marks
            // the whole run as failed while the other writes still take effect.
            oneStatus |= PelnoxRegAccess(k, &request);
            oneOld[n] = request.ulValue;
        }
        const std::vector<unsigned char> one = Snapshot(k);
        const Lines oneLog = messages.log;

        // Restoring the bytes does not touch the messages, which live outside the context, so they
        // are emptied separately or the logs of both passes would add up.
        std::memcpy(static_cast<void*>(k), start.data(), start.size());
        messages = {};
        std::uint32_t old[32] = {};
        EXPECT_EQ(
            PelnoxRegAccessBlock(k, run.privileged, run.unit, run.first, run.count, values, old),
            oneStatus);
        EXPECT_TRUE(Snapshot(k) == one);
        EXPECT_EQ(messages.log, oneLog);
        // All 32 entries are compared, not just the first count: entries past the run must still
        // hold 0, which shows that the block call writes no old values beyond its count.
        for (std::uint32_t n = 0; n < 32; ++n) {
            EXPECT_EQ(old[n], oneOld[n]) << n;
        }
        // In place: the old values replace the written ones.
        std::memcpy(static_cast<void*>(k), start.data(), start.size());
        messages = {};
        std::uint32_t inPlace[32];
        std::memcpy(inPlace, values, sizeof inPlace);
        // With one buffer for both, the block call has to read each value before it stores the old
        // one in the same place.
        PelnoxRegAccessBlock(k, run.privileged, run.unit, run.first, run.count, inPlace, inPlace);
        EXPECT_TRUE(Snapshot(k) == one);
        // Entries past the run hold the unused input values here, not zeros, so the comparison
        // stops at count.
        for (std::uint32_t n = 0; n < run.count; ++n) {
            EXPECT_EQ(inPlace[n], oneOld[n]) << n;
        }
    }
}

// Register numbers without storage, and unknown units, are refused and write nothing.
TEST_F(RegisterAccessTest, AccessesWithoutStorageAreRefused) {
    struct Case {
        const char* name;
        std::uint32_t cfg, unit, reg;
    };
    // FX.16 would halve to word 8, one past the eight words of each array. The older families' TT
    // numbers are not halved, so they already run out at 8. Unlike D0 or A0, these numbers are
    // refused instead of wrapped.
    const Case cases[] = {
        {"FX.16", 0, kPelnoxUnitFX, 16},
        {"FX.17", 4, kPelnoxUnitFX, 17},
        {"FX.31", 1, kPelnoxUnitFX, 31},
        {"FX huge", 0, kPelnoxUnitFX, 0x80000000},
        {"TT.8 as FX", 1, kPelnoxUnitTT, 8},
        {"TT.15 as FX", 2, kPelnoxUnitTT, 15},
        {"TT.9 as FX", 1, kPelnoxUnitTT, 9},
        {"unit 10", 0, 10, 0},
        {"unit 11", 1, 11, 3},
        {"unit all ones", 0, 0xFFFFFFFF, 0},
    };
    for (const Case& c : cases) {
        Init(c.cfg, 0);
        const auto before = Snapshot(k);
        std::uint32_t value = 0xDEADBEEF;
        EXPECT_EQ(Access(k, 1, c.unit, c.reg, value), kPelnoxRegAccessFailed) << c.name;
        // On failure the request value stays as it was, so a caller gets its own input back and
        // must check the status before treating it as an old value.
        EXPECT_EQ(value, 0xDEADBEEFu) << c.name;
        EXPECT_TRUE(Snapshot(k) == before) << c.name;
    }
}

TEST_F(RegisterAccessTest, ProgramCounterWrites) {
    struct Case {
        std::uint32_t reg, writtenBefore, value;
        std::uint32_t pc, pcx, writtenAfter, old;
    };
    // Bit 0 of the register number picks the register, so 2 acts as PC and 3 as PCX. The low two
    // bits of the value are dropped: 0x80001237 becomes 0x80001234. A PC write turns a ulPCWritten
    // of 0 into 2 but leaves 1 and 3 alone, and a PCX write doesn't change it.
    const Case cases[] = {
        {0, 0, 0x80001237, 0x80001234, 0x11110000, 2, 0x22220000},
        {0, 1, 0x80001236, 0x80001234, 0x11110000, 1, 0x22220000},
        {0, 3, 0x80001235, 0x80001234, 0x11110000, 3, 0x22220000},
        {2, 0, 0x4, 0x4, 0x11110000, 2, 0x22220000},
        {1, 0, 0x90000003, 0x22220000, 0x90000000, 0, 0x11110000},
        {3, 1, 0x90000003, 0x22220000, 0x90000000, 1, 0x11110000},
    };
    for (const Case& c : cases) {
        Init(0, 0);
        k->ulPC = 0x22220000;
        k->ulPCX = 0x11110000;
        k->ulPCWritten = c.writtenBefore;
        std::uint32_t value = c.value;
        EXPECT_EQ(Access(k, 0, kPelnoxUnitPC, c.reg, value), 0u);
        EXPECT_EQ(value, c.old);
        EXPECT_EQ(k->ulPC, c.pc);
        EXPECT_EQ(k->ulPCX, c.pcx);
        EXPECT_EQ(k->ulPCWritten, c.writtenAfter);
    }
}

// Writes of read-port registers issue reads; the other numbers are ignored.
TEST_F(RegisterAccessTest, ReadPortWritesIssueReads) {
    const std::vector<std::uint32_t> olderPorts = {16, 17, 24, 25, 26, 28, 29, 30};
    const std::vector<std::uint32_t> newerPorts = {16, 17, 22, 23, 24, 25, 26, 28, 29, 30, 31};
    for (std::uint32_t cfg : kConfigs) {
        // This split differs from the family split used elsewhere: configuration 2 answers on the
        // longer list, with ports 22, 23 and 31, and configuration 1 alone on the shorter one.
        const auto& ports = (cfg & 1) ? olderPorts : newerPorts;
        for (std::uint32_t n = 0; n < 40; ++n) {
            Init(cfg, 1);
            // The word carries two things: its low three bits become the lanes and the rest the
            // address. Port 16 writes 0x40001085, which gives address 0x40001080 and lanes 5.
            std::uint32_t value = 0x40001005 + n * 8;
            EXPECT_EQ(Access(k, 0, kPelnoxUnitCP, n, value), 0u);
            // A read port has no old value to give back, so the word comes back unchanged whether
            // or not a read is issued.
            EXPECT_EQ(value, 0x40001005 + n * 8);
            const bool issues = std::find(ports.begin(), ports.end(), n) != ports.end();
            const std::vector<PelnoxEvent> e = Posted();
            ASSERT_EQ(e.size(), issues ? 1u : 0u) << "port " << n << " configuration " << cfg;
            if (issues) {
                EXPECT_EQ(e[0].ulEvKind, kEvRead);
                EXPECT_EQ(e[0].ulEvAddr, (0x40001005 + n * 8) & ~7u);
                EXPECT_EQ(e[0].ulEvLanes, 5u);
                EXPECT_EQ(e[0].bEvUnit, 6);
                EXPECT_EQ(static_cast<std::uint32_t>(e[0].bEvDest), n);
                // The newer families' prefetch takes no pipeline place.
                EXPECT_EQ(k->ulRdOut, n == 17 && !(cfg & 3) ? 0u : 1u);
                EXPECT_EQ(k->ulMemOut, 1u);
            }
        }
    }
    // The seventh read of the pipeline traps but is issued.
    Init(0, 0);
    // Six reads fit without a message. The seventh is still counted, so ulRdOut ends at 7 while
    // the thread halts with state 1, and the status remains 0.
    for (int i = 0; i < 7; ++i) {
        std::uint32_t value = 0x100;
        EXPECT_EQ(Access(k, 0, kPelnoxUnitCP, 16, value), 0u);
    }
    EXPECT_EQ(messages.log, Lines{"IssueReadAddress issued when read pipe is full.\n"});
    EXPECT_EQ(k->ulRdOut, 7u);
    EXPECT_EQ(k->lHaltState, 1);
}

TEST_F(RegisterAccessTest, TriggerUnitWritesThroughTheStatusRule) {
    for (std::uint32_t cfg : kConfigs) {
        Init(cfg, 0);
        k->aulTR[1] = 0x1234;
        std::uint32_t value = 0xABCDE;
        // Numbers wrap at 8, so 9 reaches TR.1, and the stored value is cut to 16 bits: 0xABCDE
        // becomes 0xBCDE.
        EXPECT_EQ(Access(k, 0, kPelnoxUnitTR, 9, value), 0u);
        EXPECT_EQ(value, 0x1234u);
        EXPECT_EQ(k->aulTR[1], 0xBCDEu);
        k->aulTR[0] = 0xC;
        k->aulTR[4] = 0x77;
        // Ones written to TR.0 clear bits: 0xC with 0x5 written leaves 0x8. Bit 0 of the value
        // meets a bit that is already 0, which is what the error message reports.
        value = 0x5;
        EXPECT_EQ(Access(k, 0, kPelnoxUnitTR, 0, value), 0u);
        EXPECT_EQ(value, 0xCu);
        EXPECT_EQ(k->aulTR[0], 0x8u);
        EXPECT_EQ(messages.error, Lines{"KorvaTRWrite: Write 1 to 0 bits in TR.0\n"});
        // Register 4 reads TR.0 but writes TR.4.
        value = 0x10004;
        // Number 12 wraps to 4. The old value 0x8 is that of TR.0, while 0x10004 is cut to 0x4 and
        // replaces the 0x77 planted in TR.4.
        EXPECT_EQ(Access(k, 0, kPelnoxUnitTR, 12, value), 0u);
        EXPECT_EQ(value, 0x8u);
        EXPECT_EQ(k->aulTR[4], 0x4u);
        EXPECT_EQ(k->aulTR[0], 0x8u);
    }
}

TEST_F(RegisterAccessTest, ExecutorWritesArePrivilegedAsTheThread) {
    k->aulCT[29] = 1u << 8;
    // PelnoxWriteReg takes no privilege argument and works it out from the thread. Here 0b10
    // counts as unprivileged and 0b01, further down, as privileged, so bit 0 decides and bit 1
    // alone does not help.
    k->ulPriv = 0b10;
    std::uint32_t old = 0;
    EXPECT_EQ(PelnoxWriteReg(k, kPelnoxUnitCT, 0, 1, &old), 0u);
    EXPECT_EQ(k->aulCT[0], 0u);
    // The old value is delivered even though the write was refused.
    EXPECT_EQ(old, 0x2010002u);
    EXPECT_EQ(messages.log, Lines{PrivilegeLine(1, 0)});
    EXPECT_EQ(k->ulTrapReason, 2u);

    Init(0, 0);
    k->aulCT[29] = 1u << 8;
    k->ulPriv = 0b01;
    EXPECT_EQ(PelnoxWriteReg(k, kPelnoxUnitCT, 0, 1, &old), 0u);
    EXPECT_EQ(k->aulCT[0], 1u);
    EXPECT_TRUE(messages.log.empty());
    k->aulD1[3] = 0x33;
    // A null pointer is allowed when the old value isn't wanted.
    EXPECT_EQ(PelnoxWriteReg(k, kPelnoxUnitD1, 3, 0x44, nullptr), 0u);
    EXPECT_EQ(k->aulD1[3], 0x44u);
    EXPECT_EQ(PelnoxWriteReg(k, kPelnoxUnitFX, 16, 0x44, &old), kPelnoxRegAccessFailed);
    // After a refusal the old value is the word that was passed in, 0x44, not a register value.
    EXPECT_EQ(old, 0x44u);
}

TEST_F(RegisterAccessTest, FloatingPointAndAccumulatorWriters) {
    struct FX {
        std::uint32_t pair, reg;
        int evenWord, oddWord; // -1: unchanged
        std::uint32_t even, odd;
    };
    // With pair set, both words of the pair are written, and 4 and 5 mean the same pair. Without
    // it, an even number takes the first value and an odd one the second. Numbers wrap at 16 here,
    // so 21 acts as 5, where a register access to FX.21 would be refused.
    const FX fxCases[] = {
        {1, 4, 2, 2, 0x1111, 0x2222}, {1, 5, 2, 2, 0x1111, 0x2222}, {0, 4, 2, -1, 0x1111, 0},
        {0, 5, -1, 2, 0, 0x2222},     {0, 21, -1, 2, 0, 0x2222},    {1, 30, 7, 7, 0x1111, 0x2222},
    };
    for (const FX& c : fxCases) {
        // The filler 0xEE marks words that must stay untouched, which a fill with zeros could not
        // show for results that are 0.
        std::memset(k->aulFXEven, 0xEE, sizeof k->aulFXEven);
        std::memset(k->aulFXOdd, 0xEE, sizeof k->aulFXOdd);
        PelnoxWriteFX(k, c.pair, c.reg, 0x1111, 0x2222);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(k->aulFXEven[i], i == c.evenWord ? c.even : 0xEEEEEEEE) << c.reg << " " << i;
            EXPECT_EQ(k->aulFXOdd[i], i == c.oddWord ? c.odd : 0xEEEEEEEE) << c.reg << " " << i;
        }
    }

    struct ACF {
        std::uint32_t code;
        std::uint32_t acf[8];
    };
    const std::uint32_t e = 0xEEEEEEEE;
    // Each code from 0 to 3 writes one pair of words and leaves the other six. Code 1 stores
    // reduced forms, 0x1C and 0x12340000, and code 3 stores zeros for these inputs. Code 4 writes
    // nothing, while 16 and 19 act as 0 and 3.
    const ACF acfCases[] = {
        {0, {0xFFFFFFFF, 0x12345678, e, e, e, e, e, e}},
        {1, {e, e, 0x1C, 0x12340000, e, e, e, e}},
        {2, {e, e, e, e, 0xFFFFFFFF, 0x12345678, e, e}},
        {3, {e, e, e, e, e, e, 0, 0}},
        {4, {e, e, e, e, e, e, e, e}},
        {16, {0xFFFFFFFF, 0x12345678, e, e, e, e, e, e}},
        {19, {e, e, e, e, e, e, 0, 0}},
    };
    for (const ACF& c : acfCases) {
        std::memset(k->aulACF, 0xEE, sizeof k->aulACF);
        PelnoxWriteACF(k, c.code, 0xFFFFFFFF, 0x12345678);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(k->aulACF[i], c.acf[i]) << "code " << c.code << " ACF." << i;
        }
    }

    std::memset(k->aulACF, 0xEE, sizeof k->aulACF);
    PelnoxSetACF(k, 0x89ABCDEF, 0x01234567, 0xFEDCBA98);
    // The first two arguments swap places in words 0 and 1. The third is split: its upper 12 bits
    // go to word 3 as 0xFED00000, and bits 13 to 19 go to word 4, since 0xCBA98 >> 13 is 0x65.
    const std::uint32_t set[8] = {0x01234567, 0x89ABCDEF, 0, 0xFED00000, 0x65, 0, 0, 0};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(k->aulACF[i], set[i]) << "ACF." << i;
    }
    std::uint32_t o1, o2, o3, o4;
    PelnoxGetACF(k, &o1, &o2, &o3, &o4);
    EXPECT_EQ(o1, 0x89ABCDEFu);
    EXPECT_EQ(o2, 0x01234567u);
    // Putting the parts together gives 0xFEDCA000, so the low 13 bits of 0xFEDCBA98 are lost on
    // the way through PelnoxSetACF.
    EXPECT_EQ(o3, 0xFED00000u + (0x65u << 13));
    EXPECT_EQ(o4, 0u);
    // The sums wrap to 32 bits.
    const std::uint32_t acf[8] = {1, 2, 3, 0xFFFFF000, 0x7FFFF, 5, 0xFFF80000, 0x80001};
    std::memcpy(k->aulACF, acf, sizeof acf);
    PelnoxGetACF(k, &o1, &o2, &o3, &o4);
    EXPECT_EQ(o1, 2u);
    EXPECT_EQ(o2, 1u);
    // Word 4 moves up by 13, word 7 adds its bits from 19 up, and word 3 is added: 0xFFFFE000 + 1
    // + 0xFFFFF000 wraps to 0xFFFFD001. The fourth result does the same with words 7 and 6 and
    // wraps to 0x3FFF.
    EXPECT_EQ(o3, static_cast<std::uint32_t>((0x7FFFFull << 13) + (0x80001 >> 19) + 0xFFFFF000));
    EXPECT_EQ(o4, static_cast<std::uint32_t>((0x80001ull << 13) + (0xFFF80000u >> 19)));
}

TEST_F(RegisterAccessTest, ModeReadersDeferredTriggerAndTimer) {
    // This sets bits 31 and 29 and fills both three-bit fields, at 8 and at 12, with 7, so a
    // reader that returns 0 does so because of the interrupt level or the gate.
    k->aulCT[1] = 0xA0007700;
    const struct {
        std::uint32_t intLevel, gate, bit31, bit29, field8, field12;
    } modes[] = {
        {0, 0, 1, 1, 7, 7},
        {0, 1, 1, 1, 7, 7},
        {1, 0, 0, 0, 7, 7},
        {1, 1, 0, 0, 0, 0},
    };
    for (const auto& m : modes) {
        k->ulIntLevel = m.intLevel;
        EXPECT_EQ(PelnoxModeBit31(k), m.bit31);
        EXPECT_EQ(PelnoxModeBit29(k), m.bit29);
        EXPECT_EQ(PelnoxModeField8(k, m.gate), m.field8);
        EXPECT_EQ(PelnoxModeField12(k, m.gate), m.field12);
    }
    k->ulIntLevel = 0;
    // The fields are three bits wide: the 0xA at bit 8 reads as 2 because bit 11 is not part of
    // the field, and the 5 at bit 12 reads whole.
    k->aulCT[1] = 0x5A00;
    EXPECT_EQ(PelnoxModeField8(k, 1), 2u);
    EXPECT_EQ(PelnoxModeField12(k, 1), 5u);
    EXPECT_EQ(PelnoxModeBit31(k), 0u);

    struct Defr {
        std::uint32_t maskI, defr, pending;
    };
    // Bit 3 of TR.3 must be set, or nothing is pending. In CT.20 a low bit needs its partner 16
    // places higher, such as bit 5 with bit 21, while 0x00400001 has no match. Bit 7 needs bits 23
    // and 24 together; either one alone gives 0.
    const Defr defrs[] = {
        {0x8, 0x00010001, 1},    {0x8, 0x003F0020, 1}, {0x8, 0x00400001, 0}, {0x0, 0x00010001, 0},
        {0xFFF7, 0x00010001, 0}, {0x8, 0x01800080, 1}, {0x8, 0x00800080, 0}, {0x8, 0x01000080, 0},
        {0x8, 0x01800000, 0},    {0x8, 0xFFC0FFC0, 1},
    };
    for (const Defr& d : defrs) {
        k->aulTR[3] = d.maskI;
        k->aulCT[20] = d.defr;
        EXPECT_EQ(PelnoxDefrPending(k), d.pending) << std::hex << d.maskI << " " << d.defr;
    }

    k->aulCT[4] = 0xFFFFFFFF;
    k->aulCT[13] = 7;
    k->ulTimerCount = 0;
    // Writes can't leave CT.4 at 0, but a tick can: 0xFFFFFFFF wraps to 0, and CT.13 moves from 7
    // to 8 in the same call.
    EXPECT_EQ(PelnoxTimerTick(k), 1u);
    EXPECT_EQ(k->aulCT[4], 0u);
    EXPECT_EQ(k->aulCT[13], 8u);
    EXPECT_EQ(k->ulTimerCount, 1u);
    // The prescaler mark carries over the next initialisation.
    Init(0, 0);
    EXPECT_EQ(k->ulTimerCount, 1u);
}

} // namespace
