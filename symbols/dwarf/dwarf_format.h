#pragma once

// The texts of the DWARF readers' numbered messages: a format (a literal, or the catalogue text
// of the message number) filled with its arguments in order, as boost::format fills it.

#include <string>

#include <boost/format.hpp>

#include "objfile/obj_file_messages.h"

namespace symbols {

// Each argument is fed to boost::format in turn and the text taken: an unsigned number prints
// in decimal under "%d", a C string as its characters. The format library's errors pass
// through: boost::io::too_many_args while the arguments are fed, boost::io::too_few_args when the
// text is taken, boost::io::bad_format_string for a malformed format.
template <class... Args>
std::string FormatString(const std::string& format, const Args&... args) {
    boost::format filled(format);
    (void)(filled % ... % args);
    return boost::str(filled);
}

// The same with the text of a numbered object-file message as the format.
template <class... Args>
std::string FormatString(int message, const Args&... args) {
    return FormatString(ObjFileMessageText(message), args...);
}

} // namespace symbols
