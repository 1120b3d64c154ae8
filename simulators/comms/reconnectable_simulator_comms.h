#pragma once

// A link that can be thrown away and made again: it owns the current link from an inner
// factory, serves its own targets (those the first link had) over whichever link is current,
// and replaces that link on each hard reset. Users that registered for resets hear of each
// reset that made a new link.

#include "simulators/comms/comms_factory.h"
#include "simulators/simulator_comms.h"

#include <cstdint>
#include <memory>
#include <string>

namespace simulator {

extern const char* const target_count_changed_text;

class reconnectable_simulator_comms : public simulator_comms {
public:
    // The factory, the settings and the logger must outlive the link; the first link is made at
    // once, and a failure to make it passes.
    reconnectable_simulator_comms(comms_factory& inner, const config::target_settings& settings,
                                  zel::logger& logger, std::uint32_t session_parameter);
    ~reconnectable_simulator_comms() override;

    // Each of these goes to the current link's view of the target (of target 0 for the questions
    // about the whole link); without a current link, because the last hard reset failed, they
    // raise exceptions::process_not_found with that failure's text.
    void ioctl(int target, std::uint32_t thread, std::uint32_t code, std::uint32_t count,
               std::uint32_t* words) override;
    void read_memory(int target, std::uint32_t thread, zel::address_range range,
                     std::uint8_t* buffer, std::uint8_t type) override;
    void write_memory(int target, std::uint32_t thread, zel::address_range range,
                      const std::uint8_t* buffer, std::uint8_t type) override;
    void read_memory_list(int target, std::vector<memory::request>& list) override;
    void write_memory_list(int target, const std::vector<memory::request>& list) override;
    bool has_memory_type(int target, std::uint8_t type) override;
    int max_transfer_size() override;
    std::string statistics() override;
    void reset_target(int target) override;
    int thread_count(int target) override;
    bool dcl_events_supported() override;

    // Drops the current link (its simulator goes before the next one starts) and makes a new
    // one. A new link with another number of targets raises exceptions::gpf, but stays current;
    // a failure to make one leaves no current link. Either failure passes.
    void hard_reset() override;

private:
    basic_simulator_comms& current();
    simcore_comms& view(int target);

    comms_factory& inner_;
    const config::target_settings& settings_;
    zel::logger& logger_;
    std::uint32_t session_parameter_;
    std::shared_ptr<basic_simulator_comms> current_;
    std::string failure_;
};

// Makes reconnectable links over the links of an inner factory, which it owns.
class reconnectable_comms_factory : public comms_factory {
public:
    explicit reconnectable_comms_factory(std::unique_ptr<comms_factory> inner)
        : inner_(std::move(inner)) {}

    std::shared_ptr<basic_simulator_comms> create(const config::target_settings& settings,
                                                  zel::logger& logger,
                                                  std::uint32_t session_parameter) override;

private:
    std::unique_ptr<comms_factory> inner_;
};

} // namespace simulator
