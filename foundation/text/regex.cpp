/*
 * Wraps Boost.Regex behind the zel classes. Flags are translated into the library's own, the call
 * runs inside translated, which converts failures to regex_error, and the resulting groups are
 * copied into the caller's smatch. regex_access is the friend through which these free functions
 * reach the compiled expression and the group list. A failed match clears the caller's groups,
 * while one that throws leaves them as they were.
 */
#include "foundation/text/regex.h"

#include <boost/regex.hpp>

#include <algorithm>

namespace zel {

// Held through a pointer to const, so the copies of a regex that share it cannot change it. The
// text is kept beside the compiled form to answer str().
struct regex::impl {
    impl(const std::string& text, boost::regex::flag_type flags)
        : expression(text), compiled(text, flags) {}

    std::string expression;
    boost::regex compiled;
};

struct regex_access {
    static const boost::regex& compiled(const regex& expression) {
        return expression.impl_->compiled;
    }

    // The groups of a match of text, as offsets into text and copies of what they matched.
    static void take(const std::string& text, const boost::smatch& found, smatch& groups) {
        // text must be the very string that was searched, since offsets come from subtracting its
        // iterators. Measuring from its beginning makes them whole-text offsets even when the
        // search started further on.
        groups.groups_.clear();
        groups.groups_.reserve(found.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            if (found[i].matched) {
                groups.groups_.emplace_back(
                    static_cast<std::size_t>(found[i].first - text.cbegin()), found[i].str());
            } else {
                // A group that took no part still fills its slot, so that later groups keep their
                // numbers: (a)|(b) on "b" leaves group 1 unmatched and puts "b" in group 2.
                groups.groups_.emplace_back();
            }
        }
    }

    static void clear(smatch& groups) { groups.groups_.clear(); }
};

namespace {

// The grammar is chosen first, extended or else Perl, and the modifiers are then added to it.
boost::regex::flag_type syntax_of(regex::flag_type flags) {
    boost::regex::flag_type syntax =
        (flags & regex::extended) != 0 ? boost::regex::extended : boost::regex::perl;
    if ((flags & regex::icase) != 0) {
        syntax |= boost::regex::icase;
    }
    if ((flags & regex::no_mod_s) != 0) {
        syntax |= boost::regex::no_mod_s;
    }
    return syntax;
}

// The zel values are numbered independently of the library's, so each bit is mapped by hand; a new
// flag needs its own branch here.
boost::regex_constants::match_flag_type library_flags(match_flag_type flags) {
    boost::regex_constants::match_flag_type chosen = boost::match_default;
    if ((flags & match_prev_avail) != 0) {
        chosen |= boost::match_prev_avail;
    }
    if ((flags & match_not_dot_newline) != 0) {
        chosen |= boost::match_not_dot_newline;
    }
    if ((flags & match_continuous) != 0) {
        chosen |= boost::match_continuous;
    }
    if ((flags & format_all) != 0) {
        chosen |= boost::format_all;
    }
    return chosen;
}

// Runs a library call, giving its failures as regex_error with the library's message. A bad
// expression raises boost::regex_error; a match the library gives up on (too complex, out of
// stack) raises that or a plain std::runtime_error.
template <typename Call>
auto translated(Call call) -> decltype(call()) {
    // boost::regex_error derives from std::runtime_error, so one handler covers both. Other
    // exceptions, such as std::bad_alloc, pass through unchanged.
    try {
        return call();
    } catch (const std::runtime_error& e) {
        throw regex_error(e.what());
    }
}

} // namespace

// Compilation happens inside translated, so a bad expression surfaces as regex_error and no regex
// object comes into being.
regex::regex(const std::string& expression, flag_type flags)
    : impl_(translated([&] { return std::make_shared<impl>(expression, syntax_of(flags)); })) {}

const std::string& regex::str() const noexcept {
    return impl_->expression;
}

std::size_t regex::mark_count() const noexcept {
    return impl_->compiled.mark_count();
}

const sub_match& smatch::operator[](std::size_t group) const noexcept {
    // One shared unmatched group answers for each index out of range, so the returned reference is
    // valid even on an empty smatch. A reference to a real group lasts until the smatch is next
    // filled or cleared.
    static const sub_match none;
    return group < groups_.size() ? groups_[group] : none;
}

bool regex_match(const std::string& text, const regex& expression) {
    return translated([&] { return boost::regex_match(text, regex_access::compiled(expression)); });
}

bool regex_match(const std::string& text, smatch& groups, const regex& expression) {
    return translated([&] {
        boost::smatch found;
        if (!boost::regex_match(text, found, regex_access::compiled(expression))) {
            regex_access::clear(groups);
            return false;
        }
        regex_access::take(text, found, groups);
        return true;
    });
}

bool regex_search(const std::string& text, const regex& expression, match_flag_type flags) {
    return translated([&] {
        return boost::regex_search(text, regex_access::compiled(expression), library_flags(flags));
    });
}

bool regex_search(const std::string& text, smatch& groups, const regex& expression,
                  match_flag_type flags) {
    return regex_search(text, 0, groups, expression, flags);
}

// Without match_prev_avail, ^ can match at position itself, as if the text began there. With it
// the library looks at the character before the start, so position must then be above 0 and the
// text not empty.
bool regex_search(const std::string& text, std::size_t position, smatch& groups,
                  const regex& expression, match_flag_type flags) {
    return translated([&] {
        // A position past the end is brought back to it: 9 in "abc" becomes 3, where an expression
        // that accepts empty text still matches.
        const auto begin =
            text.cbegin() + static_cast<std::ptrdiff_t>(std::min(position, text.size()));
        boost::smatch found;
        if (!boost::regex_search(begin, text.cend(), found, regex_access::compiled(expression),
                                 library_flags(flags))) {
            regex_access::clear(groups);
            return false;
        }
        regex_access::take(text, found, groups);
        return true;
    });
}

// Text between matches is copied through, so a text without a match comes back unchanged.
std::string regex_replace(const std::string& text, const regex& expression,
                          const std::string& format, match_flag_type flags) {
    return translated([&] {
        return boost::regex_replace(text, regex_access::compiled(expression), format,
                                    library_flags(flags));
    });
}

} // namespace zel
