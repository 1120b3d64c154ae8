#pragma once

// Messages of the flash devices and their programming algorithms. Formats take their
// arguments in the order the comments give.

namespace flash::text {

// Settings and device kinds.
inline constexpr const char* unknown_settings = "Unknown or unsupported flash settings";
inline constexpr const char* invalid_pic32_address = "Invalid address for pic32mz flash";
inline constexpr const char* invalid_page_size = "Invalid flash page size";
inline constexpr const char* invalid_ready_timeout = "Invalid flash ready time-out";
inline constexpr const char* unsupported_command = "Unsupported Command on this device";

// NVM controller.
inline constexpr const char* low_voltage_error = "Flash operation failed with a low voltage error";
inline constexpr const char* write_or_erase_failed = "Flash Write or Erase Operation failed";
inline constexpr const char* timeout = "Flash Timeout waiting for device to be ready";
inline constexpr const char* target_access_failed = "Flash target access failed at 0x%08x";

// Erase and write.
inline constexpr const char* erase_invalid_range = "Flash Erase Invalid address range";
inline constexpr const char* start_not_aligned =
    "Start address not aligned to erase block size 0x%08x"; // page bytes
inline constexpr const char* end_not_aligned =
    "End address not aligned to erase block size 0x%08x"; // page bytes
inline constexpr const char* erasing_sector = "Erasing Sector at address 0x%08x\n";
inline constexpr const char* writing_row = "Writing Row at address 0x%08x\n";
inline constexpr const char* write_invalid_range = "Flash Write Invalid address range";
inline constexpr const char* write_not_whole_words =
    "Flash Write Invalid range: not whole 32-bit words";
inline constexpr const char* write_not_quad_aligned =
    "Flash Write: Start address not Quad word aligned and ECC mode active.";

// Protection.
inline constexpr const char* set_protection_invalid_range =
    "Flash Set Protection Invalid address range";
inline constexpr const char* clear_protection_invalid_range =
    "Flash Clear Protection Invalid address range";
inline constexpr const char* boot_protection_locked =
    "Protect Operation failed: Boot flash protection for this region is set and can not be "
    "modified (only reset-able via a reset)";
inline constexpr const char* boot_protection_failed =
    "Protect Operation failed: Boot flash protection for this block failed. expect: 0x%08x; "
    "actual: 0x%08x"; // expected, read
inline constexpr const char* program_protection_locked =
    "Protect Operation failed: Program flash protection for this block can not be modified";
inline constexpr const char* program_protection_failed =
    "Protect Operation failed: Program flash protection for this block failed. expect: 0x%08x; "
    "actual: 0x%08x"; // expected, read
inline constexpr const char* program_unprotection_failed =
    "Un Protect Operation failed: Program flash protection for this block failed. expect: "
    "0x%08x; actual: 0x%08x"; // expected, read

// Devices on the memory map.
inline constexpr const char* adding_device = "Adding Flash device %s at address 0x%08x\n";
inline constexpr const char* device_exists = "Device already exists with this name - updating\n";
inline constexpr const char* size_too_big = "Size Parameter to big\n";
inline constexpr const char* device_not_found = "Flash device not found\n";
inline constexpr const char* removing_device = "Removing Flash device %s\n";
inline constexpr const char* performing_command =
    "Flash %s performing command %u over range: start 0x%08x end 0x%08x\n";
inline constexpr const char* writing_range = "Flash %s writing to range: start 0x%08x end 0x%08x\n";
inline constexpr const char* done = "Flash %s done\n";
inline constexpr const char* command_past_end =
    "Flash command range passes the end of the address space";
inline constexpr const char* removed_region = "Removed Flash Accessor";
inline constexpr const char* device_region = "Flash Memory Accessor";

} // namespace flash::text
