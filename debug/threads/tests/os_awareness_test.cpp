#include "debug/threads/os_awareness.h"

#include <gtest/gtest.h>

#include <string>

TEST(OSAwareness, ChoosesTheCommsFromTheOSInformation) {
    using K = OSCommsKind;
    struct Case {
        std::uint32_t osKind;
        bool hasStub;
        bool softwareThread;
        bool kernelThread;
        bool gdbServer;
        OSCommsKind expected;
    };
    const Case cases[] = {
        {0, false, false, false, false, K::Default},
        {0, true, true, true, false, K::Default},
        {5, false, false, false, false, K::RTOSComms},
        {2, false, true, false, false, K::RTOSComms},
        {9, false, false, false, false, K::RTOSComms},
        {5, true, false, false, false, K::OSWithStubandRawMemComms},
        {9, true, true, false, false, K::OSWithStubandRawMemComms},
        {1, true, false, false, false, K::LinuxComms},
        {1, true, false, true, false, K::LinuxComms},
        {1, true, true, false, false, K::LinuxAppComms},
        {1, true, true, true, false, K::LinuxKernelComms},
        {1, false, true, false, false, K::Default},
        {10, false, false, false, false, K::Default},
        {10, true, false, false, false, K::OSWithStubComms},
        {10, true, true, false, false, K::OSWithStubComms},
        {11, true, false, false, false, K::OSWithStubandRawMemComms},
        {11, false, true, false, false, K::MipsTcComms},
        {12, true, true, false, false, K::OSWithStubComms},
        {12, false, false, false, false, K::Default},
        // A gdbserver process copies its parent's comms whatever its OS information says.
        {1, true, true, false, true, K::GdbServerCopy},
        {0, false, false, false, true, K::GdbServerCopy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.osKind) + (c.hasStub ? " stub" : "") +
                     (c.softwareThread ? " software" : "") + (c.kernelThread ? " kernel" : "") +
                     (c.gdbServer ? " gdbserver" : ""));
        STPID id;
        id.softwareThread = c.softwareThread ? 3 : 0;
        COSInfo info;
        info.osKind = c.osKind;
        info.hasStub = c.hasStub;
        info.kernelThread = c.kernelThread;
        EXPECT_EQ(ChooseOSComms(id, info, c.gdbServer), c.expected);
    }

    // A thread context names a thread as a software thread does.
    STPID tc;
    tc.tc = 2;
    COSInfo linux;
    linux.osKind = 1;
    linux.hasStub = true;
    EXPECT_EQ(ChooseOSComms(tc, linux, false), K::LinuxAppComms);
}
