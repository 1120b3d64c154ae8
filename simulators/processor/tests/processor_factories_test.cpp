#include "simulators/processor/processor_factories.h"

#include "cores/framework/simulator_processor.h"
#include "cores/mips/mips_sim/mips.h"
#include "cores/mips/mips_sim/mips_factory.h"
#include "cores/quv/quv_sim/quv.h"
#include "cores/quv/quv_sim/quv_factory.h"
#include "simulators/processor/custom_register_block.h"
#include "simulators/processor/custom_register_block_factory.h"
#include "simulators/processor/korva_factory.h"
#include "simulators/processor/tests/test_target.h"
#include "testing/sim_mips_view/sim_utilities.h"

#include <gtest/gtest.h>

namespace {

enum class made { none, quv, mips32, mips64, register_block };

TEST(ProcessorFactoriesTest, TheServersListAsksQuvThenKorvaThenMipsThenTheRegisterBlock) {
    const simulator::processor_factory_list factories = simulator::make_processor_factories();
    ASSERT_EQ(factories.size(), 4u);
    EXPECT_TRUE(dynamic_cast<const simulator::quv_factory*>(factories[0].get()));
    EXPECT_TRUE(dynamic_cast<const simulator::korva_factory*>(factories[1].get()));
    EXPECT_TRUE(dynamic_cast<const mips_factory*>(factories[2].get()));
    EXPECT_TRUE(dynamic_cast<const simulator::custom_register_block_factory*>(factories[3].get()));
}

TEST(ProcessorFactoriesTest, TheFamilyCodeChoosesTheProcessor) {
    struct family_case {
        std::uint32_t family;
        made processor;
    };
    const family_case cases[] = {
        {5, made::mips32}, {9, made::mips64}, {255, made::register_block}, {0, made::none},
        {4, made::quv},    {7, made::none},   {254, made::none},
    };
    const simulator::processor_factory_list factories = simulator::make_processor_factories();
    for (const family_case& c : cases) {
        SCOPED_TRACE(c.family);
        xq_testing::sim_utilities utilities;
        processor_test::test_target target(c.family);

        // A factory asked about a family that is not its own answers nothing and leaves the
        // target alone.
        unsigned answers = 0;
        for (const auto& factory : factories) {
            answers += factory->create(utilities, target) != nullptr;
        }
        EXPECT_EQ(answers, c.processor == made::none ? 0u : 1u);
        EXPECT_TRUE(target.events.empty());

        if (c.processor == made::none) {
            try {
                simulator::find_processor_identity(factories, utilities, target);
                ADD_FAILURE() << "an identity was found";
            } catch (const exceptions::base_exception& e) {
                EXPECT_EQ(e.category(), 1);
                EXPECT_EQ(e.code(), 5);
                EXPECT_STREQ(e.what(), "No compatible processor object was found for this target");
            }
            continue;
        }
        const std::unique_ptr<simulator::xq_info> identity =
            simulator::find_processor_identity(factories, utilities, target);
        ASSERT_TRUE(identity);
        EXPECT_EQ(identity->kind_code(), 1);
        EXPECT_EQ(identity->core_id(), 0xf154f00du);
        const std::unique_ptr<simulator::processor> processor = identity->create_processor();
        ASSERT_TRUE(processor);
        EXPECT_EQ(&processor->utilities(), &utilities);
        if (c.processor == made::quv) {
            EXPECT_NE(dynamic_cast<simulator::quv*>(processor.get()), nullptr);
            EXPECT_EQ(processor->pc_register_index(), 141u);
        } else if (c.processor == made::register_block) {
            EXPECT_NE(dynamic_cast<simulator::custom_register_block*>(processor.get()), nullptr);
            EXPECT_EQ(processor->needs_halt_mask(), 0u);
        } else {
            EXPECT_NE(dynamic_cast<mips*>(processor.get()), nullptr);
            EXPECT_EQ(processor->address_size_kind(), c.processor == made::mips64 ? 2u : 1u);
            EXPECT_EQ(processor->needs_halt_mask(), 15u);
        }
        // Each call makes a processor of its own.
        EXPECT_NE(identity->create_processor().get(), processor.get());
    }
}

TEST(ProcessorFactoriesTest, TheFirstFactoryThatAnswersWins) {
    // Two factories that both recognise family 255: the earlier one's record is taken and the
    // later one is not asked.
    struct counting_factory : simulator::custom_register_block_factory {
        unsigned asked = 0;
        std::unique_ptr<simulator::xq_info> create(simulator::virtual_vrell_utilities& u,
                                                   simulator::target_view& t) override {
            ++asked;
            return custom_register_block_factory::create(u, t);
        }
    };
    auto first = std::make_shared<counting_factory>();
    auto second = std::make_shared<counting_factory>();
    const simulator::processor_factory_list factories = {std::make_shared<mips_factory>(), first,
                                                         second};
    xq_testing::sim_utilities utilities;
    processor_test::test_target target(255);
    EXPECT_TRUE(simulator::find_processor_identity(factories, utilities, target));
    EXPECT_EQ(first->asked, 1u);
    EXPECT_EQ(second->asked, 0u);
    EXPECT_THROW(simulator::find_processor_identity({}, utilities, target),
                 exceptions::base_exception);
}

} // namespace
