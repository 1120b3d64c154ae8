#pragma once
// The compiled form of a processor name: a plain name, compared without regard to letter case,
// or "/expression/flags", a Perl-syntax regular expression that must match the whole candidate
// ("i" is the only flag: case-insensitive).
#include <string>

#include <boost/regex.hpp>
#include <boost/shared_ptr.hpp>

namespace bsp {

class ProcessorName {
public:
    // Throws NameError for an empty name, unknown flags or an expression that does not compile.
    explicit ProcessorName(const std::string& name);

    bool Matches(const std::string& candidate) const;
    const std::string& text() const { return text_; }
    bool IsPattern() const { return expression_ != nullptr; }

private:
    std::string text_;
    boost::shared_ptr<const boost::regex> expression_;
};

} // namespace bsp
