#include "testing/fake_libusb/fake_bus.h"

#include "testing/fake_libusb/libusb_api.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace xq_testing {

namespace {

constexpr const char* prefix = "FAKE_LIBUSB_";
constexpr unsigned max_devices = 8;
constexpr const char* default_chain = "5:0x1234567f,4:none,7:0x0bad1001";
constexpr const char* default_description = "Dual RS232-HS";

// The chip's two modem status bytes at the start of every bulk-in packet: CTS and DSR high,
// transmitter empty.
constexpr unsigned char modem_status[2] = {0x32, 0x60};

// Vendor requests of the FTDI chips.
enum : std::uint8_t {
    request_reset = 0,
    request_modem_control = 1,
    request_flow_control = 2,
    request_baud_rate = 3,
    request_data = 4,
    request_poll_status = 5,
    request_event_char = 6,
    request_error_char = 7,
    request_set_latency = 9,
    request_get_latency = 10,
    request_bit_mode = 11,
    request_read_pins = 12,
};
constexpr std::uint8_t vendor_out = 0x40;
constexpr std::uint8_t vendor_in = 0xC0;

// Pins of the boards' side-band wiring.
constexpr unsigned busblaster_ntrst = 8;
constexpr unsigned busblaster_nsrst = 9;
constexpr std::uint16_t busblaster_buffer_enable = 0x0C00; // active low
constexpr unsigned busblaster_dint = 6;                    // inverted
constexpr unsigned wifire_nsrst = 8;

[[noreturn]] void bad_value(const std::string& name, const std::string& value,
                            const std::string& why) {
    throw bus_config_error("fake libusb: " + name + "=\"" + value + "\": " + why);
}

std::uint64_t parse_number(const std::string& name, const std::string& text, std::uint64_t max) {
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ')
        bad_value(name, text, "not a number");
    errno = 0;
    char* end = nullptr;
    unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || end == text.c_str() || *end != '\0')
        bad_value(name, text, "not a number");
    if (value > max)
        bad_value(name, text, "out of range");
    return value;
}

int parse_error_code(const std::string& name, const std::string& text) {
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 0);
    if (text.empty() || errno != 0 || *end != '\0' || value > 0 || value < -99)
        bad_value(name, text, "not a libusb error code (0 or -1 to -99)");
    return static_cast<int>(value);
}

class variables {
public:
    variables(const std::function<std::optional<std::string>(const std::string&)>& lookup,
              std::string suffix)
        : lookup_(lookup), suffix_(std::move(suffix)) {}

    std::string name(const char* key) const { return prefix + std::string(key) + suffix_; }
    std::optional<std::string> text(const char* key) const { return lookup_(name(key)); }
    std::uint64_t number(const char* key, std::uint64_t fallback, std::uint64_t max) const {
        auto value = text(key);
        return value ? parse_number(name(key), *value, max) : fallback;
    }
    int error_code(const char* key) const {
        auto value = text(key);
        return value ? parse_error_code(name(key), *value) : 0;
    }

private:
    const std::function<std::optional<std::string>(const std::string&)>& lookup_;
    std::string suffix_;
};

fake_device_config foreign_device() {
    fake_device_config config;
    config.ftdi = false;
    config.vendor = 0x1d6b;
    config.product = 0x0002;
    config.bcd_device = 0x0510;
    config.manufacturer = "Linux Foundation";
    config.description = "2.0 root hub";
    config.serial = "0000:00:14.0";
    config.address = 1;
    config.packet_size = 4;
    config.endpoints = 1;
    return config;
}

