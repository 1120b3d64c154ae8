#pragma once

// The texts of a failed probe connection, shared by the probe comms and the registry that
// reports the failure.

namespace connection_texts {

inline constexpr const char* kFailedToConnectDevice = "Failed to connect to device '%s'.";
inline constexpr const char* kInUseReason = "is in use by %s";
inline constexpr const char* kInUseMessage = "Target %s %s";
inline constexpr const char* kNoSimulatorReason = "could not find the configured simulator.";
inline constexpr const char* kNoSimulatorMessage = "The %s %s";
inline constexpr const char* kSimulatorName = "XQ-sim";
inline constexpr const char* kDeviceMessage = "Device %s %s";
inline constexpr const char* kCannotConnectReason = "cannot connect to target : %s";
inline constexpr const char* kCannotConnectMessage = "Cannot connect to target : %s";
// What the protocol client gave instead of a device.
inline constexpr const char* kNoDevice = "no device was returned for the probe";

inline constexpr const char* kUserRefused = "user selected to not use target.";
inline constexpr const char* kConfigurationMismatchRefused =
    "unable to configure probe : probe configuration data does not match.";
inline constexpr const char* kNoConfigurationData =
    "unable to configure XQ : Internal error:- unable to find XQ configuration data.";
inline constexpr const char* kDiagnosticsFailed = "Failed to read diagnostic files : %s";

} // namespace connection_texts
