#pragma once

// The texts that the dumps of every DWARF version write for a unit's producer kind, its
// language and its language class ("GNU/ACE", "LANG_C89", "cpp"), and formatter objects that
// print a producer or a language when written to a stream.

#include <ostream>

#include "foundation/base/strict_type.h"
#include "symbols/dwarf/records/dwarf_generic_defs.h"

namespace symbols {

using CDwfProdVal = zel::strict_type<int, struct CDwfProdValKind>;
using CDwfLangVal = zel::strict_type<int, struct CDwfLangValKind>;

// "GreenHills", "GNU/ACE", "Parvane", "ARM" or "Unknown"; nothing for any other value.
std::ostream& PrintProducer(std::ostream& out, CDwfProdVal producer);
// "LANG_" and the language's name; a language without one as "0x" and 8 zero-filled
// hexadecimal digits, the stream left in hexadecimal with '0' fill.
std::ostream& PrintLanguage(std::ostream& out, CDwfLangVal language, CDwfProdVal producer);
// "unknown", "c", "cpp" or "asm" for the classes 0 to 3; nothing for any other value.
std::ostream& PrintLanguageClass(std::ostream& out, int languageClass);

class LanguageFormatter {
public:
    LanguageFormatter(CDwfLangVal language, CDwfProdVal producer)
        : language_(language), producer_(producer) {}
    friend std::ostream& operator<<(std::ostream& out, const LanguageFormatter& f) {
        return PrintLanguage(out, f.language_, f.producer_);
    }

private:
    CDwfLangVal language_;
    CDwfProdVal producer_;
};

class ProducerFormatter {
public:
    explicit ProducerFormatter(CDwfProdVal producer) : producer_(producer) {}
    friend std::ostream& operator<<(std::ostream& out, const ProducerFormatter& f) {
        return PrintProducer(out, f.producer_);
    }

private:
    CDwfProdVal producer_;
};

} // namespace symbols
