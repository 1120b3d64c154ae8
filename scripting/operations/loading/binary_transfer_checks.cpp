#include "scripting/operations/loading/binary_transfer_checks.h"

#include "foundation/text/strings.h"
#include "scripting/values/script_error.h"

#include <sys/stat.h>

#include <algorithm>
#include <limits>

namespace Scripting {

namespace {

const char* const range_passes_end_format =
    "Address 0x%llx with length 0x%llx passes the end of the %d-bit address space";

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
    // A wide range must not wrap past the top of the space to address 0 either.
    const bool passes =
        narrowAddresses
            ? byteAddress > narrow_address_limit || length > narrow_address_limit - byteAddress
            : length != 0 && length - 1 > std::numeric_limits<std::uint64_t>::max() - byteAddress;
    if (passes) {
        throw InvalidArgError(
            zel::format_text(range_passes_end_format, static_cast<unsigned long long>(byteAddress),
                             static_cast<unsigned long long>(length), narrowAddresses ? 32 : 64),
            addressName);
    }
}

} // namespace Scripting
