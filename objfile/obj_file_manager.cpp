#include "objfile/obj_file_manager.h"

#include <strings.h>

#include "objfile/elf/elf_generics.h"
#include "objfile/elf/elf_obj.h"
#include "objfile/elf/file_testers.h"
#include "objfile/obj_file.h"
#include "objfile/obj_file_errors.h"
#include "objfile/obj_file_mux.h"
#include "objfile/raw_file.h"

std::shared_ptr<CObjFileManager>
CObjFileManager::Create(std::shared_ptr<const CSymbolTableMaker> tables) {
    return std::make_shared<CObjFileManagerImpl>(std::move(tables));
}

namespace {

template <class T>
bool unknown_or_equal(T a, T b) {
    return a == 0 || b == 0 || a == b;
}

} // namespace

bool operator==(const FileKey& a, const FileKey& b) {
    return a.time == b.time && unknown_or_equal(a.size, b.size) &&
           unknown_or_equal(a.time_ns, b.time_ns) &&
           strcasecmp(a.name.c_str(), b.name.c_str()) == 0;
}

FileKey MakeFileKey(const std::string& name, std::uint32_t time) {
    return FileKey{CObjFileMux::ConvertPathSeparators(name, '/'), time};
}

FileKey MakeFileKey(const std::string& name, const FileStamp& stamp) {
    FileKey key = MakeFileKey(name, stamp.time);
    key.size = stamp.size;
    key.time_ns = stamp.time_ns;
    return key;
}

// A manager opens real ELF files: the ELF tester makes the ELF object file.
CObjFileManagerImpl::CObjFileManagerImpl(std::shared_ptr<const CSymbolTableMaker> tables)
    : tables_(std::move(tables)) {
    if (!tables_)
        throw ObjFile::internal_processing_error("CObjFileManagerImpl");
    InstallELFObjCreator();
}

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

// The name and the time come from the file each time: they are what it answers now.
FileKey CObjFileManagerImpl::key_of(const Cached& entry) {
    const char* name = entry.file->SimpleName();
    FileKey key = MakeFileKey(name ? name : "", static_cast<std::uint32_t>(entry.file->Time()));
    key.size = entry.stamp.size;
    key.time_ns = entry.stamp.time_ns;
    return key;
}

const CObjFileManagerImpl::Cached* CObjFileManagerImpl::entry_of(const CObjFile& file) {
    for (const Cached& entry : cache_)
        if (entry.file.get() == &file)
            return &entry;
    return nullptr;
}

int CObjFileManagerImpl::Find(const FileKey& key) {
    for (std::size_t i = 0; i < cache_.size(); ++i)
        if (key_of(cache_[i]) == key)
            return static_cast<int>(i);
    return not_found;
}

FileKey CObjFileManagerImpl::KeyOf(CObjFile& file) {
    std::lock_guard<std::recursive_mutex> hold(cache_lock_);
    if (const Cached* entry = entry_of(file))
        return key_of(*entry);
    const char* name = file.SimpleName();
    return MakeFileKey(name ? name : "", static_cast<std::uint32_t>(file.Time()));
}

bool CObjFileManagerImpl::IsCurrent(CObjFile& file) {
    FileStamp then;
    {
        std::lock_guard<std::recursive_mutex> hold(cache_lock_);
        const Cached* entry = entry_of(file);
        if (entry == nullptr || entry->stamp.time_ns == 0)
            return true;
        then = entry->stamp;
    }
    const char* name = file.SimpleName();
    return name != nullptr && FileSizeAndTime(name) == then;
}

std::shared_ptr<CObjFile> CObjFileManagerImpl::probe(std::shared_ptr<CRawFile> raw,
                                                     CObjFileMux& mux) {
    if (probe_raw_)
        return probe_raw_(std::move(raw), mux);
    return std::shared_ptr<CObjFile>(ProbeRawFile(std::move(raw), mux));
}

std::shared_ptr<CObjFile> CObjFileManagerImpl::cache_or_keep(std::shared_ptr<CObjFile> file,
                                                             const FileStamp& stamp) {
    if (!file)
        return file;
    Cached entry{std::move(file), stamp};
    const int at = Find(key_of(entry));
    if (at != not_found)
        return cache_[static_cast<std::size_t>(at)].file;
    cache_.push_back(entry);
    return entry.file;
}

std::shared_ptr<CObjFile> CObjFileManagerImpl::load_from_disk(const std::string& path,
                                                              CObjFileMux& mux) {
    const FileStamp stamp = FileSizeAndTime(path);
    if (stamp.size == 0 || stamp.time == 0) {
        mux.ReportError(stamp.size == 0 && stamp.time != 0 ? 47002 : 47001, "", false);
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> hold(cache_lock_);
    const int at = Find(MakeFileKey(path, stamp));
    if (at != not_found) {
        std::shared_ptr<CObjFile> cached = cache_[static_cast<std::size_t>(at)].file;
        return CheckAddressKind(mux, cached->address_kind()) ? cached : nullptr;
    }
    const auto time = static_cast<std::int32_t>(stamp.time);
    std::shared_ptr<CObjFile> file =
        probe_raw_ ? probe_raw_(std::make_shared<CRawFileOnDisk>(path, stamp.size, time), mux)
                   : std::shared_ptr<CObjFile>(OpenObjFileOnDisk(path, mux, stamp.size, time));
    if (file)
        cache_.push_back(Cached{file, stamp});
    return file;
}

std::shared_ptr<CObjFile> CObjFileManagerImpl::Load(const std::string& path, CObjFileMux& mux) {
    if (path.empty())
        return nullptr;
    if (!open_path_)
        return load_from_disk(path, mux);
    std::lock_guard<std::recursive_mutex> hold(cache_lock_);
    std::shared_ptr<CObjFile> file = cache_or_keep(open_path_(path, mux), FileStamp());
    return !file || CheckAddressKind(mux, file->address_kind()) ? file : nullptr;
}

std::shared_ptr<CObjFile> CObjFileManagerImpl::Add(std::shared_ptr<CRawFile> raw,
                                                   CObjFileMux& mux) {
    std::lock_guard<std::recursive_mutex> hold(cache_lock_);
    FileStamp stamp;
    if (raw) {
        stamp.size = raw->Size();
        stamp.time = raw->Time();
    }
    return cache_or_keep(probe(std::move(raw), mux), stamp);
}

void CObjFileManagerImpl::Unload(const FileKey& key) {
    std::shared_ptr<CObjFile> taken;
    {
        std::lock_guard<std::recursive_mutex> hold(cache_lock_);
        const int at = Find(key);
        if (at == not_found || cache_[static_cast<std::size_t>(at)].file.use_count() > 1)
            return;
        taken = std::move(cache_[static_cast<std::size_t>(at)].file);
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
