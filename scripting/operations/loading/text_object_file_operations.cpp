// The handler's loads of Intel HEX and Motorola S-record files into the current target.

#include "debug/facade/vorn.h"
#include "scripting/handler/handler.h"
#include "scripting/operations/loading/text_object_files.h"
#include "scripting/values/callback_adaptors.h"

namespace Scripting {

namespace {

const char* const hex_load_failed = "Failed to load hex file ";
const char* const srec_load_failed = "Failed to load srec file ";

} // namespace

void Handler::LoadHex(const std::string& path) {
    BeginCall();
    LoadTextObjectFile(path, 0);
}

void Handler::LoadSREC(const std::string& path) {
    BeginCall();
    LoadTextObjectFile(path, 1);
}

void Handler::LoadTextObjectFile(const std::string& path, int format) {
    // Neither validated nor held connected: a pending reset does not stop the load.
    const STPID target = CurrentTarget();
    std::string file = path;
    CheckInputFile(file, "Filename");
    zel::null_progress progress;
    const TextObjectImage image = ReadTextObjectFile(
        format == 0 ? TextObjectFormat::intel_hex : TextObjectFormat::motorola_srec, file);

    // The downloader keeps the registry locked for the whole download.
    const auto downloader = registry_->threadView.GetDownloader(target).Acquire();
    const std::uint32_t width = registry_->threadView.GetAddressWidthMode(target);
    const auto write = [&](std::uint64_t address, const std::vector<std::uint8_t>& bytes) {
        // Records need not be whole words.
        MemoryAccessOptions request;
        request.width = address % 4 == 0 && bytes.size() % 4 == 0 ? 4 : 1;
        const MemoryAccessResults results = registry_->threadView.WriteMemory(
            target, TargetAddress(address, width), bytes.size(), bytes.data(), request);
        return !results.AnyFailed();
    };
    const auto finish = [&](std::uint64_t address) {
        const integer_variant pc = width == TargetAddress::kind_32
                                       ? integer_variant(static_cast<std::uint32_t>(address))
                                       : integer_variant(address);
        registry_->threadView.WriteRegister(target, "pc", pc, false);
    };
    if (!DownloadTextObjectImage(image, write, finish, progress)) {
        throw Error((format == 0 ? hex_load_failed : srec_load_failed) + file);
    }
}

} // namespace Scripting
