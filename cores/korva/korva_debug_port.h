#pragma once

// The debug port of a Korva core on a JTAG chain: a 6-bit command register, a 32-bit data
// register and up to 16 debug registers (0 read data, 1 write data, 2 address, 3 CTRL1), through
// which the server reads and writes the core's memory-mapped registers while the core runs. The
// port keeps track of the thread CTRL1 addresses, negotiates the LOCK2 interlock with the core's
// software and offers one-word register accesses, directly through the port or through the
// core's target comms.
//
// Every wait and time-out runs on the access clock handed in, so that tests run without
// waiting. Main thread only.

#include <cstdint>
#include <exception>

class access_clock;
class target_comms_korva;

namespace korva {

struct description;

// Port status bits (the bits a command scan shifts out).
namespace port_status {
constexpr std::uint32_t ready = 0x01;
constexpr std::uint32_t attention = 0x08;
constexpr std::uint32_t lock2_held = 0x20;
} // namespace port_status

namespace ctrl1 {
constexpr std::uint32_t thread_shift = 4;
constexpr std::uint32_t route_shift = 6;
constexpr std::uint32_t attention_ack = 0x100;
constexpr std::uint32_t memory_fault = 0x3000;
constexpr std::uint32_t force_diagnostics = 0x4000;
constexpr std::uint32_t diagnostics_mode = 0x8000;
constexpr std::uint32_t lock2_request = 0x10000;
constexpr std::uint32_t conditional_lock2_request = 0x20000;
constexpr std::uint32_t write_in_pipeline = 0x40000;
} // namespace ctrl1

namespace port_command {
constexpr std::uint32_t none = 0x00;
constexpr std::uint32_t write = 0x20;
constexpr std::uint32_t read = 0x30;
} // namespace port_command

namespace debug_register {
constexpr std::uint32_t read_data = 0;
constexpr std::uint32_t write_data = 1;
constexpr std::uint32_t address = 2;
constexpr std::uint32_t ctrl1 = 3;
} // namespace debug_register

// A deadline on an access clock.
class port_timer {
public:
    explicit port_timer(access_clock& clock) : clock_(&clock) {}
    void start(std::uint64_t milliseconds);
    bool expired() const;
    // Runs out at once.
    void expire();

private:
    access_clock* clock_;
    std::uint64_t deadline_ = 0;
};

class korva_debug_port {
public:
    // comms and core description must outlive the port; clock defaults to the system's.
    korva_debug_port(target_comms_korva& comms, const description& core, int log_soc, int log_core,
                     access_clock* clock = nullptr);
    korva_debug_port(const korva_debug_port&) = delete;
    korva_debug_port& operator=(const korva_debug_port&) = delete;

    bool poll_status(std::uint32_t wait_bits);
    bool transfer(std::uint32_t wait_bits, std::uint32_t command, std::uint32_t data,
                  std::uint32_t* out = nullptr);
    // Raise category 2 code 1 when the port does not become ready.
    void write_debug_reg(std::uint32_t reg, std::uint32_t value);
    std::uint32_t read_debug_reg(std::uint32_t reg, bool polled);
    std::uint32_t report_CTRL1(std::uint32_t value);
    bool select_thread(std::uint16_t thread);
    bool set_thread_quick(std::uint16_t thread);
    bool set_thread(std::uint16_t thread, bool force);
    bool request_LOCK2(std::uint16_t thread, std::uint32_t wait_bits);
    bool unrequest_LOCK2(std::uint16_t thread);
    bool request_conditional_lock2();
    bool write_via_lock2(std::uint32_t address, std::uint32_t value, std::uint16_t thread,
                         std::uint32_t wait_bits);
    // mode & 6 non-zero: directly through the port, the mode being the wait bits; otherwise
    // through the target comms with the mode as the poll bits.
    bool read_register(std::uint32_t address, std::uint32_t& out, std::uint32_t mode,
                       std::uint16_t thread);
    bool write_register(std::uint32_t address, std::uint32_t value, std::uint32_t mode,
                        std::uint16_t thread);
    bool attention_pending();
    bool set_route_bit(bool clear);
    bool write_kdbg_diag(std::uint32_t value, std::uint16_t& previous);
    void diagnostic_mode(bool enable, std::uint32_t extra);

    // One command scan of "no operation": the port status.
    std::uint32_t status_scan();

    std::uint16_t current_thread() const noexcept { return current_thread_; }
    std::uint8_t route_bit() const noexcept { return route_bit_; }
    std::uint32_t route() const noexcept { return route_; }
    target_comms_korva& comms() const noexcept { return *comms_; }
    const description& core() const noexcept { return *description_; }
    access_clock& clock() const noexcept { return *clock_; }
    int log_soc() const noexcept { return log_soc_; }
    int log_core() const noexcept { return log_core_; }
    void sleep_ms(std::uint64_t milliseconds);

private:
    // After a failure inside a LOCK2 negotiation: logs it and withdraws the request; false.
    bool withdraw_after(const std::exception& e, std::uint16_t thread, const char* source,
                        int level, const char* stuck_text);
    void ready_scan_path();
    std::uint32_t thread_bits(std::uint16_t thread) const;
    std::uint32_t read_ctrl1();
    void write_ctrl1(std::uint32_t value);

    std::uint8_t route_bit_ = 1;
    std::uint16_t current_thread_ = 0;
    target_comms_korva* comms_;
    const description* description_;
    std::uint32_t route_ = 0;
    int log_soc_;
    int log_core_;
    access_clock* clock_;
};

// Clears the route bit for the life of the object (Korva 2 debug accesses), then sets it again.
class korva2_debug_around {
public:
    korva2_debug_around(korva_debug_port& port, bool active);
    ~korva2_debug_around();
    korva2_debug_around(const korva2_debug_around&) = delete;
    korva2_debug_around& operator=(const korva2_debug_around&) = delete;

private:
    korva_debug_port& port_;
    bool active_;
};

} // namespace korva
