#pragma once

// The symbol tables of a target for one operation, and the handle arguments read against them.

#include "debug/facade/locked_symbol_table.h"
#include "debug/facade/vorn.h"
#include "debug/threads/program_file_context.h"
#include "debug/threads/program_symbol_tables.h"

#include <string>

namespace symbol_access {

// The tables of the target's program files; the record holds the registry lock and the symbol
// lock until it goes. Error when the target has no program file with symbol tables.
ProgramSymbolTables& TablesOf(CVORN& registry, const STPID& target, LockedSymbolTable& record);
// The tables when the target has them, else null; the record holds the locks either way.
ProgramSymbolTables* TablesIfAny(CVORN& registry, const STPID& target, LockedSymbolTable& record);

// The thread's view of its program files when a program file is loaded on it, else null; the
// record holds the registry lock and the symbol lock either way.
ProgramFileContext* ProgramContextIfAny(CVORN& registry, const STPID& target,
                                        LockedSymbolTable& record);
// The same; error when no program file is loaded.
ProgramFileContext& ProgramContextOf(CVORN& registry, const STPID& target,
                                     LockedSymbolTable& record);

// A file handle argument: InvalidArgError "'<text>' is a badly formatted handle." naming the
// argument.
handles::FileHandle ParseFileHandle(const std::string& text, const std::string& argumentName);
// A type handle, bound to the processor object for the I/O owner and to the debug information
// otherwise; InvalidArgError "'<text>' is not a valid type handle." when the tables call it bad.
handles::HiTypeHandle ParseTypeHandle(const std::string& text, ProgramSymbolTables& tables,
                                      const std::string& argumentName);
// A pointer stands for the type it points to; every other type for itself.
handles::HiTypeHandle StripPointer(ProgramSymbolTables& tables, const handles::HiTypeHandle& type);

} // namespace symbol_access
