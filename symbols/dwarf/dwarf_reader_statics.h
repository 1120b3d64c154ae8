#pragma once

// The reader-wide constants that the readers' parts share: the separator of collected file-name
// extensions, the path component of a drive written in the "cygdrive" form, the suffix of an
// assembler unit's name, and the version a producer text gives.

#include <cstdint>
#include <string>

namespace symbols {

// What the file table joins the extensions it collects with.
extern const char* const kFileExtensionSeparator;
// Whether a path component is "cygdrive", in any letter case.
bool IsCygdriveComponent(const std::string& component);
// Whether a compile unit's name ends in ".s", in any letter case: an assembler unit.
bool IsAssemblerUnitName(const std::string& name);
// The first major.minor.patch group of a producer text, one byte each (major highest); 0 when
// the text has none.
std::uint32_t ProducerVersionWord(const std::string& producer);

} // namespace symbols
