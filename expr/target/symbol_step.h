#pragma once

// The evaluation step that reads a variable through its debug location, and the registers of a
// slice of a composite location.

#include "debug/threads/program_file_context.h"
#include "expr/operands/typed_value_record.h"
#include "objfile/obj_file_expr.h"

#include <cstdint>
#include <optional>
#include <vector>

class CExpressionContext;

// Where the symbol step finds a variable's value.
namespace symbol_location {
constexpr std::uint32_t kCallStackRegister = 2;
constexpr std::uint32_t kHiddenByMapping = 4;
constexpr std::uint32_t kConstant = 8;
constexpr std::uint32_t kRegister = 16;
constexpr std::uint32_t kAddress = 32;
constexpr std::uint32_t kComputedAddress = 64;
constexpr std::uint32_t kIntegralConstant = 256;
constexpr std::uint32_t kPieces = 1024;
constexpr std::uint32_t kImplicitValue = 2048;
constexpr std::uint32_t kOwnAddress = 4096;
constexpr std::uint32_t kNone = 0;
// The mark of a composite location whose pieces all lie in memory.
constexpr std::uint32_t kUniformMemory = 0x1000000;
} // namespace symbol_location

// The step's location kind of a kind the program-file context reports for a symbol value (its
// mark of a composite location kept); kNone for a location without data.
std::uint32_t SymbolStepLocationKind(std::uint32_t contextKind);

// Reads the variable of entry's symbol into entry by its location; throws
// ExpressionGeneralFailure with the reason when the variable cannot be read.
void ReadSymbolOperand(CExpressionContext& context, TypedValueRecord& entry);

// A register or field of the board description's registers lies where its register does: its
// value, read there, becomes the described bits (masked and shifted as the description says)
// rather than the whole register. Any other symbol's value is left.
void ExtractDescribedField(TypedValueRecord& entry, const CGenericSymHandle& symbol);

// The value of a variable with a composite location: the object's bytes as the location
// program assembled them, with each bit's origin, become entry's pieces (pieces given without
// those bytes: each piece's value in the target's byte order, of unknown origin), the assembled
// value its value, and the context's result lists each piece's size and value.
void StoreCompositeValue(CExpressionContext& context, TypedValueRecord& entry,
                         const ProgramFileContext::LocationPieces& pieces, const variant& value);

// Where each bit of the number of size bytes at offset of the pieces is kept, its least
// significant bit first: the pieces hold the number as the target's memory would (on a
// big-endian target its most significant byte first) and each byte's places in the order its
// bits were filled. Bits past the pieces are kept nowhere; pieces that do not tell where their
// bits are kept give values without storage.
std::vector<symbols::BitPlace> CompositeValuePlaces(const LocationPieces& pieces,
                                                    std::uint64_t offset, std::uint64_t size,
                                                    bool bigEndian);

// The address of a composite value whose bytes are one stretch of memory in their order (pieces
// at consecutive addresses, the first byte's address first); none for a composite any of whose
// bits lies elsewhere (a register, a value, nowhere) or out of order, which has no address.
std::optional<std::uint64_t> CompositeMemoryStart(const ProgramFileContext::LocationPieces& pieces);

// Checks the per-bit location descriptors of a slice of a composite location and records the
// registers they name on the context's result; a bit kept nowhere throws "Variable has no usable
// location information", except while an assignment's destination is located.
void LocationRegisters(CExpressionContext& context,
                       const std::vector<CObjFileExpr::Operand>& descriptors);
