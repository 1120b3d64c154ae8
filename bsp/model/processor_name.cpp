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
    zel::regex::flag_type options = zel::regex::perl;
    if (flags == "i") {
        options |= zel::regex::icase;
    } else if (!flags.empty()) {
        throw NameError("Unrecognised regex option flag(s) : \"" + flags + "\"");
    }
    try {
        expression_.emplace(expression, options);
    } catch (const zel::regex_error& error) {
        throw NameError(std::string("The processor name is not a valid regular expression :\n  ") +
                        error.what());
    }
}

bool ProcessorName::Matches(const std::string& candidate) const {
    if (expression_) {
        return zel::regex_match(candidate, *expression_);
    }
    return strcasecmp(text_.c_str(), candidate.c_str()) == 0;
}

} // namespace bsp
