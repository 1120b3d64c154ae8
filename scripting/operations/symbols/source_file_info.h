#pragma once

// The source-file information lists of the script results: a file with a range of its lines,
// the empty list where there is no source, and the running source tracking of a listing, which
// attaches to each instruction that begins a line the lines shown since the one before.

#include "debug/download/source_file_entry.h"
#include "debug/threads/program_file_context.h"
#include "debug/threads/program_symbol_tables.h"
#include "foundation/numbers/target_address.h"
#include "scripting/values/any.h"

#include <cstdint>

namespace Scripting {
namespace source_info {

// A file's entry: the handle's digits (only with a full path), the full path, "", the two line
// numbers, the abbreviated name and whether the file has source (and source is wanted).
Any SourceFileInfo(const SourceFileEntry& entry, bool source, std::uint32_t first,
                   std::uint32_t second);
// Where there is no source: two empty texts, "", two signed zeros, "" and false.
Any EmptySourceFileInfo();

// The line last shown by a listing: the null file and line 0 before the first.
using ShownLine = ProgramFileContext::SourceRecord;

// The source of a listed instruction at address + offset: when its code begins a line there,
// the file's entry with the lines to show (from after the one shown before, at most 32 back, to
// that line); an empty value otherwise. previous is the listing's tracking, updated here.
Any SourceRangeInfo(const TargetAddress& address, std::uint32_t offset, ProgramFileContext& context,
                    ProgramSymbolTables* tables, ShownLine& previous);

} // namespace source_info
} // namespace Scripting
