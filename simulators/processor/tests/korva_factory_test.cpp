#include "simulators/processor/korva_factory.h"

#include "cores/framework/simulator_processor.h"
#include "cores/korva/korva_sim/simkorva2.h"
#include "cores/korva/korva_sim/simpyrn.h"
#include "simulators/processor/korva_constants.h"
#include "simulators/processor/tests/test_target.h"
#include "testing/sim_mips_view/sim_utilities.h"

#include <gtest/gtest.h>

namespace {

using processor_test::test_target;

constexpr std::uint32_t txenable = 0x04800000u;
constexpr std::uint32_t core_id = 0x04831000u;

enum class made { korva_ip, korva2, zib, pyrn2 };

bool is(made kind, simulator::processor* p) {
    switch (kind) {
    case made::korva_ip:
        return dynamic_cast<korva_sim::simkorvaip*>(p) && !dynamic_cast<korva_sim::simkorva2*>(p);
    case made::korva2:
        return dynamic_cast<korva_sim::simkorva2*>(p) && !dynamic_cast<korva_sim::simzib*>(p);
    case made::zib:
        return dynamic_cast<korva_sim::simzib*>(p) != nullptr;
    case made::pyrn2:
        return dynamic_cast<korva_sim::simpyrn2*>(p) != nullptr;
    }
    return false;
}

TEST(KorvaFactoryTest, OnlyKorvaTargetsAreRecognised) {
    simulator::korva_factory factory;
    for (std::uint32_t family : {0u, 4u, 5u, 9u, 255u}) {
        xq_testing::sim_utilities utilities;
        test_target target(family);
        EXPECT_EQ(factory.create(utilities, target), nullptr) << family;
        EXPECT_TRUE(target.events.empty()) << family;
    }
}

TEST(KorvaFactoryTest, TheVersionChoosesTheVariant) {
    struct variant_case {
        const char* name;
        simulator::korva_version version;
        std::uint32_t txenable;
        std::uint32_t core_id;
        made processor;
    };
    const variant_case cases[] = {
        {"Korva IP", {1, 2, 0, 0}, 0, 0, made::korva_ip},
        {"Korva 2", {2, 1, 0, 0}, 0, 0, made::korva2},
        {"Zib", {2, 1, 0, 0}, 0, 0x00100000u, made::zib},
        {"Pyrn 2", {1, 2, 0, 0}, 0x800, 0, made::pyrn2},
    };
    simulator::korva_factory factory;
    for (const variant_case& c : cases) {
        SCOPED_TRACE(c.name);
        xq_testing::sim_utilities utilities;
        test_target target(3);
        target.description_.identity = c.version;
        target.set_word(0, txenable, c.txenable);
        target.set_word(0, core_id, c.core_id);
        const std::unique_ptr<simulator::xq_info> identity = factory.create(utilities, target);
        ASSERT_TRUE(identity);
        const std::unique_ptr<simulator::processor> processor = identity->create_processor();
        ASSERT_TRUE(processor);
        EXPECT_TRUE(is(c.processor, processor.get()));
        EXPECT_EQ(&processor->utilities(), &utilities);
    }
}

} // namespace
