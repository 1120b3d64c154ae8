#pragma once

// What a thread answered its call stack while the frames were built, in the order it was asked:
// registers, the pc and the unwinder's memory reads, each with its answer. Frames unwound in an
// earlier script call are used again only once every answer they were built from has been asked
// of the target again and came back the same (another client may have changed the core between
// the calls, and nothing the probe says shows whether it did).

#include "debug/interfaces/memory_access_results.h"
#include "debug/threads/thread_memory.h"
#include "foundation/numbers/integer_variant.h"
#include "foundation/numbers/target_address.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CGenericThread;

class UnwindInputs {
public:
    void NoteRegister(std::uint32_t number, bool read, const integer_variant& value);
    // An answer that cannot be asked again as such (an expression the unwinder evaluated, which
    // reads through paths of its own): frames built after it are never used again.
    void NoteOpaque();
    // Registers asked for together (read false: the request failed), asked together again.
    void NoteRegisters(const std::vector<std::uint32_t>& numbers, bool read,
                       const std::vector<integer_variant>& values);
    void NoteProgramCounter(bool read, const TargetAddress& address);
    // resets: how many times the "CallStack" blocks had been emptied when the read was made,
    // kBlocksMayGo once they are full (a block may then give way to another). A read inside the
    // bytes of an earlier one of the same kind that fully succeeded, with no emptying in between,
    // is answered by those bytes and is not noted again.
    static constexpr std::uint64_t kBlocksMayGo = ~std::uint64_t{0};
    void NoteMemory(const TargetAddress& address, std::uint64_t size,
                    const MemoryAccessOptions& request, const MemoryAccessResults& results,
                    const void* bytes, std::uint64_t resets);

    std::size_t size() const { return inputs_.size(); }
    void Clear() { inputs_.clear(); }
    // Asks the thread the question of the input at index again: true when it answers the same;
    // a memory read then takes resets as those of the blocks it was read into.
    bool AnswersTheSame(CGenericThread& thread, std::size_t index, std::uint64_t resets);

private:
    static constexpr std::size_t kLookBack = 16;

    struct Input {
        enum class Kind {
            kRegister,
            kRegisters,
            kProgramCounter,
            kMemory,
            kOpaque
        } kind = Kind::kRegister;
        std::uint32_t number = 0;
        std::vector<std::uint32_t> numbers;
        std::vector<integer_variant> values;
        bool read = false;
        integer_variant value;
        TargetAddress address;
        std::uint64_t size = 0;
        MemoryAccessOptions request;
        MemoryAccessResults results;
        std::vector<std::uint8_t> bytes;
        std::uint64_t resets = 0;
    };

    // A new input of the kind at the end.
    Input& Add(Input::Kind kind, bool read);

    std::vector<Input> inputs_;
};
