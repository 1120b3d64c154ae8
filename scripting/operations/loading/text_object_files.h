#pragma once

// Intel HEX and Motorola S-record files as their records: each record's address and bytes, in
// address order, and the start address the file names, if any.

#include "foundation/log/logger.h"

#include <boost/optional.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace Scripting {

enum class TextObjectFormat { intel_hex, motorola_srec };

struct TextObjectImage {
    std::map<std::uint64_t, std::vector<std::uint8_t>> records;
    boost::optional<std::uint64_t> startAddress;
};

// The records of the file. A file whose format is broken gives no records; so, until the
// readers of both formats are there, does every file.
TextObjectImage ReadTextObjectFile(TextObjectFormat format, const std::string& path);

// Puts the image into memory record by record, in address order, through write (address, bytes:
// true when every access succeeded), and then hands the start address, if any, to finish.
// False at once for an image without records, and at the first write that does not fully
// succeed (the records before it stay written). The progress object counts records.
bool DownloadTextObjectImage(
    const TextObjectImage& image,
    const std::function<bool(std::uint64_t, const std::vector<std::uint8_t>&)>& write,
    const std::function<void(std::uint64_t)>& finish, zel::progress& progress);

} // namespace Scripting
