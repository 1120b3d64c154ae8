// The breakpoint accessors of both kinds over the thread's arrangement: a debug-register cache in
// front of the stateful debug-register stand-in, on the stand-in's profiles (no complex block,
// the full block, fields only partly writable). Register ids are checked against the register
// table's names and debug-segment offsets; what reaches the stand-in is read from its log and its
// registers.

#include "debug/breakpoints/mips/breakpoint_accessors.h"

#include "foundation/tests/support/thrown_message.h"
#include "targets/abi.h"
#include "targets/mips_config.h"
#include "targets/mips_register_naming.h"
#include "testing/drseg_model/drseg_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace drseg;
using xq_testing::drseg_model;
using xq_testing::drseg_profile;

// Equality of these variants takes in kind and width as well as value, so the images in these
// tests are built uniformly as four-byte values.
integer_variant U32(std::uint64_t value) {
    return integer_variant::from_bytes(value, 4, false);
}

// Both accessors of a core with the profile over a cache over the stand-in.
struct bench {
    // Declaration order is initialization order here: the cache needs the model, and both
    // accessors are made from references to the cache and the configuration. Moving code or data
    // above those members would hand the factories null pointers to dereference.
    std::shared_ptr<drseg_model> model;
    std::shared_ptr<drseg_register_cache> cache;
    boost::shared_ptr<targets::mips::config> config;
    std::shared_ptr<breakpoint_accessor_impl> code;
    std::shared_ptr<breakpoint_accessor_impl> data;

    // The factories already use the cache while the members are being initialized: they read
    // control registers and leave disabling writes held back.
    explicit bench(const drseg_profile& profile)
        : model(std::make_shared<drseg_model>(profile)),
          cache(std::make_shared<drseg_register_cache>(model)),
          config(xq_testing::make_profile_config(profile)),
          code(make_code_breakpoint_accessor(*cache, *config)),
          data(make_data_breakpoint_accessor(*cache, *config)) {
        // Sends the disabling writes left by the factories, then empties the log, so the
        // transaction counts in the tests cover only what the test itself causes. Without the
        // flush, those writes would join the first flush of a test.
        cache->flush();
        model->clear_log();
    }
    breakpoint_accessor_impl& of(bool dataKind) const { return dataKind ? *data : *code; }
};

// A register can have several names; the first one under the numeric ABI is compared. An id
// without names would make front() undefined.
std::string Name(IDXMIPS id) {
    return targets::mips::register_names(targets::abi::numeric, id).front();
}

