#pragma once

// The source files that an object file's debug information names, each reached through a file
// handle, and the empty table of files without debug information.

#include <cstdint>
#include <ostream>
#include <string>

#include "objfile/handles.h"
#include "objfile/table_base.h"

namespace symbols {

class CHiSymbolTable;

class CFileTable : public TCTable<handles::FileHandle, false> {
public:
    using H = handles::FileHandle;
    using TCTable::TCTable;

    virtual std::ostream& Print(std::ostream& out, const H&) { return out; }
    TableRange<H> end() override { return TableRange<H>{this, H(), H()}; }
    bool at_end(const H& file) override { return IsABadHandle(file); }
    H first_symbol() override;
    H iterate(H& file) override;
    // The null handle and a position at or beyond the table's end (low 32 bits of the index,
    // signed); the owner is not examined.
    virtual bool IsABadHandle(const H& file);
    virtual const char* ObjfileName(const H&) { return nullptr; }
    virtual const char* operator[](const H& file) = 0;
    virtual const char* RawFilename(const H& file) { return (*this)[file]; }
    // Whether the high-level table has a line of the file.
    virtual bool HasSource(const H& file);
    virtual H Index(const char* name) = 0;
    virtual std::string Extensions() { return std::string(); }
    virtual H Lookup(const char*, H&, H&, bool) { return handles::NullFileHandle(); }
    virtual H GetFileTableIndexOf(const H&) { return handles::NullFileHandle(); }
    virtual H Next(const H&) { return handles::NullFileHandle(); }
    virtual CFileTable* AbbreviatedTable() = 0;
    virtual CObjFile* SetupTable() { return nullptr; }
    // The handle of a position: the owner id of the table's file in its multiplexer and the
    // position; the null handle when the file has no id there.
    virtual H HandleAt(int index);
    virtual H ExternalFileHandle(const H&) { return handles::NullFileHandle(); }
    virtual H InternalFileHandle(const H&) { return handles::NullFileHandle(); }

    // The high-level table that HasSource asks; none until the object file hands one out.
    virtual CHiSymbolTable* HighLevelTable() { return nullptr; }

protected:
    // The owner id of the table's file in its multiplexer and the position, before any mapping
    // to the multiplexer's union; the null handle when the file has no id there.
    H InternalHandleAt(int index);
};

// The table of a file without debug information: no files, and no names.
class CDefaultFileTable : public CFileTable {
public:
    using CFileTable::CFileTable;
    std::int32_t Elements() override { return 0; }
    H iterate(H&) override { return handles::NullFileHandle(); }
    const char* operator[](const H&) override { return nullptr; }
    const char* RawFilename(const H&) override { return nullptr; }
    bool HasSource(const H&) override { return false; }
    H Index(const char*) override { return handles::NullFileHandle(); }
    std::string Extensions() override { return std::string(); }
    CFileTable* AbbreviatedTable() override { return this; }
};

// The text after the last backslash, then after the last slash of what remains.
const char* BaseName(const char* path);
// Appends each "|"-separated piece of `list` that `extensions` does not already hold as a
// substring, "|" between pieces.
void AddExtensions(const std::string& list, std::string& extensions);

} // namespace symbols
