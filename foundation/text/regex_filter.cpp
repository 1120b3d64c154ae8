#include "foundation/text/regex_filter.h"

#include "foundation/text/regex.h"

namespace zel {

std::vector<std::string> filter_by_regex(const std::vector<std::string>& list,
                                         const std::string& expression, bool ignore_case,
                                         bool invert) {
    const regex::flag_type flags = ignore_case ? regex::perl | regex::icase : regex::perl;
    const regex re(expression, flags);
    std::vector<std::string> selected;
    for (const auto& element : list) {
        if (regex_match(element, re) != invert) {
            selected.push_back(element);
        }
    }
    return selected;
}

std::vector<std::string> filter_matching(const std::vector<std::string>& list,
                                         const std::string& expression) {
    return filter_by_regex(list, expression, false, false);
}

std::vector<std::string> filter_matching_icase(const std::vector<std::string>& list,
                                               const std::string& expression) {
    return filter_by_regex(list, expression, true, false);
}

std::vector<std::string> filter_not_matching(const std::vector<std::string>& list,
                                             const std::string& expression) {
    return filter_by_regex(list, expression, false, true);
}

std::vector<std::string> filter_not_matching_icase(const std::vector<std::string>& list,
                                                   const std::string& expression) {
    return filter_by_regex(list, expression, true, true);
}

} // namespace zel
