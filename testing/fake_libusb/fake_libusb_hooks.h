#pragma once

// Extra entry points of the stand-in libusb for tests: they look inside the emulated devices.
// Devices are numbered in the order of the device list (a foreign device, when there is one,
// is number 0). Resolve them with dlsym like the libusb functions.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct fake_libusb_state {
    uint64_t bulk_in_transfers;
    uint64_t bulk_out_transfers;
    uint64_t control_transfers;
    // TCK cycles that reached the chain, and bad-command answers, of channel A.
    uint64_t tck_clocks;
    uint64_t bad_commands;
    // Channel A's MPSSE settings.
    uint8_t bit_mode;
    uint8_t latency_timer;
    uint16_t clock_divisor;
    uint8_t divide_by_5;
    uint8_t three_phase;
    uint8_t adaptive_clocking;
    uint8_t loopback;
    uint16_t gpio_value;
    uint16_t gpio_direction;
    // The kernel driver bound to, and the claim of, each interface.
    uint8_t kernel_driver[2];
    uint8_t claimed[2];
};

// Rebuilds the bus from the environment now (devices in use keep their old state). 0, or
// LIBUSB_ERROR_INVALID_PARAM for a malformed description.
int fake_libusb_reset(void);
// The number of devices on the bus.
int fake_libusb_device_count(void);
// 0, or LIBUSB_ERROR_NOT_FOUND for a device number outside the bus.
int fake_libusb_get_state(int device, struct fake_libusb_state* out);
// Side-band lines of a device's chain by name: "trst", "hard_reset", "debug_interrupt",
// "target_power". The level (0 or 1), or LIBUSB_ERROR_NOT_FOUND.
int fake_libusb_get_line(int device, const char* line);
// Drives a line from the target's side (target power, say). 0 or LIBUSB_ERROR_NOT_FOUND.
int fake_libusb_set_line(int device, const char* line, int level);

#ifdef __cplusplus
}
#endif
