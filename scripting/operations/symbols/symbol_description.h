#pragma once

// How a symbol is described to scripts: its type analysed into flags, sizes and a type text, as
// the 13-element description list.

#include "debug/threads/program_symbol_tables.h"
#include "scripting/values/any.h"

#include <cstdint>
#include <string>

namespace Scripting {

struct SymbolDescription {
    // Type kinds and symbol kinds the analysis tells apart.
    enum : int {
        kTypeVoid = 0,
        kTypeEnum = 22,
        kTypeReference = 23,
        kTypePointer = 24,
        kTypeArray = 26,
        kTypeClass = 27,
        kTypeFunction = 28,
    };
    enum : int { kSymbolTag = 0, kSymbolVariable = 3, kSymbolFunction = 6, kSymbolTypedef = 7 };
    enum : std::uint32_t {
        kAligned = 0x1,
        kExpandable = 0x2,
        kArray = 0x4,
        kClass = 0x8,
        kEnum = 0x10,
        kPointer = 0x20,
        kReference = 0x40,
        kFunction = 0x80,
        kSigned = 0x100,
        kCharData = 0x200,
        kChar = 0x400,
        kInRegisters = 0x800,
        kScalar = 0x1000,
    };

    // A description that names a variable the program file does not describe.
    SymbolDescription() = default;
    SymbolDescription(const handles::HiSymHandle& symbol, ProgramSymbolTables& tables,
                      const std::string& typeText);
    // An evaluated value's symbol (possibly none) with the value's own type.
    SymbolDescription(const handles::HiSymHandle& symbol, const handles::HiTypeHandle& valueType,
                      ProgramSymbolTables& tables, const std::string& typeText);

    // The list scripts see: type text, name, symbol handle, reserved number, reserved flag, not
    // available, location, type handle, flags, size, element count and the two further texts.
    Any ToAny() const;

    static bool IsSignedKind(int kind);
    static bool IsCharKind(int kind) { return kind >= 2 && kind <= 4; }
    // Whether the class, or any class it derives from, has a data member. A class met before on
    // the way is not searched again, so a class that names itself among its bases ends the search.
    static bool HasDataMembers(ProgramSymbolTables& tables, const handles::HiTypeHandle& type);

    handles::HiSymHandle symbol;
    bool symbolValid = false;
    bool hasType = false;
    handles::HiTypeHandle type;
    std::string name;
    std::int32_t reservedNumber = 0;
    bool reservedFlag = false;
    bool notAvailable = false;
    std::string location;
    std::uint32_t flags = 0;
    std::uint32_t size = 0;
    std::uint32_t elementCount = 0;
    std::string typeText;
    std::string furtherText1;
    std::string furtherText2;

private:
    // The name's placeholder, then the flags, sizes, count and type text of the type.
    void DescribeType(ProgramSymbolTables& tables);
};

// The text without the blanks (spaces, tabs, line ends) it starts and ends with.
std::string TrimmedOfBlanks(const std::string& text);

} // namespace Scripting
