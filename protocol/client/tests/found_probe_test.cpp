#include "protocol/client/found_probe.h"

#include <gtest/gtest.h>

namespace {

TEST(FoundProbeTest, TextNamesProbeAddressAndTransport) {
    FoundProbe probe{VrellSerialNum("ZA-zez 42"), zel::ip_address(10, 0, 0, 7), 1};
    EXPECT_EQ(probe.ToString(), "FoundProbe(ZA-zez 00042 10.0.0.7 tcp)");
    probe.transport_kind = 0;
    EXPECT_EQ(probe.ToString(), "FoundProbe(ZA-zez 00042 10.0.0.7 udp)");
    probe.transport_kind = 5;
    EXPECT_EQ(probe.ToString(), "FoundProbe(ZA-zez 00042 10.0.0.7 udp)");
    EXPECT_EQ(FoundProbe().ToString(), "FoundProbe(Invalid 0.0.0.0 udp)");
}

TEST(FoundProbeTest, ReportedTextStaysOnItsLine) {
    const FoundProbe probe{VrellSerialNum(VrellSerialNum::ZaZez, "a\nfake line\r"),
                           zel::ip_address(10, 0, 0, 7), 0};
    EXPECT_EQ(probe.ToString(), "FoundProbe(ZA-zez a\\nfake line\\r 10.0.0.7 udp)");
}

TEST(FoundProbeTest, TheSameProbeServedOnAnotherPortIsAnotherFinding) {
    const FoundProbe probe{VrellSerialNum("XQ-sim bench"), zel::ip_address::loopback(), 1, 4100};
    FoundProbe moved = probe;
    EXPECT_EQ(moved, probe);
    moved.port = 4101;
    EXPECT_NE(moved, probe);
    EXPECT_EQ(FoundProbe().port, 0u);
}

} // namespace
