#pragma once

// The USB bus that the stand-in libusb presents: FTDI dual-channel MPSSE chips (an FT2232H
// unless told otherwise), each with its own JTAG chain model on channel A, and optionally a
// device of another maker in front of them. The bus is described by environment variables, read
// whenever a libusb context is created; variables of the second device end in "_2", of the
// third in "_3" and so on:
//
//   FAKE_LIBUSB_DEVICES        number of FTDI devices, 0 to 8 (default 1)
//   FAKE_LIBUSB_FOREIGN        "1": a hub (1d6b:0002) comes first in the device list
//   FAKE_LIBUSB_SERIAL         serial-number string (default FT000001, FT000002 ...); set but
//                              empty: the device has no serial string
//   FAKE_LIBUSB_DESCRIPTION    product string (default "Dual RS232-HS")
//   FAKE_LIBUSB_MANUFACTURER   manufacturer string (default "FTDI")
//   FAKE_LIBUSB_VENDOR_ID, FAKE_LIBUSB_PRODUCT_ID, FAKE_LIBUSB_BCD_DEVICE
//                              descriptor words (default 0x0403, 0x6010, 0x0700); a bcdDevice
//                              of 0x0500 makes an FT2232C, whose MPSSE lacks the H commands
//   FAKE_LIBUSB_ADDRESS        USB address (default 4 + the device's number: 5, 6 ...)
//   FAKE_LIBUSB_PACKET_SIZE    bulk packet size (default 512)
//   FAKE_LIBUSB_ENDPOINTS      endpoints of each interface, 0 to 4 (default 2)
//   FAKE_LIBUSB_CHAIN          the chain on channel A, items from the TAP nearest TDO on: an
//                              item starting with a digit is "irlen:idcode" (idcode a number
//                              or "none"), any other a TAP description of the chain server
//                              (testing/jtag_chain/chain_server.h: "irlen=5,idcode=X", "mdh,...",
//                              "mips32,..." or "mips64,..." a simulated MIPS32 or MIPS64
//                              core of testing/mips_board, "dbu,..." its DBU cluster).
//                              Commas separate items when all are "irlen:idcode", semicolons
//                              otherwise. Empty: no TAP, TDI looped to TDO (default
//                              "5:0x1234567f,4:none,7:0x0bad1001"). Examples: "mips32,halted",
//                              "mips32,endian=little;5:0x1234567f"
//   FAKE_LIBUSB_BOARD          side-band wiring: "busblaster" (default: nTRST on pin 8, nSRST on
//                              pin 9, both through a buffer enabled by pin 10 or 11 driven low,
//                              DINT on pin 6 inverted) or "wifire" (nSRST on pin 8, direct)
// Faults, each a libusb error code returned by that call (0, the default: no fault):
//   FAKE_LIBUSB_FAIL_DESCRIPTOR, FAKE_LIBUSB_FAIL_CONFIG, FAKE_LIBUSB_FAIL_OPEN,
//   FAKE_LIBUSB_FAIL_DETACH, FAKE_LIBUSB_FAIL_CLAIM, FAKE_LIBUSB_FAIL_CONTROL,
//   FAKE_LIBUSB_FAIL_WRITE, FAKE_LIBUSB_FAIL_READ
// and transfer shapes:
//   FAKE_LIBUSB_OUT_CHUNK      a bulk write takes at most this many bytes and, when that is less
//                              than it was given, reports LIBUSB_ERROR_TIMEOUT (default 0: all)
//   FAKE_LIBUSB_IDLE_READS     after each bulk write, this many bulk reads deliver only the two
//                              status bytes, as a chip does before its latency timer runs out
// Global: FAKE_LIBUSB_FAIL_INIT, an error code for libusb_init.
//
// A malformed value makes libusb_init fail with LIBUSB_ERROR_INVALID_PARAM and a line on the
// standard error naming the variable.

#include "testing/fake_libusb/mpsse_engine.h"
#include "testing/jtag_chain/chain_model.h"
#include "testing/jtag_chain/chain_server.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace xq_testing {

// A malformed bus description; the text names the variable and the value.
class bus_config_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class board_wiring { busblaster, wifire };

struct fake_device_faults {
    int descriptor = 0;
    int config = 0;
    int open = 0;
    int detach = 0;
    int claim = 0;
    int control = 0;
    int write = 0;
    int read = 0;
    std::size_t out_chunk = 0;
    unsigned idle_reads = 0;
};

struct fake_device_config {
    bool ftdi = true;
    std::uint16_t vendor = 0x0403;
    std::uint16_t product = 0x6010;
    std::uint16_t bcd_device = 0x0700;
    std::string manufacturer = "FTDI";
    std::string description = "Dual RS232-HS";
    std::optional<std::string> serial;
    std::uint8_t bus = 1;
    std::uint8_t address = 5;
    std::uint16_t packet_size = 512;
    unsigned endpoints = 2;
    board_wiring board = board_wiring::busblaster;
    std::vector<tap_description> chain;
    fake_device_faults faults;
};

