#pragma once

// The objects a script browses a program file with: its sections and segments, the scopes and
// source lines of its debug information, its symbols and types, and lists of each. Every object
// an operation answers by pointer is new and belongs to the caller; every view keeps a share of
// the program file, so it stays usable after the ProgramFile and the list that made it are gone.

#include <cstddef>
#include <cstdint>
#include <string>

#include "scripting/values/any.h"

class Symbol;
class SymbolList;
class Scope;
class Type;

class Section {
public:
    virtual ~Section();
    // The section table's type code (see SectionKindName).
    virtual int kind() = 0;
    // Bit 0 writable, bit 1 allocated, bit 2 executable.
    virtual int attributes() = 0;
    virtual std::string name() = 0;
    virtual std::uint64_t virtual_address() = 0;
    virtual std::uint64_t physical_address() = 0;
    virtual int address_space() = 0;
    virtual std::int64_t size() = 0;
    virtual std::int64_t memory_size() = 0;
    virtual std::int64_t alignment() = 0;
    virtual int word_size() = 0;
    // The bytes the file holds for the section, as binary data (empty without any).
    virtual Scripting::Any contents() = 0;
    // Whether this segment holds the other section in its memory image.
    virtual bool contains(const Section& other) = 0;
    virtual std::string __repr__() = 0;
    virtual std::string __str__() = 0;
};

class SectionList {
public:
    SectionList() = default;
    SectionList(const SectionList&) = delete;
    SectionList& operator=(const SectionList&) = delete;
    virtual ~SectionList();
    virtual Section* item(std::size_t index) = 0;
    virtual std::size_t length() = 0;
};

class DeclarationCoordinates {
public:
    DeclarationCoordinates(const std::string& file, std::uint32_t at) : filename(file), line(at) {}
    std::string filename;
    std::uint32_t line;
};

class Source;

class SourceList {
public:
    SourceList() = default;
    SourceList(const SourceList&) = delete;
    SourceList& operator=(const SourceList&) = delete;
    virtual ~SourceList();
    virtual Source* item(std::size_t index) = 0;
    virtual std::size_t length() = 0;
};

class Source {
public:
    virtual ~Source();
    virtual std::string filename() = 0;
    virtual int line() = 0;
    virtual Scope* scope() = 0;
    virtual std::uint64_t start_address() = 0;
    virtual std::uint64_t end_address() = 0;
    // The other places the same source line was compiled to.
    virtual SourceList* instances() = 0;
    virtual std::string __repr__() = 0;
};

class SourceFileList {
public:
    SourceFileList() = default;
    SourceFileList(const SourceFileList&) = delete;
    SourceFileList& operator=(const SourceFileList&) = delete;
    virtual ~SourceFileList();
    virtual std::string item(std::size_t index) = 0;
    virtual std::size_t length() = 0;
};

class ScopeList;

class Scope {
public:
    virtual ~Scope();
    virtual bool operator==(const Scope& other) = 0;
    // 0 unknown, 1 global, 2 namespace, 3 file, 4 class, 5 function, 6 lexical block.
    virtual int kind() = 0;
    virtual std::uint64_t start_address() = 0;
    virtual std::uint64_t end_address() = 0;
    virtual Symbol* symbol() = 0;
    virtual Scope* enclosing_scope() = 0;
    virtual ScopeList* enclosed_scopes() = 0;
    virtual SymbolList* symbols() = 0;
    virtual std::string __repr__() = 0;
    virtual std::string __str__() = 0;
};

class ScopeList {
public:
    ScopeList() = default;
    ScopeList(const ScopeList&) = delete;
    ScopeList& operator=(const ScopeList&) = delete;
    virtual ~ScopeList();
    virtual Scope* item(std::size_t index) = 0;
    virtual std::size_t length() = 0;
};

class Type {
public:
    virtual ~Type();
    virtual bool operator==(const Type& other) = 0;
    // The script's type kinds (see HiTypeImpl::kind).
    virtual int kind() = 0;
    // Bit 0 const, bit 1 volatile.
    virtual int modifiers() = 0;
    virtual Scope* scope() = 0;
    virtual Type* referenced_type() = 0;
    virtual std::string c_declaration() = 0;
    virtual std::string __repr__() = 0;
};

class Symbol {
public:
    virtual ~Symbol();
    virtual bool operator==(const Symbol& other) = 0;
    virtual std::string name() = 0;
    virtual std::string mangled_name() = 0;
    virtual std::int64_t size() = 0;
    virtual std::uint64_t value() = 0;
    // See SymbolKindName.
    virtual int kind() = 0;
    virtual Type* type() = 0;
    virtual Scope* scope() = 0;
    virtual Scope* enclosing_scope() = 0;
    virtual int address_space() = 0;
    virtual std::string c_declaration() = 0;
    virtual DeclarationCoordinates* declaration_coordinates() = 0;
    virtual std::string __repr__() = 0;
    // Kind, name, value, size and address space; a symbol without a value shows no value.
    std::string __str__();
};

class SymbolList {
public:
    SymbolList() = default;
    SymbolList(const SymbolList&) = delete;
    SymbolList& operator=(const SymbolList&) = delete;
    virtual ~SymbolList();
    virtual Symbol* item(std::size_t index) = 0;
    virtual std::size_t length() = 0;
};

// A symbol and the scope it was found in.
class SymbolScope {
public:
    virtual ~SymbolScope();
    virtual Symbol* symbol() = 0;
    virtual Scope* scope() = 0;
};

class SymbolScopeList {
public:
    SymbolScopeList() = default;
    SymbolScopeList(const SymbolScopeList&) = delete;
    SymbolScopeList& operator=(const SymbolScopeList&) = delete;
    virtual ~SymbolScopeList();
    virtual SymbolScope* item(std::size_t index) = 0;
    virtual std::size_t length() = 0;
};

namespace program_file {

// "Other", "Standard", ... "Interpreter" for the kinds 0 to 11, "Invalid Type value" otherwise.
const char* SectionKindName(int kind);
// "Unknown", "Global", "Namespace", "File", "Class", "Function", "LexicalBlock"; "Unknown" for
// any other kind.
const char* ScopeKindName(int kind);
// "Unknown", "Tag", "Constant", ... "Namespace" for the kinds 0 to 9; "Unknown" otherwise.
const char* SymbolKindName(int kind);

} // namespace program_file
