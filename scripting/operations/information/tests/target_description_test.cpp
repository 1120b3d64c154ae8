// What GetTargetInfo gathers about a target, over a facade with a demonstration MIPS target on
// the tests' model thread: the family names, the record and one-line forms of a core, and the
// names a software thread shows with and without a name of its own.

#include "scripting/operations/information/target_description.h"

#include "debug/comms/comms_factory.h"
#include "debug/registry/global_target.h"
#include "debug/tests/support/test_target.h"
#include "foundation/log/logger.h"
#include "foundation/tests/support/scratch_directory.h"
#include "scripting/values/script_error.h"
#include "testing/facade_peer/facade_board_session.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Scripting::Any;
using Scripting::TargetDescription;

// The names are written out again here rather than taken from the table, so a reordered or missing
// entry in the table fails the test.
TEST(IsaFamilyNameTest, EachFamilyNumberHasItsNameAndOthersAreUndefined) {
    const std::vector<std::string> names{
        "undef", "hitachi", "arm",       "korva",  "jov",
        "mips",  "i386",    "gdbserver", "shader", "custom_register_block"};
    for (std::uint32_t family = 0; family < names.size(); ++family) {
        EXPECT_EQ(Scripting::IsaFamilyName(family), names[family]) << family;
    }
    // 10 is the first number past the ten names, which checks the boundary itself. 0xFFFFFFFF
    // would come through as -1 if the number were ever compared as signed.
    for (const std::uint32_t outside : {10u, 11u, 255u, 0xFFFFFFFFu}) {
        EXPECT_EQ(Scripting::IsaFamilyName(outside), "undef") << outside;
    }
}

// Gives each test a fresh facade with one demonstration probe connected, whose first core's first
// thread is the usual subject.
class TargetDescriptionTest : public ::testing::Test {
protected:
    TargetDescriptionTest() {
        // Set before the probe is connected, so the connection already works with the scratch
        // directory.
        facade.registry().SetLockDirectory(scratch.path());
        facade_board::scan_answers ui;
        facade_board::connect_probe(facade, probe, Nail::OptionMap(), ui);
    }

    // Adds a child of the model thread and returns its identifier. The field is one above the
    // shown number because 0 means no software thread, so number 3 is stored as 4. The name starts
    // out empty.
    STPID SoftwareThread(std::uint16_t number) {
        STPID child = thread;
        child.softwareThread = static_cast<std::uint16_t>(number + 1);
        facade.targetView.AddChildThread(thread, child, 0, 0, std::string(), log);
        return child;
    }

    // Members are destroyed in reverse order, so the scratch directory and the models declared
    // ahead of the facade outlive it.
    test_support::scratch_directory scratch;
    // Keep the target and parent they were made for, as a child thread needs.
    xq_test::core_models models;
    CVORN facade;
    zel::null_progress log;
    const VrellSerialNum probe{VrellSerialNum::Demo, "007"};
    const STPID thread = STPID::ForThread(STPIDCore(probe, 0, 0), 0);
};

