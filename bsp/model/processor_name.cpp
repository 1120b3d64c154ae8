#include "bsp/model/processor_name.h"

#include <strings.h>

#include "bsp/model/errors.h"

namespace bsp {

ProcessorName::ProcessorName(const std::string& name) : text_(name) {
    if (name.empty()) {
        throw NameError("Processor names cannot be empty");
    }
    if (name[0] != '/') {
        return;
    }
    const std::string rest = name.substr(1);
    const std::string::size_type slash = rest.rfind('/');
    const std::string expression = slash == std::string::npos ? rest : rest.substr(0, slash);
    const std::string flags = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
    boost::regex::flag_type options = boost::regex::perl;
    if (flags == "i") {
        options |= boost::regex::icase;
    } else if (!flags.empty()) {
        throw NameError("Unrecognised regex option flag(s) : \"" + flags + "\"");
    }
    try {
        expression_ = boost::shared_ptr<const boost::regex>(new boost::regex(expression, options));
    } catch (const boost::regex_error& error) {
        throw NameError(std::string("The processor name is not a valid regular expression :\n  ") +
                        error.what());
    }
}

bool ProcessorName::Matches(const std::string& candidate) const {
    if (expression_) {
        return boost::regex_match(candidate, *expression_);
    }
    return strcasecmp(text_.c_str(), candidate.c_str()) == 0;
}

} // namespace bsp
