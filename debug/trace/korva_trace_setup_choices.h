#pragma once

// The named values of a Korva core's real-time trace control fields: counter events, reference
// metric, issue modes and timer mode, each value already at its bit position in the register
// word, in the order they are offered. Every call builds its table afresh. Cores with channel
// counters have the extended counter events and the clock-tick timer mode; a caller passes the
// same flag to both.

#include <cstdint>
#include <string>
#include <vector>

// A named value of a register field, with a number its list may attach to it (-1 where none).
struct NamedFieldValue {
    std::string name;
    std::uint32_t value = 0;
    std::int32_t number = -1;
};

// The extended counter events when extended is set, else the basic ones.
std::vector<NamedFieldValue> KorvaCounterEventNames(bool extended);
// The events performance counters 0 and 1 count.
std::vector<NamedFieldValue> KorvaBasicCounterEvents();
// Beside the basic events, branch prediction events and the sub-events of groups 0xF (bits 12
// to 15) and 0xD (bits 0 to 3); two basic names count over all threads here.
std::vector<NamedFieldValue> KorvaExtendedCounterEvents();
std::vector<NamedFieldValue> KorvaReferenceMetricChoices();
// The issue mode of the core (all threads) and of one thread.
std::vector<NamedFieldValue> KorvaIssueModeChoices();
std::vector<NamedFieldValue> KorvaThreadIssueModeChoices();
// Without clock ticks, disabled and 1 MHz time events only.
std::vector<NamedFieldValue> KorvaTimerModeChoices(bool clockTicks);
