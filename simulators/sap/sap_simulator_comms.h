#pragma once

// The link to a simulator process that speaks SAP, over shared memory (a simulator the server
// starts) or TCP (one that runs already). The link finds the simulator's targets when it is
// made and turns every memory access and control command into packets, each exchange under the
// packet lock. The link's lock is left to callers that keep others off for a sequence of
// accesses (a register transfer through a port, a drain of records): they go on using the link
// while they hold it.

#include "simulators/comms/comms_factory.h"
#include "simulators/sap/target_transport.h"
#include "simulators/simulator_comms.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace config {
class target_settings;
} // namespace config

namespace simulator {
namespace sap {

class sap_simulator_comms : public simulator_comms {
public:
    // The target count a link can address: the target word has 16 bits for the index.
    static constexpr std::uint32_t max_targets = 0x10000;
    static constexpr int largest_transfer = 1024;

    // Makes first contact and discovers the targets; a simulator that cannot be reached leaves
    // the link without targets (logged through the transport's logger).
    sap_simulator_comms(std::shared_ptr<target_transport> transport, std::uint8_t link_flag);
    ~sap_simulator_comms() override;

    // At most max_ioctl_words words; without words none are sent or copied back.
    void ioctl(int target, std::uint32_t thread, std::uint32_t code, std::uint32_t count,
               std::uint32_t* words) override;
    void read_memory(int target, std::uint32_t thread, zel::address_range range,
                     std::uint8_t* buffer, std::uint8_t type) override;
    void write_memory(int target, std::uint32_t thread, zel::address_range range,
                      const std::uint8_t* buffer, std::uint8_t type) override;
    // The per-target views answer instead.
    bool has_memory_type(int target, std::uint8_t type) override;
    // Replaces the transport by a new one of the same kind; the targets stay. When the new one
    // cannot be made, the link keeps a transport that repeats the error (and that the next
    // hard reset tries to make again) and the error is raised.
    void hard_reset() override;
    int max_transfer_size() override;
    std::string statistics() override;
    void reset_target(int target) override;
    // 1 when the simulator cannot tell.
    int thread_count(int target) override;
    bool dcl_events_supported() override;
    std::shared_ptr<simcore_comms> make_target_view(const simulator_target_description& d,
                                                    int index) override;

    std::uint8_t link_property() const { return link_flag_; }
    bool no_bad_type_reports() const { return no_bad_type_reports_; }

    // Held by every exchange of packets.
    std::unique_lock<std::mutex> lock_packets();
    // read_memory for a caller that holds the packet lock.
    void read_memory_held(int target, std::uint32_t thread, const zel::address_range& range,
                          std::uint8_t* buffer, std::uint32_t type);

private:
    void first_contact_and_discovery();
    void discover();
    void write_memory_held(int target, std::uint32_t thread, const zel::address_range& range,
                           const std::uint8_t* buffer, std::uint32_t type);
    // One exchange: transact and check the reply against the command.
    std::uint8_t* exchange(std::uint32_t command);

    std::shared_ptr<target_transport> transport_;
    std::uint8_t link_flag_;
    bool no_bad_type_reports_ = false;
    std::mutex packets_;
};

// The family of a target from the kind code a simulator reports.
std::uint32_t family_of_kind(std::uint32_t kind);

// The transport that the "sim" setting names: "exec" (also a value without a kind) starts the
// simulator over shared memory, any other kind reaches host:port over TCP. A creation failure
// of category 255 is logged and gives a transport that repeats it on every use. The settings
// and the logger outlive the transport.
std::unique_ptr<target_transport> make_sap_transport(const config::target_settings& settings,
                                                     zel::logger& logger);

// A transport that could not be made: every exchange repeats the creation error; its
// recreator tries again.
class failed_target_transport : public target_transport {
public:
    failed_target_transport(std::uint8_t code, std::string text, zel::logger& logger,
                            recreate_function recreate);

    std::uint8_t* request_buffer() override;
    std::uint8_t* reply_buffer() override;
    void transact() override;
    std::string statistics() override;
    recreate_function recreator() override { return recreate_; }
    zel::logger& utilities() override { return logger_; }

private:
    [[noreturn]] void raise() const;

    std::uint8_t code_;
    std::string text_;
    zel::logger& logger_;
    recreate_function recreate_;
};

class sap_comms_factory : public comms_factory {
public:
    std::shared_ptr<basic_simulator_comms> create(const config::target_settings& settings,
                                                  zel::logger& logger,
                                                  std::uint32_t session_parameter) override;
};

} // namespace sap
} // namespace simulator
