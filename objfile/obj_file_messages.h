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
// The counted phases in the order of a load, named after their resource identifiers; the
// readers start their stages by these.
constexpr std::int32_t progress_phase_sections = 47401;
constexpr std::int32_t progress_phase_losyms = 47402;
constexpr std::int32_t progress_phase_labels = 47403;
constexpr std::int32_t progress_phase_relocations = 47404;
constexpr std::int32_t progress_phase_dlosyms = 47405;
constexpr std::int32_t progress_phase_dlabels = 47406;
constexpr std::int32_t progress_phase_debug_abbrevs = 47407;
constexpr std::int32_t progress_phase_symbols = 47408;
constexpr std::int32_t progress_phase_files = 47409;
constexpr std::int32_t progress_phase_macros = 47410;
constexpr std::int32_t progress_phase_symbol_coordinates = 47411;
constexpr std::int32_t progress_phase_anonymous_members = 47412;
constexpr std::int32_t progress_phase_function_addresses = 47413;
constexpr std::int32_t progress_phase_functions = 47414;
constexpr std::int32_t progress_phase_function_noise1 = 47415;
constexpr std::int32_t progress_phase_function_noise2 = 47416;
constexpr std::int32_t progress_phase_refs_to_specs = 47417;
constexpr std::int32_t progress_phase_suc_refs_to_specs = 47418;
constexpr std::int32_t progress_phase_equivalence_classes = 47419;
constexpr std::int32_t progress_phase_noise_symbols = 47420;
constexpr std::int32_t progress_phase_lines_phase1and2 = 47421;
constexpr std::int32_t progress_phase_lines_phase2flatten_src = 47422;
constexpr std::int32_t progress_phase_lines_phase2flatten = 47423;
constexpr std::int32_t progress_phase_lines_phase3 = 47424;
constexpr std::int32_t progress_phase_lines_phase4 = 47425;
constexpr std::int32_t progress_phase_lines_phase5 = 47426;
constexpr std::int32_t progress_phase_lines_phase6 = 47427;
constexpr std::int32_t progress_phase_lines_phase7 = 47428;
constexpr std::int32_t progress_phase_lines_phase8 = 47429;
constexpr std::int32_t progress_phase_names = 47430;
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
