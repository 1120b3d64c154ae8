#include "debug/targets/stpid.h"

#include "foundation/text/regex.h"
#include "scripting/values/script_error.h"

#include <cctype>
#include <limits>
#include <sstream>
#include <tuple>

namespace {

const char* const kBadThread = "Badly formatted thread identifier : ";
const char* const kBadCore = "Badly formatted core identifier : ";
const char* const kBadBreakpoint = "Badly formatted breakpoint identifier: ";
const char* const kBreakpointArgument = "BreakID";
const char* const kUnknownProbe = "Unrecognised probe identifier : ";
const char* const kBadTarget = "Invalid target identifier : ";
const char* const kBadLegacyBreakpoint = "Invalid breakpoint identifier : ";
const char* const kUnknownLegacyNumber = "Invalid legacy target identifier : ";

// Each pattern extends the one before it. The SoC, core, thread and breakpoint numbers are
// printed signed (a probe-level identifier has SoC and core -1, a core identifier thread -2), so
// they are read signed, and every identifier printed reads back as itself.
const std::string kCorePart = "(.*) s(-?\\d+)c(-?\\d+)";
const std::string kThreadPart = kCorePart + "t(-?\\d+)(tc(\\d+))?(sw(\\d+))?";
const std::string kBreakpointPart = kThreadPart + "b(-?\\d+)";

struct Pattern {
    explicit Pattern(const std::string& body) : text(body + "$"), regex(text, zel::regex::perl) {}
    std::string text;
    zel::regex regex;
};

// Built when the library loads, read only afterwards.
const Pattern kPatterns[] = {Pattern(kCorePart), Pattern(kThreadPart), Pattern(kBreakpointPart)};

const Pattern& PatternOf(IdentifierPattern pattern) {
    return kPatterns[static_cast<int>(pattern)];
}

// The numbers shown in each field whose stored form still fits it.
struct Shown {
    std::int64_t min;
    std::int64_t max;
};
constexpr Shown kSigned32{std::numeric_limits<std::int32_t>::min(),
                          std::numeric_limits<std::int32_t>::max()};
constexpr Shown kThreadNumber{-2, 0xffff - 2};
constexpr Shown kContextNumber{0, 0xff - 1};
constexpr Shown kSoftwareThread{0, 0xffff - 1};

// The value of an optionally negative run of decimal digits when it lies within `range`.
bool DecimalWithin(const std::string& text, Shown range, std::int64_t& value) {
    const bool negative = !text.empty() && text[0] == '-';
    const std::string digits = negative ? text.substr(1) : text;
    if (digits.empty() || (negative && range.min >= 0)) {
        return false;
    }
    // A negative magnitude may reach one past the largest positive value.
    const std::uint64_t limit = negative ? static_cast<std::uint64_t>(-(range.min + 1)) + 1
                                         : static_cast<std::uint64_t>(range.max);
    std::uint64_t magnitude = 0;
    for (char c : digits) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
        if (magnitude > limit) {
            return false;
        }
    }
    value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    return value >= range.min && value <= range.max;
}

// How a parser reports its own failures.
struct ParserErrors {
    const char* bad_format;
    bool breakpoint_form;

    [[noreturn]] void Fail(const std::string& text) const {
        if (breakpoint_form) {
            throw Scripting::InvalidArgError(kBadBreakpoint + text, kBreakpointArgument);
        }
        throw Scripting::TargetInvalid(bad_format + text);
    }
};

zel::smatch MatchOrFail(IdentifierPattern pattern, const std::string& text,
                        const ParserErrors& errors) {
    zel::smatch match;
    if (!zel::regex_match(text, match, PatternOf(pattern).regex)) {
        errors.Fail(text);
    }
    return match;
}

std::int64_t GroupWithin(const zel::smatch& match, int group, Shown range, const std::string& text,
                         const ParserErrors& errors) {
    std::int64_t value = 0;
    if (!DecimalWithin(match[group].str(), range, value)) {
        errors.Fail(text);
    }
    return value;
}

