#pragma once

// Messages the 32-bit and 64-bit engines report alike, kept in one place.

namespace ejtag_texts {
inline constexpr const char* reset_occurred = "Reset Occurred while executing code sequence";
inline constexpr const char* vpe_disabled = "VPE Disabled while executing Code sequence";
inline constexpr const char* pracc_timeout = "Timeout waiting for PrACC\n";
inline constexpr const char* debug_mode_exited = "Debug Mode exited while executing Code sequence";
inline constexpr const char* stuck_fix_up = "Stuck fixing startup address, core not taking jump\n";
inline constexpr const char* reentered_after_deret =
    "Fetch from 0xFF200200 while deret pending, exiting\n";
inline constexpr const char* cleanup_exception =
    "Exception while cleaning up Exception in debug mode!!! Target state will get lost";
inline constexpr const char* unseen_access = "A processor access was completed without being seen";
} // namespace ejtag_texts
