#include "debug/gdb/raw_file_from_image.h"

#include "debug/gdb/gdb_client.h"

#include <ostream>

namespace {

// The longest single read: the object-file readers ask for headers and tables, never for a
// whole image at once.
constexpr std::uint64_t kMaxRead = 1 << 24;

} // namespace

CRawFileFromImage::CRawFileFromImage(CGDBClient& client, const TargetAddress& base,
                                     std::uint64_t size, bool flag)
    : client_(client), base_(base), size_(size), flag_(flag),
      name_("<< ELF loaded from memory image at " + base.ToString() + ">>") {}

CRawFileFromImage::~CRawFileFromImage() = default;

std::uint64_t CRawFileFromImage::Read(std::uint64_t offset, void* destination,
                                      std::uint64_t length) {
    if (length > kMaxRead)
        return read_failed;
    TargetAddress at = base_;
    at += integer_variant(static_cast<std::uint64_t>(static_cast<std::uint32_t>(offset)));
    std::uint32_t got = 0;
    client_.ReadMemory(at, static_cast<std::uint32_t>(length), destination, got);
    return got == length ? length : read_failed;
}

bool CRawFileFromImage::Permits(int option) {
    if (flag_)
        return option == 1 || option == 4;
    return option == 2 || option == 3 || option == 4;
}

std::ostream& CRawFileFromImage::Print(std::ostream& out) {
    return out << "virtual file from image";
}
