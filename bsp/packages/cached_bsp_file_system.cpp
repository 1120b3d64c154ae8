/*
 * Serves parsed documents from a map keyed by path and parses a file again only when its present
 * time stamp differs from the recorded one. Load is the one writer of both maps; HasChanged only
 * compares the stamps for it. Documents are handed out by shared pointer, so a caller keeps its
 * old one after a reload has replaced the entry.
 */
#include "bsp/packages/cached_bsp_file_system.h"

#include "bsp/loader/builtin_register_files.h"
#include "bsp/loader/document_loader.h"
#include "bsp/packages/ziz_files.h"

namespace bsp {

namespace {

std::int32_t RecordedTime(const std::map<std::string, std::int32_t>& times,
                          const std::string& path) {
    auto it = times.find(path);
    return it == times.end() ? 0 : it->second;
}

} // namespace

std::pair<boost::shared_ptr<Doc>, std::int32_t> CachedBspFileSystem::Load(const std::string& path,
                                                                          zel::progress& progress) {
    const bool internal = IsInternalName(path);
    auto cached = documents_.find(path);
    if (cached == documents_.end()) {
        boost::shared_ptr<Doc> document;
        if (internal) {
            std::string text;
            GetInternalFile(path, text);
            document = LoadDocumentText(text, path, default_document_kind);
            times_[path] = 0;
        } else {
            // The stamp is taken before the parse: a write that lands during the parse then gives
            // the file a different stamp, and the next call reloads it.
            times_[path] = FileTime(path);
            document = LoadDocumentFile(path, progress);
        }
        cached = documents_.emplace(path, document).first;
    } else if (!internal && HasChanged(path)) {
        const std::int32_t time = FileTime(path);
        times_[path] = time;
        // A failed reload drops the stale document rather than serving it as current.
        documents_.erase(cached);
        boost::shared_ptr<Doc> document = LoadDocumentFile(path, progress);
        cached = documents_.emplace(path, document).first;
    }
    return {cached->second, RecordedTime(times_, path)};
}

bool CachedBspFileSystem::HasChanged(const std::string& path) const {
    return RecordedTime(times_, path) != FileTime(path);
}

} // namespace bsp
