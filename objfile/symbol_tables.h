#pragma once

// The symbol and source-file tables as the object files hand them out. The symbol layer
// implements them; here are the interfaces and the empty tables of files without symbols.

#include <cstdint>
#include <string>
#include <vector>

#include "objfile/handles.h"
#include "objfile/hi_symbol_table_types.h"
#include "objfile/symbol_handles.h"
#include "objfile/table_base.h"

// Linkage symbols.
class CLoSymbolTable : public CTableBase {
public:
    using CTableBase::CTableBase;
    // Forgets what lookups have cached.
    virtual void ResetCaches() {}
    // The address space of the entry; 0 when the table knows none.
    virtual std::uint32_t AddressSpace(const SymbolTableHandle& /*low*/) { return 0; }
};

// Debug symbols. The questions the handle navigation asks answer a null handle, an empty list or
// expression, 0 or an empty name when the table has no answer, as a table without symbols does.
class CHiSymbolTable : public CTableBase, public CHiSymbolTableTypes {
public:
    using CTableBase::CTableBase;
    virtual bool HasDSPTypes() { return false; }
    virtual void ResetCaches() {}

    virtual SymbolTableHandle TypeHandle(const CGenericSymHandle& /*symbol*/) { return {}; }
    virtual SymbolTableHandle TypeHandle(const CGenericScopeHandle& /*scope*/) { return {}; }
    virtual SymbolTableHandle ReturnTypeHandle(const CGenericSymHandle& /*symbol*/) { return {}; }
    virtual SymbolTableHandle ScopeHandle(const CGenericSymHandle& /*symbol*/) { return {}; }
    virtual SymbolTableHandle ScopeHandle(const CGenericTypeHandle& /*type*/) { return {}; }
    virtual SymbolTableHandle EnclosingScope(const CGenericScopeHandle& /*scope*/) { return {}; }
    virtual SymbolTableHandle EnclosingScope(const CGenericScopeHandle& /*scope*/,
                                             std::uint8_t /*flag*/) {
        return {};
    }
    virtual SymbolTableHandle NextSymHandle(const CGenericSymHandle& /*symbol*/) { return {}; }
    virtual SymbolTableHandle EnumElement(const CGenericTypeHandle& /*type*/,
                                          std::int64_t /*value*/, std::uint32_t /*index*/) {
        return {};
    }
    virtual SymbolTableHandle SUCMembersHandle(const CGenericTypeHandle& /*type*/) { return {}; }
    virtual SymbolTableHandle SUCBaseMembersHandle(const CGenericTypeHandle& /*type*/) {
        return {};
    }
    virtual SymbolTableHandle ScopeSymsHandle(const CGenericScopeHandle& /*scope*/) { return {}; }
    virtual SymbolTableHandle SymHandle(const CGenericScopeHandle& /*scope*/) { return {}; }
    virtual SymbolTableHandle SourceScope(const CGenericSourceHandle& /*source*/) { return {}; }
    virtual SymbolTableHandle FuncScope(const CGenericScopeHandle& /*scope*/) { return {}; }
    virtual int Kind(const CGenericScopeHandle& /*scope*/) { return 0; }
    virtual std::string Name(const CGenericSymHandle& /*symbol*/) { return std::string(); }
    virtual std::vector<SymbolTableHandle> ObjectInstances(const CGenericSourceHandle& /*source*/) {
        return {};
    }
    virtual std::uint32_t AddressSpace(const CGenericSymHandle& /*symbol*/) { return 0; }
    virtual SymbolTableHandle MakeBasicTypeHandle(std::uint32_t /*a*/, std::uint32_t /*b*/,
                                                  std::uint32_t /*c*/, std::uint32_t /*d*/) {
        return {};
    }
    virtual SymbolTableHandle SourceInfo(std::uint64_t /*a*/, std::uint64_t /*b*/,
                                         std::uint64_t /*c*/, std::uint64_t /*d*/, int /*last*/) {
        return {};
    }
    virtual SymbolTableHandle SourceInfo(std::uint64_t /*a*/, std::uint64_t /*b*/,
                                         std::uint64_t /*c*/, int /*last*/) {
        return {};
    }
    virtual SymbolTableHandle SourceAt(std::uint64_t /*position*/, bool /*flag*/) { return {}; }
    virtual SymbolTableHandle ScopeAt(std::uint64_t /*position*/) { return {}; }
    virtual SymbolTableHandle LookUp(const CGenericScopeHandle& /*scope*/,
                                     const std::string& /*name*/, std::uint32_t /*options*/,
                                     int /*last*/) {
        return {};
    }
    virtual SymbolTableHandle LookUp(const CGenericScopeHandle& /*scope*/,
                                     const CGenericSymHandle& /*symbol*/,
                                     const std::string& /*name*/, std::uint32_t /*options*/,
                                     int /*last*/) {
        return {};
    }
    virtual std::vector<SymbolTableHandle> Parameters(const CGenericSymHandle& /*function*/) {
        return {};
    }
    // Where the symbol lives in the frame whose program address is given; empty when it has no
    // location.
    virtual ObjFileExprPtr Location(const CGenericSymHandle& /*symbol*/, std::uint64_t /*frame*/) {
        return {};
    }
    // The expression of the symbol's value that the request asks for; empty when there is none.
    virtual ObjFileExprPtr Value(const CGenericSymHandle& /*symbol*/, std::uint32_t /*request*/) {
        return {};
    }
    // The directory in which the file's unit was compiled; empty when the table knows none.
    virtual std::string CompileDirectory(const handles::FileHandle& /*file*/) {
        return std::string();
    }
    // The include directories under which the file's name lies, in order; none for a file named
    // from its compile directory.
    virtual std::vector<std::string> IncludeDirectories(const handles::FileHandle& /*file*/) {
        return {};
    }
};

