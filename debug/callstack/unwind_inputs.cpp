/*
 * Keeps the answers a thread gave while its call stack was unwound, and asks the thread again
 * later to see whether they still hold. Register, pc and opaque notes are appended through Add,
 * while NoteMemory first looks back for a read whose bytes already cover the new one.
 * AnswersTheSame checks one entry per call, so walking the list is left to the caller. A memory
 * entry that is confirmed takes over the caller's resets, the number NoteMemory compares when it
 * decides whether that entry can answer a later read.
 */
#include "debug/callstack/unwind_inputs.h"

#include "debug/threads/generic_thread.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace {

// Two invalid values count as the same answer, a valid and an invalid one do not. Kind and width
// must match too, so equal numbers of different width are a change.
bool SameValue(const integer_variant& a, const integer_variant& b) {
    if (!a.valid() || !b.valid()) {
        return a.valid() == b.valid();
    }
    return a == b && a.kind() == b.kind() && a.width() == b.width();
}

bool SameAddress(const TargetAddress& a, const TargetAddress& b) {
    return a.value == b.value && a.space == b.space && a.flag == b.flag && a.kind == b.kind;
}

// Reads that the "CallStack" blocks answer alike: the blocks are kept by memory type and access
// mode; the rest of the request is held equal too, so that nothing else can tell them apart.
bool SameKindOfRead(const MemoryAccessOptions& a, const MemoryAccessOptions& b) {
    return a.memoryType == b.memoryType && a.requestFlags == b.requestFlags &&
           a.modeFlags == b.modeFlags && a.masking == b.masking && a.uncached == b.uncached;
}

} // namespace

// The reference points into the vector and may dangle after the next append, so callers fill the
// entry at once.
UnwindInputs::Input& UnwindInputs::Add(Input::Kind kind, bool read) {
    inputs_.emplace_back();
    inputs_.back().kind = kind;
    inputs_.back().read = read;
    return inputs_.back();
}

void UnwindInputs::NoteRegister(std::uint32_t number, bool read, const integer_variant& value) {
    Input& input = Add(Input::Kind::kRegister, read);
    input.number = number;
    input.value = value;
}

// The entry holds no question; AnswersTheSame returns false for it without asking the thread.
void UnwindInputs::NoteOpaque() {
    Add(Input::Kind::kOpaque, false);
}

void UnwindInputs::NoteRegisters(const std::vector<std::uint32_t>& numbers, bool read,
                                 const std::vector<integer_variant>& values) {
    Input& input = Add(Input::Kind::kRegisters, read);
    input.numbers = numbers;
    input.values = values;
}

void UnwindInputs::NoteProgramCounter(bool read, const TargetAddress& address) {
    Add(Input::Kind::kProgramCounter, read).address = address;
}

void UnwindInputs::NoteMemory(const TargetAddress& address, std::uint64_t size,
                              const MemoryAccessOptions& request,
                              const MemoryAccessResults& results, const void* bytes,
                              std::uint64_t resets) {
    // A read of no bytes, or one without a buffer, leaves no entry; past this point size bytes
    // must be readable at the pointer.
    if (size == 0 || bytes == nullptr) {
        return;
    }
    // The range test uses the distance from the earlier start, so no sum of address and size can
    // wrap. With 1024 bytes at 0x80005000, a read of 4 at 0x800053fe has distance 1022, and 4
    // exceeds the 2 that are left. Checking the distance against the size first keeps the last
    // subtraction from going below zero.
    const auto inside = [&](const Input& earlier) {
        return earlier.kind == Input::Kind::kMemory && earlier.resets == resets &&
               resets != kBlocksMayGo && earlier.results.Succeeded() &&
               SameKindOfRead(earlier.request, request) && earlier.address.space == address.space &&
               earlier.address.flag == address.flag && earlier.address.kind == address.kind &&
               address.value >= earlier.address.value &&
               address.value - earlier.address.value <= earlier.size &&
               size <= earlier.size - (address.value - earlier.address.value);
    };
    // The reads that follow a read ahead lie in it: only the latest reads are looked at.
    if (results.Succeeded()) {
        // Counts memory entries only, so register and pc notes in between do not use up the
        // window. A covering read further back is missed, which costs no more than an extra entry.
        std::size_t looked = 0;
        for (auto earlier = inputs_.rbegin(); earlier != inputs_.rend() && looked < kLookBack;
             ++earlier) {
            if (earlier->kind == Input::Kind::kMemory) {
                if (inside(*earlier)) {
                    return;
                }
                ++looked;
            }
        }
    }
    Input input;
    input.kind = Input::Kind::kMemory;
    input.address = address;
    input.size = size;
    input.request = request;
    input.results = results;
    const auto* from = static_cast<const std::uint8_t*>(bytes);
    input.bytes.assign(from, from + size);
    input.resets = resets;
    inputs_.push_back(std::move(input));
}

bool UnwindInputs::AnswersTheSame(CGenericThread& thread, std::size_t index, std::uint64_t resets) {
    Input& input = inputs_.at(index);
    switch (input.kind) {
    case Input::Kind::kRegister: {
        integer_variant value;
        const bool read = thread.ReadRegister(input.number, value);
        // A register that failed then and fails now is unchanged; values are compared only when
        // both reads succeeded.
        return read == input.read && (!read || SameValue(value, input.value));
    }
    case Input::Kind::kOpaque:
        return false;
    case Input::Kind::kRegisters: {
        std::vector<integer_variant> values;
        // A failed request shows as an exception, turned here into a flag that can be compared
        // with the recorded one.
        bool read = true;
        try {
            values = thread.ReadRegisters(input.numbers);
        } catch (const std::exception&) {
            read = false;
        }
        if (read != input.read)
            return false;
        if (!read)
            return true;
        // The sizes are compared first because this form of std::equal takes the length from the
        // first range alone and would run past a shorter second one.
        return values.size() == input.values.size() &&
               std::equal(values.begin(), values.end(), input.values.begin(), SameValue);
    }
    case Input::Kind::kProgramCounter: {
        TargetAddress address;
        const bool read = thread.GetProgramCounterAddress(address);
        return read == input.read && (!read || SameAddress(address, input.address));
    }
    case Input::Kind::kMemory: {
        std::vector<std::uint8_t> bytes(input.bytes.size(), 0);
        const MemoryAccessResults results =
            thread.ReadCallStackMemory(input.address, input.size, bytes.data(), input.request);
        if (results != input.results || bytes != input.bytes) {
            return false;
        }
        // Read again into the blocks as they are now, the bytes answer the reads inside them.
        input.resets = resets;
        return true;
    }
    }
    return false;
}