fake_device_config ftdi_device(const variables& vars, unsigned number) {
    fake_device_config config;
    config.vendor = static_cast<std::uint16_t>(vars.number("VENDOR_ID", 0x0403, 0xFFFF));
    config.product = static_cast<std::uint16_t>(vars.number("PRODUCT_ID", 0x6010, 0xFFFF));
    config.bcd_device = static_cast<std::uint16_t>(vars.number("BCD_DEVICE", 0x0700, 0xFFFF));
    config.manufacturer = vars.text("MANUFACTURER").value_or("FTDI");
    config.description = vars.text("DESCRIPTION").value_or(default_description);
    auto serial = vars.text("SERIAL");
    if (!serial) {
        std::string digits = std::to_string(number);
        config.serial = "FT" + std::string(6 - digits.size(), '0') + digits;
    } else if (!serial->empty()) {
        config.serial = *serial;
    }
    config.address = static_cast<std::uint8_t>(vars.number("ADDRESS", 4 + number, 127));
    if (config.address == 0)
        bad_value(vars.name("ADDRESS"), "0", "USB addresses start at 1");
    config.packet_size = static_cast<std::uint16_t>(vars.number("PACKET_SIZE", 512, 1024));
    if (config.packet_size < 8)
        bad_value(vars.name("PACKET_SIZE"), std::to_string(config.packet_size),
                  "packets hold the two status bytes and data");
    config.endpoints = static_cast<unsigned>(vars.number("ENDPOINTS", 2, 4));
    auto board = vars.text("BOARD").value_or("busblaster");
    if (board == "busblaster")
        config.board = board_wiring::busblaster;
    else if (board == "wifire")
        config.board = board_wiring::wifire;
    else
        bad_value(vars.name("BOARD"), board, "expected busblaster or wifire");
    auto chain = vars.text("CHAIN").value_or(default_chain);
    try {
        config.chain = parse_chain_taps(chain);
    } catch (const bus_config_error& e) {
        bad_value(vars.name("CHAIN"), chain, e.what());
    }
    fake_device_faults& faults = config.faults;
    faults.descriptor = vars.error_code("FAIL_DESCRIPTOR");
    faults.config = vars.error_code("FAIL_CONFIG");
    faults.open = vars.error_code("FAIL_OPEN");
    faults.detach = vars.error_code("FAIL_DETACH");
    faults.claim = vars.error_code("FAIL_CLAIM");
    faults.control = vars.error_code("FAIL_CONTROL");
    faults.write = vars.error_code("FAIL_WRITE");
    faults.read = vars.error_code("FAIL_READ");
    faults.out_chunk = static_cast<std::size_t>(vars.number("OUT_CHUNK", 0, 1u << 30));
    faults.idle_reads = static_cast<unsigned>(vars.number("IDLE_READS", 0, 1000000));
    return config;
}

std::string trim(const std::string& text) {
    const char* blanks = " \t\r\n";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

} // namespace

bool chain_line_by_name(const char* name, chain_line* out) {
    static const struct {
        const char* name;
        chain_line line;
    } lines[] = {{"trst", chain_line::trst},
                 {"hard_reset", chain_line::hard_reset},
                 {"debug_interrupt", chain_line::debug_interrupt},
                 {"target_power", chain_line::target_power}};
    for (const auto& entry : lines) {
        if (name != nullptr && std::strcmp(name, entry.name) == 0) {
            *out = entry.line;
            return true;
        }
    }
    return false;
}

