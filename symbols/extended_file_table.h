#pragma once

// The source files of all members of a multiplexer as one list of distinct names (letter case
// aside), kept by the multiplexer's extended object file. Each distinct file has a handle of its
// own (the external handle); the table maps the members' handles (internal handles) to those
// and back, and looks names up over the union in an order sorted by base name. It keeps copies
// of every name it holds, so that it outlives the member tables it merged: a renewed extended
// file shares this data after a member is gone.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "symbols/abbreviated_file_table.h"
#include "symbols/file_table.h"

class CObjFileMux;

namespace symbols {

// The file table of an object file of the multiplexer (its members, the default file, the
// extended file); none when the file has no table.
using FileTableOfFile = std::function<CFileTable*(CObjFile*)>;

class CExtendedFileTable : public CFileTable {
public:
    CExtendedFileTable(CObjFile* file, FileTableOfFile tables);
    // Shares the other table's merged data, and copies its abbreviations and sorted list.
    CExtendedFileTable(CObjFile* file, const CExtendedFileTable& other);

    std::int32_t Elements() override { return static_cast<std::int32_t>(info_->files.size()); }
    const char* operator[](const H& file) override;
    const char* RawFilename(const H& file) override;
    // Whether any member's copy of the file has source.
    bool HasSource(const H& file) override;
    H Index(const char* name) override;
    std::string Extensions() override { return info_->extensions; }
    // The base-name range of `name` in `first` and `last` (sorted positions); the position of the
    // file of that full name (letter case aside), one with source preferred, or the no-match
    // handle.
    H Lookup(const char* name, H& first, H& last, bool range_only) override;
    H GetFileTableIndexOf(const H& position) override;
    H Next(const H& position) override;
    CFileTable* AbbreviatedTable() override { return &abbreviated_; }
    // Merges the members once per shared data; answers the first member whose processing was
    // aborted, or none.
    CObjFile* SetupTable() override;
    H HandleAt(int index) override;
    H ExternalFileHandle(const H& internal) override;
    // None when no member, or more than one, has the file.
    H InternalFileHandle(const H& external) override;

    // The table of the member whose owner id that is.
    CFileTable* TableOfOwner(std::uint32_t owner);

private:
    struct FileRecord {
        std::string name;
        std::optional<std::string> raw;
    };
    struct NoCase {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    struct info_s {
        FileTableOfFile tables;
        // A deque keeps the texts in place while files are added.
        std::deque<FileRecord> files;
        std::map<std::string, H, NoCase> by_name;
        std::string extensions;
        std::map<std::uint32_t, bool> has_source;
        std::map<H, H> internal_to_external;
        std::multimap<H, H> external_to_internal;
        bool merged = false;
    };
    struct SortedFileRecord {
        std::string full;
        std::size_t base = 0;
        H file;
        const char* BaseName() const { return full.c_str() + base; }
        static bool Less(const SortedFileRecord& a, const SortedFileRecord& b);
    };
    class SortedFileList {
    public:
        explicit SortedFileList(CExtendedFileTable& table) : table_(table) {}
        SortedFileList(CExtendedFileTable& table, const SortedFileList& other)
            : count_(other.count_), records_(other.records_), table_(table) {}
        void Build();
        H Lookup(const char* name, H& first, H& last, bool range_only);
        H FileAt(const H& position) const;
        static H NextPosition(const H& position);

    private:
        void Dump();

        int count_ = -1;
        std::vector<SortedFileRecord> records_;
        CExtendedFileTable& table_;
    };

    CObjFile* MergeMembers();
    CObjFile* AddMemberFile(CObjFileMux& mux, CObjFile* member);
    void ComputeHasSource();

    std::shared_ptr<info_s> info_;
    CAbbreviatedFileTable abbreviated_;
    SortedFileList sorted_;
};

} // namespace symbols