// Register n of every row of each kind is the table's register of that name, at the debug
// segment offset of breakpoint n.
TEST(BreakpointAccessors, RegisterIdsAreTheTablesRowsOfEachBreakpoint) {
    // Fifteen breakpoints of each kind cover the full length of a table row. The msa setting
    // brings in the DBCS and DBVS registers, which the data kind's register list leaves out
    // otherwise.
    drseg_profile profile = xq_testing::no_complex_profile(15, 15);
    profile.sixty_four = true;
    profile.msa = true;
    profile.width = 8;
    const bench b(profile);
    // A row pairs a getter with the name stem and the offset of breakpoint 0. The getters are
    // member pointers, so one loop can serve both kinds.
    const struct {
        bool data;
        IDXMIPS (breakpoint_accessor_impl::*row)() const;
        const char* name;
        std::uint32_t offset;
    } rows[] = {
        {false, &breakpoint_accessor_impl::address_register, "ejtag_iba", 0x1100},
        {false, &breakpoint_accessor_impl::mask_register, "ejtag_ibm", 0x1108},
        {false, &breakpoint_accessor_impl::asid_register, "ejtag_ibasid", 0x1110},
        {false, &breakpoint_accessor_impl::control_register, "ejtag_ibc", 0x1118},
        {false, &breakpoint_accessor_impl::complex_control_register, "ejtag_ibcc", 0x1120},
        {false, &breakpoint_accessor_impl::pass_counter_register, "ejtag_ibpc", 0x1128},
        {true, &breakpoint_accessor_impl::address_register, "ejtag_dba", 0x2100},
        {true, &breakpoint_accessor_impl::mask_register, "ejtag_dbm", 0x2108},
        {true, &breakpoint_accessor_impl::asid_register, "ejtag_dbasid", 0x2110},
        {true, &breakpoint_accessor_impl::control_register, "ejtag_dbc", 0x2118},
        {true, &breakpoint_accessor_impl::value_register, "ejtag_dbv", 0x2120},
        {true, &breakpoint_accessor_impl::complex_control_register, "ejtag_dbcc", 0x2128},
        {true, &breakpoint_accessor_impl::pass_counter_register, "ejtag_dbpc", 0x2130},
        {true, &breakpoint_accessor_impl::dbcs_register, "ejtag_dbcs", 0x2138},
        {true, &breakpoint_accessor_impl::dbvs_register, "ejtag_dbvs", 0x2140},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The getter answers the id of breakpoint 0; the ids of the other breakpoints follow it
        // without gaps, which is why first + n is enough.
        const IDXMIPS first = (b.of(row.data).*row.row)();
        for (IDXMIPS n = 0; n < 15; ++n) {
            EXPECT_EQ(Name(first + n), row.name + std::to_string(n));
            // Breakpoints lie 0x100 apart in the segment. For ejtag_iba, n = 14 gives 0x1100 +
            // 0xE00 = 0x1F00.
            EXPECT_EQ(targets::mips::breakpoint_register_offset(first + n), row.offset + 0x100 * n);
        }
    }
    EXPECT_EQ(Name(b.code->status_register()), "ejtag_ibs");
    EXPECT_EQ(Name(b.data->status_register()), "ejtag_dbs");
    EXPECT_EQ(targets::mips::breakpoint_register_offset(b.code->status_register()), 0x1000u);
    EXPECT_EQ(targets::mips::breakpoint_register_offset(b.data->status_register()), 0x2000u);
    const char* const letters = "abcd";
    for (bool data : {false, true}) {
        // Precondition registers are grouped by breakpoint, unlike the rows above: four
        // neighbouring ids, lettered a to d, belong to one breakpoint, hence 4 * n + k.
        const IDXMIPS first = b.of(data).precondition_register();
        for (IDXMIPS n = 0; n < 15; ++n) {
            for (IDXMIPS k = 0; k < 4; ++k) {
                const IDXMIPS id = first + 4 * n + k;
                // The letter comes before the kind: n = 3 and k = 2 of the instruction kind is
                // ejtag_prcndci3.
                EXPECT_EQ(Name(id), std::string("ejtag_prcnd") + letters[k] + (data ? "d" : "i") +
                                        std::to_string(n));
                // These registers are 8 bytes apart across both kinds, counted from id 928. Id
                // 988, the first one of data breakpoint 0, lies at 0x8300 + 8 * 60 = 0x84E0.
                EXPECT_EQ(targets::mips::breakpoint_register_offset(id), 0x8300 + 8 * (id - 928));
            }
        }
    }
    // The instruction kind has no value, DBCS or DBVS register.
    EXPECT_EQ(b.code->value_register(), 0u);
    EXPECT_EQ(b.code->dbcs_register(), 0u);
    EXPECT_EQ(b.code->dbvs_register(), 0u);
}

