#include "symbols/dwarf/records/debug_info_names.h"

#include <iomanip>

namespace symbols {

namespace {

constexpr const char* const debug_info_producer_names[] = {"GreenHills", "GNU/ACE", "Parvane",
                                                           "ARM", "Unknown"};
// Languages 1 to 10.
constexpr const char* const debug_info_language_names[] = {
    "C89",     "C",         "Ada83",     "C++",      "Cobol74",
    "Cobol85", "Fortran77", "Fortran90", "Pascal83", "Modula2",
};
constexpr const char* const debug_info_language_class_names[] = {"unknown", "c", "cpp", "asm"};
// The value by which GNU/ACE marks MIPS assembler units.
constexpr int debug_info_mips_assembler = 0x8001;

template <std::size_t N>
const char* DebugInfoNameAt(const char* const (&names)[N], int index) {
    return index >= 0 && index < static_cast<int>(N) ? names[index] : nullptr;
}

} // namespace

std::ostream& PrintProducer(std::ostream& out, CDwfProdVal producer) {
    if (const char* name = DebugInfoNameAt(debug_info_producer_names, producer.get()))
        out << name;
    return out;
}

std::ostream& PrintLanguage(std::ostream& out, CDwfLangVal language, CDwfProdVal producer) {
    out << "LANG_";
    if (const char* name = DebugInfoNameAt(debug_info_language_names, language.get() - 1))
        return out << name;
    if (language.get() == debug_info_mips_assembler &&
        producer.get() == DWARFGenericDefs::e_PRODUCER_GNU)
        return out << "MIPS_ASM";
    return out << "0x" << std::hex << std::right << std::setfill('0') << std::setw(8)
               << static_cast<unsigned>(language.get());
}

std::ostream& PrintLanguageClass(std::ostream& out, int languageClass) {
    if (const char* name = DebugInfoNameAt(debug_info_language_class_names, languageClass))
        out << name;
    return out;
}

} // namespace symbols
