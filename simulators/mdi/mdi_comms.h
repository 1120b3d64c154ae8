#pragma once

// The link to a simulator behind the MIPS Debug Interface. At construction it connects to the
// library, walks the simulator's target groups and devices and makes each processor device a
// target (further thread contexts of a processor, named ..._vpe1 and up, become its further
// threads). Memory and register resources map onto the library's reads and writes, the control
// commands onto its run control, caches, thread contexts and breakpoints. Optionally a software
// breakpoint written into memory becomes a breakpoint of the simulator, and a trap at the debug
// vector makes the simulator behave like a core that enters debug mode.

#include "simulators/comms/mdi_support.h"
#include "simulators/mdi/mdi_connection.h"
#include "simulators/simulator_comms.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace simulator {

class tulk_process;

struct mdi_link_options {
    std::string filter_cores;
    bool write_through = false;
    bool sdbbp = false;
    bool park = false;
};

class mdi_comms : public simulator_comms, public mdi_callbacks {
public:
    // Holds the process registry's lock for the whole construction.
    mdi_comms(std::shared_ptr<mdi_lib> functions, zel::logger& logger,
              std::shared_ptr<tulk_process> process, const mdi_link_options& options);
    ~mdi_comms() override;

    void ioctl(int target, std::uint32_t thread, std::uint32_t code, std::uint32_t count,
               std::uint32_t* words) override;
    void read_memory(int target, std::uint32_t thread, zel::address_range range,
                     std::uint8_t* buffer, std::uint8_t type) override;
    void write_memory(int target, std::uint32_t thread, zel::address_range range,
                      const std::uint8_t* buffer, std::uint8_t type) override;
    void read_memory_list(int target, std::vector<memory::request>& list) override;
    void write_memory_list(int target, const std::vector<memory::request>& list) override;
    bool has_memory_type(int target, std::uint8_t type) override;
    void hard_reset() override {}
    int max_transfer_size() override { return 1024; }
    std::string statistics() override { return std::string(); }
    // The core's reset, as the reset command (ioctl 4) gives it on the target's first device.
    void reset_target(int target) override;
    int thread_count(int target) override;
    bool dcl_events_supported() override { return false; }

    void output(const std::string& text) override;
    std::string take_text() override;

    // 1 for 32-bit addresses, 2 once any device is 64-bit.
    std::uint32_t address_size_kind() const { return address_kind_; }

private:
    struct address_key {
        std::uint64_t address;
        bool operator<(const address_key& o) const { return address < o.address; }
    };
    struct breakpoint {
        MDIBpIdT id;
        std::uint32_t extra;
    };
    using thread_key = std::pair<std::int32_t, std::int32_t>;

    void enumerate();
    void add_device(const MDIDDataT& device, MDIHandleT handle);
    // The device of (target, thread); outside the table, the first device of target 0. A link
    // without devices raises exceptions::simulator_bad_target_index.
    MDIHandleT device(int target, std::uint32_t thread) const;
    std::uint32_t object_size(int target, std::uint8_t type, const zel::address_range& r) const;

    MDIBpIdT set_breakpoint(int target, std::uint32_t thread, std::uint64_t address, bool counting);
    bool clear_breakpoint(int target, std::uint32_t thread, std::uint64_t address);
    bool intercept_write(int target, std::uint32_t thread, zel::address_range range,
                         const std::uint8_t* data, std::uint8_t type);
    std::uint32_t cp0_word(int target, std::uint32_t thread, unsigned select);
    bool test_pair(int target, std::uint32_t thread, std::uint64_t address, std::uint32_t value,
                   std::uint32_t first, std::uint32_t second);
    void plant_debug_vector_traps();
    void write_trap(int target, std::uint32_t thread);
    std::uint64_t debug_vector() const;
    // The control commands; ioctl brackets those that touch a device in the suspend guard.
    void control(int target, std::uint32_t thread, std::uint32_t code, std::uint32_t count,
                 std::uint32_t* words);
    void run_state(int target, std::uint32_t thread, std::uint32_t count, std::uint32_t* words);
    void debug_mode_step(int target, std::uint32_t thread);
    void cache_operation(int target, std::uint32_t thread, std::uint32_t count,
                         std::uint32_t* words);
    // Parking suspends one device while the rest of the simulator runs on, so that threads halt
    // one at a time; only with the park setting.
    void park(int target, std::uint32_t thread, bool resume_others);
    bool unpark(int target, std::uint32_t thread);
    bool is_parked(int target, std::uint32_t thread) const;
    // Stops a running device and waits until the simulator reports it stopped.
    void quiesce(int target, std::uint32_t thread);

    // Brackets an operation on a parked device: the device is stopped for it and let run again
    // afterwards.
    class suspend_guard {
    public:
        suspend_guard(mdi_comms& link, int target, std::uint32_t thread);
        ~suspend_guard();
        suspend_guard(const suspend_guard&) = delete;
        suspend_guard& operator=(const suspend_guard&) = delete;

    private:
        mdi_comms& link_;
        int target_;
        std::uint32_t thread_;
        bool active_ = false;
    };

    std::shared_ptr<mdi_lib> functions_;
    zel::logger& logger_;
    std::unique_ptr<mdi_connection> connection_;
    std::vector<std::vector<MDIHandleT>> devices_;
    std::vector<simulator_target_description> descriptions_;
    std::string input_;
    std::map<thread_key, std::vector<std::uint8_t>> tc_lists_;
    std::uint8_t current_tc_ = 255;
    std::map<thread_key, std::map<address_key, breakpoint>> breakpoints_;
    mdi_link_options options_;
    std::uint32_t address_kind_ = 1;
    std::map<thread_key, std::uint64_t> parked_;
};

} // namespace simulator
