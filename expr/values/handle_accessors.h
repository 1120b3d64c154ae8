#pragma once

// The questions the expression records ask about a symbol or type handle, each forwarded to the
// high-level table the handle refers to. A handle without such a table (no context, a
// low-level kind, a context without tables) answers as a bad handle does.

#include "objfile/symbol_handles.h"

#include <cstdint>

// Handles of the context's high-level tables with the shared null handles.
CGenericSymHandle NullSymbolHandle(HandleContext* context);
CGenericTypeHandle NullTypeHandle(HandleContext* context);

// The table's name of the symbol; null when it has none.
const char* SymbolHandleName(const CGenericSymHandle& symbol);
// The table's type of the symbol, as a handle of the symbol's kind and context.
CGenericTypeHandle TypeHandleOfSymbol(const CGenericSymHandle& symbol);
// The table's byte size of the type without a size context; -1 without a table.
std::int64_t TypeHandleSize(const CGenericTypeHandle& type);
// The table's comparison of the two types under the option word; false for handles of
// different tables.
bool TypeHandlesEqual(const CGenericTypeHandle& type, const CGenericTypeHandle& other,
                      std::int32_t options);

// Whether the table calls the handle's entry bad (a symbol of a low-level table asks that
// table); a handle without a table is bad.
bool IsBadSymbolHandle(const CGenericSymHandle& symbol);
bool IsBadTypeHandle(const CGenericTypeHandle& type);
// The table's kind of a valid type; the unknown kind 30 for a bad one.
int TypeKindOf(const CGenericTypeHandle& type);
// A handle of the type's table, kind and context for another entry of that table.
CGenericTypeHandle SameTableType(const CGenericTypeHandle& from, const handles::HiTypeHandle& high);
