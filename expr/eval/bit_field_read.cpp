// The read of a bit-field member: the bytes of the structure that declares it, read whole from
// target memory (or taken from the pieces a location program assembled the object from, or from
// a by-value object's own eight bytes), and the member's bits picked out of them as the debug
// information places them.

#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"
#include "expr/context/expression_context.h"
#include "expr/eval/subscript_steps.h"
#include "expr/rpn/rpn_form.h"
#include "expr/target/target_access.h"
#include "expr/target/target_read_cache.h"
#include "library/message_catalogue.h"
#include "symbols/hi_symbol_table.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

[[noreturn]] void BitFieldReadFails(msg::Number message) {
    throw ExpressionGeneralFailure(Messages[message], std::string());
}

} // namespace

void CExpressionContext::ReadBitField(std::uint64_t objectAddress, const ExpressionType& memberType,
                                      std::int32_t storageSize, std::int32_t space,
                                      std::uint64_t& bits, bool byValue,
                                      const LocationPieces* pieces,
                                      std::vector<CObjFileExpr::Operand>* origins) {
    bits = 0;
    if (byValue)
        result.ClearAddress();
    else
        result.SetAddress(objectAddress);
    const CGenericSymHandle& symbol = memberType.symbol;
    if (symbol.InLowLevelTable())
        BitFieldReadFails(msg::kInvalidLowSymbolOperation);
    symbols::CHiSymbolTable* table = symbol.Table();
    if (!symbol.InHighLevelTable() || table == nullptr || table->IsABadHandle(symbol.high) ||
        programFileContext == nullptr)
        return;

    std::uint32_t kind = ProgramFileContext::ValueKind::kNone;
    ProgramFileContext::RegisterRecord reg;
    const std::uint64_t location =
        programFileContext->SymbolValue(symbol, kind, reg, 0, nullptr).to_uint64();
    // Positions in 64 bits: damaged debug information cannot wrap them round.
    const std::int64_t byteOffset = static_cast<std::uint32_t>(location);
    const std::int64_t bitOffset = static_cast<std::int32_t>(location >> 32);
    if (!byValue)
        result.SetAddress(objectAddress + static_cast<std::uint64_t>(byteOffset));
    const std::int64_t count = -static_cast<std::int64_t>(table->Size(symbol.high));
    const bool isSigned = memberType.IsIntegral() && !memberType.IsUnsigned();
    const std::int64_t firstBit = bitOffset + 8 * byteOffset;
    if (count < 0 || firstBit < 0 || firstBit > 0x7fffffff)
        BitFieldReadFails(msg::kInvalidMember);
    const std::int32_t unit = memberType.Size(false);
    result.bitCount = static_cast<std::int32_t>(count);
    result.firstBit = static_cast<std::int32_t>(firstBit);
    result.byteOffset = static_cast<std::int32_t>(byteOffset);
    result.unitWord = unit;
    result.bitFieldExtra = storageSize;
    if (storageSize <= 0 || count == 0)
        return;
    // The storage is the declaring structure's size as the debug information gives it; a size
    // beyond any structure a bit field lives in is refused before anything is read.
    if (count > 64 ||
        static_cast<std::uint32_t>(storageSize) > ExpressionValue::kMaxBitFieldStorage)
        BitFieldReadFails(msg::kInvalidAccessSize);

    const auto storage = static_cast<std::size_t>(storageSize);
    std::vector<std::uint8_t> buffer(storage, 0);
    if (!byValue) {
        MemoryAccessOptions request;
        request.memoryType[0] = static_cast<std::uint32_t>(space);
        const TargetAddress where(thread->addressKind() == TargetAddress::kind_32
                                      ? objectAddress & 0xffffffffu
                                      : objectAddress,
                                  thread->addressKind(), static_cast<std::uint32_t>(space));
        // The structure's bytes, once read in this operation (a listing reads each of its
        // bit fields' storage), are not read again.
        TargetReadCache* cache = TargetReadCache::Of(thread);
        const bool kept =
            cache != nullptr &&
            cache->Find(where.value, where.space, request.requestFlags, storage, buffer.data());
        const MemoryAccessResults read =
            kept ? MemoryAccessResults()
                 : thread->ReadMemoryChecked(where, storage, buffer.data(), request);
        if (!kept && read.AllSucceeded() && cache != nullptr)
            cache->Keep(where.value, where.space, request.requestFlags, buffer.data(), storage);
        if (!kept && !read.AllSucceeded()) {
            if (read.FirstFailureCode() == 3)
                SetError(Messages[msg::kInvalidWordAccessSize], false);
            else
                CheckMemoryReadable(static_cast<std::uint32_t>(where.value),
                                    static_cast<std::uint32_t>(where.value >> 32),
                                    static_cast<std::uint32_t>(storage),
                                    static_cast<std::uint32_t>(space));
            return;
        }
    } else if (pieces != nullptr) {
        // A value the location program assembled from pieces (registers, bits of registers,
        // memory): its bytes lie as the structure's would in target memory.
        if (pieces->bytes.size() < storage)
            BitFieldReadFails(msg::kOpPieceSizeMismatch);
        std::copy_n(pieces->bytes.begin(), storage, buffer.begin());
        result.fieldOfPieces = true;
    } else {
        // A by-value object offers its eight value bytes and nothing beyond them.
        std::uint8_t held[8];
        ValueObjectBytes(objectAddress, storageSize, thread->description().threadWord != 0, held);
        std::copy_n(held, std::min<std::size_t>(storage, 8), buffer.begin());
    }

    const bool swap = thread->description().threadWord == 0;
    // Where each bit of a field of pieces is kept, for a write of the field: a bit outside the
    // pieces is kept nowhere.
    const bool placed = pieces != nullptr && byValue;
    const bool placesKnown = placed && pieces->places.size() == 8 * pieces->bytes.size();
    std::vector<symbols::BitPlace> places;
    if (placed)
        places.assign(static_cast<std::size_t>(count), symbols::BitPlace());
    bool last = false;
    for (std::int64_t i = 0; i < count; ++i) {
        std::int64_t index = firstBit + count - 1 - i;
        if (swap && bitOffset < 0 && index < 8 * byteOffset)
            index += 16 * static_cast<std::int64_t>(unit);
        last = false;
        // The byte is checked once mirrored: an index past the storage may land inside it.
        if (index < 0 || index > 0xffffffffll)
            continue;
        try {
            const BufferBitPosition at = BitBufferAddress(
                static_cast<std::uint32_t>(index), buffer.data(), buffer.size(),
                static_cast<std::uint32_t>(unit), static_cast<std::uint32_t>(byteOffset), swap);
            last = (*at.byte & at.mask) != 0;
            // Where the bit came from, when the pieces tell it: the origin of the bit itself,
            // not of its whole byte, which bit pieces share with the neighbouring fields. The
            // pieces hold a byte's origins in the order its bits were filled: from the least
            // significant bit on a little-endian target, from the most significant one on a
            // big-endian target.
            if (placed) {
                const auto byte = static_cast<std::size_t>(at.byte - buffer.data());
                int shift = 0;
                while (shift < 7 && (at.mask >> shift) != 1)
                    ++shift;
                const std::size_t slot =
                    8 * byte + static_cast<std::size_t>(swap ? shift : 7 - shift);
                if (origins != nullptr && slot < pieces->origins.size())
                    origins->push_back(pieces->origins[slot]);
                places[static_cast<std::size_t>(i)] =
                    placesKnown ? pieces->places[slot]
                                : symbols::BitPlace{symbols::BitPlace::kValue, 0, 0};
            }
        } catch (const std::runtime_error&) {
            // A bit outside the bytes read reads as 0.
        }
        if (last)
            bits |= std::uint64_t{1} << i;
    }
    if (last && isSigned && count < 64)
        bits |= ~std::uint64_t{0} << count;
    if (placed)
        result.bitPlaces = std::move(places);
}
