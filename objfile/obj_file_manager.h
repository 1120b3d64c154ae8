#pragma once

// Keeps the object files loaded through it, keyed by name and modification time, so that
// multiplexers loading the same unchanged file share one object file; files whose release was
// asked for wait in a release list until their owner flushes it.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CObjFile;
class CObjFileMux;
class CRawFile;

class CObjFileManager {
public:
    virtual ~CObjFileManager() = default;
    static std::shared_ptr<CObjFileManager> Create();
};

struct ObjFileKey {
    std::string name;
    std::uint32_t time = 0;
};
// Names compare without regard to letter case.
bool operator==(const ObjFileKey& a, const ObjFileKey& b);
// A key whose name has every backslash turned into "/".
ObjFileKey MakeFileKey(const std::string& name, std::uint32_t time);

class CObjFileManagerImpl : public CObjFileManager {
public:
    // Makes the object file of a path, or of a raw file, for a multiplexer; empty when the
    // file is of no known kind (the maker has reported why).
    using PathOpener = std::function<std::shared_ptr<CObjFile>(const std::string&, CObjFileMux&)>;
    using RawProber =
        std::function<std::shared_ptr<CObjFile>(std::shared_ptr<CRawFile>, CObjFileMux&)>;

    CObjFileManagerImpl();
    ~CObjFileManagerImpl() override;

    // A new multiplexer over this manager's files (Create with this manager).
    virtual std::shared_ptr<CObjFileMux> MakeMux(std::uint32_t address_kind, int manager_lock);
    // Drops the symbol state every program file of the process shares; nothing is kept here.
    virtual void ReleaseSymbolState() {}

    // The object file for a path: the cached one of an equal key, else a newly made one.
    std::shared_ptr<CObjFile> Load(const std::string& path, CObjFileMux& mux);
    std::shared_ptr<CObjFile> Add(std::shared_ptr<CRawFile> raw, CObjFileMux& mux);
    // Moves the file of the key to the release list unless someone else still holds it.
    void Unload(const ObjFileKey& key);
    void FlushReleased();
    // The cached file's index, or -1; the caller holds the cache lock.
    int Find(const ObjFileKey& key);

    void SetPathOpener(PathOpener opener) { open_path_ = std::move(opener); }
    void SetRawProber(RawProber prober) { probe_raw_ = std::move(prober); }

    std::recursive_mutex& CacheLock() { return cache_lock_; }
    std::size_t CachedCount();
    std::size_t ReleasedCount();

private:
    std::shared_ptr<CObjFile> cache_or_keep(std::shared_ptr<CObjFile> file);

    std::recursive_mutex cache_lock_;
    std::recursive_mutex release_lock_;
    std::vector<std::shared_ptr<CObjFile>> cache_;
    std::vector<std::shared_ptr<CObjFile>> released_;
    PathOpener open_path_;
    RawProber probe_raw_;
};
