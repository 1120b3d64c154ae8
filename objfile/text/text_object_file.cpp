#include "objfile/text/text_object_file.h"

#include <iterator>
#include <vector>

CTextObjectFile::Downloader::~Downloader() = default;

CTextObjectFile::Progress::~Progress() = default;

CTextObjectFile::CTextObjectFile(const std::string& path)
    : CTextRecordReader(ReadWholeFile(path)) {}

CTextObjectFile::~CTextObjectFile() = default;

bool CTextObjectFile::Download(Downloader& downloader, Progress& progress) {
    const Chunks& chunks = GetChunks();
    if (chunks.empty())
        return false;
    progress.SetRange(0, static_cast<std::int32_t>(chunks.size()));
    progress.SetPosition(0);
    // Chunks that follow each other without a gap go to the target as one write of up to
    // kDownloadRunBytes, copied together: a write per record would cost a target round trip
    // per few dozen bytes. A chunk is never split, and overlapping chunks still go one after
    // the other in address order.
    std::vector<std::uint8_t> run;
    std::int32_t written = 0;
    for (auto at = chunks.begin(); at != chunks.end();) {
        const std::uint64_t address = at->first;
        auto next = std::next(at);
        std::int32_t count = 1;
        const std::uint8_t* bytes = at->second.data();
        std::uint64_t size = at->second.size();
        std::uint64_t end = address + size;
        while (next != chunks.end() && next->first == end &&
               end - address + next->second.size() <= kDownloadRunBytes) {
            if (run.empty())
                run.assign(at->second.begin(), at->second.end());
            run.insert(run.end(), next->second.begin(), next->second.end());
            end += next->second.size();
            ++next;
            ++count;
        }
        if (!run.empty()) {
            bytes = run.data();
            size = run.size();
        }
        if (!downloader.Write(TargetAddress(address, TargetAddress::kind_32), size, bytes))
            return false;
        run.clear();
        written += count;
        progress.SetPosition(written);
        at = next;
    }
    if (HasStartAddress())
        downloader.SetEntry(TargetAddress(StartAddress(), TargetAddress::kind_32));
    return true;
}
