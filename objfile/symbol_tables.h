#pragma once

// The symbol and source-file tables as the object files hand them out. The symbol layer
// implements them; here are the interfaces and the empty tables of files without symbols.

#include <cstdint>

#include "objfile/table_base.h"

// Linkage symbols.
class CLoSymbolTable : public CTableBase {
public:
    using CTableBase::CTableBase;
    // Forgets what lookups have cached.
    virtual void ResetCaches() {}
};

// Debug symbols.
class CHiSymbolTable : public CTableBase {
public:
    using CTableBase::CTableBase;
    virtual bool HasDSPTypes() { return false; }
    virtual void ResetCaches() {}
};

// Source files.
class CFileTable : public CTableBase {
public:
    using CTableBase::CTableBase;
    // Builds what the table needs; 0 is success.
    virtual int Setup() { return 0; }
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
