// Writing an expression value back into the register that holds it.

#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"
#include "expr/rpn/rpn_form.h"
#include "expr/target/target_access.h"
#include "expr/values/expression_value.h"

#include <cstring>

namespace {

[[noreturn]] void FailRegisterWrite(std::size_t id) {
    throw ExpressionGeneralFailure(Messages[id], std::string());
}

} // namespace

void ExpressionValue::WriteRegister(const ExpressionValue& newValue) {
    const RegisterSpecification registerReference = RegisterReference();
    // A field assembled from pieces has its bits where the pieces took them (bits of several
    // registers, or of a register at other places than the field's in the structure), which the
    // register image below cannot follow: it is refused rather than written to the wrong bits.
    if (registerReference.number == kNoRegister || (bitCount != 0 && fieldOfPieces)) {
        FailRegisterWrite(bitCount != 0 ? msg::kRegisterWriteCannotWrite
                                        : msg::kRegisterWriteNotInRegister);
    }
    if (thread == nullptr) {
        FailRegisterWrite(msg::kRegisterWriteNoId);
    }
    if (callerFrame && thread->GetCallStackDepth() != 0) {
        FailRegisterWrite(msg::kRegisterWriteNotTopLevel);
    }
    integer_variant current;
    if (!thread->ReadRegisterValue(registerReference, current)) {
        FailRegisterWrite(msg::kRegisterWriteNoId);
    }
    ThreadRegisterEntry description;
    if (!thread->RegisterByNumber(registerReference.number, description) ||
        description.IsReadOnly()) {
        FailRegisterWrite(msg::kRegisterWriteReadOnly);
    }
    std::uint32_t size = description.size != 0 ? description.size : current.width();
    if (size == 0 || size > 8) {
        FailRegisterWrite(msg::kRegisterWriteCannotCopy);
    }

    std::uint64_t written = 0;
    if (bitCount != 0) {
        // The register's image, most significant byte first; a field bit that falls outside it
        // has no place in the register, so the write fails rather than dropping it.
        std::uint8_t image[8] = {};
        const std::uint64_t old = current.to_uint64();
        for (std::uint32_t i = 0; i < size; ++i) {
            image[i] = static_cast<std::uint8_t>(old >> (8 * (size - 1 - i)));
        }
        const std::uint64_t field = newValue.value.to_uint64();
        const auto count = static_cast<std::uint32_t>(bitCount);
        for (std::uint32_t i = count; i-- > 0;) {
            const std::uint32_t bit = static_cast<std::uint32_t>(firstBit) + (count - 1 - i);
            const bool set = i < 64 && ((field >> i) & 1u) != 0;
            if (SetBufferBit(bit, image, size, static_cast<std::uint32_t>(unitWord),
                             static_cast<std::uint32_t>(byteOffset), false, set) == nullptr) {
                FailRegisterWrite(msg::kRegisterWriteCannotCopy);
            }
        }
        for (std::uint32_t i = 0; i < size; ++i) {
            written = (written << 8) | image[i];
        }
    } else if (description.IsFloating() || newValue.type.IsFloating()) {
        if (size == 4) {
            const float single = newValue.value.to_float();
            std::uint32_t bits = 0;
            std::memcpy(&bits, &single, 4);
            written = bits;
        } else if (size == 8) {
            const double number = newValue.value.to_double();
            std::memcpy(&written, &number, 8);
        } else {
            FailRegisterWrite(msg::kRegisterWriteCannotCopy);
        }
        if (!description.IsFloating()) {
            written = newValue.value.to_uint64();
        }
    } else {
        written = newValue.value.to_uint64();
    }
    const integer_variant value = integer_variant::from_bytes(written, size, false);
    const bool done = thread->WriteRegistersByIndex(registerReference, value);
    // A frame PC kept for the expression may be the register just written.
    if (ProgramFileContext* files = thread->GetProgramFileContext())
        files->ForgetHeldFrame();
    if (!done) {
        FailRegisterWrite(msg::kRegisterWriteCannotWrite);
    }
}
