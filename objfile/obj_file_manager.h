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

#include "objfile/support/file_utilities.h"

class CObjFile;
class CObjFileMux;
class CRawFile;
class CSymbolTableMaker;

class CObjFileManager {
public:
    virtual ~CObjFileManager() = default;
    // A manager whose multiplexers and files get their symbol tables from `tables`.
    static std::shared_ptr<CObjFileManager> Create(std::shared_ptr<const CSymbolTableMaker> tables);
};

// What identifies one state of a loaded file. A file read from disk also carries its full size
// and its modification time to the nanosecond, so that a file rewritten within the second of
// its last modification (a program rebuilt at once) is not taken for the one read before.
struct FileKey {
    std::string name;
    std::uint32_t time = 0;
    // 0 when not known: a file made from another source, or a key made from name and time.
    std::uint64_t size = 0;
    std::int64_t time_ns = 0;
};
// Names compare without regard to letter case; the size and the nanosecond time count only
// when both keys know them.
bool operator==(const FileKey& a, const FileKey& b);
// A key whose name has every backslash turned into "/".
FileKey MakeFileKey(const std::string& name, std::uint32_t time);
// The same, with the size and the nanosecond time of a file on disk.
FileKey MakeFileKey(const std::string& name, const FileStamp& stamp);

class CObjFileManagerImpl : public CObjFileManager {
public:
    // Makes the object file of a path without reading the disk (files from other sources, the
    // tests); empty when there is none.
    using PathOpener = std::function<std::shared_ptr<CObjFile>(const std::string&, CObjFileMux&)>;
    // Makes the object file of a raw file, or answers empty with the reason reported through
    // the multiplexer. Without one, the registered file testers do it.
    using RawProber =
        std::function<std::shared_ptr<CObjFile>(std::shared_ptr<CRawFile>, CObjFileMux&)>;

    static constexpr int not_found = -1;

    // The maker of the symbol tables of this manager's files and multiplexers; without one,
    // this throws ObjFile::internal_processing_error.
    explicit CObjFileManagerImpl(std::shared_ptr<const CSymbolTableMaker> tables);
    ~CObjFileManagerImpl() override;

    // A new multiplexer over this manager's files (Create with this manager).
    virtual std::shared_ptr<CObjFileMux> MakeMux(std::uint32_t address_kind, int manager_lock);
    // Drops the symbol state every program file of the process shares; nothing is kept here.
    virtual void ReleaseSymbolState() {}

    // The object file of a path on disk: the cached one of an equal key when it fits the
    // multiplexer's address kind, else one newly made by the testers. A missing, unreadable
    // or non-regular file reports 47001, an empty one 47002; both answer empty.
    std::shared_ptr<CObjFile> Load(const std::string& path, CObjFileMux& mux);
    // The object file of a raw file the caller opened, or the cached one equal to it.
    std::shared_ptr<CObjFile> Add(std::shared_ptr<CRawFile> raw, CObjFileMux& mux);
    // Moves the file of the key to the release list unless someone else still holds it.
    void Unload(const FileKey& key);
    // Destroys the files of the release list whose last reference it holds.
    void FlushReleased();
    // The cached file's index, or not_found; the caller holds the cache lock.
    int Find(const FileKey& key);
    // The key under which the file is cached (with its size and nanosecond time), or the key of
    // its name and time when it is not cached here.
    FileKey KeyOf(CObjFile& file);
    // False when the file was read from disk and its size or time there has changed since
    // (looked up under its name); true otherwise, also for files that came from elsewhere.
    bool IsCurrent(CObjFile& file);

    void SetPathOpener(PathOpener opener) { open_path_ = std::move(opener); }
    void SetRawProber(RawProber prober) { probe_raw_ = std::move(prober); }

    std::recursive_mutex& CacheLock() { return cache_lock_; }
    const CSymbolTableMaker& SymbolTables() const { return *tables_; }
    const std::shared_ptr<const CSymbolTableMaker>& SharedSymbolTables() const { return tables_; }
    std::size_t CachedCount();
    std::size_t ReleasedCount();

private:
    struct Cached {
        std::shared_ptr<CObjFile> file;
        // Of the file on disk when it was read; the nanosecond time is 0 when it came from
        // elsewhere.
        FileStamp stamp;
    };

    FileKey key_of(const Cached& entry);
    const Cached* entry_of(const CObjFile& file);
    std::shared_ptr<CObjFile> probe(std::shared_ptr<CRawFile> raw, CObjFileMux& mux);
    std::shared_ptr<CObjFile> cache_or_keep(std::shared_ptr<CObjFile> file, const FileStamp& stamp);
    std::shared_ptr<CObjFile> load_from_disk(const std::string& path, CObjFileMux& mux);

    std::shared_ptr<const CSymbolTableMaker> tables_;
    std::recursive_mutex cache_lock_;
    std::recursive_mutex release_lock_;
    std::vector<Cached> cache_;
    std::vector<std::shared_ptr<CObjFile>> released_;
    PathOpener open_path_;
    RawProber probe_raw_;
};
