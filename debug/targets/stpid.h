#pragma once

// The names of everything a script can address on a probe: a core, a core selected as a whole,
// a hardware thread, a MIPS MT thread context, an operating-system thread, and a breakpoint of
// one of those. Registries, targets and comms key their maps by these values, and scripts see
// them as text, so the text forms and their parsers below are part of the scripting interface.

#include "protocol/client/probe_identifier.h"

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <boost/optional.hpp>

// The probe, SoC and core part of an identifier.
struct STPIDCore {
    // The empty core part: the probe identity of the empty text, no SoC, no core.
    STPIDCore();
    STPIDCore(const VrellSerialNum& probe, std::int32_t soc, std::int32_t core);

    bool IsEmpty() const;

    VrellSerialNum probe;
    std::int32_t soc;
    std::int32_t core;
};

struct STPID {
    // The empty identifier.
    STPID();

    static STPID ForCore(const STPIDCore& core);
    // The core as a whole, as it is selected on its comms.
    static STPID ForCoreContext(const STPIDCore& core);
    // Hardware thread n of the core.
    static STPID ForThread(const STPIDCore& core, std::uint16_t n);

    void Assign(const STPIDCore& core, std::uint16_t software_thread, std::uint8_t thread_context,
                std::uint16_t thread_kind);
    void ClearCore();

    static bool SameCore(const STPID& a, const STPID& b);
    static bool CoreLess(const STPID& a, const STPID& b);

    bool IsEmpty() const;
    // A software thread or a thread context, rather than a hardware thread or core.
    bool NamesThread() const { return softwareThread != 0 || tc != 0; }
    // The hardware identifier behind a thread: the same record without thread and TC.
    STPID CoreId() const;

    // The long thread name, with the probe text.
    std::string ToString() const;
    // Appends "tc<n>" and then "sw<n>" for the parts that are set.
    void AppendThreadSuffix(std::string& text) const;

    friend bool operator==(const STPID& a, const STPID& b);
    friend bool operator!=(const STPID& a, const STPID& b) { return !(a == b); }
    friend bool operator<(const STPID& a, const STPID& b);

    STPIDCore corePart;
    // Operating-system thread number + 1; 0 when not an OS thread.
    std::uint16_t softwareThread;
    // Thread-context number + 1; 0 when not a thread context.
    std::uint8_t tc;
    // 0 the core, 1 the core as a whole (core context), n + 2 hardware thread n.
    std::uint16_t kind;
};

struct BreakpointIdentifier {
    BreakpointIdentifier() : number(0) {}
    BreakpointIdentifier(const STPID& thread, std::int32_t number) : id(thread), number(number) {}

    bool IsEmpty() const { return id.IsEmpty() && number == 0; }
    friend bool operator==(const BreakpointIdentifier& a, const BreakpointIdentifier& b) {
        return a.id == b.id && a.number == b.number;
    }

    STPID id;
    std::int32_t number;
};

// The shown number of a stored thread or TC number, and back.
int ThreadIndexFromId(std::uint32_t stored);
std::uint32_t ThreadIdFromIndex(int shown);

std::string FormatCoreName(const STPIDCore& core);
// The short thread name, without the probe text.
std::string FormatThreadName(const STPID& id);
std::string FormatBreakpointName(const BreakpointIdentifier& breakpoint);

// The inverses of the formatters; an empty text gives the empty value. Malformed text, a number
// too large for its field and an unknown probe type raise the scripting errors.
STPID ParseThreadName(const std::string& text);
STPIDCore ParseCoreName(const std::string& text);
BreakpointIdentifier ParseBreakID(const std::string& text);

// The three patterns of the text forms, and what a text matches of one: the whole match's groups
// (an unmatched optional group is none), or none when the text does not match.
enum class IdentifierPattern { core, thread, breakpoint };
const std::string& IdentifierPatternText(IdentifierPattern pattern);
using IdentifierGroups = std::vector<boost::optional<std::string>>;
boost::optional<IdentifierGroups> MatchIdentifierPattern(IdentifierPattern pattern,
                                                         const std::string& text);

// Small numbers for core parts, for the older "T1:P0:P0:T2" texts.
class LegacyTargetNumbering {
public:
    std::int32_t NumberOf(const STPIDCore& core);
    STPIDCore CoreOf(std::int32_t number) const;

private:
    struct CoreOrder {
        bool operator()(const STPIDCore& a, const STPIDCore& b) const;
    };
    std::int32_t next_ = 1;
    std::map<STPIDCore, std::int32_t, CoreOrder> numbers_;
    std::map<std::int32_t, STPIDCore> cores_;
};

std::string FormatTargetIdentifier(LegacyTargetNumbering& numbering, const STPID& id);
std::string FormatBreakpointIdentifier(LegacyTargetNumbering& numbering,
                                       const BreakpointIdentifier& breakpoint);
STPID ParseTargetIdentifier(const LegacyTargetNumbering& numbering, const std::string& text);
BreakpointIdentifier ParseBreakpointIdentifier(const LegacyTargetNumbering& numbering,
                                               const std::string& text);

std::ostream& operator<<(std::ostream& out, const STPIDCore& core);
std::ostream& operator<<(std::ostream& out, const STPID& id);
std::ostream& operator<<(std::ostream& out, const BreakpointIdentifier& breakpoint);
