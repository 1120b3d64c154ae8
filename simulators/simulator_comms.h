#pragma once

// The link to a simulator: how many targets it serves, and their memory, registers, control
// commands and resets by target index. Each target is also reached through its own per-target
// view (simcore_comms.h), which adds its index to every call. Links differ in how they reach
// the simulator (a library, a process, a probe); what they share lives here.

#include "cores/framework/simulator_target_view.h"
#include "foundation/numbers/address_range.h"
#include "foundation/numbers/basic_accessor.h"

#include <boost/noncopyable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace simulator {

class simcore_comms;

class basic_simulator_comms : private boost::noncopyable {
public:
    virtual ~basic_simulator_comms();
    virtual int target_count() = 0;
    // Throws exceptions::simulator_bad_target_index outside [0, target_count()).
    virtual simcore_comms& target(int index) = 0;
};

class simulator_comms : public basic_simulator_comms {
public:
    ~simulator_comms() override;

    int target_count() override;
    simcore_comms& target(int index) override;

    // A control command of the simulator for one thread of a target; the words are read and
    // written in place.
    virtual void ioctl(int target, std::uint32_t thread, std::uint32_t code, std::uint32_t count,
                       std::uint32_t* words) = 0;
    virtual void read_memory(int target, std::uint32_t thread, zel::address_range range,
                             std::uint8_t* buffer, std::uint8_t type) = 0;
    virtual void write_memory(int target, std::uint32_t thread, zel::address_range range,
                              const std::uint8_t* buffer, std::uint8_t type) = 0;
    // One single operation per request, in order; a failure ends the list there.
    virtual void read_memory_list(int target, std::vector<memory::request>& list);
    virtual void write_memory_list(int target, const std::vector<memory::request>& list);
    virtual bool has_memory_type(int target, std::uint8_t type) = 0;
    // Registers are moved through read_registers and write_registers.
    virtual bool use_read_write_registers(int target);
    // Processors keep away from read_registers and write_registers even when the above holds.
    virtual bool bypass_read_write_registers(int target);
    // Both throw not_supported_error in the base.
    virtual void read_registers(int target, std::uint32_t thread,
                                const std::vector<std::uint32_t>& indexes,
                                std::vector<std::uint64_t>& values);
    virtual void write_registers(int target, std::uint32_t thread,
                                 const std::vector<std::uint32_t>& indexes,
                                 const std::vector<std::uint64_t>& values);
    // Resets the whole link.
    virtual void hard_reset() = 0;
    virtual int max_transfer_size() = 0;
    virtual std::string statistics() = 0;
    virtual void reset_target(int target) = 0;
    virtual int thread_count(int target) = 0;
    // The simulator can raise command-list trigger events.
    virtual bool dcl_events_supported() = 0;
    // A new per-target view of this link.
    virtual std::shared_ptr<simcore_comms> make_target_view(const simulator_target_description& d,
                                                            int index);

    // Called in order by a link whose hard_reset re-established it.
    void add_observer(std::function<void()> callback);
    std::unique_lock<std::mutex> lock_link();

protected:
    simulator_comms() = default;
    // Appends the view that make_target_view makes for the next index.
    void add_target(const simulator_target_description& d);
    void notify_observers();

private:
    std::mutex lock_;
    std::vector<std::shared_ptr<simcore_comms>> targets_;
    std::vector<std::function<void()>> observers_;
};

} // namespace simulator
