#include "scripting/xqtiny/memory_files.h"

#include "foundation/os/file_system.h"
#include "scripting/values/script_error.h"
#include "scripting/xqtiny/shared_utilities.h"
#include "scripting/xqtiny/typed_memory.h"

#include <algorithm>
#include <fstream>

namespace Scripting {

namespace {

constexpr const char* unable_to_open_text = "Unable to open '";
constexpr const char* short_read_text = "Unable to read all data from file";
constexpr const char* unable_to_create_text = "Unable to create the file";
constexpr const char* unable_to_write_text = "Unable to write the file";

} // namespace

template <class T>
std::vector<std::uint8_t> ElementsToFileBytes(const std::vector<T>& elements) {
    std::vector<std::uint8_t> bytes(elements.size() * sizeof(T));
    for (std::size_t i = 0; i < elements.size(); ++i) {
        for (std::size_t b = 0; b < sizeof(T); ++b) {
            bytes[i * sizeof(T) + b] = static_cast<std::uint8_t>(elements[i] >> (8 * b));
        }
    }
    return bytes;
}

template <class T>
std::vector<T> ElementsFromFileBytes(const std::vector<std::uint8_t>& bytes) {
    std::vector<T> elements(bytes.size() / sizeof(T));
    for (std::size_t i = 0; i < elements.size(); ++i) {
        T value = 0;
        for (std::size_t b = 0; b < sizeof(T); ++b) {
            value = static_cast<T>(value | static_cast<T>(T{bytes[i * sizeof(T) + b]} << (8 * b)));
        }
        elements[i] = value;
    }
    return elements;
}

template <class T>
std::vector<T> ReadMemoryFile(const std::string& name, std::uint64_t maxLength) {
    std::ifstream file(name, std::ios::binary);
    const std::uint64_t fileLength = file ? StreamLength(file) : 0;
    if (fileLength == 0) {
        ThrowInvalidArg(unable_to_open_text + file_ops::absolute_path(name, '/') + "'", "Filename");
    }
    std::uint64_t length = std::min(fileLength, maxLength);
    length -= length % sizeof(T);
    // Larger than any 32-bit length: refused by the same check.
    CheckTransferLength(static_cast<std::uint32_t>(std::min<std::uint64_t>(length, 0xFFFFFFFFu)));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    if (!file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length))) {
        ThrowError(short_read_text);
    }
    return ElementsFromFileBytes<T>(bytes);
}

template <class T>
bool SaveMemoryFile(XQtinyImpl& impl, const TargetSelection& selection, const std::string& name,
                    const TargetAddress& start, std::uint32_t length, std::int32_t memoryType,
                    std::optional<std::int32_t> asid) {
    CheckTransferLength(length);
    const auto n = static_cast<std::uint32_t>((std::uint64_t{length} + sizeof(T) - 1) / sizeof(T));
    const std::vector<std::uint8_t> bytes =
        ElementsToFileBytes(ReadMemoryElements<T>(impl, selection, start, n, memoryType, asid));
    std::ofstream file(name, std::ios::binary | std::ios::trunc);
    if (!file) {
        ThrowError(unable_to_create_text);
    }
    if (!file.write(reinterpret_cast<const char*>(bytes.data()),
                    static_cast<std::streamsize>(bytes.size())) ||
        !file.flush()) {
        ThrowError(unable_to_write_text);
    }
    return true;
}

#define XQ_MEMORY_FILES(T)                                                                         \
    template std::vector<std::uint8_t> ElementsToFileBytes<T>(const std::vector<T>&);              \
    template std::vector<T> ElementsFromFileBytes<T>(const std::vector<std::uint8_t>&);            \
    template std::vector<T> ReadMemoryFile<T>(const std::string&, std::uint64_t);                  \
    template bool SaveMemoryFile<T>(XQtinyImpl&, const TargetSelection&, const std::string&,       \
                                    const TargetAddress&, std::uint32_t, std::int32_t,             \
                                    std::optional<std::int32_t>);
XQ_MEMORY_FILES(std::uint8_t)
XQ_MEMORY_FILES(std::uint16_t)
XQ_MEMORY_FILES(std::uint32_t)
XQ_MEMORY_FILES(std::uint64_t)
#undef XQ_MEMORY_FILES

} // namespace Scripting
