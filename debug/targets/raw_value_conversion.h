#pragma once

// Register and memory values travel as raw bytes in target byte order; the debugger holds them as
// integer_variant values. A floating value is held as the bit image of its IEEE single or double
// precision form, of 4 or 8 bytes.

#include "foundation/numbers/integer_variant.h"

#include <cstdint>
#include <string>

// Copies size bytes, reversing them as the size's swap rule says when swap is set. Sizes 1, 2, 4,
// 8, 12 and 16 copy either way; 3 and 6 only without swapping. False, with nothing written, for
// any other size.
bool CopyRawValue(std::uint32_t size, void* destination, const void* source, bool swap);

// The value's low size bytes (its 16-byte image for size 16) in target order. Sizes 1 and 2 have
// no floating form. False, with nothing written, when the size cannot be written.
bool ValueToRawBytes(std::uint32_t size, bool floating, void* destination,
                     const integer_variant& value, bool swap);

// The value of size raw bytes: unsigned of 1, 2, 4, 8 or 16 bytes. False, with the destination
// unchanged, for a size no value is built of (among them 3, 6 and 12, which CopyRawValue copies)
// and for a floating value of 1 or 2 bytes.
bool RawBytesToValue(std::uint32_t size, bool floating, integer_variant& destination,
                     const void* source, bool swap);

// The address-space descriptor that callers use when they name none.
struct AddressSpaceDescriptor {
    std::uint32_t space = 0;
};
const AddressSpaceDescriptor* GetDefaultAddressSpace();

// The text of a stored character array; empty for a null pointer.
std::string MakeStringFromCString(const char* const& stored);

template <class Holder>
auto GetStoredPointer(const Holder& holder) -> decltype(holder.get()) {
    return holder.get();
}
