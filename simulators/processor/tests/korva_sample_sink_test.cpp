#include "simulators/processor/korva_sample_sink.h"

#include "cores/korva/korva_sim/statistical_profiler.h"
#include "simulators/channels/store.h"
#include "testing/sim_mips_view/sim_utilities.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Session utilities with the channel store of one target, or none.
class channel_utilities : public xq_testing::sim_utilities {
public:
    explicit channel_utilities(bool with_channels)
        : store_(with_channels ? sim_channels::create_store() : nullptr) {}
    std::shared_ptr<sim_channels::store> sample_channels(std::int32_t) override { return store_; }

private:
    std::shared_ptr<sim_channels::store> store_;
};

TEST(KorvaSampleSinkTest, SamplesReachChannelFourOfTheTarget) {
    simulator::install_korva_sample_sink();
    simulator::install_korva_sample_sink();
    channel_utilities utilities(true);
    const auto sink = korva_sim::make_sample_sink(utilities, 0);
    ASSERT_TRUE(sink);
    const std::vector<std::uint8_t> record = {0x3D, 0,    0x80, 0,    0x12, 0x34,
                                              0xAC, 0xE1, 0xFA, 0xCE, 0};
    sink->add_sample(record.data(), record.size());
    sink->add_sample(record.data(), record.size());
    const auto end = utilities.sample_channels(0)->host_end(4);
    ASSERT_EQ(end->data_available(), 2 * record.size());
    std::vector<std::uint8_t> read(record.size());
    end->read(read.data(), static_cast<std::uint32_t>(read.size()));
    EXPECT_EQ(read, record);
    EXPECT_EQ(utilities.sample_channels(0)->host_end(3)->data_available(), 0u);
}

TEST(KorvaSampleSinkTest, ATargetWithoutChannelsHasNoSink) {
    simulator::install_korva_sample_sink();
    channel_utilities utilities(false);
    EXPECT_FALSE(korva_sim::make_sample_sink(utilities, 0));
}

} // namespace
