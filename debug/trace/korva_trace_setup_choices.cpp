/*
 * Builds the lists of named register field values, each returned by value, so a caller may change
 * its list without affecting another's. KorvaCounterEventNames picks one of two event tables and
 * the timer list grows by one entry under its flag; the other lists are fixed. The entries give
 * only name and value, so number stays -1 throughout.
 */
#include "debug/trace/korva_trace_setup_choices.h"

// Every basic value is also in the extended table, but 0x20000000 and 0x30000000 have other names
// there. Matching an entry across the two tables therefore has to go by value, not by name.
std::vector<NamedFieldValue> KorvaCounterEventNames(bool extended) {
    return extended ? KorvaExtendedCounterEvents() : KorvaBasicCounterEvents();
}

// These events differ only in the top four bits: 0xB0000000 is event 0xB in bits 28 to 31.
std::vector<NamedFieldValue> KorvaBasicCounterEvents() {
    return {
        {"Cycles with SuperThreads", 0x00000000},
        {"Data Cache Misses (Rewinds)", 0x10000000},
        {"Cycles with Rewinds and SuperThreads", 0x20000000},
        {"Cycles since Execution Start", 0x30000000},
        {"Data Cache Hits", 0x80000000},
        {"Instruction Cache Hits", 0x90000000},
        {"Instruction Cache Misses", 0xA0000000},
        {"Data Cache Stalls in MMU", 0xB0000000},
        {"Instruction Cache Stalls in MMU", 0xC0000000},
    };
}

// The top four bits alone do not identify an entry here: 0xF0005000 is group 0xF with sub-event 5
// in bits 12 to 15, and 0xD0000009 is group 0xD with sub-event 9 in bits 0 to 3. Compare whole
// values. The list is not sorted by value, as group 0xF comes before group 0xD, so a search must
// be linear.
std::vector<NamedFieldValue> KorvaExtendedCounterEvents() {
    return {
        {"Cycles with SuperThreads", 0x00000000},
        {"Data Cache Misses (Rewinds)", 0x10000000},
        {"Cycles with Rewinds and SuperThreads (ALL Threads)", 0x20000000},
        {"Cycles since Execution Start (ALL Threads)", 0x30000000},
        {"Count Predicted Conditional Branches", 0x40000000},
        {"Count Missed Predicted Conditional Branches", 0x50000000},
        {"Count Predicted Function Returns", 0x60000000},
        {"Count Missed Predicted Function Returns", 0x70000000},
        {"Data Cache Hits", 0x80000000},
        {"Instruction Cache Hits", 0x90000000},
        {"Instruction Cache Misses", 0xA0000000},
        {"Data Cache Stalls in MMU", 0xB0000000},
        {"Instruction Cache Stalls in MMU", 0xC0000000},
        {"Write Combiner Output Write Burst", 0xF0000000},
        {"Write Combiner Output Write", 0xF0001000},
        {"Write Combiner Output Read Burst", 0xF0002000},
        {"Write Combiner Output Read", 0xF0003000},
        {"Pre-arbiter Port Stalls", 0xF0004000},
        {"Core Memory Request Stalls at Cross Bar Input", 0xF0005000},
        {"Core Register Request Stalls at Cross Bar", 0xF0009000},
        {"Core Register Port Stalls", 0xF000B000},
        {"Core Memory Port Stalls", 0xF000C000},
        {"Write Combiner Port Stalls", 0xF000D000},
        {"Master System Port Stalls", 0xF000F000},
        {"Data Cache Read TLB hit and Cache Misses", 0xD0000000},
        {"Instruction Cache TLB hit and Cache Misses", 0xD0000001},
        {"Data Cache TLB Misses", 0xD0000002},
        {"Instruction Cache TLB Misses", 0xD0000003},
        {"Data Cache Write TLB Hits", 0xD0000004},
        {"Data Cache Write TLB Misses", 0xD0000005},
        {"Data Cache Read, Cache Line Fetch", 0xD0000008},
        {"Instruction Cache Read, Cache Line Fetch", 0xD0000009},
        {"Data Cache Read, Single Word Fetch", 0xD000000A},
        {"Instruction Cache Read, Single Word Fetch", 0xD000000B},
    };
}

// The choice sits in bits 12 to 15. Thread n's event counter is n shifted left by 12, so thread 3
// gives 0x3000.
std::vector<NamedFieldValue> KorvaReferenceMetricChoices() {
    return {
        {"Thread 0 event counter", 0x00000000}, {"Thread 1 event counter", 0x00001000},
        {"Thread 2 event counter", 0x00002000}, {"Thread 3 event counter", 0x00003000},
        {"Performance counter 0", 0x00008000},  {"Performance counter 1", 0x00009000},
        {"Timer counter", 0x0000C000},          {"Issue counter", 0x0000D000},
    };
}

// The mode takes bits 26 and 27; the non-super threaded choice is both bits together, so testing
// one bit does not tell the modes apart.
std::vector<NamedFieldValue> KorvaIssueModeChoices() {
    return {
        {"No Events", 0x00000000},
        {"All Issues for all threads", 0x04000000},
        {"Super threaded issues for all threads", 0x08000000},
        {"Non-super threaded issues for all threads", 0x0C000000},
    };
}

// The mode sits in bits 0 and 1, so these values cannot stand in for the core's: all issues is
// 0x00000001 here and 0x04000000 there.
std::vector<NamedFieldValue> KorvaThreadIssueModeChoices() {
    return {
        {"No Events", 0x00000000},
        {"All Issues for this thread", 0x00000001},
        {"Super threaded issues for this thread", 0x00000002},
    };
}

std::vector<NamedFieldValue> KorvaTimerModeChoices(bool clockTicks) {
    std::vector<NamedFieldValue> choices = {
        {"Disabled", 0x00000000},
        {"Record 1MHz time events", 0x01000000},
    };
    // The entry goes last, so the first two keep their indices with or without it. By its name a
    // threshold of 10 means 640 ticks.
    if (clockTicks) {
        choices.push_back(
            {"Record Clock Ticks (Reference metric threshold in multiples of 64 ticks)",
             0x02000000});
    }
    return choices;
}
