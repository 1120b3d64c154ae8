#include "probe_server/remote_patterns.h"

#include "foundation/text/string_utils.h"
#include "foundation/text/strings.h"

#include <stdexcept>

namespace {

constexpr const char* all_text = "all";
constexpr const char* none_text = "none";
constexpr const char* any_identifier = ".*";
constexpr const char* any_domain = "\\..*";
constexpr const char* local_domain = "local";
constexpr const char* user_reference = "$(USER)";
constexpr const char* host_reference = "$(HOST)";
constexpr const char* unterminated_text =
    "Allowed remote expression %d \"%s\" is not valid: Unterminated '/'";
constexpr const char* invalid_text = "Allowed remote expression %d \"%s\" is not valid: %s";

// The pieces of a list, split at every comma; empty pieces are kept.
std::vector<std::string> split_at_commas(const std::string& text) {
    std::vector<std::string> pieces;
    std::string::size_type start = 0;
    for (;;) {
        const auto comma = text.find(',', start);
        if (comma == std::string::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
}

} // namespace

std::string regex_escape(const std::string& text) {
    std::string escaped = text;
    zel::escape_regex(escaped);
    return escaped;
}

std::vector<std::string> local_host_forms(const std::vector<std::string>& host_names) {
    std::vector<std::string> forms;
    for (const auto& name : host_names) {
        const auto dot = name.find('.');
        const std::string short_name = name.substr(0, dot);
        std::string domain = dot == std::string::npos ? std::string() : name.substr(dot + 1);
        if (domain == local_domain) {
            domain.clear();
        }
        const std::string escaped = regex_escape(short_name);
        forms.push_back(escaped);
        if (domain.empty()) {
            forms.push_back(escaped + any_domain);
        } else {
            forms.push_back(regex_escape(short_name + "." + local_domain));
            forms.push_back(regex_escape(short_name + "." + domain));
        }
    }
    return forms;
}

remote_pattern_matcher::remote_pattern_matcher(const std::string& allow_remotes,
                                               const std::string& user_name,
                                               const std::vector<std::string>& local_host_names)
    : allow_remotes_(allow_remotes) {
    if (allow_remotes == all_text) {
        add_pattern(0, any_identifier);
        return;
    }

    const std::string user = regex_escape(user_name);
    const std::vector<std::string> local_forms = local_host_forms(local_host_names);
    // The server's own user on the server's own host is always admitted.
    for (const auto& form : local_forms) {
        add_pattern(0, user + "@" + form);
    }
    if (allow_remotes == none_text) {
        return;
    }

    int number = 0;
    for (std::string piece : split_at_commas(allow_remotes)) {
        ++number;
        zel::trim_left_whitespace(piece);
        zel::trim_right_whitespace(piece);
        if (!piece.empty() && piece.front() == '/') {
            if (piece.size() < 2 || piece.back() != '/') {
                throw std::runtime_error(
                    zel::format_text(unterminated_text, number, zel::escape(piece).c_str()));
            }
            std::string expression = piece.substr(1, piece.size() - 2);
            zel::replace_all(expression, user_reference, user);
            if (expression.find(host_reference) == std::string::npos) {
                add_pattern(number, expression);
                continue;
            }
            for (const auto& form : local_forms) {
                std::string with_host = expression;
                zel::replace_all(with_host, host_reference, form);
                add_pattern(number, with_host);
            }
            continue;
        }
        for (const auto& form : local_host_forms({piece})) {
            add_pattern(number, user + "@" + form);
        }
    }
}

void remote_pattern_matcher::add_pattern(int piece, const std::string& pattern) {
    try {
        compiled_.emplace_back(pattern,
                               zel::regex::perl | zel::regex::icase | zel::regex::no_mod_s);
    } catch (const zel::regex_error& e) {
        throw std::runtime_error(
            zel::format_text(invalid_text, piece, zel::escape(pattern).c_str(), e.what()));
    }
    pattern_texts_.push_back(pattern);
}

bool remote_pattern_matcher::matches(const std::string& identifier) const {
    for (const auto& pattern : compiled_) {
        try {
            if (zel::regex_match(identifier, pattern)) {
                return true;
            }
        } catch (const std::runtime_error&) {
            // The library gave up on this pattern (matching too complex or too deep).
        }
    }
    return false;
}