// What each profile offers, as both kinds answer it.
TEST(BreakpointAccessors, CapabilitiesFollowTheConfiguration) {
    // With only bit 0 of cbtc set, the complex block and its pass counters remain, while priming,
    // tuples and qualifiers are gone.
    drseg_profile passOnly = xq_testing::full_complex_profile(3, 2);
    passOnly.cbtc = 0x1;
    // A kind with no breakpoints still gets an accessor, which answers 0 for its own count and 4
    // for the other kind.
    drseg_profile noData = xq_testing::no_complex_profile(4, 0);
    drseg_profile guests = xq_testing::no_complex_profile(1, 1);
    guests.guest_ids = true;
    const struct {
        drseg_profile profile;
        std::int32_t instructions, data;
        bool complex, pass, priming, tuples, qualifiers, guest;
    } cases[] = {
        {xq_testing::no_complex_profile(2, 3), 2, 3, false, false, false, false, false, false},
        {xq_testing::full_complex_profile(2, 4), 2, 4, true, true, true, true, true, false},
        {xq_testing::partial_fields_profile(6, 2), 6, 2, true, true, true, true, true, false},
        {passOnly, 3, 2, true, true, false, false, false, false},
        {noData, 4, 0, false, false, false, false, false, false},
        {guests, 1, 1, false, false, false, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile.name);
        const bench b(c.profile);
        // Most rows use different counts for the two kinds, so an accessor that mixed up its own
        // count with the other one would be noticed.
        EXPECT_EQ(b.code->count(), c.instructions);
        EXPECT_EQ(b.code->other_count(), c.data);
        EXPECT_EQ(b.data->count(), c.data);
        EXPECT_EQ(b.data->other_count(), c.instructions);
        for (bool data : {false, true}) {
            const breakpoint_accessor& a = b.of(data);
            EXPECT_EQ(a.has_complex(), c.complex);
            EXPECT_EQ(a.has_pass_counters(), c.pass);
            EXPECT_EQ(a.has_priming(), c.priming);
            EXPECT_EQ(a.has_tuples(), c.tuples);
            EXPECT_EQ(a.has_qualifiers(), c.qualifiers);
            EXPECT_EQ(b.of(data).has_guest_ids(), c.guest);
        }
    }
}

// One write per breakpoint, held back until flush, of the registers the kind has, from their
// places in the image; unchanged registers are not sent again.
TEST(BreakpointAccessors, ABreakpointIsWrittenInOneTransactionOfItsRegisters) {
    drseg_profile msa = xq_testing::no_complex_profile(2, 2);
    msa.sixty_four = true;
    msa.msa = true;
    msa.width = 8;
    // The value 0xE clears bit 0 of cbtc, so complex control stays in the register list and the
    // pass counter drops out.
    drseg_profile passless = xq_testing::full_complex_profile(2, 2);
    passless.cbtc = 0xE;
    // The ids are those of breakpoint 1. Rows are 15 ids apart: for code, address 724, mask 739,
    // ASID 754, control 769, complex control 784, pass counter 799. Data starts at 815 and has its
    // value register, 875, between control and complex control. The other tests use the same
    // numbering.
    const struct {
        drseg_profile profile;
        bool data;
        std::vector<IDXMIPS> ids;
        std::vector<std::uint64_t> values;
    } cases[] = {
        {xq_testing::no_complex_profile(2, 2), false, {724, 739, 754, 769}, {1, 2, 3, 4}},
        {xq_testing::no_complex_profile(2, 2), true, {815, 830, 845, 860, 875}, {1, 2, 3, 4, 9}},
        {msa, true, {815, 830, 845, 860, 875, 7672, 7657}, {1, 2, 3, 4, 9, 5, 6}},
        {xq_testing::full_complex_profile(2, 2),
         false,
         {724, 739, 754, 769, 784, 799},
         {1, 2, 3, 4, 7, 8}},
        {xq_testing::full_complex_profile(2, 2),
         true,
         {815, 830, 845, 860, 875, 890, 905},
         {1, 2, 3, 4, 9, 7, 8}},
        {passless, true, {815, 830, 845, 860, 875, 890}, {1, 2, 3, 4, 9, 7}},
    };
    // Each field gets its own number, so a value that lands in the wrong register is recognized.
    // Fields the kind or profile lacks must not be sent.
    bp_register_image image;
    image.address = U32(1);
    image.mask = U32(2);
    image.asid = U32(3);
    image.control = U32(4);
    image.dbcs = U32(5);
    image.dbvs = U32(6);
    image.complex_control = U32(7);
    image.pass_counter = U32(8);
    image.value = U32(9);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile.name + (c.data ? " data" : " code"));
        const bench b(c.profile);
        breakpoint_accessor& a = b.of(c.data);
        EXPECT_EQ(b.of(c.data).register_ids(1), c.ids);
        // This only records values in the cache, which is why the log is still empty on the next
        // line.
        a.write_breakpoint(1, image);
        EXPECT_TRUE(b.model->log().empty());
        a.flush();
        ASSERT_EQ(b.model->log().size(), 1u);
        // The cache sends ids in ascending order, while register_ids keeps its own order: for msa,
        // 7672 comes before 7657.
        std::vector<IDXMIPS> ascending = c.ids;
        std::sort(ascending.begin(), ascending.end());
        EXPECT_EQ(b.model->ids_of("write"), ascending);
        for (std::size_t i = 0; i < c.ids.size(); ++i) {
            EXPECT_EQ(b.model->value(c.ids[i]), c.values[i]) << c.ids[i];
        }
        b.model->clear_log();
        // Only the address differs from what the cache knows now, so the second flush carries that
        // one id, although the whole image is written again.
        image.address = U32(0x100);
        a.write_breakpoint(1, image);
        a.flush();
        EXPECT_EQ(b.model->ids_of("write"), std::vector<IDXMIPS>{c.ids[0]});
        // The image is shared by all cases; the next one expects address 1 again.
        image.address = U32(1);
    }
}