STPIDCore ParseProbeIdentifier(const zel::smatch& match, const std::string& text,
                               const ParserErrors& errors) {
    VrellSerialNum probe(match[1].str());
    if (probe.type == VrellSerialNum::Invalid) {
        throw Scripting::TargetInvalid(kUnknownProbe + text);
    }
    auto soc = static_cast<std::int32_t>(GroupWithin(match, 2, kSigned32, text, errors));
    auto core = static_cast<std::int32_t>(GroupWithin(match, 3, kSigned32, text, errors));
    return STPIDCore(probe, soc, core);
}

STPID ThreadFromMatch(const zel::smatch& match, const std::string& text,
                      const ParserErrors& errors) {
    STPIDCore core = ParseProbeIdentifier(match, text, errors);
    const std::int64_t thread = GroupWithin(match, 4, kThreadNumber, text, errors);
    std::int64_t context = 0;
    if (match[5].matched) {
        context = GroupWithin(match, 6, kContextNumber, text, errors) + 1;
    }
    std::int64_t software = 0;
    if (match[7].matched) {
        software = GroupWithin(match, 8, kSoftwareThread, text, errors) + 1;
    }
    STPID id;
    id.Assign(core, static_cast<std::uint16_t>(software), static_cast<std::uint8_t>(context),
              static_cast<std::uint16_t>(thread + 2));
    return id;
}

// Reads a text the way sscanf reads a pattern of literal characters and "%d" fields, taking
// each field only when it lies within its limits. Returns the number of fields read.
std::size_t ScanFields(const std::string& text, const std::string& format,
                       const std::vector<std::pair<std::int64_t, std::int64_t>>& limits,
                       std::vector<std::int64_t>& fields) {
    std::size_t at = 0;
    fields.clear();
    // Leading blanks are skipped; text after the last field is ignored.
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) {
        ++at;
    }
    for (std::size_t f = 0; f < format.size(); ++f) {
        if (format[f] == '%') {
            ++f; // the 'd'
            while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) {
                ++at;
            }
            bool negative = false;
            if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
                negative = text[at] == '-';
                ++at;
            }
            std::size_t start = at;
            std::int64_t value = 0;
            const auto& limit = limits[fields.size()];
            while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
                value = value * 10 + (text[at] - '0');
                if (value > (std::int64_t{1} << 40)) {
                    return fields.size();
                }
                ++at;
            }
            if (at == start) {
                return fields.size();
            }
            value = negative ? -value : value;
            if (value < limit.first || value > limit.second) {
                return fields.size();
            }
            fields.push_back(value);
        } else {
            if (at >= text.size() || text[at] != format[f]) {
                return fields.size();
            }
            ++at;
        }
    }
    return fields.size();
}

const std::vector<std::pair<std::int64_t, std::int64_t>>& LegacyLimits() {
    static const std::vector<std::pair<std::int64_t, std::int64_t>> limits = {
        {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()},
        {0, 0xffff},
        {0, 0xff},
        {0, 0xffff},
        {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()},
    };
    return limits;
}

STPID LegacyFromFields(const LegacyTargetNumbering& numbering,
                       const std::vector<std::int64_t>& fields) {
    STPID id;
    id.Assign(numbering.CoreOf(static_cast<std::int32_t>(fields[0])),
              static_cast<std::uint16_t>(fields[1]), static_cast<std::uint8_t>(fields[2]),
              static_cast<std::uint16_t>(fields[3]));
    return id;
}

} // namespace

STPIDCore::STPIDCore() : probe(std::string()), soc(-1), core(-1) {}

STPIDCore::STPIDCore(const VrellSerialNum& probe, std::int32_t soc, std::int32_t core)
    : probe(probe), soc(soc), core(core) {}

bool STPIDCore::IsEmpty() const {
    static const STPIDCore empty;
    return probe == empty.probe && soc == empty.soc && core == empty.core;
}

STPID::STPID() : softwareThread(0), tc(0), kind(0) {}

STPID STPID::ForCore(const STPIDCore& core) {
    STPID id;
    id.corePart = core;
    return id;
}

