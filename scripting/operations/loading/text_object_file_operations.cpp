// The handler's loads of Intel HEX and Motorola S-record files into the current target.

#include "debug/facade/vorn.h"
#include "objfile/text/intel_hex_reader.h"
#include "objfile/text/motorola_srec_reader.h"
#include "scripting/handler/bin_progress_adaptor.h"
#include "scripting/handler/handler.h"

namespace Scripting {

namespace {

const char* const hex_load_failed = "Failed to load hex file ";
const char* const srec_load_failed = "Failed to load srec file ";

// The download's chunk counts as positions of the load's progress object.
class TextDownloadPositions : public CTextObjectFile::Progress {
public:
    explicit TextDownloadPositions(CProgress& progress) : progress_(progress) {}
    void SetRange(std::int32_t low, std::int32_t high) override { progress_.SetRange(low, high); }
    void SetPosition(std::int32_t position) override { progress_.SetPosition(position); }

private:
    CProgress& progress_;
};

} // namespace

void Handler::LoadHex(const std::string& path) {
    BeginCall();
    LoadTextObjectFile<CIntelHex>(path, hex_load_failed);
}

void Handler::LoadSREC(const std::string& path) {
    BeginCall();
    LoadTextObjectFile<CMotorolaSREC>(path, srec_load_failed);
}

template <class Reader>
void Handler::LoadTextObjectFile(const std::string& path, const char* failure) {
    // Neither validated nor held connected: a pending reset does not stop the load.
    const STPID target = CurrentTarget();
    std::string file = path;
    CheckInputFile(file, "Filename");
    zel::null_progress reporter;
    ProgressAdaptor progress(reporter);
    // A broken file leaves the reader without chunks, so that the download fails.
    Reader reader(file);
    reader.Parse();
    if (!DownloadTextObjectFile(reader, progress, target)) {
        throw Error(failure + file);
    }
}

bool Handler::DownloadTextObjectFile(CTextObjectFile& reader, CProgress& progress,
                                     const STPID& target) {
    // The downloader keeps the registry locked for the whole download.
    const auto downloader = registry_->threadView.GetDownloader(target).Acquire();
    TextDownloadPositions positions(progress);
    return reader.Download(*downloader, positions);
}

} // namespace Scripting
