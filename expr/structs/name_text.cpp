#include "expr/structs/name_text.h"

#include <cctype>

namespace expr_names {

bool NormaliseOperatorName(const std::string& name, std::string& normalised, bool allowQualified) {
    static const std::string keyword = "operator ";
    const std::size_t at = name.find(keyword);
    if (at == std::string::npos)
        return false;
    const std::size_t after = at + keyword.size();
    if (after >= name.size() || std::isalpha(static_cast<unsigned char>(name[after])) != 0)
        return false;
    const bool qualified = allowQualified && at >= 2 && name.compare(at - 2, 2, "::") == 0;
    if (at != 0 && !qualified)
        return false;
    normalised = name;
    normalised.erase(after - 1, 1);
    return true;
}

std::string AlternativeSpelling(const std::string& name) {
    std::string normalised;
    return NormaliseOperatorName(name, normalised, true) ? normalised : std::string();
}

bool HasSingleColonSeparator(const std::string& text) {
    const std::size_t last = text.rfind(':');
    return last != std::string::npos && last >= 2 && text[last - 1] != ':';
}

std::string TextInParentheses(const std::string& text) {
    const std::size_t open = text.find('(');
    if (open == std::string::npos)
        return std::string();
    const std::size_t close = text.find(')', open + 1);
    if (close == std::string::npos)
        return std::string();
    return text.substr(open + 1, close - open - 1);
}

std::string MemberExpressionText(const std::string& typeName, const TargetAddress& address,
                                 const std::string& member) {
    return "((" + typeName + "*) " + address.ToString() + ")->" + member;
}

} // namespace expr_names
