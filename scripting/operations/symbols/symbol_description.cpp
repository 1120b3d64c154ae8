#include "scripting/operations/symbols/symbol_description.h"

#include "scripting/operations/symbols/handle_text.h"
#include "scripting/values/result_builders.h"

#include <set>
#include <vector>

namespace Scripting {

namespace {

constexpr const char* kNoName = "???";

TableKind KindOf(const handles::HiTypeHandle& type) {
    return handles::IsIOHandle(type) ? TableKind::ProcessorObject : TableKind::DebugInformation;
}

} // namespace

std::string TrimmedOfBlanks(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return std::string();
    }
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

bool SymbolDescription::IsSignedKind(int kind) {
    switch (kind) {
    case 2:
    case 3:
    case 5:
    case 7:
    case 9:
    case 12:
    case 13:
    case 14:
    case 18:
        return true;
    default:
        return false;
    }
}

bool SymbolDescription::HasDataMembers(ProgramSymbolTables& tables,
                                       const handles::HiTypeHandle& type) {
    std::set<handles::HiTypeHandle> met;
    std::vector<handles::HiTypeHandle> pending{type};
    // Depth first in base order, as a recursive search would visit them.
    while (!pending.empty()) {
        const handles::HiTypeHandle current = pending.back();
        pending.pop_back();
        if (!met.insert(current).second) {
            continue;
        }
        for (const handles::HiSymHandle& member : tables.Members(current)) {
            const int kind = tables.SymbolKind(member);
            if (kind != kSymbolTag && kind != kSymbolFunction && kind != kSymbolTypedef) {
                return true;
            }
        }
        const std::vector<handles::HiSymHandle> bases = tables.BaseClasses(current);
        for (auto base = bases.rbegin(); base != bases.rend(); ++base) {
            handles::HiTypeHandle baseType;
            if (tables.SymbolType(*base, baseType)) {
                pending.push_back(baseType);
            }
        }
    }
    return false;
}

SymbolDescription::SymbolDescription(const handles::HiSymHandle& symbol,
                                     ProgramSymbolTables& tables, const std::string& typeText)
    : symbol(symbol), typeText(typeText) {
    symbolValid = tables.ValidSymbol(symbol);
    if (symbolValid) {
        hasType = tables.SymbolType(symbol, type) && tables.ValidType(type, KindOf(type));
        name = tables.SymbolName(symbol);
    }
    DescribeType(tables);
}

SymbolDescription::SymbolDescription(const handles::HiSymHandle& symbol,
                                     const handles::HiTypeHandle& valueType,
                                     ProgramSymbolTables& tables, const std::string& typeText)
    : symbol(symbol), typeText(typeText) {
    symbolValid = tables.ValidSymbol(symbol);
    if (symbolValid) {
        name = tables.SymbolName(symbol);
    }
    type = valueType;
    hasType = tables.ValidType(type, KindOf(type));
    DescribeType(tables);
}

void SymbolDescription::DescribeType(ProgramSymbolTables& tables) {
    if (name.empty()) {
        name = kNoName;
    }
    if (!hasType) {
        return;
    }
    size = tables.TypeSize(type);
    handles::HiTypeHandle target;
    if (tables.TypeKind(type) == kTypeReference && tables.TargetType(type, target)) {
        type = target;
        flags |= kReference;
        size = tables.TypeSize(type);
    }
    const int kind = tables.TypeKind(type);
    switch (kind) {
    case kTypePointer: {
        flags |= kPointer;
        handles::HiTypeHandle pointed;
        if (tables.TargetType(type, pointed) && tables.ValidType(pointed, KindOf(pointed))) {
            const int pointedKind = tables.TypeKind(pointed);
            if (pointedKind == kTypeClass) {
                flags |= kClass;
                if (HasDataMembers(tables, pointed)) {
                    flags |= kExpandable;
                }
            } else if (pointedKind == kTypeFunction) {
                flags |= kFunction;
            } else if (pointedKind == kTypeEnum) {
                flags |= kEnum | kExpandable;
            } else if (pointedKind != kTypeVoid) {
                if (IsCharKind(pointedKind)) {
                    flags |= kCharData;
                }
                flags |= kExpandable;
                if (IsSignedKind(pointedKind)) {
                    flags |= kSigned;
                }
            }
        }
        break;
    }
    case kTypeArray: {
        const std::uint64_t count = tables.ElementCount(type);
        if (count > 0) {
            handles::HiTypeHandle element;
            if (tables.TargetType(type, element) && IsCharKind(tables.TypeKind(element))) {
                flags |= kCharData;
            }
            flags |= kExpandable;
            elementCount = static_cast<std::uint32_t>(count);
        }
        flags |= kArray;
        break;
    }
    case kTypeEnum:
        flags |= kEnum;
        break;
    case kTypeFunction:
        flags |= kFunction;
        break;
    case kTypeClass:
        flags |= kClass;
        if (HasDataMembers(tables, type)) {
            flags |= kExpandable;
        }
        break;
    default:
        if (IsCharKind(kind)) {
            flags |= kChar;
        }
        break;
    }
    if (IsSignedKind(kind)) {
        flags |= kSigned;
    }
    if (this->typeText.empty() && name != "...") {
        this->typeText = TrimmedOfBlanks(tables.TypeDeclaration(type));
    }
}

Any SymbolDescription::ToAny() const {
    return MakeTuple(typeText, name, symbolValid ? symbol_texts::HandleText(symbol) : std::string(),
                     reservedNumber, reservedFlag, notAvailable, location,
                     hasType ? symbol_texts::HandleText(type) : std::string(), flags, size,
                     elementCount, furtherText1, furtherText2);
}

} // namespace Scripting
