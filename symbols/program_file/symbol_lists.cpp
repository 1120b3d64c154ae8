#include "symbols/program_file/symbol_lists.h"

#include <stdexcept>

#include "symbols/program_file/scope_views.h"
#include "symbols/program_file/symbol_views.h"

namespace {

const char* const symbol_list_range = "SymbolList index out of range";
const char* const symbol_scope_list_range = "SymbolScopeList index out of range";
const char* const symbol_scope_none = "symbol has no scope";

} // namespace

SymbolList::~SymbolList() = default;
SymbolScope::~SymbolScope() = default;
SymbolScopeList::~SymbolScopeList() = default;

Symbol* SymbolListImpl::item(std::size_t index) {
    if (index >= length()) {
        throw std::out_of_range(symbol_list_range);
    }
    if (index < hi_.size()) {
        return new HiSymbolImpl(file_, hi_[index]);
    }
    return new LoSymbolImpl(file_, lo_[index - hi_.size()]);
}

Symbol* EmptySymbolList::item(std::size_t) {
    throw std::out_of_range(symbol_list_range);
}

Symbol* LoSymbolScopeImpl::symbol() {
    return new LoSymbolImpl(file_, symbol_);
}

Scope* LoSymbolScopeImpl::scope() {
    program_file::ThrowProgramFileError(symbol_scope_none);
}

Symbol* HiSymbolScopeImpl::symbol() {
    return new HiSymbolImpl(file_, symbol_);
}

Scope* HiSymbolScopeImpl::scope() {
    return new ScopeImpl(file_, scope_);
}

std::size_t SymbolScopeListImpl::length() {
    return (hi_ ? hi_->found.size() : 0) + (lo_ ? lo_->found.size() : 0);
}

SymbolScope* SymbolScopeListImpl::item(std::size_t index) {
    if (index >= length()) {
        throw std::out_of_range(symbol_scope_list_range);
    }
    const std::size_t pairs = hi_ ? hi_->found.size() : 0;
    if (index < pairs) {
        return new HiSymbolScopeImpl(hi_->file, hi_->found[index].first, hi_->found[index].second);
    }
    return new LoSymbolScopeImpl(lo_->file, lo_->found[index - pairs]);
}
