#pragma once

// How an XQtiny numbers the cores behind its probe, and what a probe's request header can carry.
// Cores are numbered per SoC (SoC index, core index) or flat across the board: walking the SoC
// entries of the board table in order and each entry's core records in order, the n-th record
// met gets flat number n.

#include "bsp/legacy_board_table.h"
#include "protocol/messages/target_selector.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace Nail {
class IDevice;
}

namespace Scripting {

// The target an XQtiny works on. Caches keyed by selection compare soc, core and thread only, so
// selections that differ only in their flat core number are one key; equality compares all four.
struct TargetSelection {
    std::int32_t flatCore = 0;
    std::int32_t soc = 0;
    std::int32_t core = 0;
    std::int32_t thread = 0;
};

bool operator<(const TargetSelection& a, const TargetSelection& b);
bool operator==(const TargetSelection& a, const TargetSelection& b);
bool operator!=(const TargetSelection& a, const TargetSelection& b);

class CoreNumbering {
public:
    using SocCore = std::pair<std::int32_t, std::int32_t>;

    // Both maps empty.
    CoreNumbering() = default;
    explicit CoreNumbering(const bsp::LegacyBoardTable& table);

    // The flat number of (soc, core), or empty when the table has no such core.
    std::optional<std::int32_t> ToFlat(std::int32_t soc, std::int32_t core) const;
    // The (soc, core) of a flat number, or empty when the table has no such core.
    std::optional<SocCore> FromFlat(std::int32_t flat) const;

    const std::map<SocCore, std::int32_t>& toFlat() const { return toFlat_; }
    const std::map<std::int32_t, SocCore>& fromFlat() const { return fromFlat_; }

private:
    std::map<SocCore, std::int32_t> toFlat_;
    std::map<std::int32_t, SocCore> fromFlat_;
};

// The largest SoC, core and thread numbers a request header carries.
struct HeaderLimits {
    std::int64_t soc;
    std::int64_t core;
    std::int64_t thread;
};

// The Tamsel header: 16-bit SoC and core words, threads in 7 bits.
constexpr HeaderLimits TamselHeaderLimits{0xFFFF, 0xFFFF, 127};
// The older header: no SoC field, the core in one byte, threads as a mask of 8 bits.
constexpr HeaderLimits XQHeaderLimits{0, 0xFF, 7};

// The limits of the dialect the device speaks; the Tamsel ones when there is no device yet.
HeaderLimits HeaderLimitsOf(const Nail::IDevice* device);

// The selector for (soc, core, thread) with no thread context, or InvalidArgError naming "SoC",
// "Core" or "Thread" when a number lies outside the limits: a number is never cut to fit.
Nail::TargetSelector CheckedTargetSelector(std::int64_t soc, std::int64_t core, std::int64_t thread,
                                           const HeaderLimits& limits);

// A probe identifier text in its normal form; InvalidArgError "Cannot parse ProbeIdentifier as a
// valid probe identifier" (argument "ProbeIdentifier") when it names no probe kind.
std::string NormaliseProbeIdentifier(const std::string& text);

} // namespace Scripting
