#pragma once

// The TAP of an FTDI-based JTAG probe (comms kind "busblaster"): every scan becomes one MPSSE
// command batch written to the chip in one go. The TAP itself is private to its source; these
// factories build it with its adaptor stack
//   zel_slow_tap_adaptor -> ir_caching_tap_adaptor -> counting_tap_adaptor -> FTDI TAP.

#include "jtag/ftdi/ftdi_device.h"
#include "jtag/tap/tap.h"

#include "foundation/log/logger.h"
#include "probe_server/target_settings.h"

#include <memory>
#include <string>
#include <vector>

// The TCK frequency used when the "jtag-clock" setting is 0.
constexpr std::uint32_t busblaster_default_clock_hz = 15000000;

// Finds the probe that the "sim" setting names after its comms kind ("busblaster:<device id>")
// among the FTDI devices, opens it at the "jtag-clock" frequency with the "ftdi-layout" profile
// and builds the stack. Throws std::runtime_error "No such device <id>" when no device matches,
// and the FTDI layer's errors when it cannot be opened.
std::shared_ptr<tap> make_busblaster_tap(const config::target_settings& settings);

// The stack over a device that is already open; device_name is the identifier it was found by.
std::shared_ptr<tap> make_busblaster_tap(const std::string& device_name,
                                         std::shared_ptr<ftdi::device> device);

// The names under which the FTDI probes are offered to hosts: "BusBlaster " and the device's
// identifier text, in the order of the device list.
std::vector<std::string> busblaster_probe_names(zel::progress& progress);