STPID STPID::ForCoreContext(const STPIDCore& core) {
    STPID id = ForCore(core);
    id.kind = 1;
    return id;
}

STPID STPID::ForThread(const STPIDCore& core, std::uint16_t n) {
    STPID id = ForCore(core);
    id.kind = static_cast<std::uint16_t>(n + 2);
    return id;
}

void STPID::Assign(const STPIDCore& core, std::uint16_t software_thread,
                   std::uint8_t thread_context, std::uint16_t thread_kind) {
    corePart = core;
    softwareThread = software_thread;
    tc = thread_context;
    kind = thread_kind;
}

void STPID::ClearCore() {
    corePart = STPIDCore();
}

bool STPID::SameCore(const STPID& a, const STPID& b) {
    return a.corePart.probe == b.corePart.probe && a.corePart.soc == b.corePart.soc &&
           a.corePart.core == b.corePart.core;
}

bool STPID::CoreLess(const STPID& a, const STPID& b) {
    if (a.corePart.probe != b.corePart.probe) {
        return a.corePart.probe < b.corePart.probe;
    }
    return std::tie(a.corePart.soc, a.corePart.core) < std::tie(b.corePart.soc, b.corePart.core);
}

bool STPID::IsEmpty() const {
    static const STPID empty;
    return *this == empty;
}

STPID STPID::CoreId() const {
    STPID id = *this;
    id.softwareThread = 0;
    id.tc = 0;
    return id;
}

std::string STPID::ToString() const {
    if (IsEmpty()) {
        return std::string();
    }
    std::string text = FormatCoreName(corePart) + "t" + std::to_string(int(kind) - 2);
    AppendThreadSuffix(text);
    return text;
}

void STPID::AppendThreadSuffix(std::string& text) const {
    if (tc != 0) {
        text += "tc" + std::to_string(ThreadIndexFromId(tc));
    }
    if (softwareThread != 0) {
        text += "sw" + std::to_string(int(softwareThread) - 1);
    }
}

bool operator==(const STPID& a, const STPID& b) {
    return STPID::SameCore(a, b) && a.softwareThread == b.softwareThread && a.tc == b.tc &&
           a.kind == b.kind;
}

bool operator<(const STPID& a, const STPID& b) {
    if (STPID::CoreLess(a, b)) {
        return true;
    }
    if (STPID::CoreLess(b, a)) {
        return false;
    }
    return std::tie(a.softwareThread, a.tc, a.kind) < std::tie(b.softwareThread, b.tc, b.kind);
}

int ThreadIndexFromId(std::uint32_t stored) {
    return int(stored & 0xff) - 1;
}

std::uint32_t ThreadIdFromIndex(int shown) {
    return static_cast<std::uint32_t>(shown + 1);
}

std::string FormatCoreName(const STPIDCore& core) {
    if (core.IsEmpty()) {
        return std::string();
    }
    return core.probe.ToString() + " s" + std::to_string(core.soc) + "c" +
           std::to_string(core.core);
}

std::string FormatThreadName(const STPID& id) {
    if (id.corePart.IsEmpty()) {
        return std::string();
    }
    std::string text = "s" + std::to_string(id.corePart.soc) + "c" +
                       std::to_string(id.corePart.core) + "t" + std::to_string(int(id.kind) - 2);
    id.AppendThreadSuffix(text);
    return text;
}

std::string FormatBreakpointName(const BreakpointIdentifier& breakpoint) {
    if (breakpoint.IsEmpty()) {
        return std::string();
    }
    return breakpoint.id.ToString() + "b" + std::to_string(breakpoint.number);
}

STPID ParseThreadName(const std::string& text) {
    if (text.empty()) {
        return STPID();
    }
    const ParserErrors errors{kBadThread, false};
    return ThreadFromMatch(MatchOrFail(IdentifierPattern::thread, text, errors), text, errors);
}

