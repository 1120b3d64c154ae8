#include "scripting/operations/loading/text_object_files.h"

namespace Scripting {

TextObjectImage ReadTextObjectFile(TextObjectFormat, const std::string&) {
    return TextObjectImage();
}

bool DownloadTextObjectImage(
    const TextObjectImage& image,
    const std::function<bool(std::uint64_t, const std::vector<std::uint8_t>&)>& write,
    const std::function<void(std::uint64_t)>& finish, zel::progress& progress) {
    if (image.records.empty()) {
        return false;
    }
    const double total = static_cast<double>(image.records.size());
    progress.set_percentage(0.0);
    std::size_t written = 0;
    for (const auto& record : image.records) {
        if (!write(record.first, record.second)) {
            return false;
        }
        ++written;
        progress.set_percentage(static_cast<double>(written) * 100.0 / total);
    }
    if (image.startAddress) {
        finish(*image.startAddress);
    }
    return true;
}

} // namespace Scripting
