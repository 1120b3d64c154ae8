#include "scripting/operations/loading/binary_transfer_checks.h"

#include "foundation/text/strings.h"
#include "scripting/values/script_error.h"

#include <sys/stat.h>

#include <algorithm>

namespace Scripting {

namespace {

const char* const range_passes_end_format =
    "Address 0x%llx with length 0x%llx passes the end of the 32-bit address space";

constexpr std::uint64_t narrow_address_limit = std::uint64_t{1} << 32;

} // namespace

std::uint64_t BinaryLoadLength(std::uint64_t requested, std::uint64_t fileSize,
                               std::uint64_t offset) {
    return offset >= fileSize ? 0 : std::min(requested, fileSize - offset);
}

std::uint64_t FileSizeOrZero(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return 0;
    }
    return static_cast<std::uint64_t>(status.st_size);
}

void CheckByteRange(std::uint64_t byteAddress, std::uint64_t length, bool narrowAddresses,
                    const std::string& addressName) {
    if (!narrowAddresses) {
        return;
    }
    if (byteAddress > narrow_address_limit || length > narrow_address_limit - byteAddress) {
        throw InvalidArgError(zel::format_text(range_passes_end_format,
                                               static_cast<unsigned long long>(byteAddress),
                                               static_cast<unsigned long long>(length)),
                              addressName);
    }
}

} // namespace Scripting
