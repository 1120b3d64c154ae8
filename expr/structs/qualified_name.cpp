#include "expr/structs/qualified_name.h"

#include "debug/threads/generic_thread.h"
#include "expr/literals/literal_reading.h"

#include <cerrno>

namespace expr_names {

namespace {

// The address after "@": an integer literal that takes the whole component and fits in 64
// bits.
bool ReadQualifierAddress(const std::string& text, std::uint64_t& value) {
    if (text.empty())
        return false;
    errno = 0;
    const char* end = nullptr;
    const zel::uint128 read = ReadIntegerLiteral(text.c_str(), &end);
    if (errno == ERANGE || end == text.c_str() || end == nullptr || *end != '\0' ||
        (read >> 64) != zel::uint128(0))
        return false;
    value = read.low_uint64();
    return true;
}

struct QualifierSeparator {
    std::size_t at = std::string::npos;
    std::size_t length = 0;
};

QualifierSeparator NextQualifierSeparator(const std::string& text, std::size_t from) {
    const std::size_t at = text.find('@', from);
    const std::size_t scope = text.find("::", from);
    if (at == std::string::npos && scope == std::string::npos)
        return {};
    if (scope == std::string::npos || (at != std::string::npos && at < scope))
        return {at, 1};
    return {scope, 2};
}

} // namespace

bool CutQualifiedName(std::string& text, QualifiedNameParts& parts) {
    parts = QualifiedNameParts();
    QualifierSeparator next = NextQualifierSeparator(text, 0);
    if (next.at == std::string::npos)
        return false;
    std::size_t start = 0;
    std::size_t cut = next.at;
    parts.form = next.at == 0 ? QualifiedForm::global : QualifiedForm::scoped;
    if (!text.empty() && text.front() == '"') {
        parts.form = QualifiedForm::fileQualified;
        const std::size_t close = text.find('"', 1);
        if (close != std::string::npos) {
            cut = close + 1;
            next = NextQualifierSeparator(text, cut);
            // The file name is followed by its separator at once.
            if (next.at != cut)
                return false;
        }
    }
    std::size_t atIndex = 0;
    for (;;) {
        if (cut > start)
            parts.components.push_back(text.substr(start, cut - start));
        if (next.at == std::string::npos)
            break;
        if (next.length == 1)
            atIndex = parts.components.size();
        text.replace(next.at, next.length, std::string(next.length, ' '));
        start = next.at + next.length;
        next = NextQualifierSeparator(text, start);
        cut = next.at == std::string::npos ? text.size() : next.at;
    }
    if (start >= text.size())
        return false;
    if (atIndex != 0) {
        if (parts.components.size() != atIndex + 1)
            return false;
        if (!ReadQualifierAddress(parts.components.back(), parts.address))
            return false;
        parts.addressGiven = true;
        parts.components.pop_back();
    }
    return !parts.components.empty();
}

bool SplitQualifiedName(NameLookup& lookup, CGenericThread& thread, std::string& text,
                        CGenericSymHandle& symbol, CGenericScopeHandle& scope,
                        const Arguments* arguments, int lookupWord) {
    QualifiedNameParts parts;
    if (!CutQualifiedName(text, parts))
        return false;
    const TargetAddress address(parts.address, thread.addressKind());
    switch (parts.form) {
    case QualifiedForm::global:
        return lookup.LookUpAbsolute(parts.components, symbol, scope, address, parts.addressGiven,
                                     arguments);
    case QualifiedForm::fileQualified:
        return lookup.LookUpFromFile(parts.components, symbol, scope, address, parts.addressGiven,
                                     arguments, text);
    case QualifiedForm::scoped:
    default:
        return lookup.LookUpScopedName(parts.components, symbol, scope, address, parts.addressGiven,
                                       arguments, lookupWord);
    }
}

} // namespace expr_names
