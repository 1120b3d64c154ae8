#pragma once

// Lists of symbols, and of symbols with the scope they were found in, from both tables of a
// program file: the debug-information symbols first, then the linkage symbols.

#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "objfile/handles.h"
#include "symbols/program_file/program_file_share.h"
#include "symbols/program_file/program_file_views.h"

class SymbolListImpl : public SymbolList {
public:
    SymbolListImpl(const program_file::FileShare& file, std::deque<handles::HiSymHandle> hi,
                   std::deque<handles::LoSymHandle> lo)
        : file_(file), hi_(std::move(hi)), lo_(std::move(lo)) {}
    Symbol* item(std::size_t index) override;
    std::size_t length() override { return hi_.size() + lo_.size(); }

private:
    program_file::FileShare file_;
    std::deque<handles::HiSymHandle> hi_;
    std::deque<handles::LoSymHandle> lo_;
};

class EmptySymbolList : public SymbolList {
public:
    Symbol* item(std::size_t index) override;
    std::size_t length() override { return 0; }
};

class LoSymbolScopeImpl : public SymbolScope {
public:
    LoSymbolScopeImpl(const program_file::FileShare& file, const handles::LoSymHandle& symbol)
        : file_(file), symbol_(symbol) {}
    Symbol* symbol() override;
    Scope* scope() override;

private:
    program_file::FileShare file_;
    handles::LoSymHandle symbol_;
};

class HiSymbolScopeImpl : public SymbolScope {
public:
    HiSymbolScopeImpl(const program_file::FileShare& file, const handles::HiSymHandle& symbol,
                      const handles::HiScopeHandle& scope)
        : file_(file), symbol_(symbol), scope_(scope) {}
    Symbol* symbol() override;
    Scope* scope() override;

private:
    program_file::FileShare file_;
    handles::HiSymHandle symbol_;
    handles::HiScopeHandle scope_;
};

struct hi_symscopes_list_s {
    program_file::FileShare file;
    std::vector<std::pair<handles::HiSymHandle, handles::HiScopeHandle>> found;
};

struct lo_symscopes_list_s {
    program_file::FileShare file;
    std::deque<handles::LoSymHandle> found;
};

class SymbolScopeListImpl : public SymbolScopeList {
public:
    SymbolScopeListImpl(std::shared_ptr<hi_symscopes_list_s> hi,
                        std::shared_ptr<lo_symscopes_list_s> lo)
        : hi_(std::move(hi)), lo_(std::move(lo)) {}
    SymbolScope* item(std::size_t index) override;
    std::size_t length() override;

private:
    std::shared_ptr<hi_symscopes_list_s> hi_;
    std::shared_ptr<lo_symscopes_list_s> lo_;
};
