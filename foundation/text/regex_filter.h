#pragma once

// Selects the elements of a list of strings that a regular expression (Perl syntax) matches as
// a whole, or does not match. An expression that does not compile raises zel::regex_error.

#include <string>
#include <vector>

namespace zel {

std::vector<std::string> filter_by_regex(const std::vector<std::string>& list,
                                         const std::string& expression, bool ignore_case,
                                         bool invert);

std::vector<std::string> filter_matching(const std::vector<std::string>& list,
                                         const std::string& expression);
std::vector<std::string> filter_matching_icase(const std::vector<std::string>& list,
                                               const std::string& expression);
std::vector<std::string> filter_not_matching(const std::vector<std::string>& list,
                                             const std::string& expression);
std::vector<std::string> filter_not_matching_icase(const std::vector<std::string>& list,
                                                   const std::string& expression);

} // namespace zel
