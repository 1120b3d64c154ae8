/*
 * Checks which comms class a registry gives for a probe kind and how long the objects it makes
 * live. CreateComms and Create both ask a CGlobalComms for a kind: the first request runs a maker,
 * and later ones get the same object until Clear. Some tests swap the maker through
 * comms_factory::ScopedMaker, which changes what new entries are built from but not objects
 * already made. Failing makers are covered too: a throw reaches the caller, and an empty pointer
 * becomes a TargetNotFound error.
 */
#include "debug/comms/comms_factory.h"

#include "debug/comms/demo_comms.h"
#include "debug/comms/nail/nail_comms.h"
#include "debug/comms/remote_comms.h"
#include "debug/gdb/gdb_rsp_comms.h"
#include "debug/tests/support/stand_in_gdbserver_comms.h"
#include "debug/tests/support/test_registry.h"
#include "scripting/values/script_error.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

namespace {

using xq_test::capture_logger;

// The returned lambda captures nothing, so it depends on no local object and may be stored for as
// long as needed.
CommsMaker GdbServerMaker() {
    return [](zel::logger& logger, const CommsNotifier& notify) -> CommsPtr {
        return CommsPtr(new xq_test::GdbServerComms(logger, notify));
    };
}

// Turns a refusal into text that one comparison can check. If an object is made after all, "made"
// comes back and fails that comparison; an exception of another type passes through and fails the
// test.
std::string TargetNotFoundText(CGlobalComms& comms, std::int32_t kind) {
    try {
        comms.Create(kind);
    } catch (const Scripting::TargetNotFound& error) {
        return error.message();
    }
    return "made";
}

class CommsFactoryTest : public ::testing::Test {
protected:
    // Declared before comms because members are built in this order and destroyed in reverse, so
    // the logger outlives the registry that is given it.
    capture_logger logger;
    CGlobalComms comms{logger, CommsNotifier()};
};

TEST_F(CommsFactoryTest, EveryKindGetsItsClassOrIsRefusedWithItsText) {
    enum class Made { nail, linuxAgent, demo, gdbServer };
    struct Case {
        std::int32_t kind;
        Made made;
    };
    // Invalid and the bare numbers -1 and 42 are expected to give the nail comms as well, not a
    // refusal.
    const Case cases[] = {
        {VrellSerialNum::Vrell, Made::nail},
        {VrellSerialNum::RaDod, Made::nail},
        {VrellSerialNum::ZaZez, Made::nail},
        {VrellSerialNum::ZaRedad, Made::nail},
        {VrellSerialNum::XqSim, Made::nail},
        {VrellSerialNum::XqExt, Made::nail},
        {VrellSerialNum::Simulator, Made::nail},
        {VrellSerialNum::GdbServer, Made::gdbServer},
        {VrellSerialNum::Linux, Made::linuxAgent},
        {VrellSerialNum::Demo, Made::demo},
        {VrellSerialNum::Galnor, Made::nail},
        {VrellSerialNum::RemoteSimulator, Made::nail},
        {VrellSerialNum::RemoteImperas, Made::nail},
        {VrellSerialNum::Quillbox, Made::nail},
        {VrellSerialNum::DarododOro, Made::nail},
        {VrellSerialNum::BusBlaster, Made::nail},
        {VrellSerialNum::Invalid, Made::nail},
        {-1, Made::nail},
        {42, Made::nail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        CGenericComms* made = CreateComms(comms, c.kind);
        // Fatal, because the demo case dereferences the pointer inside typeid, which throws on
        // null.
        ASSERT_NE(made, nullptr);
        switch (c.made) {
        case Made::nail:
            EXPECT_NE(dynamic_cast<CNailComms*>(made), nullptr);
            break;
        case Made::linuxAgent:
            EXPECT_NE(dynamic_cast<LinuxAgentComms*>(made), nullptr);
            EXPECT_NE(dynamic_cast<LinuxRemoteComms*>(made), nullptr);
            break;
        // typeid compares the exact class, whereas the casts in the other cases would also accept
        // a class derived from the one named.
        case Made::demo:
            // The demonstration kind always gets the comms that answer connection attempts.
            EXPECT_EQ(typeid(*made), typeid(CDemoProcComms));
            break;
        case Made::gdbServer:
            // The remote comms of a target behind a gdbserver, whose one thread stands for the
            // server, in the byte order the "endian" option names (big unless "little").
            ASSERT_NE(dynamic_cast<GdbServerComms*>(made), nullptr);
            EXPECT_EQ(dynamic_cast<GdbServerComms*>(made)->IsBigEndian({}), 1u);
            EXPECT_EQ(dynamic_cast<GdbServerComms*>(made)->IsBigEndian({{"endian", "big"}}), 1u);
            EXPECT_EQ(dynamic_cast<GdbServerComms*>(made)->IsBigEndian({{"endian", "little"}}), 0u);
            {
                const Nail::OptionMap options = made->GetDefaultOptions("gdbserver");
                // With exactly two entries, begin and rbegin below cover the whole map, so no
                // further option can go unnoticed.
                ASSERT_EQ(options.size(), 2u);
                EXPECT_EQ(options.begin()->first, "default-target-type");
                EXPECT_EQ(options.rbegin()->first, "endian");
            }
            break;
        }
    }
}

TEST_F(CommsFactoryTest, OneObjectPerKindUntilCleared) {
    // Two network probes and a USB probe share the probe-protocol comms.
    CGenericComms* first = CreateComms(comms, VrellSerialNum::XqSim);
    EXPECT_EQ(CreateComms(comms, VrellSerialNum::XqExt), first);
    EXPECT_EQ(CreateComms(comms, VrellSerialNum::Vrell), first);
    EXPECT_EQ(CreateComms(comms, VrellSerialNum::Invalid), first);
    CGenericComms* demo = CreateComms(comms, VrellSerialNum::Demo);
    EXPECT_NE(demo, first);
    EXPECT_EQ(CreateComms(comms, VrellSerialNum::Demo), demo);
    // Both ways of asking reach one entry: the raw pointer from CreateComms equals the one held by
    // the CommsPtr from Create.
    EXPECT_EQ(comms.Create(VrellSerialNum::Demo).get(), demo);

    // A comms object held elsewhere outlives the clear; the registry makes a new one.
    const CommsPtr kept = comms.Create(VrellSerialNum::Demo);
    // kept stays alive across the clear, so the new object cannot reuse its address and the
    // inequality below proves that a second object was built.
    comms.Clear();
    const CommsPtr again = comms.Create(VrellSerialNum::Demo);
    EXPECT_NE(again, kept);
    EXPECT_EQ(comms.Create(VrellSerialNum::Demo), again);

    // Each registry has objects of its own.
    CGlobalComms other(logger, CommsNotifier());
    EXPECT_NE(other.Create(VrellSerialNum::Demo), again);
}

TEST_F(CommsFactoryTest, InjectedMakersServeTheirKeyForTheirLifetime) {
    {
        comms_factory::ScopedMaker gdbserver(comms_factory::gdbserver_key, GdbServerMaker());
        const CommsPtr made = comms.Create(VrellSerialNum::GdbServer);
        auto* standIn = dynamic_cast<xq_test::GdbServerComms*>(made.get());
        ASSERT_NE(standIn, nullptr);
        EXPECT_NE(dynamic_cast<GDB_RSPComms*>(made.get()), nullptr);
        EXPECT_EQ(standIn->IsBigEndian({{"endian", "little"}}), 0u);
        EXPECT_NE(standIn->IsBigEndian({{"endian", "big"}}), 0u);
    }
    // The object made stays in this registry; a new registry gets the process's own maker's.
    EXPECT_NE(dynamic_cast<xq_test::GdbServerComms*>(comms.Create(VrellSerialNum::GdbServer).get()),
              nullptr);
    CGlobalComms other(logger, CommsNotifier());
    EXPECT_NE(dynamic_cast<GdbServerComms*>(other.Create(VrellSerialNum::GdbServer).get()),
              nullptr);
}

TEST_F(CommsFactoryTest, AFailedConstructionLeavesTheEntryEmptyForTheNextTry) {
    // Declared before the maker that captures it by reference, so the counter is still there
    // whenever the maker runs.
    int attempts = 0;
    comms_factory::ScopedMaker failing(
        comms_factory::demo_key, [&attempts](zel::logger& logger, const CommsNotifier& notify) {
            if (++attempts == 1) {
                throw std::runtime_error("no memory for the banks");
            }
            return CommsPtr(new CDemoProcComms(logger, notify));
        });
    EXPECT_THROW(comms.Create(VrellSerialNum::Demo), std::runtime_error);
    const CommsPtr made = comms.Create(VrellSerialNum::Demo);
    EXPECT_NE(made, nullptr);
    EXPECT_EQ(comms.Create(VrellSerialNum::Demo), made);
    // The first Create counts 1 and throws, the second counts 2 and succeeds, and the third finds
    // the stored object without calling the maker.
    EXPECT_EQ(attempts, 2);

    // A maker that makes nothing is a refusal with the kind's type name.
    comms_factory::ScopedMaker empty(comms_factory::linux_key,
                                     [](zel::logger&, const CommsNotifier&) { return CommsPtr(); });
    EXPECT_EQ(TargetNotFoundText(comms, VrellSerialNum::Linux),
              "Could not create comms for type " + VrellSerialNum::TypeName(VrellSerialNum::Linux));
}

} // namespace
