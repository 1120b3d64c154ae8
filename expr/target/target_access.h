#pragma once

// The evaluation steps' access to the target through the thread: values read from memory by
// their type, register values stored by the entry's type, bits of register and memory images,
// and functions called in the target.

#include "expr/operands/typed_value_record.h"
#include "foundation/numbers/integer_variant.h"
#include "foundation/numbers/target_address.h"
#include "foundation/numbers/variant.h"
#include "library/message_catalogue.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CExpressionContext;
class CGenericThread;

// ---- Values from memory. ----
// The bytes of a value that are read as one block: size bytes (at most 8) at address into the
// zeroed 8-byte image, reversed within those size bytes on a big-endian target, so that the
// image holds the value in host order. False when the read did not give every byte. The bytes
// come from the thread's open read cache when it holds them (unless cached is false, as for a
// volatile object) and are kept there.
bool ReadValueBlock(CGenericThread& thread, const TargetAddress& address, std::uint32_t size,
                    std::uint8_t (&image)[8], bool cached = true);

// Sets entry's address and, with readValue, reads its value by its type from the address space;
// failures are set on the context. addressIsObject: the address is the object's own even for a
// reference.
void ReadMemoryValue(CExpressionContext& context, std::uint64_t address, TypedValueRecord& entry,
                     std::int32_t addressSpace, bool addressIsObject, bool readValue);

// The dereference step on top: reads what the pointer value of top points to in the pointer's
// address space (pointerSpace) as operatorType; an implicit pointer only takes the type. top
// then drops its location pieces and argument list.
void DereferenceOperand(CExpressionContext& context, TypedValueRecord& top,
                        const ExpressionType& operatorType, std::int32_t pointerSpace);

// A symbol handle that is not null and names an entry of the kind-3 tables.
bool IsTableKind3Symbol(const CGenericSymHandle& symbol);

// ---- Registers. ----
// Stores a value read from the register into entry by entry's type and records the register on
// the context's result. False for types a register cannot hold.
bool StoreRegisterValue(CExpressionContext& context, TypedValueRecord& entry,
                        const RegisterSpecification& reg, std::int32_t locationWord,
                        const integer_variant& value);
// Sets the error of a failed read of the register.
void RegisterReadFailure(CExpressionContext& context, const RegisterSpecification& reg);
// Reads the register of entry's identity and stores it into entry; false, with the error set,
// when the read or the store fails.
bool ReadRegisterOperand(CExpressionContext& context, TypedValueRecord& entry);

// ---- Bits of byte images. Bit 0 is the most significant bit of the first byte. ----
struct BufferBitPosition {
    std::uint8_t* byte = nullptr;
    std::uint8_t mask = 0;
};
// The byte and mask of the bit; with swap and words of more than one byte the byte is mirrored
// within its word, words counted from byteOffset. std::runtime_error "access off end of buffer"
// when the byte is not inside the buffer.
BufferBitPosition BitBufferAddress(std::uint32_t bit, std::uint8_t* buffer, std::size_t length,
                                   std::uint32_t wordSize, std::uint32_t byteOffset, bool swap);
// Sets or clears the bit; the byte changed, or null when the bit is not inside the buffer.
std::uint8_t* SetBufferBit(std::uint32_t bit, std::uint8_t* buffer, std::size_t length,
                           std::uint32_t wordSize, std::uint32_t byteOffset, bool swap, bool value);

// ---- Target function calls. ----
// Queries the run state again and again while the query succeeds, the state is running (9) and
// the seconds have not passed; the last state.
std::uint32_t WaitForHalt(CGenericThread& thread, std::uint32_t seconds);
// Runs the function at the address with the arguments and reads its result. The registers are
// put back afterwards; after a time-out only into a thread that halted (a thread still running
// is reported in message and keeps its registers).
bool ExecuteFunctionCall(CGenericThread& thread, const TargetAddress& address,
                         const CGenericTypeHandle& function, const std::vector<variant>& arguments,
                         variant& result, std::string& message);
// The catalogue's message that a failed call's text starts with (the longest, when several do):
// a time-out whose thread still runs adds a note of its own. A call that gave no text, or one of
// its own, failed to call the function.
MessageId CallFailureMessage(const std::string& text);
// The values of a call's value arguments (the list's header first, then one text per argument),
// each evaluated in the context's thread and options and converted to the type of the function's
// parameter in its place; an argument past the parameters keeps its own type. Throws
// ExpressionGeneralFailure "Failed to evaluate function call parameter" when one has no value.
std::vector<variant> CallArgumentValues(CExpressionContext& context, const ExpressionType& function,
                                        const std::vector<CallArgument>& arguments);
// Calls the function on the thread that runs calls for the context's thread and stores the
// result into entry by the return type's kind; throws ExpressionGeneralFailure on failure.
void CallTargetFunction(CExpressionContext& context, std::uint64_t address,
                        const ExpressionType& function, const std::vector<variant>& arguments,
                        TypedValueRecord& entry);
