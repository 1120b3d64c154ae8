#pragma once

// A link whose calls go into a library loaded into the server (MDI, Galnor, XQtiny), which may
// never return. The inner link is made, used and released on its own library thread; each call
// is waited for at most the seconds of ZEL_SIM_LIBRARY_TIMEOUT (a minute without it, no limit
// for 0). A call that overruns fails with the simulator's no-reply error and closes the link:
// later calls fail at once and never reach the library, which keeps the hung thread and stays
// loaded, while the server serves on and the session closes without waiting for it.

#include "simulators/comms/comms_factory.h"
#include "simulators/comms/library_thread.h"
#include "simulators/simulator_comms.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace simulator {

extern const char* const library_link_closed_text;

class bounded_simulator_comms : public simulator_comms {
public:
    // The inner link was made on the thread, which now serves it.
    bounded_simulator_comms(std::unique_ptr<library_thread> thread,
                            std::shared_ptr<simulator_comms> inner);
    ~bounded_simulator_comms() override;

    // The link served, for questions of what it is; calls on it are not bounded.
    simulator_comms& inner() { return *inner_; }

    void ioctl(int target, std::uint32_t thread, std::uint32_t code, std::uint32_t count,
               std::uint32_t* words) override;
    void read_memory(int target, std::uint32_t thread, zel::address_range range,
                     std::uint8_t* buffer, std::uint8_t type) override;
    void write_memory(int target, std::uint32_t thread, zel::address_range range,
                      const std::uint8_t* buffer, std::uint8_t type) override;
    void read_memory_list(int target, std::vector<memory::request>& list) override;
    void write_memory_list(int target, const std::vector<memory::request>& list) override;
    bool has_memory_type(int target, std::uint8_t type) override;
    // Questions of the link's set-up, answered without the library.
    bool use_read_write_registers(int target) override;
    bool bypass_read_write_registers(int target) override;
    void read_registers(int target, std::uint32_t thread, const std::vector<std::uint32_t>& indexes,
                        std::vector<std::uint64_t>& values) override;
    void write_registers(int target, std::uint32_t thread,
                         const std::vector<std::uint32_t>& indexes,
                         const std::vector<std::uint64_t>& values) override;
    void hard_reset() override;
    int max_transfer_size() override;
    std::string statistics() override;
    void reset_target(int target) override;
    int thread_count(int target) override;
    bool dcl_events_supported() override;

private:
    // Runs the call with the inner link on the library thread, within the time-out.
    void run(const std::function<void(simulator_comms&)>& call);
    template <typename Answer>
    Answer ask(const std::function<Answer(simulator_comms&)>& question);

    std::unique_ptr<library_thread> thread_;
    std::shared_ptr<simulator_comms> inner_;
    // Set by the inner link when its hard reset made it again (on the library thread).
    std::shared_ptr<std::atomic<bool>> remade_;
};

// Makes the links of an inner factory on a library thread each, and bounds them as above. A
// link that could not reach its simulator (no library calls to bound) is returned as made.
class bounded_comms_factory : public comms_factory {
public:
    explicit bounded_comms_factory(std::unique_ptr<comms_factory> inner)
        : inner_(std::move(inner)) {}

    std::shared_ptr<basic_simulator_comms> create(const config::target_settings& settings,
                                                  zel::logger& logger,
                                                  std::uint32_t session_parameter) override;

private:
    std::unique_ptr<comms_factory> inner_;
};

} // namespace simulator