STPIDCore ParseCoreName(const std::string& text) {
    if (text.empty()) {
        return STPIDCore();
    }
    const ParserErrors errors{kBadCore, false};
    return ParseProbeIdentifier(MatchOrFail(IdentifierPattern::core, text, errors), text, errors);
}

BreakpointIdentifier ParseBreakID(const std::string& text) {
    if (text.empty()) {
        return BreakpointIdentifier();
    }
    const ParserErrors errors{kBadBreakpoint, true};
    zel::smatch match = MatchOrFail(IdentifierPattern::breakpoint, text, errors);
    STPID id = ThreadFromMatch(match, text, errors);
    auto number = static_cast<std::int32_t>(GroupWithin(match, 9, kSigned32, text, errors));
    return BreakpointIdentifier(id, number);
}

const std::string& IdentifierPatternText(IdentifierPattern pattern) {
    return PatternOf(pattern).text;
}

boost::optional<IdentifierGroups> MatchIdentifierPattern(IdentifierPattern pattern,
                                                         const std::string& text) {
    zel::smatch match;
    if (!zel::regex_match(text, match, PatternOf(pattern).regex)) {
        return boost::none;
    }
    IdentifierGroups groups;
    for (std::size_t i = 1; i < match.size(); ++i) {
        if (match[i].matched) {
            groups.emplace_back(match[i].str());
        } else {
            groups.emplace_back(boost::none);
        }
    }
    return groups;
}

bool LegacyTargetNumbering::CoreOrder::operator()(const STPIDCore& a, const STPIDCore& b) const {
    return STPID::CoreLess(STPID::ForCore(a), STPID::ForCore(b));
}

std::int32_t LegacyTargetNumbering::NumberOf(const STPIDCore& core) {
    auto found = numbers_.find(core);
    if (found != numbers_.end()) {
        return found->second;
    }
    std::int32_t number = next_++;
    numbers_.emplace(core, number);
    cores_.emplace(number, core);
    return number;
}

STPIDCore LegacyTargetNumbering::CoreOf(std::int32_t number) const {
    auto found = cores_.find(number);
    if (found == cores_.end()) {
        throw Scripting::TargetInvalid(kUnknownLegacyNumber + std::to_string(number));
    }
    return found->second;
}

std::string FormatTargetIdentifier(LegacyTargetNumbering& numbering, const STPID& id) {
    std::ostringstream text;
    text << "T" << numbering.NumberOf(id.corePart) << ":P" << id.softwareThread << ":P"
         << unsigned(id.tc) << ":T" << id.kind;
    return text.str();
}

std::string FormatBreakpointIdentifier(LegacyTargetNumbering& numbering,
                                       const BreakpointIdentifier& breakpoint) {
    return FormatTargetIdentifier(numbering, breakpoint.id) + ":B" +
           std::to_string(breakpoint.number);
}

STPID ParseTargetIdentifier(const LegacyTargetNumbering& numbering, const std::string& text) {
    std::vector<std::int64_t> fields;
    if (ScanFields(text, "T%d:P%d:P%d:T%d", LegacyLimits(), fields) < 4) {
        throw Scripting::TargetInvalid(kBadTarget + text);
    }
    return LegacyFromFields(numbering, fields);
}

BreakpointIdentifier ParseBreakpointIdentifier(const LegacyTargetNumbering& numbering,
                                               const std::string& text) {
    std::vector<std::int64_t> fields;
    if (ScanFields(text, "T%d:P%d:P%d:T%d:B%d", LegacyLimits(), fields) < 5) {
        throw Scripting::TargetInvalid(kBadLegacyBreakpoint + text);
    }
    return BreakpointIdentifier(LegacyFromFields(numbering, fields),
                                static_cast<std::int32_t>(fields[4]));
}

std::ostream& operator<<(std::ostream& out, const STPIDCore& core) {
    return out << FormatCoreName(core);
}

std::ostream& operator<<(std::ostream& out, const STPID& id) {
    return out << id.ToString();
}

std::ostream& operator<<(std::ostream& out, const BreakpointIdentifier& breakpoint) {
    return out << FormatBreakpointName(breakpoint);
}
