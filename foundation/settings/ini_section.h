#pragma once

// Settings sections over an INI document, and the functions that load a settings file into such
// sections and save any section tree as an INI file. A nested section 'outer/inner' is the INI
// header [outer/inner].

#include "foundation/settings/ini_document.h"
#include "foundation/settings/section.h"

#include <istream>
#include <ostream>
#include <string>

namespace zel {
namespace persistence {

// The top-level section of a document read from the stream with the comment characters ";#".
iosection load_ini(std::istream& in, const import_opener& opener, const import_resolver& resolver);

// Raises error "Could not load file : <path>" when the file does not open.
iosection load_ini_file(const std::string& path, const import_opener& opener,
                        const import_resolver& resolver);

// Writes the section and everything below it; sections without values are left out. Raises
// error when a name, key or value would not read back unchanged (nothing is written then) or
// when the stream fails.
void save_ini(std::ostream& out, const isection& section);

// Replaces the file as a whole: the new text goes to a temporary file beside it, which is then
// renamed over it, so a failure leaves the old file as it was. Raises error "Could not save
// file : <path>" when the file cannot be written there, and an error that names the path and
// the system's reason for any later failure.
void save_ini_file(const std::string& path, const isection& section);

} // namespace persistence
} // namespace zel
