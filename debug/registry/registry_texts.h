#pragma once

// The messages of the target registry and of the probe records, each written once here.

namespace registry_texts {

// Lookups.
inline constexpr const char* not_connected_to_probe = "Not connected to probe ";
inline constexpr const char* bad_soc_index = "Bad soc index in '%s s%d'";
inline constexpr const char* bad_core_index = "Bad core index in '%s'";

// Connecting a probe.
inline constexpr const char* failed_to_create_core = "Failed to create core object for %s : %s";

// Probe configuration items.
inline constexpr const char* no_config_item = "Probe has no config item '%s'";
inline constexpr const char* config_already = "Probe config '%s' is already %s";
inline constexpr const char* config_changing = "Changing probe config '%s' from %s to %s";
inline constexpr const char* config_did_not_change =
    "Probe config '%s' did not change to %s, instead it became %s";
inline constexpr const char* config_change_failed = "Failed to change probe config '%s' : %s";
inline constexpr const char* config_has_changed = "Probe config '%s' has changed to %s";
inline constexpr const char* config_read_failed = "Failed reading probe options: %s";

} // namespace registry_texts
