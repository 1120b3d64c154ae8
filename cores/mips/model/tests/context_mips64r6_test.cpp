/*
 * Runs context_mips64r6 over a fake core and a table of registers, and checks by which way each
 * access leaves it. A test sets up the target through core and comms, calls ctx, then looks at
 * comms->calls_made and core->log. Register accesses over the comms appear in the first, GCR and
 * physical memory accesses in the second. Refusals are compared as one number built from the
 * exception's category and code.
 */
#include "cores/mips/model/context_mips64r6.h"

#include "cores/mips/model/tests/support/context_fakes.h"
#include "foundation/base/exceptions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace mips_context_testing;

// Same value as status_cu1, but this bit is set in Config3 and the other in Status (index 84).
constexpr std::uint32_t config3_cmgcr = 1u << 29;
constexpr std::uint32_t status_cu1 = 1u << 29;

class context64_test : public ::testing::Test {
protected:
    context64_test() {
        auto owned = std::make_unique<fake_core>();
        // The raw pointer has to be taken before the move; afterwards owned is empty and the
        // context holds the fake.
        core = owned.get();
        core->abi = 9; // n64: 64-bit registers
        ctx = std::make_unique<context_mips64r6>(std::move(owned), comms);
    }

    // Sets both things that make the GCR block present: the Config3 bit and a nonzero base in
    // register 183.
    void with_cm() {
        core->configs[3] |= config3_cmgcr;
        comms->registers[183] = 0x1FBF8000; // CMGCRBase
    }
    // Matches the start of a line only, because log lines go on with addresses: "read_gcr" finds
    // "read_gcr 0 80".
    bool logged(const char* what) const {
        for (const auto& line : core->log) {
            if (line.rfind(what, 0) == 0) {
                return true;
            }
        }
        return false;
    }

    std::shared_ptr<table_comms> comms = std::make_shared<table_comms>();
    // Not owned: it points into the context, so it is valid only while ctx lives.
    fake_core* core = nullptr;
    std::unique_ptr<context_mips64r6> ctx;
};

// Folds category and code into one number, so category 2 with code 3 gives 2003; {0, "no error"}
// means f returned normally. Exceptions of other types pass through and fail the test.
std::pair<int, std::string> failure_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const exceptions::base_exception& e) {
        return {e.category() * 1000 + e.code(), e.what()};
    }
    return {0, "no error"};
}

enum class route { comms, null, gcr, phys };

const char* name_of(route r) {
    switch (r) {
    case route::comms:
        return "comms";
    case route::null:
        return "null";
    case route::gcr:
        return "gcr";
    case route::phys:
        return "phys";
    }
    return "?";
}

TEST_F(context64_test, each_category_reaches_its_accessor) {
    // Routes on a SoC behind a debug unit, on one with a coherence manager and on one without.
    struct row {
        std::uint32_t index;
        route dbu;
        route cm;
        route plain;
    };
    // One index for each category or numbering of interest. The three routes are those for soc 0,
    // 1 and 2 in the loop below.
    const row rows[] = {
        {0, route::comms, route::comms, route::comms},     // general
        {64, route::comms, route::comms, route::comms},    // hi/lo
        {72, route::comms, route::comms, route::comms},    // CP0
        {687, route::comms, route::comms, route::comms},   // EJTAG TAP
        {719, route::comms, route::comms, route::comms},   // drseg
        {7655, route::comms, route::comms, route::comms},  // scratch
        {7714, route::comms, route::comms, route::comms},  // TCB data
        {16384, route::comms, route::comms, route::comms}, // 0x4000 range
        {1051, route::comms, route::null, route::null},    // debug unit
        {1065, route::comms, route::null, route::null},    // debug unit drseg
        {7686, route::comms, route::null, route::null},    // trace funnel
        {41472, route::comms, route::null, route::null},   // trace funnel
        {1080, route::comms, route::gcr, route::null},     // GCR global
        {1289, route::comms, route::gcr, route::null},     // GCR core-local
        {1306, route::comms, route::gcr, route::null},     // GCR debug
        {1437, route::comms, route::phys, route::null},    // CPC global, first numbering
        {1446, route::comms, route::phys, route::null},    // CPC core-local, first numbering
        {41474, route::comms, route::phys, route::null},   // CPC global
        {42498, route::comms, route::phys, route::null},   // CPC core-local
        {1457, route::comms, route::phys, route::null},    // GIC shared
        {4550, route::comms, route::phys, route::null},    // GIC VP-local
    };
    for (const row& r : rows) {
        for (int soc = 0; soc < 3; ++soc) {
            // One context serves all the combinations, so the traces, the table and Config3 are
            // reset each time. The table must be cleared before with_cm, which stores the CMGCR
            // base in it.
            comms->calls_made.clear();
            comms->registers.clear();
            core->log.clear();
            core->configs[3] = 0;
            core->behind_dbu = soc == 0;
            if (soc == 1) {
                with_cm();
            }
            const route expected = soc == 0 ? r.dbu : soc == 1 ? r.cm : r.plain;
            comms->registers[r.index] = 0x1234;
            const std::uint64_t value = ctx->read_register(0, 0, -1, r.index).to_uint64();
            // Only calls naming this index count. Reading register 183 to find out whether the GCR
            // block exists also uses the comms, but says nothing about the route.
            const bool by_comms = !comms->calls_for(r.index).empty();
            route seen = route::null;
            if (by_comms) {
                // Physical reads are looked for before GCR reads: a CPC or GIC access first reads
                // its block base from the GCR, so its log holds both kinds and would otherwise be
                // taken for gcr.
                seen = route::comms;
            } else if (logged("read_phys32")) {
                seen = route::phys;
            } else if (logged("read_gcr")) {
                seen = route::gcr;
            }
            EXPECT_EQ(name_of(seen), std::string(name_of(expected)))
                << "index " << r.index << " soc " << soc;
            // The table holds 0x1234 at this index, so a 0 shows that the value did not come from
            // there.
            if (expected == route::null) {
                EXPECT_EQ(value, 0u) << r.index;
            }
        }
    }
}