// The factories disable every breakpoint: control BE and TE, complex control bit 9, in one read
// and one held-back write; every other bit stays.
TEST(BreakpointAccessors, MadeAccessorsDisableTheirBreakpointsAtTheNextFlush) {
    for (bool complex : {false, true}) {
        SCOPED_TRACE(complex);
        drseg_profile profile =
            complex ? xq_testing::full_complex_profile(2, 3) : xq_testing::no_complex_profile(2, 3);
        // Code breakpoint 1 has control 0x1F5; clearing bits 0 and 2 leaves 0x1F0. Data breakpoint
        // 1 has 0x5, which becomes 0. Complex control of data breakpoint 2 loses bit 9, going from
        // 0x20F to 0x00F, but only where the complex block exists.
        profile.values[769] = 0x1F5;
        profile.values[860] = 0x5;
        profile.values[891] = 0x20F;
        drseg_model model(profile);
        // The model lives on the stack, so the shared pointer gets a deleter that does nothing.
        // The model is declared before the cache and therefore outlives it.
        drseg_register_cache cache(std::shared_ptr<register_accessor>(&model, [](auto*) {}));
        const auto config = xq_testing::make_profile_config(profile);
        // The data accessor is made alone first, so that the read log shows its ids only: three
        // control registers and, with the complex block, three complex control registers.
        const auto data = make_data_breakpoint_accessor(cache, *config);
        std::vector<IDXMIPS> read = {859, 860, 861};
        if (complex) {
            read.insert(read.end(), {889, 890, 891});
        }
        EXPECT_EQ(model.ids_of("read"), read);
        EXPECT_EQ(model.count_of("write"), 0u);
        const auto code = make_code_breakpoint_accessor(cache, *config);
        cache.flush();
        // Both accessors wrote into the same cache, so a single flush sends the changes of both
        // kinds together.
        EXPECT_EQ(model.count_of("write"), 1u);
        EXPECT_EQ(model.value(769), 0x1F0u);
        EXPECT_EQ(model.value(860), 0u);
        // Without the complex block register 891 is left alone and keeps bit 9.
        EXPECT_EQ(model.value(891), complex ? 0x00Fu : 0x20Fu);
    }
    // Without breakpoints nothing is asked.
    drseg_profile none = xq_testing::full_complex_profile(0, 0);
    drseg_model model(none);
    const auto config = xq_testing::make_profile_config(none);
    // The accessor sits directly on the model here, without a cache, so any access at all would
    // appear in the log.
    const auto code = make_code_breakpoint_accessor(model, *config);
    EXPECT_EQ(code->choices(0), cbt_choices());
    EXPECT_EQ(code->max_pass_count(0), 0u);
    EXPECT_TRUE(model.log().empty());
}

