#include "probe_server/probe/probe_locations.h"

#include "foundation/tests/support/scoped_environment.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using test_support::scoped_environment;

// Clears every variable that moves a place, so the test sees only what it sets.
class ProbeLocationsTest : public ::testing::Test {
protected:
    ProbeLocationsTest() {
        for (const char* name :
             {probe_locations::qb31_ini_variable, probe_locations::qb33_ini_variable,
              probe_locations::qb34_ini_variable, probe_locations::trace_home_variable,
              probe_locations::trace_attribute_variable}) {
            cleared_.push_back(std::make_unique<scoped_environment>(name, nullptr));
        }
    }

private:
    std::vector<std::unique_ptr<scoped_environment>> cleared_;
};

TEST_F(ProbeLocationsTest, TheProbesOwnPlaces) {
    const probe_locations l = probe_locations::from_environment();
    EXPECT_EQ(l.qb31_ini, "/var/QB31.ini");
    EXPECT_EQ(l.qb33_ini, "/root/QB33.ini");
    EXPECT_EQ(l.qb34_ini, "QB34.ini");
    EXPECT_EQ(l.trace_home, "/home/quillbox/");
    EXPECT_EQ(l.trace_attribute, "/sys/class/misc/qb34buf/qb34_trace_file");
}

TEST_F(ProbeLocationsTest, TheEnvironmentMovesEachPlace) {
    scoped_environment a("XQ_SIM_QB31_INI", "/scratch/var/QB31.ini");
    scoped_environment b("XQ_SIM_QB33_INI", "/scratch/root/QB33.ini");
    scoped_environment c("XQ_SIM_QB34_INI", "/scratch/QB34.ini");
    scoped_environment d("XQ_SIM_TRACE_HOME", "/scratch/home/quillbox/");
    scoped_environment e("XQ_SIM_TRACE_ATTRIBUTE", "/scratch/attribute");
    const probe_locations l = probe_locations::from_environment();
    EXPECT_EQ(l.qb31_ini, "/scratch/var/QB31.ini");
    EXPECT_EQ(l.qb33_ini, "/scratch/root/QB33.ini");
    EXPECT_EQ(l.qb34_ini, "/scratch/QB34.ini");
    EXPECT_EQ(l.trace_home, "/scratch/home/quillbox/");
    EXPECT_EQ(l.trace_attribute, "/scratch/attribute");
}

TEST_F(ProbeLocationsTest, AnEmptyVariableKeepsTheDefaultAndTheHomeEndsWithASlash) {
    scoped_environment a("XQ_SIM_QB34_INI", "");
    scoped_environment d("XQ_SIM_TRACE_HOME", "/scratch/traces");
    const probe_locations l = probe_locations::from_environment();
    EXPECT_EQ(l.qb34_ini, "QB34.ini");
    EXPECT_EQ(l.trace_home, "/scratch/traces/");
}

} // namespace