// Register 32 depends on Status.CU1 even behind a debug unit: with CU1 clear no call for it
// reaches the comms, whatever dbu is.
TEST_F(context64_test, feature_categories_follow_the_core) {
    for (bool cu1 : {false, true}) {
        for (bool dbu : {false, true}) {
            comms->calls_made.clear();
            core->behind_dbu = dbu;
            comms->registers[84] = cu1 ? status_cu1 : 0; // Status
            ctx->read_register(0, 0, -1, 32);
            EXPECT_EQ(comms->calls_for(32).empty(), !cu1) << cu1 << dbu;
        }
    }
}

// Although the core reports MT and thread 0 is bound to TC 1, both a requested TC of 2 and the
// default of -1 end up as -1. Exactly two calls also means that no TCBind read was added before
// them.
TEST_F(context64_test, thread_contexts_are_not_used) {
    core->mt = true;
    core->bound[0] = 1;
    ctx->read_register(0, 0, 2, 0);
    ctx->write_register(0, 0, -1, 72, integer_variant(std::uint32_t{5}));
    for (const auto& call : comms->calls_made) {
        EXPECT_EQ(call.tc, -1) << call.what;
    }
    EXPECT_EQ(comms->calls_made.size(), 2u);
}

// Three first reads and the one after invalidate_pc(2) make four calls. Thread 1 still returns the
// old PC, so invalidating one thread leaves the entries of the others alone.
TEST_F(context64_test, invalidated_pc_of_one_thread_is_read_again) {
    comms->registers[66] = 0xFFFFFFFF80000200ull;
    for (std::uint32_t t = 0; t < 3; ++t) {
        EXPECT_EQ(ctx->read_register(t, 0, -1, 66).to_uint64(), 0xFFFFFFFF80000200ull);
    }
    comms->registers[66] = 0xFFFFFFFF80000300ull;
    ctx->invalidate_pc(2);
    EXPECT_EQ(ctx->read_register(2, 0, -1, 66).to_uint64(), 0xFFFFFFFF80000300ull);
    EXPECT_EQ(ctx->read_register(1, 0, -1, 66).to_uint64(), 0xFFFFFFFF80000200ull);
    EXPECT_EQ(comms->calls_for(66).size(), 4u);
    EXPECT_EQ(failure_of([&] { ctx->invalidate_pc(4); }).first, 2003);
}

TEST_F(context64_test, refusals) {
    // 7746 is the first index of the gap after the TCB data, 43522 the first one past the last
    // range.
    const std::pair<std::function<void()>, const char*> cases[] = {
        {[&] { ctx->read_register(0, 0, -1, 7746); }, "Register Index out of range"},
        {[&] { ctx->read_register(0, 0, -1, 43522); }, "Register Index out of range"},
        {[&] { ctx->read_register(4, 0, -1, 0); }, "Thread 4 is out of range"},
    };
    for (const auto& c : cases) {
        const auto failure = failure_of(c.first);
        EXPECT_EQ(failure.first, 2003) << c.second;
        EXPECT_NE(failure.second.find(c.second), std::string::npos) << failure.second;
    }
    context::register_state state;
    // 30 is the category that category_of gives to indexes outside every range.
    EXPECT_EQ(failure_of([&] { ctx->is_reg_category_enabled(state, 0, 30); }).first, 2003);
    EXPECT_TRUE(comms->calls_made.empty());
}

TEST_F(context64_test, failed_base_read_is_not_kept_as_the_block_base) {
    with_cm();
    core->gcr_unreachable = true;
    // 4550 is GIC VP-local, so its block base has to come from the GCR first. That failure
    // surfaces as 2001, and no physical read may follow it.
    EXPECT_EQ(failure_of([&] { ctx->read_register(0, 0, -1, 4550); }).first, 2001);
    EXPECT_FALSE(logged("read_phys32"));
    // Once the GCR answers, the base is read again and the block found where it says.
    core->gcr_unreachable = false;
    core->gcr[0x80] = 0x1BDC0001; // GIC base, enabled
    // Drops the lines of the failed attempt, so that the read_gcr found at the end belongs to the
    // second one.
    core->log.clear();
    context::register_state state;
    EXPECT_TRUE(ctx->is_reg_category_enabled(state, 0, context::gic_vpe_local));
    // The base is kept with its enable bit, and only the GIC base is filled in; the CPC base stays
    // 0 until it is needed.
    EXPECT_EQ(state.gic_base, 0x1BDC0001u);
    EXPECT_EQ(state.cpc_base, 0u);
    EXPECT_TRUE(logged("read_gcr 0 80"));
}

} // namespace
