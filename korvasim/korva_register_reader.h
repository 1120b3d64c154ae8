#pragma once

// How the Korva disassembler reads a thread's registers for the flow-target evaluation: by the
// thread register index, one register at a time, and optionally a run of consecutive indices in
// one call, since an evaluation loads whole register files.

#include "foundation/numbers/integer_variant.h"

#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

namespace korvadisasm {

class RegisterReader {
public:
    // The register of the index: its value, or an empty variant when it cannot be read.
    using One = std::function<integer_variant(std::uint32_t index)>;
    // Registers first .. first + count - 1 (count at most 32) into values: bit n of the result
    // is set when register first + n was read; values of the others are left as they were. It
    // must give what One gives register by register.
    using Block = std::function<std::uint32_t(std::uint32_t first, std::uint32_t count,
                                              std::uint32_t* values)>;

    RegisterReader() = default;
    template <class F,
              class = std::enable_if_t<!std::is_same<std::decay_t<F>, RegisterReader>::value &&
                                       std::is_constructible<One, F>::value>>
    RegisterReader(F&& one) : one_(std::forward<F>(one)) {}
    RegisterReader(One one, Block block) : one_(std::move(one)), block_(std::move(block)) {}

    // As One; std::bad_function_call when the reader is empty.
    integer_variant operator()(std::uint32_t index) const { return one_(index); }

    // The register into *value when it can be read: a register the reader cannot give, an empty
    // reader and a standard exception from the reader all leave *value alone and give false.
    bool Read(std::uint32_t index, std::uint32_t* value) const;

    // As Block, through the block form when there is one, else register by register with Read;
    // when the block form raises a standard exception, register by register.
    std::uint32_t ReadBlock(std::uint32_t first, std::uint32_t count, std::uint32_t* values) const;

private:
    One one_;
    Block block_;
};

} // namespace korvadisasm
