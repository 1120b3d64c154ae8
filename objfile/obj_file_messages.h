#pragma once

// The numbered messages of the object-file layer and the phases of its progress stages: two
// process-wide constant tables, built once and read-only afterwards, searched by number.

#include <cstdint>
#include <string>

// Base message number of the progress stages.
constexpr int obj_file_progress_base = 47400;

// One numbered message. Class 2 is an error, 1 and 0 are warnings, 3 is the printf template of
// another message's detail line.
struct ObjFileMessage {
    int id;
    int message_class;
    std::string text;
    // Shown after the message; empty for most.
    std::string explanation;
    // Set when the explanation is the suppression note, which the explanation lookup hides.
    bool explanation_is_note;
};

// The records in ascending order of id, each id once.
struct ObjFileMessageRange {
    const ObjFileMessage* first;
    const ObjFileMessage* last;
};
ObjFileMessageRange ObjFileMessageTable();

// The message's text; empty for an unknown number.
const std::string& ObjFileMessageText(int number);
// The message's class; 1 for an unknown number.
int ObjFileMessageClass(int number);
// "Object file: " for a message of class 2, "Warning: Object file: " for any other.
const char* ObjFileMessagePrefix(int number);
// "Warning: Object file: ".
const std::string& ObjFileWarningPrefix();
// The explanatory text of the message; empty when it has none, when it is the suppression note
// and for an unknown number.
const std::string& ObjFileMessageExplanation(int number);

// One phase of a program file's loading.
struct ProgressPhase {
    std::int32_t id;
    // "IDS_BRENMOOR_" and the phase's name; empty for the phase of a skipped step.
    const char* resource;
    // A terse label, blank-padded to 12 characters for the counted phases.
    const char* tag;
    const char* text;
};

struct ProgressPhaseRange {
    const ProgressPhase* first;
    const ProgressPhase* last;
};
// The 32 phases in ascending order of id.
ProgressPhaseRange ProgressPhaseTable();

// The phase that names a whole load, and the one given for a skipped phase.
constexpr std::int32_t progress_phase_load = 47400;
constexpr std::int32_t progress_phase_not_required = 47431;
// The phases that count for a load's overall position (47401 to 47430), each worth
// progress_phase_units.
constexpr int progress_phase_count = 30;
constexpr int progress_phase_units = 100;

// The phase's text; "Processing unknown phase..." for an id not in the table.
const char* PhaseText(std::int32_t id);
// The resource identifier in operating mode 0, the tag in any other; "unknown" for an id not in
// the table.
const char* PhaseLabel(std::int32_t id, int operating_mode);
// The phase that a position of n units over a whole load lies in: the first counted phase for 0,
// the whole load for a negative count.
std::int32_t PhaseIdForCount(std::int32_t n);