// The choices on each profile, as text; detection is one read-modify-write of the complex control
// registers plus one read of the precondition registers, once per accessor.
TEST(BreakpointAccessors, ChoicesOfEachProfile) {
    const std::string noChoices = R"(cbt_choices(qualified="", tuple="", primed=""))";
    // The text lists breakpoints as d or i with an index. The full profile offers 16 primed
    // entries, four for each of the four precondition registers, and repeats are kept. The last
    // column counts the transactions of a detection: one modify and one read.
    const struct {
        drseg_profile profile;
        bool data;
        std::int32_t n;
        std::string text;
        std::size_t transactions;
    } cases[] = {
        {xq_testing::no_complex_profile(2, 4), false, 0, noChoices, 0},
        {xq_testing::no_complex_profile(2, 4), true, 3, noChoices, 0},
        {xq_testing::full_complex_profile(2, 4), true, 1,
         R"(cbt_choices(qualified="d0,d1,d2,d3", tuple="i0,i1", primed=")"
         R"(d0,d1,d2,d3,d0,d1,d2,d3,d0,d1,d2,d3,d0,d1,d2,d3"))",
         2},
        {xq_testing::full_complex_profile(2, 4), false, 0,
         R"(cbt_choices(qualified="d0,d1,d2,d3", tuple="", primed=")"
         R"(i0,i1,i0,i1,i0,i1,i0,i1,i0,i1,i0,i1,i0,i1,i0,i1"))",
         2},
        {xq_testing::partial_fields_profile(2, 4), false, 1,
         R"(cbt_choices(qualified="d0,d1", tuple="", primed="i0,i1,i0,i1"))", 2},
        {xq_testing::partial_fields_profile(2, 4), true, 2,
         R"(cbt_choices(qualified="d1", tuple="i0,i1", primed="d0,d1,d2,d3"))", 2},
        // Beyond the breakpoints: an empty record, after the detection.
        {xq_testing::full_complex_profile(2, 4), true, 4, noChoices, 2},
        {xq_testing::full_complex_profile(2, 4), true, -1, noChoices, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile.name + (c.data ? " data " : " code ") + std::to_string(c.n));
        const bench b(c.profile);
        breakpoint_accessor& a = b.of(c.data);
        EXPECT_EQ(to_string(a.choices(c.n)), c.text);
        EXPECT_EQ(b.model->log().size(), c.transactions);
        if (c.transactions != 0) {
            EXPECT_EQ(b.model->count_of("modify"), 1u);
            // The modify comes first in the log. Under "^" a writable bit comes back flipped and a
            // fixed bit unchanged, which reveals the writable fields; restore puts the old
            // contents back.
            const auto& modify = b.model->log().front();
            EXPECT_TRUE(modify.restore);
            EXPECT_EQ(modify.operation, "^");
        }
        // Asking for every breakpoint of the kind adds no transaction, because the first detection
        // covered them all.
        for (std::int32_t n = 0; n < a.count(); ++n) {
            a.choices(n);
        }
        EXPECT_EQ(b.model->log().size(), c.transactions);
        // The probe restored every complex control register.
        for (std::int32_t n = 0; n < a.count(); ++n) {
            const IDXMIPS id = b.of(c.data).complex_control_register() + static_cast<IDXMIPS>(n);
            // The expected value is the profile's own with bit 9 (0x200) cleared, since the
            // factory disabled the breakpoint before the probe ran. Registers the profile does not
            // list hold 0.
            EXPECT_EQ(b.model->value(id),
                      c.profile.values.count(id) ? c.profile.values.at(id) & ~0x200u : 0u);
        }
    }
}

