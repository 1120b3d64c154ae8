#include "objfile/obj_file_manager.h"

#include <strings.h>

#include <algorithm>

#include "objfile/obj_file.h"
#include "objfile/obj_file_mux.h"

std::shared_ptr<CObjFileManager> CObjFileManager::Create() {
    return std::make_shared<CObjFileManagerImpl>();
}

bool operator==(const ObjFileKey& a, const ObjFileKey& b) {
    return a.time == b.time && strcasecmp(a.name.c_str(), b.name.c_str()) == 0;
}

ObjFileKey MakeFileKey(const std::string& name, std::uint32_t time) {
    return ObjFileKey{CObjFileMux::ConvertPathSeparators(name, '/'), time};
}

namespace {

ObjFileKey key_of(CObjFile& file) {
    const char* name = file.SimpleName();
    return MakeFileKey(name ? name : "", static_cast<std::uint32_t>(file.Time()));
}

} // namespace

CObjFileManagerImpl::CObjFileManagerImpl() = default;

std::shared_ptr<CObjFileMux> CObjFileManagerImpl::MakeMux(std::uint32_t address_kind,
                                                          int manager_lock) {
    return CObjFileMux::Create(this, manager_lock, static_cast<int>(address_kind));
}

CObjFileManagerImpl::~CObjFileManagerImpl() {
    {
        std::lock_guard<std::recursive_mutex> hold(cache_lock_);
        cache_.clear();
    }
    std::lock_guard<std::recursive_mutex> hold(release_lock_);
    released_.clear();
}

int CObjFileManagerImpl::Find(const ObjFileKey& key) {
    for (std::size_t i = 0; i < cache_.size(); ++i)
        if (key_of(*cache_[i]) == key)
            return static_cast<int>(i);
    return -1;
}

std::shared_ptr<CObjFile> CObjFileManagerImpl::cache_or_keep(std::shared_ptr<CObjFile> file) {
    if (!file)
        return file;
    const int at = Find(key_of(*file));
    if (at >= 0)
        return cache_[static_cast<std::size_t>(at)];
    cache_.push_back(file);
    return file;
}

std::shared_ptr<CObjFile> CObjFileManagerImpl::Load(const std::string& path, CObjFileMux& mux) {
    if (path.empty() || !open_path_)
        return nullptr;
    std::lock_guard<std::recursive_mutex> hold(cache_lock_);
    return cache_or_keep(open_path_(path, mux));
}

std::shared_ptr<CObjFile> CObjFileManagerImpl::Add(std::shared_ptr<CRawFile> raw,
                                                   CObjFileMux& mux) {
    if (!probe_raw_)
        return nullptr;
    std::lock_guard<std::recursive_mutex> hold(cache_lock_);
    return cache_or_keep(probe_raw_(std::move(raw), mux));
}

void CObjFileManagerImpl::Unload(const ObjFileKey& key) {
    std::shared_ptr<CObjFile> taken;
    {
        std::lock_guard<std::recursive_mutex> hold(cache_lock_);
        const int at = Find(key);
        if (at < 0 || cache_[static_cast<std::size_t>(at)].use_count() > 1)
            return;
        taken = std::move(cache_[static_cast<std::size_t>(at)]);
        cache_.erase(cache_.begin() + at);
    }
    std::lock_guard<std::recursive_mutex> hold(release_lock_);
    released_.push_back(std::move(taken));
}

void CObjFileManagerImpl::FlushReleased() {
    std::lock_guard<std::recursive_mutex> hold(release_lock_);
    while (!released_.empty())
        released_.erase(released_.begin());
}

std::size_t CObjFileManagerImpl::CachedCount() {
    std::lock_guard<std::recursive_mutex> hold(cache_lock_);
    return cache_.size();
}

std::size_t CObjFileManagerImpl::ReleasedCount() {
    std::lock_guard<std::recursive_mutex> hold(release_lock_);
    return released_.size();
}
