#pragma once

// Table handles as scripts see them: "##0x", the owner as 8 and the index as 16 lower-case
// hexadecimal digits. Reading accepts the text with or without the prefix.

#include "debug/threads/program_symbol_tables.h"

#include <string>

namespace symbol_texts {

std::string HandleText(const ProgramTableHandle& handle);
// The digits alone, without the prefix.
std::string HandleDigits(const ProgramTableHandle& handle);
// False when the text is not exactly the digits of a handle after an optional prefix.
bool ReadHandle(const std::string& text, ProgramTableHandle& handle);

} // namespace symbol_texts
