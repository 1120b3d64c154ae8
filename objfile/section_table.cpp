/*
 * Turns section types, attribute bits and address spaces into the text of a section dump, and maps
 * address space qualifiers to their numbers and back. Print builds one dump line by asking the
 * table's virtual methods about a handle and streaming the answers through the operators defined
 * here. Addr and LoadAddr pair a derived table's raw address with the address kind of the owning
 * file.
 */
#include "objfile/section_table.h"

#include <cstdio>
#include <string>

#include "objfile/obj_file.h"

namespace {

// Indexed by SectionType, so the order must follow the enum.
const char* const type_texts[] = {"invalid",     "standard",    "uninitialised", "symboltable",
                                  "stringtable", "relocations", "information",   "dynamic",
                                  "hash",        "debuginfo",   "phdr",          "interpreter"};

struct SpaceText {
    std::int32_t kind;
    const char* qualifier;
    const char* dump;
};
const SpaceText spaces[] = {
    {-2, "", "AllSpaces"},      {-1, "", "NoSpace  "},      {0, "", "Ram      "},
    {4, "__A0", "DspD0RamA"},   {5, "__B0", "DspD0RamB"},   {6, "__A1", "DspD1RamA"},
    {7, "__B1", "DspD1RamB"},   {8, "__Wide", "Data24Ram"}, {9, "__Narrow", "Data16Ram"},
    {17, "__LRam", "DataLRam"}, {20, "__CRam", "DataCRam"}, {22, "__DRam", "DataDRam"},
};

const SpaceText* find_space(std::int32_t kind) {
    for (const SpaceText& s : spaces)
        if (s.kind == kind)
            return &s;
    return nullptr;
}

std::string attribute_text(std::uint8_t bits) {
    if (bits == 0)
        return "none";
    std::string text;
    // Bits are written from lowest to highest, unnamed ones as decimal numbers: 0x13 gives
    // "waattr(16)".
    for (unsigned bit = 1; bit <= 0x80; bit <<= 1) {
        if (!(bits & bit))
            continue;
        switch (bit) {
        case section_writable:
            text += 'w';
            break;
        case section_allocated:
            text += 'a';
            break;
        case section_executable:
            text += 'x';
            break;
        case section_s:
            text += 's';
            break;
        case section_m:
            text += 'm';
            break;
        default:
            text += "attr(" + std::to_string(bit) + ")";
            break;
        }
    }
    return text;
}

} // namespace

const ISectionInfo* CSectionTable_TestInterface::SectionInfoAt(std::uint64_t) const {
    static const ISectionInfo* const none = new ISectionInfo;
    return none;
}

ISectionInfo* CSectionTable_TestInterface::SectionInfoAt(std::uint64_t) {
    // One writable object answers for every index; this is harmless because the setters of the
    // base ISectionInfo store nothing.
    static ISectionInfo* const none = new ISectionInfo;
    return none;
}

std::ostream& operator<<(std::ostream& out, SectionType type) {
    char text[40];
    // Guards the array index: type 11 is the last with a text, and 12 prints as "type(12)",
    // without padding.
    if (type < sizeof type_texts / sizeof type_texts[0])
        std::snprintf(text, sizeof text, "%-15s", type_texts[type]);
    else
        std::snprintf(text, sizeof text, "type(%d)", static_cast<int>(type));
    return out << text;
}

std::ostream& operator<<(std::ostream& out, SectionAttributes attributes) {
    char text[80];
    // Seven columns is a minimum, not a limit: with all eight bits set the text takes 28
    // characters, which still fits the buffer.
    std::snprintf(text, sizeof text, "%-7s", attribute_text(attributes).c_str());
    return out << text;
}

std::ostream& operator<<(std::ostream& out, AddressSpace space) {
    const SpaceText* s = find_space(space);
    // An unknown space writes nothing and leaves the stream as it was.
    return s ? out << s->dump : out;
}

std::string AddressSpaceQualifier(std::int32_t kind) {
    const SpaceText* s = find_space(kind);
    return s ? s->qualifier : "";
}

std::int32_t AddressSpaceOfQualifier(const std::string& name) {
    if (name == kNoSpaceName)
        return -1;
    // Entries with an empty qualifier are skipped; otherwise an empty name would match the first
    // entry and give -2 instead of 0.
    for (const SpaceText& s : spaces)
        if (*s.qualifier != '\0' && name == s.qualifier)
            return s.kind;
    return 0;
}

TargetAddress CSectionTable::Addr(const H& h) {
    return TargetAddress(AddrImpl(h), static_cast<std::uint32_t>(OwningObjFile()->address_kind()));
}

TargetAddress CSectionTable::LoadAddr(const H& h) {
    return TargetAddress(LoadAddrImpl(h),
                         static_cast<std::uint32_t>(OwningObjFile()->address_kind()));
}

std::ostream& CSectionTable::Print(std::ostream& out, const H& h, std::uint64_t, std::uint64_t) {
    // Tested first, so that the questions below are put only to a handle the table accepts.
    if (IsABadHandle(h))
        return out << "<Bad Section Handle>";
    char text[64];
    // A table without sections has no name to show for a handle it does not call bad.
    const char* name = Name(h);
    // Pads or cuts the name to exactly 40 characters, which keeps the later columns aligned.
    std::snprintf(text, sizeof text, "%-40.40s", name == nullptr ? "" : name);
    // The casts select the operators above; a plain std::uint8_t would be streamed as a character.
    out << text << (HasRelocations(h) ? 'r' : ' ') << ' ' << static_cast<SectionType>(Type(h))
        << static_cast<SectionAttributes>(Attributes(h));
    const bool narrow = OwningObjFile()->address_kind() == 1;
    // Reuses `text`, so whatever the buffer held must already be streamed. The width is a minimum,
    // and a larger value prints all its digits.
    const auto address = [&](std::uint64_t value) {
        if (narrow)
            std::snprintf(text, sizeof text, " %08llx", static_cast<unsigned long long>(value));
        else
            std::snprintf(text, sizeof text, " %016llx", static_cast<unsigned long long>(value));
        out << text;
    };
    const std::uint64_t start = AddrImpl(h);
    const std::int64_t size = Size(h);
    address(start);
    // The end is exclusive and the sum wraps: with the all-ones start and size of -1 from
    // CDefaultSectionTable it ends in fffe.
    address(start + static_cast<std::uint64_t>(size));
    address(LoadAddrImpl(h));
    // The size appears in hex and then in whole units of 1024, rounded toward zero: 1536 gives
    // 00000600 and 1.
    std::snprintf(text, sizeof text, " %08llx(%6lld) %08llx %6llu %6d ",
                  static_cast<unsigned long long>(size), static_cast<long long>(size / 1024),
                  static_cast<unsigned long long>(DataOffset(h)),
                  static_cast<unsigned long long>(Alignment(h)), WordSize(h));
    // The `::` is needed because the member function AddressSpace hides the enum of the same name
    // here.
    return out << text << static_cast<::AddressSpace>(AddressSpace(h));
}
