#pragma once

// What the operations of the probe comms share: the selectors they address threads and cores
// with, the naming scheme sent with register requests, the bits of the cached status, the probe
// errors they tell apart, and their texts.

#include "debug/comms/nail/nail_comms.h"
#include "protocol/errors/error.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace nail_access {

// Texts of the operations, each the one place it is written.
inline const char* const kNoDiagnosticLogs = "No XQ logs available";
inline const char* const kNoDiagnosticSupport =
    "This Target Does Not Support Diagnostic Information";
inline const char* const kPoweredOff = "The target system is powered off";
inline const char* const kNotSessionTarget =
    "ContextID (%s) is not the current SessionContextID(%s)";
inline const char* const kTransferFailure =
    "%s(address=%s, num_bytes=%llu bytes, access_size=%d) : %s";
inline const char* const kReadDataBuffer = "ReadDataBuffer";
inline const char* const kWriteDataBuffer = "WriteDataBuffer";
inline const char* const kBadDataPointer = "Bad data pointer";
inline const char* const kBadByteCount = "Bad num_bytes";
inline const char* const kBadByteCountForAccess = "Bad num_bytes for access_size";
inline const char* const kBadAccessSize =
    "Bad access size : Nail only supports 8, 16, 32 or 64 bit access";
inline const char* const kNoTeamMembers = "Cannot create a team with no members";
inline const char* const kSamplingDuration = "sampling duration";
inline const char* const kSamplingThreads = "sampling threads";
inline const char* const kSamplingSoc = "sampling soc num";
inline const char* const kSamplingCore = "sampling core num";
inline const char* const kSamplingOversamples = "sampling oversamples";
// A run or stop request names each thread in a 16-bit field; a thread beyond it is refused
// rather than sent as some other thread.
inline const char* const kThreadOutsideMask =
    "Thread %d cannot be run or stopped: a request holds threads 0 to %d only";

// The last thread number a run or stop request can name.
constexpr std::uint32_t kLastRequestThread = 0xFFFF;

// Notifications the comms raise.
constexpr std::int32_t kNotifyCoreReset = 12;
constexpr std::int32_t kNotifySoftReset = 21;

// Signal numbers of the status and the target status codes they map to.
constexpr std::uint8_t kSignalRunningNoDebug = 6;
constexpr std::uint8_t kSignalTargetNotReady = 11;
constexpr std::uint8_t kSignalPoweredOff = 13;
constexpr std::uint32_t kStatusUnknown = 1;
constexpr std::uint32_t kStatusHalted = 2;
constexpr std::uint32_t kStatusNotAvailable = 3;
constexpr std::uint32_t kStatusStopped = 6;
constexpr std::uint32_t kStatusRunning = 9;

// Probe errors (category, code) the operations tell apart.
constexpr std::uint16_t kCategoryCon = 2;
constexpr std::uint16_t kCodeUnknownCommand = 2;
constexpr std::uint16_t kCodeBadParameter = 3;
constexpr std::uint16_t kCodeLockUp = 11;
constexpr std::uint16_t kCategoryClient = 3;
constexpr std::uint16_t kCodeTimedOut = 2;

inline bool IsProbeError(const Nail::Error::any& error, std::uint16_t category,
                         std::uint16_t code) {
    return error.category == category && error.code == code;
}

// {socSelector, coreSelector, thread index, no thread context}.
inline Nail::TargetSelector ThreadSelector(const CNailComms::ThreadRecord& thread) {
    return Nail::TargetSelector(thread.core->socSelector, thread.core->coreSelector,
                                static_cast<std::uint16_t>(thread.index), -1);
}

// {socSelector, coreSelector, 0, no thread context}.
inline Nail::TargetSelector CoreSelector(const CNailComms::CoreInfo& core) {
    return Nail::TargetSelector(core.socSelector, core.coreSelector, 0, -1);
}

inline CNailComms::ProbeInfo& ProbeOf(const CNailComms::CoreInfo& core) {
    return *core.soc->probe;
}

// The first naming scheme of a processor family: the one register requests are sent with.
inline std::uint32_t FirstAbiOfFamily(std::uint32_t family) {
    switch (family) {
    case 1:
        return 1;
    case 3:
        return 3;
    case 4:
        return 12;
    case 5:
        return 6;
    case 9:
        return 9;
    case 10:
        return 4;
    default:
        return 0;
    }
}

// The eight flags of a status byte as the byte, bit 0 first.
inline std::uint8_t FlagsByte(const Nail::TargetFlags& flags) {
    return static_cast<std::uint8_t>(
        (flags.console_powered_off ? 0x01 : 0) | (flags.console_resetting ? 0x02 : 0) |
        (flags.stub_1k_loaded ? 0x04 : 0) | (flags.stub_full_loaded ? 0x08 : 0) |
        (flags.stub_1k_failed ? 0x10 : 0) | (flags.stub_full_failed ? 0x20 : 0) |
        (flags.stub_full_corrupted ? 0x40 : 0) | (flags.stub_full_reloaded ? 0x80 : 0));
}

// The extended status word with its step-acknowledge (7) and implicit-stop (8) bits in place.
inline std::uint16_t ExtendedStatusWord(const Nail::TargetStatus& status) {
    return static_cast<std::uint16_t>(status.extended_status_data |
                                      (status.step_acknowledge ? 0x80 : 0) |
                                      (status.implicit_stop ? 0x100 : 0));
}

inline std::uint16_t SwapBytes16(std::uint16_t word) {
    return static_cast<std::uint16_t>((word << 8) | (word >> 8));
}

inline bool MaskHas(const std::vector<bool>& mask, std::uint32_t thread) {
    return thread < mask.size() && mask[thread];
}

inline void MaskSet(std::vector<bool>& mask, std::uint32_t thread, bool value) {
    if (thread >= mask.size()) {
        if (!value) {
            return;
        }
        mask.resize(thread + 1, false);
    }
    mask[thread] = value;
}

inline bool MaskEmpty(const std::vector<bool>& mask) {
    for (bool bit : mask) {
        if (bit) {
            return false;
        }
    }
    return true;
}

// The failure styles of the operations. Each runs the request; a std::runtime_error (every probe
// error and every lookup error) is first handed to HandleProbeError, then:
// false: the operation answers false;
template <class Request>
bool FalseOnFailure(CNailComms& comms, const Request& request) {
    try {
        request();
        return true;
    } catch (const std::runtime_error&) {
        comms.HandleProbeError();
        return false;
    }
}

// end: as false, and the session ends;
template <class Request>
bool EndOnFailure(CNailComms& comms, const Request& request) {
    try {
        request();
        return true;
    } catch (const std::runtime_error&) {
        comms.HandleProbeError();
        comms.EndSession();
        return false;
    }
}

// rethrow: the error reaches the caller.
template <class Request>
auto RethrowOnFailure(CNailComms& comms, const Request& request) -> decltype(request()) {
    try {
        return request();
    } catch (const std::runtime_error&) {
        comms.HandleProbeError();
        throw;
    }
}

} // namespace nail_access
