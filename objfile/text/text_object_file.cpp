#include "objfile/text/text_object_file.h"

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
    std::int32_t written = 0;
    for (const auto& chunk : chunks) {
        if (!downloader.Write(TargetAddress(chunk.first, TargetAddress::kind_32),
                              chunk.second.size(), chunk.second.data()))
            return false;
        progress.SetPosition(++written);
    }
    if (HasStartAddress())
        downloader.SetEntry(TargetAddress(StartAddress(), TargetAddress::kind_32));
    return true;
}
