#pragma once

// One target of a simulator link: its memory as an accessor, and every other per-target
// question forwarded to the link with the target's index.

#include "cores/framework/simulator_target_view.h"
#include "simulators/simulator_comms.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace simulator {

class simcore_comms : public target_view {
public:
    // The link outlives its views.
    simcore_comms(simulator_comms& owner, const simulator_target_description& description,
                  int index)
        : owner_(owner), description_(description), index_(index) {}

    const simulator_target_description& description() const override { return description_; }
    void set_identity(const std::array<std::uint8_t, 4>& identity) override {
        description_.identity = identity;
    }
    int index() const override { return index_; }

    void read(memory::request& r) override;
    void write(const memory::request& r) override;
    void read_list(std::vector<memory::request>& list) override;
    void write_list(const std::vector<memory::request>& list) override;

    bool has_memory_type(std::uint32_t type) override;
    bool use_read_write_registers() override;
    bool bypass_read_write_registers() override;
    void read_registers(std::uint32_t thread, const std::vector<std::uint32_t>& indexes,
                        std::vector<std::uint64_t>& values) override;
    void write_registers(std::uint32_t thread, const std::vector<std::uint32_t>& indexes,
                         const std::vector<std::uint64_t>& values) override;
    int thread_count() override;
    bool dcl_events_supported() override;

    void ioctl(std::uint32_t thread, std::uint32_t code, std::uint32_t count,
               std::uint32_t* words) override;
    void reset_target() override;
    void hard_reset() override;
    int target_count() override;
    int max_transfer_size() override;
    // The link's statistics text.
    std::string statistics();
    void add_observer(std::function<void()> callback) override;
    std::unique_lock<std::mutex> lock_link() override;

private:
    simulator_comms& owner_;
    simulator_target_description description_;
    int index_;
};

} // namespace simulator