// Source files. Beside the full table of the files the debug information names, the table keeps
// an abbreviated one, of the names by which users give files. Both answer name lookups with full
// table handles. A table without files answers every handle as bad.
class CFileTable : public CTableBase {
public:
    // What a lookup by name found: an entry; the null handle (nothing); or the no-match handle
    // with the entries whose names may still be meant, in table order.
    struct Lookup {
        handles::FileHandle found = handles::NullFileHandle();
        std::vector<handles::FileHandle> candidates;
    };

    using CTableBase::CTableBase;
    // Builds what the table needs; 0 is success.
    virtual int Setup() { return 0; }
    virtual bool IsABadHandle(const handles::FileHandle& /*file*/) { return true; }
    virtual bool HasSource(const handles::FileHandle& /*file*/) { return false; }
    // The file's name as the debug information records it.
    virtual std::string RawFileName(const handles::FileHandle& /*file*/) { return std::string(); }
    // The file-name extensions of the program's sources, as one text.
    virtual std::string Extensions() { return std::string(); }
    // Every entry, first to last.
    virtual std::vector<handles::FileHandle> Entries() { return {}; }
    virtual Lookup Find(const std::string& /*name*/) { return {}; }

    virtual std::int32_t AbbreviatedElements() { return 0; }
    virtual Lookup FindAbbreviated(const std::string& /*name*/) { return {}; }
    // The file's name in the abbreviated table.
    virtual std::string AbbreviatedName(const handles::FileHandle& /*file*/) {
        return std::string();
    }
};

class CDefaultLoSymbolTable : public CLoSymbolTable {
public:
    using CLoSymbolTable::CLoSymbolTable;
    std::int32_t Elements() override { return 0; }
};

class CDefaultHiSymbolTable : public CHiSymbolTable {
public:
    using CHiSymbolTable::CHiSymbolTable;
    std::int32_t Elements() override { return 0; }
};

class CDefaultFileTable : public CFileTable {
public:
    using CFileTable::CFileTable;
    std::int32_t Elements() override { return 0; }
};
