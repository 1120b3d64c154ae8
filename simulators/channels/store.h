#pragma once

// The channels of one simulated target by number. A channel is made on first use of either of
// its ends and lives as long as the store. Handing out an end locks its channel until the last
// copy of the pointer is released, so one thread at a time works on a channel (the same thread
// may take both ends, or one end twice); different channels never wait for each other.

#include "cores/framework/simulator_processor.h"
#include "simulators/channels/channel.h"

#include <boost/noncopyable.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace sim_channels {

// The refusal of a channel number outside 0 to max_channel (category 2, code 3).
extern const char* const channel_out_of_range_format;

class store : public simulator::channel_store, private boost::noncopyable {
public:
    ~store() override;

    // The highest channel number there is.
    virtual std::int32_t max_channel() = 0;
    // The numbers of the channels made so far, ascending.
    virtual std::vector<std::int32_t> channel_numbers() = 0;
    // A number outside 0 to max_channel is refused with category 2, code 3.
    virtual std::shared_ptr<channel> host_end(std::int32_t number) = 0;
    virtual std::shared_ptr<channel> simulator_end(std::int32_t number) = 0;

    // The same ends for the command-list engine; no channel for a number out of range.
    std::shared_ptr<simulator::channel> target_channel(std::uint32_t number) override;
    std::shared_ptr<simulator::channel> host_channel(std::uint32_t number) override;
};

std::shared_ptr<store> create_store();

} // namespace sim_channels
