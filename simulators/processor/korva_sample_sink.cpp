#include "simulators/processor/korva_sample_sink.h"

#include "cores/framework/virtual_vrell_utilities.h"
#include "cores/korva/korva_sim/statistical_profiler.h"
#include "simulators/channels/store.h"

#include <memory>
#include <mutex>

namespace simulator {

namespace {

constexpr std::int32_t sample_channel = 4;

class channel_sample_sink : public korva_sim::sample_sink {
public:
    explicit channel_sample_sink(std::shared_ptr<sim_channels::store> channels)
        : channels_(std::move(channels)) {}
    void add_sample(const std::uint8_t* bytes, std::size_t length) override {
        // An end locks its channel while held: take it for this record only, so the host's
        // reads of the channel are not kept waiting between samples.
        channels_->simulator_end(sample_channel)->write(bytes, static_cast<std::uint32_t>(length));
    }

private:
    const std::shared_ptr<sim_channels::store> channels_;
};

} // namespace

void install_korva_sample_sink() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        korva_sim::set_sample_sink_maker(
            [](virtual_vrell_utilities& utilities,
               std::uint32_t thread) -> std::unique_ptr<korva_sim::sample_sink> {
                auto channels = utilities.sample_channels(static_cast<std::int32_t>(thread));
                if (!channels) {
                    return nullptr;
                }
                return std::make_unique<channel_sample_sink>(std::move(channels));
            });
    });
}

} // namespace simulator
