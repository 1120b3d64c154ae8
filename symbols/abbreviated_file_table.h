#pragma once

// The files of the union of a multiplexer's members under abbreviated names: each file is shown
// by the shortest run of trailing path components that no other file of the union shares, and
// can be looked up by such a run (or any longer one).

#include <map>
#include <string>
#include <vector>

#include "symbols/file_table.h"

namespace symbols {

class CExtendedFileTable;

class CAbbreviatedFileTable : public CFileTable {
public:
    explicit CAbbreviatedFileTable(CExtendedFileTable& extended);
    CAbbreviatedFileTable(CExtendedFileTable& extended, const CAbbreviatedFileTable& other);

    std::int32_t Elements() override { return static_cast<std::int32_t>(abbreviations_.size()); }
    H iterate(H& file) override;
    // "" for a handle the union finds bad; a handle it accepts but that has no abbreviation yet
    // gets an empty one.
    const char* operator[](const H& file) override;
    bool HasSource(const H& file) override;
    // The file of that whole name (letter case aside), or the first file in sorted order whose
    // name ends in the query's path components, compared byte for byte.
    H Index(const char* name) override;
    H Lookup(const char* name, H& first, H& last, bool range_only) override;
    H GetFileTableIndexOf(const H& position) override;
    H Next(const H& position) override;
    CFileTable* AbbreviatedTable() override { return this; }

    // Gives every file of the union its abbreviation; the union's merge runs it.
    void Build();

private:
    struct WorkRecord;
    // Groups of names that share their components up to a depth are taken from a stack of
    // ranges rather than by recursion: names of thousands of equal components are not deep.
    void Abbreviate(std::vector<WorkRecord>& records);

    CExtendedFileTable& extended_;
    std::map<H, std::string> abbreviations_;
};

} // namespace symbols
