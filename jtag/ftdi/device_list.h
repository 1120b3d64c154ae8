#pragma once

// The FTDI devices on the USB: every dual or quad MPSSE chip that libusb lists, as device
// records whose opener claims the chip's first interface (channel A).

#include "jtag/ftdi/device_info.h"

#include "foundation/log/logger.h"

#include <vector>

namespace usb {

// In the order of libusb's device list; empty when libusb cannot be loaded. Notes on skipped
// devices go to progress at level 10 (debug). Throws std::runtime_error when a configuration
// descriptor cannot be read.
std::vector<ftdi::device_info> list_ftdi_devices(zel::progress& progress);

} // namespace usb

namespace ftdi {

// The same list sorted stably by device_less.
std::vector<device_info> list_devices(zel::progress& progress);

} // namespace ftdi
