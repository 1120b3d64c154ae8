#include "symbols/program_file/scope_views.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>

#include "objfile/obj_file_mux.h"
#include "symbols/file_table.h"
#include "symbols/hi_symbol_table.h"
#include "symbols/program_file/symbol_lists.h"
#include "symbols/program_file/symbol_views.h"

namespace {

const char* const scope_no_symbol = "scope has no corresponding symbol";
const char* const scope_no_enclosing = "scope has no enclosing scope";
const char* const scope_no_enclosed = "scope has no enclosed scopes";
const char* const scope_no_symbols = "scope contains no symbols";
const char* const scope_list_range = "ScopeList index out of range";
const char* const source_list_range = "SourceList index out of range";
const char* const source_file_list_range = "SourceFileList index out of range";

std::string ScopeViewText(const char* text) {
    return text == nullptr ? std::string() : std::string(text);
}

} // namespace

namespace program_file {

const char* ScopeKindName(int kind) {
    static const char* const names[] = {"Unknown", "Global",   "Namespace",   "File",
                                        "Class",   "Function", "LexicalBlock"};
    return kind >= 0 && kind < 7 ? names[kind] : names[0];
}

int ScopeKindOf(symbols::CHiSymbolTable& table, const handles::HiScopeHandle& scope) {
    switch (table.Kind(scope)) {
    case symbols::CHiSymbolTable::sc_global:
        return 1;
    case symbols::CHiSymbolTable::sc_class:
        return table.IsNamespace(scope) ? 2 : 4;
    case symbols::CHiSymbolTable::sc_file:
        return 3;
    case symbols::CHiSymbolTable::sc_func:
        return 5;
    case symbols::CHiSymbolTable::sc_block:
        return 6;
    default:
        return 0;
    }
}

} // namespace program_file

Scope::~Scope() = default;
ScopeList::~ScopeList() = default;
Source::~Source() = default;
SourceList::~SourceList() = default;
SourceFileList::~SourceFileList() = default;

ScopeImpl::ScopeImpl(const program_file::FileShare& file, const handles::HiScopeHandle& handle)
    : file_(file), table_(file.File().HiSymbolTable()), handle_(handle) {}

bool ScopeImpl::operator==(const Scope& other) {
    program_file::FileLock lock = file_.Lock();
    const auto* scope = dynamic_cast<const ScopeImpl*>(&other);
    return scope != nullptr && scope->table_ == table_ && scope->handle_ == handle_;
}

int ScopeImpl::kind() {
    program_file::FileLock lock = file_.Lock();
    return program_file::ScopeKindOf(*table_, handle_);
}

std::uint64_t ScopeImpl::start_address() {
    program_file::FileLock lock = file_.Lock();
    return table_->StartAddr(handle_).value;
}

std::uint64_t ScopeImpl::end_address() {
    program_file::FileLock lock = file_.Lock();
    return table_->EndAddr(handle_).value;
}

Symbol* ScopeImpl::symbol() {
    program_file::FileLock lock = file_.Lock();
    const handles::HiSymHandle s = table_->SymHandle(handle_);
    if (table_->IsABadHandle(s)) {
        program_file::ThrowProgramFileError(scope_no_symbol);
    }
    return new HiSymbolImpl(file_, s);
}

Scope* ScopeImpl::enclosing_scope() {
    program_file::FileLock lock = file_.Lock();
    const handles::HiScopeHandle e = table_->EnclosingScope(handle_, false);
    if (table_->IsABadHandle(e)) {
        program_file::ThrowProgramFileError(scope_no_enclosing);
    }
    return new ScopeImpl(file_, e);
}

ScopeList* ScopeImpl::enclosed_scopes() {
    program_file::FileLock lock = file_.Lock();
    std::vector<handles::HiScopeHandle> enclosed;
    table_->EnclosedScopes(handle_, enclosed);
    if (enclosed.empty()) {
        program_file::ThrowProgramFileError(scope_no_enclosed);
    }
    return new ScopeListImpl(file_, std::move(enclosed));
}

