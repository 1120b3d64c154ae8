#pragma once

// Scopes and source lines of a program file's debug information, and its source files.

#include <cstdint>
#include <vector>

#include "objfile/handles.h"
#include "symbols/program_file/program_file_share.h"
#include "symbols/program_file/program_file_views.h"

class ScopeImpl : public Scope {
public:
    ScopeImpl(const program_file::FileShare& file, const handles::HiScopeHandle& handle);
    bool operator==(const Scope& other) override;
    int kind() override;
    std::uint64_t start_address() override;
    std::uint64_t end_address() override;
    Symbol* symbol() override;
    Scope* enclosing_scope() override;
    ScopeList* enclosed_scopes() override;
    SymbolList* symbols() override;
    std::string __repr__() override;
    std::string __str__() override;

    symbols::CHiSymbolTable* Table() const { return table_; }
    const handles::HiScopeHandle& Handle() const { return handle_; }

private:
    program_file::FileShare file_;
    symbols::CHiSymbolTable* table_;
    handles::HiScopeHandle handle_;
};

class SourceImpl : public Source {
public:
    SourceImpl(const program_file::FileShare& file, const handles::HiSourceHandle& handle);
    std::string filename() override;
    int line() override;
    Scope* scope() override;
    std::uint64_t start_address() override;
    std::uint64_t end_address() override;
    SourceList* instances() override;
    std::string __repr__() override;

private:
    program_file::FileShare file_;
    symbols::CHiSymbolTable* table_;
    handles::HiSourceHandle handle_;
};

class ScopeListImpl : public ScopeList {
public:
    ScopeListImpl(const program_file::FileShare& file, std::vector<handles::HiScopeHandle> handles)
        : file_(file), handles_(std::move(handles)) {}
    Scope* item(std::size_t index) override;
    std::size_t length() override { return handles_.size(); }

private:
    program_file::FileShare file_;
    std::vector<handles::HiScopeHandle> handles_;
};

class SourceListImpl : public SourceList {
public:
    SourceListImpl(const program_file::FileShare& file,
                   std::vector<handles::HiSourceHandle> handles)
        : file_(file), handles_(std::move(handles)) {}
    Source* item(std::size_t index) override;
    std::size_t length() override { return handles_.size(); }

private:
    program_file::FileShare file_;
    std::vector<handles::HiSourceHandle> handles_;
};

class SourceFileListImpl : public SourceFileList {
public:
    // Every file of the file table, or only those the debug information has lines of.
    SourceFileListImpl(const program_file::FileShare& file, bool only_with_source);
    std::string item(std::size_t index) override;
    std::size_t length() override { return handles_.size(); }

private:
    program_file::FileShare file_;
    symbols::CFileTable* table_;
    bool every_file_;
    std::vector<handles::FileHandle> handles_;
};

namespace program_file {

// The script's scope kind of a scope of the table.
int ScopeKindOf(symbols::CHiSymbolTable& table, const handles::HiScopeHandle& scope);

} // namespace program_file
