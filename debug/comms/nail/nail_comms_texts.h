#pragma once

// What the probe comms log and raise while scanning, opening and reconnecting a probe.

namespace nail_texts {

// Scanning.
inline constexpr const char* kScanning = "Scanning probe for debuggable targets";
inline constexpr const char* kFirmwareVersion = "Firmware version is %s.";
inline constexpr const char* kNeedVersion = "Need version <%s> or above";
inline constexpr const char* kCurrentVersion = "Current version is <%s>";
inline constexpr const char* kFirmwareOutOfDate =
    "The probe's firmware is out of date. You must upgrade the firmware of %s.\n%s.";
inline constexpr const char* kRequiresUpdate = "requires an update. %s. %s.";
inline constexpr const char* kMinimumNotSatisfied =
    "Mininum firmware requirement of %s not satisified.";
inline constexpr const char* kFirmwareIgnored =
    "Current version is %s, this is being ignored due to a comms option";
inline constexpr const char* kFailedReadingOptions = "Failed reading probe options: %s";
inline constexpr const char* kProbeConfig = "Probe Config:";
inline constexpr const char* kProbeConfigLine = "  %s = 0x%08x";
inline constexpr const char* kReadingTable = "Reading table from probe:";
inline constexpr const char* kFailedReadTable = "Failed to read probe table data : %s";
inline constexpr const char* kFailedParseTable = "Failed to parse probe table data : %s";
inline constexpr const char* kLegacyFallback = "Falling back on legacy target information";
inline constexpr const char* kNoCoresInquiring =
    "XQ has reported no cores available, inquiring as to the probable cause";
inline constexpr const char* kUnableToCommunicate = "unable to communicate with core";
inline constexpr const char* kFlashAckFailed = "Failed to write flash acknowledgement : %s";
inline constexpr const char* kTargetHasCores = "Target has %d core%s";
inline constexpr const char* kSoCHasNoCores = "SoC %d has no cores : Target status is %s";
inline constexpr const char* kAllCoresIgnored = "all of the cores were ignored.";
inline constexpr const char* kFailedToCreateDevice = "Failed to create device '%s', %s";
inline constexpr const char* kIgnoringCore = "Ignoring s%dc%d due to %s";
inline constexpr const char* kFailedCoreInfo = "Failed to collect core info for s%dc%d : %s.";
inline constexpr const char* kIgnoreCoreType = "'ignore' core type";
inline constexpr const char* kUnrecognisedCoreType = "Unrecognised core table type 0x%02x";
inline constexpr const char* kLackOfCoreTable = "lack of core table";
inline constexpr const char* kUnknownType =
    "Soc %d Core %d has an unknown processor type, ignoring.";
inline constexpr const char* kNoThreads = "Soc %d Core %d has no threads, ignoring.";
inline constexpr const char* kCoreAdded =
    "Soc %d Core %d has processor type 0x%08x(%s), and is %s endian.";
inline constexpr const char* kVpeName = "VPE%d";
inline constexpr const char* kThreadName = "Thread%d";
inline constexpr const char* kShortRead = "Read of %d bytes returned only %d from %s";

// Lookups.
inline constexpr const char* kUnknownProbe = "Unknown probe %s";
inline constexpr const char* kProbeDisconnected = "Probe %s has been disconnected";
inline constexpr const char* kInvalidTargetId = "Invalid TARGET_ID(%d)";
inline constexpr const char* kInvalidStpid = "Invalid STPID (%s)";

// Probe mode.
inline constexpr const char* kModeReport = "%s is in %s mode, desired mode is %s";
inline constexpr const char* kInTableMode = "Probe is currently in table mode";
inline constexpr const char* kReadingConfiguration = "Reading existing probe configuration data";
inline constexpr const char* kConfigurationDiffers = "Probe configuration data does not match";
inline constexpr const char* kNotUsingTarget = "Not using target";
inline constexpr const char* kForcingTableWithDesired =
    "Forcing table mode with desired probe configuration data";
inline constexpr const char* kUsingExisting = "Using existing probe configuration data";
inline constexpr const char* kForcingAutodetect = "Forcing probe into autodetect mode";
inline constexpr const char* kForcingTable = "Forcing XQ into table mode";
inline constexpr const char* kWritingConfiguration = "Writing XQ target configuration data";

// Recovery and errors.
inline constexpr const char* kReconnected = "Successfully reconnected to probe";
inline constexpr const char* kCheckingLayout =
    "Reading table from probe to check soc/core layout hasn't changed";
inline constexpr const char* kLayoutChanged =
    "After rescanning probe soc/core layout has changed.\n  Old soc/core layout: %s\n  New "
    "soc/core layout: %s\n";
inline constexpr const char* kDeviceTimedOut = "Device timed out";
inline constexpr const char* kBusy = "busy : %s";
inline constexpr const char* kLockedUp = "pyrn_belly_up : %s";
inline constexpr const char* kFailed = "Error: failed : %s";
// What the failure line names for an exception that carries no text.
inline constexpr const char* kUnknownFailure = "unknown exception";

} // namespace nail_texts
