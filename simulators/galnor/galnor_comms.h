#pragma once

// A simulator link to the Korva cores that the Galnor connection library reaches: every core the
// library enumerates that passes the core filter and is recent enough becomes one target. Memory
// and registers are the library's block and register calls; there are no control commands and
// no reconnect.

#include "simulators/galnor/galnor_lib.h"
#include "simulators/simulator_comms.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace config {
class target_settings;
} // namespace config

namespace zel {
class logger;
} // namespace zel

namespace simulator {

class galnor_comms : public simulator_comms {
public:
    // Connects to the named connection. A library that cannot be loaded, or a connection that
    // fails while the cores are found, is logged and leaves the link with the targets found
    // before; a lost connection or a probe in use reaches the caller.
    galnor_comms(const std::string& name, zel::logger& logger, std::uint32_t session_parameter,
                 const config::target_settings& settings);
    ~galnor_comms() override;

    // Refused: the library has no control commands.
    void ioctl(int target, std::uint32_t thread, std::uint32_t code, std::uint32_t count,
               std::uint32_t* words) override;
    // Plain memory (type 0) only. The library moves whole words: the bytes of a length that is
    // not a multiple of 4 move through the word that holds them.
    void read_memory(int target, std::uint32_t thread, zel::address_range range,
                     std::uint8_t* buffer, std::uint8_t type) override;
    void write_memory(int target, std::uint32_t thread, zel::address_range range,
                      const std::uint8_t* buffer, std::uint8_t type) override;
    bool has_memory_type(int target, std::uint8_t type) override;
    // Every target is a Korva core: the "use-read-write-registers" setting decides.
    bool use_read_write_registers(int target) override;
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
    // Releases the chain and disconnects a connection that was made; the connection's last
    // owner destroys it.
    void release() noexcept;
    void connect(zel::logger& logger, const config::target_settings& settings);
    // Raises the exception that goes with a negative library result.
    void check(int result, const char* operation) const;
    void* core(int target) const;
    void select_thread(int target, std::uint32_t thread);
    void read_words(void* core, std::uint32_t address, std::uint32_t* words, std::uint64_t count);
    void write_words(void* core, std::uint32_t address, std::uint32_t* words, std::uint64_t count);

    std::string name_;
    bool use_read_write_registers_;
    std::shared_ptr<galnor_lib> library_;
    // The deleter destroys the connection through the library.
    std::shared_ptr<void> connection_;
    // Per target, in step with the base's target table.
    std::vector<void*> cores_;
    std::vector<std::int32_t> threads_;
};

} // namespace simulator
