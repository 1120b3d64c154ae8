#pragma once

// The texts of the reader's warnings: a catalogue format filled with its arguments in order,
// as boost::format fills it.

#include <string>

#include <boost/format.hpp>

namespace symbols {

template <class... Args>
std::string FormatString(const std::string& format, const Args&... args) {
    boost::format filled(format);
    (void)(filled % ... % args);
    return boost::str(filled);
}

} // namespace symbols
