#pragma once

// What one Korva trace word says to the event classification: its kind, and whether a move or
// release word records a function call (a move to the frame or return pointer) or a function
// return. Predicates that take a wider integer look at its low 16 bits. Beside them, the
// progress step of a trace load and the hand-over of decoded records to the pending list.

#include "debug/trace/korva_trace_entry.h"

#include <cstdint>
#include <list>
#include <string>
#include <vector>

class CProgress;

constexpr std::uint16_t TraceWord(std::uint64_t value) {
    return static_cast<std::uint16_t>(value & 0xFFFFu);
}
constexpr unsigned TraceWordKind(std::uint64_t value) {
    return KorvaTraceHeader::KindOf(TraceWord(value));
}

bool IsMarkerWord(std::uint64_t value);
bool IsMoveWord(std::uint64_t value);
bool IsReleaseWord(std::uint64_t value);
bool IsAllWord(std::uint64_t value);
// A control word that is not the record control code.
bool IsControlWord(std::uint64_t value);
// A record word, or a control word with the record control code.
bool IsRecordWord(std::uint64_t value);

// A move to the frame pointer (unit 3, register 1; framePointer set) or to the return pointer
// (unit 2, register 4; framePointer clear). framePointer is always set to whether the register
// is 1, also when the answer is false.
bool IsCallOperand(std::uint16_t word, bool& framePointer);
// A move word with a call operand; for any other kind false and framePointer untouched.
bool IsCallWord(std::uint64_t value, bool& framePointer);
// Unit 1, register 4.
bool IsReturnOperand(std::uint16_t word);
// A move or release word with the return operand; release tells which.
bool IsReturnWord(std::uint64_t value, bool& release);

// One step of a trace load: the text, when there is one, as a message; the position, when it
// is not negative, as the main position, where a refusal throws std::runtime_error
// "Load cancelled."; then a refresh.
void TraceLoadStep(CProgress& progress, std::int32_t position, const std::string& text);

// Copies every record, in order, before the position of the list.
void AppendTraceRecords(std::list<KorvaTraceDataEntry>& list,
                        std::list<KorvaTraceDataEntry>::iterator position,
                        const std::vector<KorvaTraceDataEntry>& records);