SymbolList* ScopeImpl::symbols() {
    program_file::FileLock lock = file_.Lock();
    handles::HiSymListHandle list = table_->ScopeSymsHandle(handle_);
    if (table_->IsABadHandle(list)) {
        program_file::ThrowProgramFileError(scope_no_symbols);
    }
    std::deque<handles::HiSymHandle> found;
    // A list of damaged debug information may not end: no scope holds more symbols than the
    // table has.
    const std::size_t bound = static_cast<std::size_t>(std::max(table_->AllElements(), 0)) +
                              static_cast<std::size_t>(std::max(table_->Elements(), 0)) + 1;
    for (handles::HiSymHandle s = table_->NextSymHandle(list);
         !table_->IsABadHandle(s) && found.size() <= bound; s = table_->NextSymHandle(list)) {
        found.push_back(s);
    }
    if (found.empty()) {
        program_file::ThrowProgramFileError(scope_no_symbols);
    }
    return new SymbolListImpl(file_, found, {});
}

std::string ScopeImpl::__repr__() {
    return program_file::HandleText(handle_);
}

std::string ScopeImpl::__str__() {
    program_file::FileLock lock = file_.Lock();
    const int k = kind();
    std::string text = std::string("Scope(") + program_file::ScopeKindName(k);
    const auto symbol_name = [&] {
        std::unique_ptr<Symbol> s(symbol());
        return s->name();
    };
    const auto range = [&] {
        return "[" + file_.AddressText(start_address()) + ", " + file_.AddressText(end_address()) +
               ")";
    };
    switch (k) {
    case 3:
        return text + " " + ScopeViewText(table_->FileName(handle_)) + ")";
    case 2:
        return text + " " + symbol_name() + ")";
    case 4:
        return text + " " + symbol_name() + " " + std::to_string(end_address()) + ")";
    case 5:
        text += " '" + symbol_name() + "'";
        return text + range() + ")";
    case 6:
        return text + range() + ")";
    default:
        return text + ")";
    }
}

SourceImpl::SourceImpl(const program_file::FileShare& file, const handles::HiSourceHandle& handle)
    : file_(file), table_(file.File().HiSymbolTable()), handle_(handle) {}

std::string SourceImpl::filename() {
    program_file::FileLock lock = file_.Lock();
    return ScopeViewText(table_->FileName(handle_));
}

int SourceImpl::line() {
    program_file::FileLock lock = file_.Lock();
    return table_->LineNo(handle_);
}

Scope* SourceImpl::scope() {
    program_file::FileLock lock = file_.Lock();
    return new ScopeImpl(file_, table_->SourceScope(handle_));
}

std::uint64_t SourceImpl::start_address() {
    program_file::FileLock lock = file_.Lock();
    return table_->LineStartAddr(handle_).value;
}

std::uint64_t SourceImpl::end_address() {
    program_file::FileLock lock = file_.Lock();
    return table_->LineEndAddr(handle_).value;
}

SourceList* SourceImpl::instances() {
    program_file::FileLock lock = file_.Lock();
    std::vector<handles::HiSourceHandle> found;
    table_->ObjectInstances(handle_, found);
    return new SourceListImpl(file_, std::move(found));
}

std::string SourceImpl::__repr__() {
    return program_file::HandleText(handle_);
}

Scope* ScopeListImpl::item(std::size_t index) {
    if (index >= handles_.size()) {
        program_file::ThrowProgramFileError(scope_list_range);
    }
    return new ScopeImpl(file_, handles_[index]);
}

Source* SourceListImpl::item(std::size_t index) {
    if (index >= handles_.size()) {
        throw std::out_of_range(source_list_range);
    }
    return new SourceImpl(file_, handles_[index]);
}

SourceFileListImpl::SourceFileListImpl(const program_file::FileShare& file, bool only_with_source)
    : file_(file), table_(file.File().FileTable()), every_file_(!only_with_source) {
    program_file::FileLock lock = file_.Lock();
    for (TableRange<handles::FileHandle> r = table_->begin(); r != table_->end();
         r.current = table_->iterate(r.next)) {
        if (every_file_ || table_->HasSource(r.current)) {
            handles_.push_back(r.current);
        }
    }
}

std::string SourceFileListImpl::item(std::size_t index) {
    if (index >= handles_.size()) {
        throw std::out_of_range(source_file_list_range);
    }
    program_file::FileLock lock = file_.Lock();
    return ScopeViewText((*table_)[handles_[index]]);
}
