#pragma once
// The compiled form of a processor name: a plain name, compared without regard to letter case,
// or "/expression/flags", a Perl-syntax regular expression that must match the whole candidate
// ("i" is the only flag: case-insensitive).
#include "foundation/text/regex.h"

#include <optional>
#include <string>

namespace bsp {

class ProcessorName {
public:
    // Throws NameError for an empty name, unknown flags or an expression that does not compile.
    explicit ProcessorName(const std::string& name);

    bool Matches(const std::string& candidate) const;
    const std::string& text() const { return text_; }
    bool IsPattern() const { return expression_.has_value(); }

private:
    std::string text_;
    std::optional<zel::regex> expression_;
};

} // namespace bsp
