#pragma once

// A simulator link to the targets behind a probe, through the XQtiny C library: every core of
// every SoC of the probe is one target, with one library device per hardware thread. The set of
// targets is found once, when the link is made.

#include "simulators/comms/xqtiny_library.h"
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

class xqtiny_comms : public simulator_comms {
public:
    // Connects to the probe that the identifier names. A library that cannot be loaded, or a
    // probe that fails while its targets are found, is logged and leaves the link with the
    // targets found before (none without a library).
    xqtiny_comms(const std::string& probe, zel::logger& logger, std::uint32_t session_parameter,
                 const config::target_settings& settings);
    ~xqtiny_comms() override;

    // Refused: the library has no control commands.
    void ioctl(int target, std::uint32_t thread, std::uint32_t code, std::uint32_t count,
               std::uint32_t* words) override;
    // Plain memory (type 0) only. The library moves whole words: a length that is not a multiple
    // of 4 moves its last bytes through the word that holds them.
    void read_memory(int target, std::uint32_t thread, zel::address_range range,
                     std::uint8_t* buffer, std::uint8_t type) override;
    void write_memory(int target, std::uint32_t thread, zel::address_range range,
                      const std::uint8_t* buffer, std::uint8_t type) override;
    bool has_memory_type(int target, std::uint8_t type) override;
    // Korva targets (family 3) move their registers through the library, unless the
    // "use-read-write-registers" setting says otherwise.
    bool use_read_write_registers(int target) override;
    void read_registers(int target, std::uint32_t thread, const std::vector<std::uint32_t>& indexes,
                        std::vector<std::uint64_t>& values) override;
    void write_registers(int target, std::uint32_t thread,
                         const std::vector<std::uint32_t>& indexes,
                         const std::vector<std::uint64_t>& values) override;
    // The link keeps its connection: nothing to do.
    void hard_reset() override;
    int max_transfer_size() override;
    std::string statistics() override;
    // Hard-resets the target through its first thread.
    void reset_target(int target) override;
    int thread_count(int target) override;
    bool dcl_events_supported() override;

private:
    // Deletes the library's connection when it goes, also from a constructor that fails.
    struct connection {
        xqtiny_functions* functions = nullptr;
        int handle = 0;
        ~connection();
    };

    void connect(const std::string& probe, const config::target_settings& settings);
    void add_core(std::int32_t soc, std::int32_t core);
    std::uint32_t read_word(std::int32_t device, std::uint64_t address);
    // Raises exceptions::simulator_error with the library's text when its last call failed.
    void check();
    std::int32_t device(int target, std::uint32_t thread) const;
    const xqtiny_functions& library() const { return *functions_; }

    bool use_read_write_registers_;
    std::unique_ptr<xqtiny_functions> functions_;
    connection connection_;
    // [target][thread]
    std::vector<std::vector<std::int32_t>> devices_;
};

} // namespace simulator
