/*
 * Sorts trace words into kinds and gives loading code two helpers. The kind tests compare the
 * decoded kind, and the call and return tests join a kind with a unit and register pattern in the
 * operand. TraceLoadStep reports progress and turns a cancel into an exception, and
 * AppendTraceRecords places a batch of records in the entry list.
 */
#include "debug/trace/korva_trace_words.h"

#include "debug/interfaces/download_progress.h"

#include <stdexcept>

namespace {

const char* const load_cancelled = "Load cancelled.";

// The control code of a control word that is a record word.
constexpr unsigned record_control_code = 195;

// Unit and register count only as a pair: register 4 marks a call operand with unit 2 but a return
// operand with unit 1.
constexpr unsigned frame_pointer_unit = 3;
constexpr unsigned frame_pointer_register = 1;
constexpr unsigned return_pointer_unit = 2;
constexpr unsigned return_pointer_register = 4;
constexpr unsigned return_operand_unit = 1;
constexpr unsigned return_operand_register = 4;

bool HasKind(std::uint64_t value, unsigned kind) {
    return TraceWordKind(value) == kind;
}

} // namespace

bool IsMarkerWord(std::uint64_t value) {
    return HasKind(value, KorvaTraceHeader::kMarker);
}

bool IsMoveWord(std::uint64_t value) {
    return HasKind(value, KorvaTraceHeader::kMove);
}

bool IsReleaseWord(std::uint64_t value) {
    return HasKind(value, KorvaTraceHeader::kRelease);
}

bool IsAllWord(std::uint64_t value) {
    return HasKind(value, KorvaTraceHeader::kAll);
}

// Code 195 is left out here and taken by IsRecordWord, so a word of the control kind passes
// exactly one of the two tests.
bool IsControlWord(std::uint64_t value) {
    const KorvaTraceHeader entry(TraceWord(value));
    return entry.Kind() == KorvaTraceHeader::kControl && entry.ControlCode() != record_control_code;
}

bool IsRecordWord(std::uint64_t value) {
    const KorvaTraceHeader entry(TraceWord(value));
    return entry.Kind() == KorvaTraceHeader::kRecord ||
           (entry.Kind() == KorvaTraceHeader::kControl &&
            entry.ControlCode() == record_control_code);
}

bool IsCallOperand(std::uint16_t word, bool& framePointer) {
    const KorvaTraceHeader entry(word);
    // Set from the register alone, before the unit is checked, so it has a meaning only when the
    // result is true: then register 1 gives true and register 4 false.
    framePointer = entry.Register() == frame_pointer_register;
    if (entry.Unit() == frame_pointer_unit && entry.Register() == frame_pointer_register) {
        return true;
    }
    return entry.Unit() == return_pointer_unit && entry.Register() == return_pointer_register;
}

// For a word that is no move the operand is not looked at and framePointer keeps the caller's
// value.
bool IsCallWord(std::uint64_t value, bool& framePointer) {
    return IsMoveWord(value) && IsCallOperand(TraceWord(value), framePointer);
}

bool IsReturnOperand(std::uint16_t word) {
    const KorvaTraceHeader entry(word);
    return entry.Unit() == return_operand_unit && entry.Register() == return_operand_register;
}

// The operand must match for both kinds; release is then true for a release word and false for a
// move. It is cleared first, so it is defined on every return.
bool IsReturnWord(std::uint64_t value, bool& release) {
    release = false;
    if (!IsReturnOperand(TraceWord(value))) {
        return false;
    }
    if (IsMoveWord(value)) {
        return true;
    }
    if (IsReleaseWord(value)) {
        release = true;
        return true;
    }
    return false;
}

// Empty text and a negative position each skip their part. The message goes out before the cancel
// check, and a cancel throws before the refresh, so callers must be ready to unwind.
void TraceLoadStep(CProgress& progress, std::int32_t position, const std::string& text) {
    if (!text.empty()) {
        progress.Message(text);
    }
    if (position >= 0 && !progress.SetPosition(position)) {
        throw std::runtime_error(load_cancelled);
    }
    progress.Refresh();
}

// The records go in before position in their own order. Inserting into a std::list leaves
// iterators valid, so repeated calls with the same position keep the batches in call order.
void AppendTraceRecords(std::list<KorvaTraceDataEntry>& list,
                        std::list<KorvaTraceDataEntry>::iterator position,
                        const std::vector<KorvaTraceDataEntry>& records) {
    list.insert(position, records.begin(), records.end());
}
