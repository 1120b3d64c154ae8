#pragma once

// The numbered messages of the object-file layer and the phases of its progress stages.

#include <string>

// Base message number of the progress stages.
constexpr int obj_file_progress_base = 47400;

// The message's text; empty for an unknown number.
const std::string& ObjFileMessageText(int number);
// "Object file: " for a message of the error kind, "Warning: Object file: " for any other.
const char* ObjFileMessagePrefix(int number);
// The explanatory text of the message; empty when it has none.
const std::string& ObjFileMessageExplanation(int number);

struct ObjFilePhase {
    int id;
    const char* key;
    const char* short_name;
    const char* text;
};
// The phase of a progress stage, or null for an id not in the table.
const ObjFilePhase* ObjFilePhaseTable(int id);
// The stage's name as the stepper shows it: the short name in a non-zero operating mode, else
// the key; "unknown" for an id not in the table.
const char* ObjFilePhaseName(int id, int operating_mode);
