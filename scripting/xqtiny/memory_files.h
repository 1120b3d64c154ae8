#pragma once

// Headerless binary files of target memory: a plain run of 8-, 16-, 32- or 64-bit elements, each
// stored little-endian whatever the target's byte order (with 8-bit elements, a byte image).

#include "foundation/numbers/target_address.h"
#include "scripting/xqtiny/target_selection.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Scripting {

class XQtinyImpl;

// The elements of the file's first min(file length, maxLength) bytes, rounded down to whole
// elements. A file that does not open or is empty raises InvalidArgError "Unable to open '<the
// name made absolute>'" naming "Filename"; more than the transfer limit raises its length error;
// a short read raises Error "Unable to read all data from file".
template <class T>
std::vector<T> ReadMemoryFile(const std::string& name, std::uint64_t maxLength);

// Reads ceil(length / sizeof(T)) elements from start, then writes them to the file, replacing
// it: a failed read leaves an existing file untouched. Error "Unable to create the file" or
// "Unable to write the file" when the host refuses.
template <class T>
bool SaveMemoryFile(XQtinyImpl& impl, const TargetSelection& selection, const std::string& name,
                    const TargetAddress& start, std::uint32_t length, std::int32_t memoryType,
                    std::optional<std::int32_t> asid);

// The file form of elements and back (little-endian bytes).
template <class T>
std::vector<std::uint8_t> ElementsToFileBytes(const std::vector<T>& elements);
template <class T>
std::vector<T> ElementsFromFileBytes(const std::vector<std::uint8_t>& bytes);

} // namespace Scripting
