/*
 * Formats device records for logs and users, and resolves identifier text back to a record.
 * display_name and parse_device_id work as a pair: the first adds separators where the second
 * would otherwise split the text wrongly. The parsed identifier then goes to find_device, where
 * empty fields act as wildcards.
 */
#include "jtag/ftdi/device_info.h"

#include "foundation/text/strings.h"

#include <algorithm>

namespace ftdi {

namespace {

const char* const default_channel = "A";
const char* const property_separator = ", ";
constexpr char channel_separator = '/';
constexpr char serial_separator = '-';

} // namespace

std::string device_description(const device_info& device) {
    std::string properties;
    for (const auto& property : device.properties) {
        properties += property_separator + property.first + "=" + property.second;
    }
    return zel::format_text("%s(name=%s, channel=%s, serial=%s%s)",
                            device_type_name(device.type).c_str(), device.name.c_str(),
                            device.channel.c_str(), device.serial.c_str(), properties.c_str());
}

std::ostream& operator<<(std::ostream& os, const device_info& device) {
    return os << device_description(device);
}

std::string display_name(const device_info& device) {
    std::string text = device.name;
    if (device.channel != default_channel) {
        text += channel_separator + device.channel;
    }
    // A name with a dash gets a closing dash even without a serial: "X-Y" becomes "X-Y-", which
    // parses back to the name "X-Y" and an empty serial.
    if (!device.serial.empty() || device.name.find(serial_separator) != std::string::npos) {
        text += serial_separator + device.serial;
    }
    return text;
}

device_id parse_device_id(const std::string& text) {
    device_id id;
    std::string rest = text;
    // The serial is cut off before the slash is searched, so a slash within it does no harm:
    // "P/B-1/2" gives name "P", channel "B" and serial "1/2".
    const std::size_t dash = rest.rfind(serial_separator);
    if (dash != std::string::npos) {
        id.serial = rest.substr(dash + 1);
        rest.erase(dash);
    }
    const std::size_t slash = rest.rfind(channel_separator);
    if (slash != std::string::npos) {
        id.channel = rest.substr(slash + 1);
        rest.erase(slash);
    }
    // Because of this default, a parsed identifier does not match an arbitrary channel in
    // find_device.
    if (id.channel.empty()) {
        id.channel = default_channel;
    }
    id.name = rest;
    return id;
}

// Returns the end iterator when nothing matches, and the first device for an entirely empty
// identifier.
std::vector<device_info>::const_iterator find_device(const std::vector<device_info>& devices,
                                                     const device_id& id) {
    return std::find_if(devices.begin(), devices.end(), [&](const device_info& device) {
        return (id.name.empty() || device.name == id.name) &&
               (id.channel.empty() || device.channel == id.channel) &&
               (id.serial.empty() || device.serial == id.serial);
    });
}

bool device_less(const device_info& a, const device_info& b) {
    const int type_a = static_cast<int>(a.type);
    const int type_b = static_cast<int>(b.type);
    if (type_a != type_b) {
        return type_a < type_b;
    }
    if (a.name != b.name) {
        return a.name < b.name;
    }
    return a.channel < b.channel;
}

} // namespace ftdi