std::vector<device_config> parse_chain_description(const std::string& text) {
    std::vector<device_config> chain;
    if (trim(text).empty())
        return chain;
    std::size_t start = 0;
    while (true) {
        std::size_t comma = text.find(',', start);
        std::string item = trim(
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        std::size_t colon = item.find(':');
        if (colon == std::string::npos)
            throw bus_config_error("item \"" + item + "\" is not irlen:idcode");
        device_config device;
        std::string irlen = item.substr(0, colon);
        std::string idcode = item.substr(colon + 1);
        device.ir_length = static_cast<unsigned>(parse_number("IR length", irlen, 64));
        if (device.ir_length < 2)
            throw bus_config_error("IR length " + irlen + " is below 2");
        if (idcode != "none") {
            auto value = parse_number("IDCODE", idcode, 0xFFFFFFFFu);
            if ((value & 1u) == 0)
                throw bus_config_error("IDCODE " + idcode + " does not end in binary 1");
            device.idcode = static_cast<std::uint32_t>(value);
        }
        chain.push_back(device);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return chain;
}

std::vector<tap_description> parse_chain_taps(const std::string& text) {
    std::vector<tap_description> taps;
    if (trim(text).empty())
        return taps;
    // Commas separate "irlen:idcode" items; any other item may have commas of its own, so a
    // text with one is split at semicolons (empty items between them are allowed).
    bool short_items = text.find(';') == std::string::npos;
    for (std::size_t start = 0; short_items;) {
        const std::size_t comma = text.find(',', start);
        const std::string part = trim(text.substr(start, comma - start));
        short_items = part.empty() || (part[0] >= '0' && part[0] <= '9');
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    const char separator = short_items ? ',' : ';';
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        const std::string item =
            trim(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (item.empty() && separator == ',')
            throw bus_config_error("empty item");
        if (!item.empty() && item[0] >= '0' && item[0] <= '9') {
            tap_description tap;
            tap.config = parse_chain_description(item).at(0);
            taps.push_back(tap);
        } else if (!item.empty()) {
            try {
                taps.push_back(parse_tap_description(item));
            } catch (const std::invalid_argument& e) {
                throw bus_config_error("item \"" + item + "\": " + e.what());
            }
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return taps;
}

fake_bus_config
read_bus_config(const std::function<std::optional<std::string>(const std::string&)>& lookup) {
    fake_bus_config bus;
    variables global(lookup, "");
    bus.init_error = global.error_code("FAIL_INIT");
    auto foreign = global.text("FOREIGN");
    if (foreign && *foreign != "0" && *foreign != "1")
        bad_value(global.name("FOREIGN"), *foreign, "expected 0 or 1");
    if (foreign && *foreign == "1")
        bus.devices.push_back(foreign_device());
    auto count = static_cast<unsigned>(global.number("DEVICES", 1, max_devices));
    for (unsigned number = 1; number <= count; ++number) {
        variables vars(lookup, number == 1 ? "" : "_" + std::to_string(number));
        bus.devices.push_back(ftdi_device(vars, number));
    }
    return bus;
}

bool chain_wires::input_level(unsigned pin) {
    if (board_ == board_wiring::busblaster) {
        if (pin == busblaster_ntrst)
            return chain_->line(chain_line::trst);
        if (pin == busblaster_nsrst)
            return chain_->line(chain_line::hard_reset);
        if (pin == busblaster_dint)
            return !chain_->line(chain_line::debug_interrupt);
    } else if (pin == wifire_nsrst) {
        return chain_->line(chain_line::hard_reset);
    }
    return true; // pulled up
}

void chain_wires::pins_changed(std::uint16_t value, std::uint16_t direction) {
    auto driven = [&](unsigned pin) { return (direction >> pin) & 1u; };
    auto level = [&](unsigned pin) { return static_cast<bool>((value >> pin) & 1u); };
    auto held = chain_->lock();
    if (board_ == board_wiring::wifire) {
        chain_->set_line(chain_line::hard_reset, driven(wifire_nsrst) ? level(wifire_nsrst) : true);
        return;
    }
    // The reset lines pass a buffer that drives them while an enable pin is an output driven
    // low; released lines are pulled up at the target.
    bool buffer_on = (direction & busblaster_buffer_enable & ~value) != 0;
    auto reset_line = [&](unsigned pin) { return buffer_on && driven(pin) ? level(pin) : true; };
    chain_->set_line(chain_line::trst, reset_line(busblaster_ntrst));
    chain_->set_line(chain_line::hard_reset, reset_line(busblaster_nsrst));
    chain_->set_line(chain_line::debug_interrupt,
                     driven(busblaster_dint) ? !level(busblaster_dint) : false);
}

fake_device::fake_device(const fake_device_config& config)
    : config_(config), chain_(build_chain(config.chain)),
      wires_(std::make_unique<chain_wires>(*chain_, config.board)) {
    engines_[0] = std::make_unique<mpsse_engine>(wires_.get(), high_speed());
    engines_[1] = std::make_unique<mpsse_engine>(nullptr, high_speed());
}

void fake_device::release_chain() {
    auto empty = std::make_shared<chain_model>();
    wires_->connect(*empty);
    chain_.swap(empty);
}

std::optional<std::string> fake_device::string_descriptor(std::uint8_t index) const {
    switch (index) {
    case 1:
        return config_.manufacturer;
    case 2:
        return config_.description;
    case 3:
        return config_.serial;
    default:
        return std::nullopt;
    }
}

int fake_device::control(std::uint8_t request_type, std::uint8_t request, std::uint16_t value,
                         std::uint16_t index, unsigned char* data, std::uint16_t length) {
    ++counters_.control;
    if (config_.faults.control != 0)
        return config_.faults.control;
    // The channel is the low byte of the index (the H chips put more in the high byte of a
    // baud-rate request).
    const int channel = (index & 0xFF) - 1;
    if (!config_.ftdi || channel < 0 || channel >= interface_count)
        return LIBUSB_ERROR_PIPE;
    if (length > 0 && data == nullptr)
        return LIBUSB_ERROR_INVALID_PARAM;
    mpsse_engine& engine = *engines_[channel];
    if (request_type == vendor_out) {
        switch (request) {
        case request_reset:
            if (value == 0)
                engine.reset_channel();
            else if (value == 1)
                engine.purge_answers();
            else if (value == 2)
                engine.purge_commands();
            else
                return LIBUSB_ERROR_PIPE;
            return 0;
        case request_modem_control:
        case request_flow_control:
        case request_baud_rate:
        case request_data:
        case request_event_char:
        case request_error_char:
            return 0;
        case request_set_latency:
            latency_[channel] = static_cast<std::uint8_t>(value & 0xFF);
            return 0;
        case request_bit_mode:
            engine.set_bit_mode(static_cast<std::uint8_t>(value >> 8),
                                static_cast<std::uint8_t>(value & 0xFF));
            return 0;
        default:
            return LIBUSB_ERROR_PIPE;
        }
    }
    if (request_type == vendor_in) {
        unsigned char answer[2] = {0, 0};
        int size = 0;
        switch (request) {
        case request_poll_status:
            answer[0] = modem_status[0];
            answer[1] = modem_status[1];
            size = 2;
            break;
        case request_get_latency:
            answer[0] = latency_[channel];
            size = 1;
            break;
        case request_read_pins:
            answer[0] = static_cast<unsigned char>(engine.gpio_value() & 0xFF);
            size = 1;
            break;
        default:
            return LIBUSB_ERROR_PIPE;
        }
        if (length < size)
            return LIBUSB_ERROR_OVERFLOW;
        std::memcpy(data, answer, static_cast<std::size_t>(size));
        return size;
    }
    return LIBUSB_ERROR_PIPE;
}

int fake_device::bulk_out(int interface_number, const unsigned char* data, int length,
                          int* transferred) {
    ++counters_.bulk_out;
    *transferred = 0;
    if (config_.faults.write != 0)
        return config_.faults.write;
    if (length < 0 || (length > 0 && data == nullptr))
        return LIBUSB_ERROR_INVALID_PARAM;
    std::size_t count = static_cast<std::size_t>(length);
    int result = 0;
    if (config_.faults.out_chunk != 0 && count > config_.faults.out_chunk) {
        count = config_.faults.out_chunk;
        result = LIBUSB_ERROR_TIMEOUT;
    }
    engines_[interface_number]->write(data, count);
    idle_left_[interface_number] = config_.faults.idle_reads;
    *transferred = static_cast<int>(count);
    return result;
}

int fake_device::bulk_in(int interface_number, unsigned char* data, int length, int* transferred) {
    ++counters_.bulk_in;
    *transferred = 0;
    if (config_.faults.read != 0)
        return config_.faults.read;
    if (length < 0 || (length > 0 && data == nullptr))
        return LIBUSB_ERROR_INVALID_PARAM;
    mpsse_engine& engine = *engines_[interface_number];
    const std::size_t room = static_cast<std::size_t>(length);
    const std::size_t packet = config_.packet_size;
    const bool idle = idle_left_[interface_number] > 0;
    if (idle)
        --idle_left_[interface_number];
    // Packets follow each other until the buffer is full or a short packet ends the transfer. A
    // packet that does not fit the rest of the buffer is the host's overflow; its data stay
    // queued here.
    std::size_t used = 0;
    while (used < room) {
        std::size_t payload = idle ? 0 : std::min(engine.pending(), packet - 2);
        if (2 + payload > room - used) {
            *transferred = static_cast<int>(used);
            return LIBUSB_ERROR_OVERFLOW;
        }
        std::memcpy(data + used, modem_status, 2);
        auto bytes = engine.take(payload);
        std::copy(bytes.begin(), bytes.end(), data + used + 2);
        used += 2 + payload;
        if (2 + payload < packet)
            break;
    }
    *transferred = static_cast<int>(used);
    return 0;
}

} // namespace xq_testing