// The choice lists: indices, and the primed pairs in the precondition registers' byte form.
TEST(BreakpointAccessors, ChoiceListsOfOneBreakpoint) {
    const bench b(xq_testing::partial_fields_profile(2, 4));
    EXPECT_EQ(b.data->tuple_choices(0), (std::vector<std::int32_t>{0, 1}));
    EXPECT_EQ(b.data->qualified_choices(0), (std::vector<std::int32_t>{1}));
    // The high digit is the kind, 2 for data and 1 for instruction, and the low digit is the
    // index: 0x23 is d3 and 0x11 is i1.
    EXPECT_EQ(b.data->primed_choices(0), (std::vector<std::int32_t>{0x20, 0x21, 0x22, 0x23}));
    EXPECT_EQ(b.code->tuple_choices(0), std::vector<std::int32_t>{});
    EXPECT_EQ(b.code->primed_choices(1), (std::vector<std::int32_t>{0x10, 0x11, 0x10, 0x11}));
    // An index outside the kind yields an empty list here; reads, writes and hit tests throw for
    // it instead.
    EXPECT_EQ(b.code->qualified_choices(7), std::vector<std::int32_t>{});
}

// The priming field's writable bits select how many precondition registers are read.
TEST(BreakpointAccessors, ThePrimingFieldSelectsThePreconditionRegisters) {
    // The highest writable bit decides. Bits 0 and 1 can select 4 entries, held in one register;
    // bit 2 extends that to 8 entries in two registers, and bit 3 to 16 entries in four. So 0x4
    // reads as much as 0x7.
    const struct {
        std::uint64_t field;
        std::vector<IDXMIPS> read;
    } cases[] = {
        {0x0, {}},
        {0x1, {988}},
        {0x3, {988}},
        {0x4, {988, 989}},
        {0x7, {988, 989}},
        {0x8, {988, 989, 990, 991}},
        {0xF, {988, 989, 990, 991}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        drseg_profile profile = xq_testing::full_complex_profile(1, 1);
        // Register 889 is complex control of data breakpoint 0, with the priming field starting at
        // bit 10. No other bit of it is writable.
        profile.writable[889] = c.field << 10;
        const bench b(profile);
        EXPECT_EQ(b.data->choices(0).primed.size(), 4 * c.read.size());
        EXPECT_EQ(b.model->ids_of("read"), c.read);
        // The qualifier bits are fixed at 0 by the mask set above, so no qualifier is offered.
        EXPECT_TRUE(b.data->choices(0).qualified.empty());
    }
}

// A qualifier enable that is writable with a fixed index field offers the index it holds.
TEST(BreakpointAccessors, AFixedQualifierFieldOffersTheIndexItHolds) {
    drseg_profile profile = xq_testing::full_complex_profile(1, 4);
    // This value leaves qualifiers as the only complex feature, so the tuple and primed lists stay
    // empty.
    profile.cbtc = 0x4;
    // For data breakpoint 1, bit 4 is the enable and can be written, while the index field from
    // bit 5 is fixed at 3. The only choice left is therefore d3.
    profile.writable[890] = 1u << 4;
    profile.values[890] = 3u << 5;
    const bench b(profile);
    EXPECT_EQ(to_string(b.data->choices(1)), R"(cbt_choices(qualified="d3", tuple="", primed=""))");
}

// A failed detection is not kept: the next call detects again and answers in full.
TEST(BreakpointAccessors, AFailedDetectionIsRepeatedByTheNextCall) {
    const std::string full = R"(cbt_choices(qualified="d1", tuple="i0,i1", primed="d0,d1,d2,d3"))";
    // Detection has two steps, and either may fail. A failed read also discards what the modify
    // before it had found.
    for (const char* step : {"modify", "read"}) {
        SCOPED_TRACE(step);
        const bench b(xq_testing::partial_fields_profile(2, 4));
        b.model->fail(step);
        EXPECT_EQ(test_support::message_of<std::runtime_error>([&] { b.data->choices(0); }),
                  std::string(step) + " refused");
        EXPECT_EQ(to_string(b.data->choices(0)), full);
        // The modify is sent twice in both cases: a refused one is logged too, and after a refused
        // read the detection starts over from the modify.
        EXPECT_EQ(b.model->count_of("modify"), 2u);
    }
}

// Each probe is one modify over all breakpoints of the kind, and its result answers the later
// calls for any index.
TEST(BreakpointAccessors, PassCountAndGuestProbesRunOnceAndAgainAfterAFailure) {
    drseg_profile profile = xq_testing::full_complex_profile(2, 3);
    profile.guest_ids = true;
    // Register 905 is the pass counter of data breakpoint 1 and 845 its ASID register. Narrowing
    // both to 8 bits limits that breakpoint to a count of 0xFF and takes away its guest support,
    // while its neighbours keep theirs.
    profile.writable[905] = 0xFF;
    profile.writable[845] = 0xFF;
    const bench b(profile);
    b.model->fail("modify");
    EXPECT_EQ(test_support::message_of<std::runtime_error>([&] { b.data->max_pass_count(0); }),
              "modify refused");
    EXPECT_EQ(b.data->max_pass_count(0), 0xFFFFFFFFu);
    EXPECT_EQ(b.data->max_pass_count(1), 0xFFu);
    EXPECT_EQ(b.data->max_pass_count(3), 0u);
    EXPECT_EQ(b.data->max_pass_count(-1), 0u);
    EXPECT_EQ(b.model->count_of("modify"), 2u);
    // The three pass counters appear twice, once for the refused modify and once for the repeated
    // one. The calls with other indices added nothing.
    EXPECT_EQ(b.model->ids_of("modify"), (std::vector<IDXMIPS>{904, 905, 906, 904, 905, 906}));
    EXPECT_TRUE(b.data->supports_guest(0));
    EXPECT_FALSE(b.data->supports_guest(1));
    EXPECT_TRUE(b.data->supports_guest(2));
    EXPECT_FALSE(b.data->supports_guest(3));
    // Two modifies came from the pass counters, so the four guest questions cost one more.
    EXPECT_EQ(b.model->count_of("modify"), 3u);
    // The probes restored what they changed.
    EXPECT_EQ(b.model->value(904), 0u);
    EXPECT_EQ(b.model->value(844), 0u);

    // Without pass counters or guest ids nothing is probed.
    const bench plain(xq_testing::no_complex_profile(2, 2));
    EXPECT_EQ(plain.code->max_pass_count(0), 0u);
    EXPECT_FALSE(plain.code->supports_guest(0));
    EXPECT_TRUE(plain.model->log().empty());
}

// Hits: the status pair in one read; a set bit is cleared, a clear one writes nothing; the
// status is read from the target again only once it was forgotten.
TEST(BreakpointAccessors, HitsAreTestedAndClearedInTheStatusRegister) {
    const bench b(xq_testing::full_complex_profile(3, 3));
    // Register 813 is the data status, with one hit bit per breakpoint from bit 0. The value 0x5
    // marks breakpoints 0 and 2; the bits from 24 up must survive clearing.
    b.model->set(813, (3u << 24) | 0x5);
    EXPECT_FALSE(b.data->test_and_clear_hit(1));
    // A question to the data kind also fetches 722, the instruction status, so both are known
    // afterwards.
    EXPECT_EQ(b.model->ids_of("read"), (std::vector<IDXMIPS>{722, 813}));
    b.data->flush();
    EXPECT_EQ(b.model->count_of("write"), 0u);
    // The first call clears bit 2 in the cache, so the second one already answers false before
    // anything is flushed.
    EXPECT_TRUE(b.data->test_and_clear_hit(2));
    EXPECT_FALSE(b.data->test_and_clear_hit(2));
    b.data->flush();
    EXPECT_EQ(b.model->value(813), (3u << 24) | 0x1);
    // The core sets a hit: seen once the status is forgotten.
    b.model->set(813, (3u << 24) | 0x3);
    // The cache still holds the old status with bit 1 clear, so the new hit stays unseen until
    // forget_status.
    EXPECT_FALSE(b.data->test_and_clear_hit(1));
    b.data->forget_status(1);
    EXPECT_TRUE(b.data->test_and_clear_hit(1));
    b.data->clear_all_hits();
    b.data->flush();
    EXPECT_EQ(b.model->value(813), 3u << 24);
    // The instruction kind's status is the other of the pair.
    b.model->set(722, (3u << 24) | 0x4);
    // The status 722 was read along with the data status earlier and has to be forgotten first.
    // One register serves the whole kind, so forgetting it through index 0 also covers breakpoint
    // 2.
    b.code->forget_status(0);
    EXPECT_TRUE(b.code->test_and_clear_hit(2));
    EXPECT_EQ(test_support::message_of<std::out_of_range>([&] { b.code->test_and_clear_hit(3); }),
              "No breakpoint 3 of 3");
    EXPECT_THROW(b.code->test_and_clear_hit(-1), std::out_of_range);
}

TEST(BreakpointAccessors, ReadsOfOneBreakpointAndIndicesOutsideTheKind) {
    // The control value 0xC0D8 has bits 0 and 2 clear and the complex control value 0x8010 has bit
    // 9 clear, so disabling the breakpoints leaves both as set here.
    drseg_profile profile = xq_testing::full_complex_profile(2, 2);
    profile.values[799] = 0x1234;
    profile.values[860] = 0xC0D8;
    profile.values[890] = 0x8010;
    const bench b(profile);
    EXPECT_EQ(b.code->read_pass_counter(1), 0x1234u);
    EXPECT_EQ(b.data->read_control(1), 0xC0D8u);
    EXPECT_EQ(b.data->read_complex_control(1), 0x8010u);
    // Read once: the values are known from then on.
    b.model->set(799, 0);
    EXPECT_EQ(b.code->read_pass_counter(1), 0x1234u);
    // Only the pass counter had to be fetched: the factories had read control and complex control,
    // and the cache still knew them.
    EXPECT_EQ(b.model->ids_of("read"), std::vector<IDXMIPS>{799});
    b.model->clear_log();
    // The index is checked before any register is touched, so neither the throwing calls nor the
    // ignored forget_status(9) leave a read or write behind.
    EXPECT_THROW(b.data->read_control(2), std::out_of_range);
    EXPECT_THROW(b.data->write_breakpoint(2, bp_register_image()), std::out_of_range);
    EXPECT_THROW(b.data->write_breakpoint(-1, bp_register_image()), std::out_of_range);
    b.data->forget_status(9);
    b.data->flush();
    EXPECT_TRUE(b.model->log().empty());
}

TEST(BreakpointAccessors, ChoicesCompareAndPrintPairByPair) {
    cbt_choices a;
    a.qualified = {{choice_data, 0}, {choice_data, 1}};
    a.tuple = {{choice_instruction, 2}};
    // Entries are pairs of kind and index. An off entry prints as "off" only with index 0; with
    // another index, or with a kind that is neither data nor instruction, it prints as a question
    // mark and the index. The kind 7 shows that unnamed numbers are accepted too.
    a.primed = {{choice_off, 0}, {choice_other, 5}, {choice_off, 3}, {7, 1}};
    EXPECT_EQ(to_string(a), R"(cbt_choices(qualified="d0,d1", tuple="i2", primed="off,?5,?3,?1"))");
    cbt_choices b = a;
    EXPECT_EQ(a, b);
    b.primed.pop_back();
    EXPECT_NE(a, b);
    b = a;
    // Changing only the kind of one pair, with its index kept, must already make the records
    // unequal.
    b.tuple.front().first = choice_data;
    EXPECT_NE(a, b);
}

} // namespace
