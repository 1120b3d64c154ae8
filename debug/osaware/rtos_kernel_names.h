#pragma once

// The fixed names by which the kernel awareness knows real-time kernels: the kind names threads
// are displayed with, the Ulvix kernel's current-task symbol and the symbol whose name carries
// its version, the Nucleus kernel's saved-frame types, and the kernel entry points that the
// unwinder, the trace and the profilers treat specially. (The symbols that reveal a kernel in a
// loaded program are the program-file context's detection table.)

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace rtos_names {

// The kind name of a kernel kind, as "%s Task %d" shows it; empty for a kind without a plug-in
// name.
std::string KindName(std::uint32_t kind);

constexpr const char* kUlvixCurrentTask = "_KRN_current";
constexpr const char* kUlvixVersionPrefix = "ULVIX_VERSION_SYMBOL";

// The Ulvix version a symbol's name encodes: the prefix, then "_<major>_<minor>" and an optional
// release kind (p, x, a, b or rc) with its number.
struct UlvixVersion {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::string releaseKind;
    std::uint32_t releaseNumber = 0;
};
// Empty for a name that is not a version symbol (or whose numbers do not fit 32 bits).
std::optional<UlvixVersion> ParseUlvixVersion(const std::string& symbol);

constexpr std::array<const char*, 2> kNucleusFrameTypes{"ESAL_AR_STK", "ESAL_TS_STK"};

constexpr std::array<const char*, 5> kKernelEntryPoints{
    "_xcpt_deliver", "__excpt_ebase", "__exception_entry", "_sleep", "_chain_exception"};

} // namespace rtos_names
