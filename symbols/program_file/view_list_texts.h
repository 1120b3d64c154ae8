#pragma once

// What the script classes of the view lists add: a list's text made from the texts of its
// items, and membership by the items' own equality.

#include <memory>
#include <string>

#include "symbols/program_file/program_file_views.h"

namespace program_file {

std::string ListText(SymbolList& list);
std::string ListText(SymbolScopeList& list);
std::string ListText(SectionList& list);
std::string ListText(ScopeList& list);
std::string ListText(SourceList& list);
std::string ListText(SourceFileList& list);

bool ListHolds(SymbolList& list, Symbol& wanted);
// A pair holds the symbol when its symbol equals it.
bool ListHolds(SymbolScopeList& list, Symbol& wanted);
// Sections are the same when their handles are.
bool ListHolds(SectionList& list, Section& wanted);
bool ListHolds(ScopeList& list, Scope& wanted);
bool ListHolds(SourceList& list, Source& wanted);
bool ListHolds(SourceFileList& list, const std::string& wanted);

} // namespace program_file
