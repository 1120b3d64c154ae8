#pragma once

// The register descriptions built into the library, reached under reserved file names that
// contain "?internal?_", and the table that tells which of them belongs to a core.

#include <cstdint>
#include <string>
#include <utility>

namespace bsp {

extern const char* const internal_name_prefix;

// Whether the name contains the reserved prefix anywhere.
bool IsInternalName(const std::string& name);

// Fills text with the expanded document of a built-in file name, which must match one exactly;
// otherwise throws std::runtime_error "Cannot find register xml for filename '<name>'". Embedded
// data that does not expand to its recorded length throws std::runtime_error too.
void GetInternalFile(const std::string& name, std::string& text);

// The processor name and built-in file name of the core with that identification value (PRId
// with the revision cleared); two empty texts when there is none. No bits are masked.
std::pair<std::string, std::string> LookupInternalCore(std::uint32_t core_id);

} // namespace bsp
