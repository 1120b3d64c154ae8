#pragma once

// Which hosts may connect to the server. A host names itself "user@host" in its connect
// request; the matcher admits it when one of a list of regular expressions matches that whole
// text, ignoring letter case. The list comes from the "allow-remotes" setting:
//
//   "all"             every identifier
//   "none"            only the server's own user on the server's own host names
//   otherwise         a comma-separated list; the server's own user on its own host names is
//                     always admitted, and each piece adds:
//     /expression/    the Perl-syntax expression, with $(USER) standing for the server's user
//                     and $(HOST) for each form of the server's own host names
//     host name       the server's own user on that host (short name, name.local, full name)
//
// Users of the matcher: the host connections (admission of each connect request) and the
// "allow-remotes" option, which builds a trial matcher to reject bad texts early.
// Construction throws std::runtime_error for a text that does not give valid expressions.

#include "foundation/text/regex.h"

#include <string>
#include <vector>

class remote_pattern_matcher {
public:
    remote_pattern_matcher(const std::string& allow_remotes, const std::string& user_name,
                           const std::vector<std::string>& local_host_names);

    // Whether some pattern matches the whole identifier. An identifier that makes the
    // expression library give up (too complex to match) is not admitted.
    bool matches(const std::string& identifier) const;

    // The text as configured, for the refusal message.
    const std::string& allow_remotes() const noexcept { return allow_remotes_; }
    // The pattern texts in the order they were added.
    const std::vector<std::string>& patterns() const noexcept { return pattern_texts_; }

private:
    void add_pattern(int piece, const std::string& pattern);

    std::string allow_remotes_;
    std::vector<std::string> pattern_texts_;
    std::vector<zel::regex> compiled_;
};

// The text with a backslash before each of \ . [ ] { } ( ) * + ? | ^ $.
std::string regex_escape(const std::string& text);

// The expressions that stand for the given host names: for a bare name n, n itself and n
// followed by any domain; for a name s.d, s, s.local and s.d. A domain "local" counts as
// none. Every name part is escaped.
std::vector<std::string> local_host_forms(const std::vector<std::string>& host_names);