struct fake_bus_config {
    int init_error = 0;
    std::vector<fake_device_config> devices;
};

// "5:0x1234567f,4:none,7:0x0bad1001" -> device configs, position 0 first. Throws
// bus_config_error.
std::vector<device_config> parse_chain_description(const std::string& text);
// A FAKE_LIBUSB_CHAIN value (syntax above) -> the TAPs, position 0 first. A kind added by
// add_tap_kind ("mips32") is known only where it was added. Throws bus_config_error.
std::vector<tap_description> parse_chain_taps(const std::string& text);

// The side-band line a test hook names: "trst", "hard_reset", "debug_interrupt" or
// "target_power"; false for any other name or null.
bool chain_line_by_name(const char* name, chain_line* out);

// The bus described by the variables; `lookup` gives a variable's value or nothing. Throws
// bus_config_error.
fake_bus_config
read_bus_config(const std::function<std::optional<std::string>(const std::string&)>& lookup);

// The GPIO pins of channel A as the board wires them to the chain's side-band lines.
class chain_wires : public jtag_wires {
public:
    chain_wires(chain_model& chain, board_wiring board) : chain_(&chain), board_(board) {}
    bool clock(bool tms, bool tdi) override { return chain_->clock(tms, tdi); }
    void clock_bits(bool tms, std::uint8_t* bits, std::size_t count) override {
        chain_->clock_bits(tms, bits, count);
    }
    bool tdo() override { return chain_->tdo(); }
    // Connects the pins to another chain.
    void connect(chain_model& chain) { chain_ = &chain; }
    bool input_level(unsigned pin) override;
    void pins_changed(std::uint16_t value, std::uint16_t direction) override;

private:
    chain_model* chain_;
    board_wiring board_;
};

struct fake_counters {
    std::uint64_t bulk_in = 0;
    std::uint64_t bulk_out = 0;
    std::uint64_t control = 0;
};

// One device on the bus with its two interfaces (channels A and B). Interface i has the bulk
// endpoints OUT 2 + 2i and IN 0x81 + 2i and answers vendor requests whose index is i + 1.
// Not thread-safe: the library serialises every call.
class fake_device {
public:
    // Throws what making a TAP of the chain throws (a board core whose program cannot be
    // loaded ...).
    explicit fake_device(const fake_device_config& config);

    static constexpr int interface_count = 2;

    const fake_device_config& config() const { return config_; }
    bool high_speed() const { return config_.bcd_device != 0x0500; }
    // String descriptor indices: 1 manufacturer, 2 product, 3 serial (0 when there is none).
    std::uint8_t serial_index() const { return config_.serial ? 3 : 0; }
    // The string of an index, or nothing.
    std::optional<std::string> string_descriptor(std::uint8_t index) const;

    // The kernel driver bound to each interface (ftdi_sio at first) and the claims.
    bool kernel_driver(int interface_number) const { return kernel_driver_[interface_number]; }
    void set_kernel_driver(int interface_number, bool bound) {
        kernel_driver_[interface_number] = bound;
    }
    const void* claimed_by(int interface_number) const { return claimed_by_[interface_number]; }
    void set_claimed_by(int interface_number, const void* owner) {
        claimed_by_[interface_number] = owner;
    }

    // A vendor request; the result as libusb_control_transfer returns it.
    int control(std::uint8_t request_type, std::uint8_t request, std::uint16_t value,
                std::uint16_t index, unsigned char* data, std::uint16_t length);
    // Bulk transfers on an interface; results as libusb_bulk_transfer returns them.
    int bulk_out(int interface_number, const unsigned char* data, int length, int* transferred);
    int bulk_in(int interface_number, unsigned char* data, int length, int* transferred);

    mpsse_engine& engine(int interface_number) { return *engines_[interface_number]; }
    std::uint8_t latency_timer(int interface_number) const { return latency_[interface_number]; }
    chain_model& chain() { return *chain_; }
    // Puts an empty chain in place of the TAPs, ending them (a board core stops its program's
    // thread); the device goes on answering as a probe with nothing attached.
    void release_chain();
    fake_counters counters() const { return counters_; }

private:
    fake_device_config config_;
    std::shared_ptr<chain_model> chain_;
    std::unique_ptr<chain_wires> wires_;
    std::array<std::unique_ptr<mpsse_engine>, interface_count> engines_;
    std::array<bool, interface_count> kernel_driver_{{true, true}};
    std::array<const void*, interface_count> claimed_by_{{nullptr, nullptr}};
    std::array<std::uint8_t, interface_count> latency_{{16, 16}};
    std::array<unsigned, interface_count> idle_left_{{0, 0}};
    fake_counters counters_;
};

} // namespace xq_testing