// Covers both forms of a plain core: zero-based positions in the description, a 1 in the line, and
// no headline because the target names no software thread.
TEST_F(TargetDescriptionTest, TheFirstCoreOfTheFirstSocIsNumberedOneInItsLine) {
    const TargetDescription core = Scripting::DescribeTarget(facade, thread);
    EXPECT_EQ(core.probeText, "demo 007");
    // Demonstration comms cannot describe their probe: it is named canonically as well.
    EXPECT_EQ(core.canonicalProbe, "demo 7");
    EXPECT_EQ(core.socPosition, 0);
    EXPECT_EQ(core.corePosition, 0);
    EXPECT_EQ(core.jtagId, 0u);
    EXPECT_EQ(core.family, 5u);
    EXPECT_EQ(core.headline, "");
    EXPECT_EQ(Scripting::OneLineText(core),
              "demo 007 (demo 7) : 1 - " + core.coreName + "-" + core.processorName);

    const Any record = Scripting::TargetRecord(core);
    ASSERT_EQ(record.ToVector().size(), 14u);
    // One type code per element, in record order. The two positions, elements 3 and 13, are signed
    // and have a different code from the unsigned jtagId and infoNumber, elements 8 and 10. An
    // element that changes its C++ type therefore fails here even if its value prints the same.
    const std::vector<std::uint32_t> types{0x50500, 0x50500, 0x28204, 0x50500, 0x50500,
                                           0x50500, 0x50500, 0x20204, 0x10101, 0x20204,
                                           0x50500, 0x10101, 0x28204, 0x50500};
    for (std::size_t i = 0; i < types.size(); ++i) {
        EXPECT_EQ(record.ToVector()[i].type(), types[i]) << "element " << i + 1;
    }
    // Element 11 carries the name of family 5, not the number.
    EXPECT_EQ(Any::ToString(record.ToVector()[10]), "mips");
}

TEST_F(TargetDescriptionTest, ASoftwareThreadIsDescribedByItsCoreUnderItsOwnName) {
    // The core's own description is the reference: the child must match it in everything compared
    // below except the names.
    const TargetDescription core = Scripting::DescribeTarget(facade, thread);
    struct name_case {
        std::string text;
        std::string headline;
        std::string threadName;
    };
    const STPID child = SoftwareThread(3);
    for (const name_case& c :
         {name_case{"", "^Software Thread 3", "3"}, name_case{"worker", "^worker", "worker"}}) {
        // The lock is a temporary that ends with this statement, so it is released before
        // DescribeTarget takes its own. The same child is renamed for the second case, which shows
        // that the name is read afresh on each call.
        facade.threadView.LockThread(child).Acquire()->SetThreadText(c.text);
        const TargetDescription described = Scripting::DescribeTarget(facade, child);
        EXPECT_EQ(described.headline, c.headline);
        EXPECT_EQ(described.threadName, c.threadName);
        EXPECT_EQ(described.processorName, core.processorName);
        EXPECT_EQ(described.coreName, core.coreName);
        // The core's line with the headline appended directly, as in "^worker" straight after the
        // processor name.
        EXPECT_EQ(Scripting::OneLineText(described), "demo 007 (demo 7) : 1 - " + core.coreName +
                                                         "-" + core.processorName + c.headline);
    }
}

// Core 1 of the connected probe was never added, so a known probe alone is not enough for a target
// to be found.
TEST_F(TargetDescriptionTest, AnUnknownTargetIsInvalid) {
    EXPECT_THROW(Scripting::DescribeTarget(facade, STPID::ForThread(STPIDCore(probe, 0, 1), 0)),
                 Scripting::TargetInvalid);
}

// One property for each type the visitor handles, with a negative number to exercise the signed to
// unsigned conversion.
TEST(ConfigurationPairsTest, EachValueKeepsItsKind) {
    const targets::property_list properties{
        {"fpu", true}, {"ways", std::int32_t(-1)}, {"name", std::string("core")}};
    const Any pairs = Scripting::ConfigurationPairs(properties);
    ASSERT_EQ(pairs.ToVector().size(), 3u);
    const std::vector<std::uint32_t> types{0x10101, 0x20204, 0x50500};
    for (std::size_t i = 0; i < types.size(); ++i) {
        const std::vector<Any> pair = pairs.ToVector()[i].ToVector();
        ASSERT_EQ(pair.size(), 2u);
        EXPECT_EQ(Any::ToString(pair[0]), properties[i].first);
        EXPECT_EQ(pair[1].type(), types[i]) << properties[i].first;
    }
    // The bits of -1 are kept, giving 4294967295.
    EXPECT_EQ(Any::ToUInt32(pairs.ToVector()[1].ToVector()[1]), 0xFFFFFFFFu);
}

} // namespace
