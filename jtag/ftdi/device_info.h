#pragma once

// The record of one enumerated FTDI device, its identifier text ("name/channel-serial") and
// the order and matching of the device list.

#include "jtag/ftdi/comms.h"

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace ftdi {

struct device_info {
    // The USB product string.
    std::string name;
    // The FTDI channel; the enumeration offers "A" only.
    std::string channel;
    // The USB serial string, or "sn" and the three-digit USB address when there is none.
    std::string serial;
    device_type type = device_type::ft2232c;
    // Opens the device and claims its MPSSE interface; a new comms on every call. It keeps the
    // device and the USB library alive.
    std::function<std::shared_ptr<comms>()> opener;
    // "manufacturer" and the like.
    std::map<std::string, std::string> properties;
};

struct device_id {
    std::string name;
    std::string channel;
    std::string serial;
};

// "FT2232H(name=..., channel=..., serial=..., key=value...)".
std::string device_description(const device_info& device);
std::ostream& operator<<(std::ostream& os, const device_info& device);

// The name, then "/channel" unless the channel is "A", then "-serial" when there is a serial or
// the name itself holds a "-".
std::string display_name(const device_info& device);
// The serial follows the last "-", the channel the last "/" before it ("A" when missing).
device_id parse_device_id(const std::string& text);

// The first record whose name, channel and serial equal the identifier's non-empty fields.
std::vector<device_info>::const_iterator find_device(const std::vector<device_info>& devices,
                                                     const device_id& id);

// By type number, then name, then channel; the serial does not take part.
bool device_less(const device_info& a, const device_info& b);

} // namespace ftdi
