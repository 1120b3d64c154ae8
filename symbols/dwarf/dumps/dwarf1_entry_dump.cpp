// The raw dump of a version 1 entry: the entry line, then one line per attribute, the value
// decoded by its form and, where the attribute gives it structure, by the attribute (location
// operations, modifier strings, subscript data, element lists, the unit's line table). Every
// value is read inside both the entry and its own block: a value, operand or name that does not
// fit shows " <cut>" and ends what it belongs to.

#include <iomanip>
#include <ostream>
#include <string>

#include "symbols/dwarf/dwarf1/dwarf1_lines.h"
#include "symbols/dwarf/dwarf_reader.h"
#include "symbols/dwarf/reader/reader_symbol_context.h"
#include "symbols/dwarf/records/dwarf1_definitions.h"
#include "symbols/dwarf/records/dwarf1_die.h"
#include "symbols/dwarf/records/dwarf2_values.h"

namespace symbols {

namespace {

using Dwarf1DumpProducer = DWARFGenericDefs::e_PRODUCER_values;
namespace D1 = DWARF1Definitions;

constexpr std::uint16_t dwarf1_dump_location = 0x0023;
constexpr std::uint16_t dwarf1_dump_fund_type = 0x0055;
constexpr std::uint16_t dwarf1_dump_mod_fund_type = 0x0063;
constexpr std::uint16_t dwarf1_dump_user_def_type = 0x0072;
constexpr std::uint16_t dwarf1_dump_mod_u_d_type = 0x0083;
constexpr std::uint16_t dwarf1_dump_ordering = 0x0095;
constexpr std::uint16_t dwarf1_dump_subscr_data = 0x00a3;
constexpr std::uint16_t dwarf1_dump_element_list = 0x00f4;
constexpr std::uint16_t dwarf1_dump_stmt_list = 0x0106;
constexpr std::uint16_t dwarf1_dump_language = 0x0136;
constexpr std::uint16_t dwarf1_dump_const_value_block4 = 0x01c4;
constexpr std::uint16_t dwarf1_dump_address_space = 0x2005;

// A version 1 name printer, bound to its value, written with <<.
struct Dwarf1DumpNameText {
    DWARFNamePrinter print;
};

std::ostream& operator<<(std::ostream& out, const Dwarf1DumpNameText& name) {
    return name.print(out);
}

template <class... Arguments>
Dwarf1DumpNameText Dwarf1DumpName(Arguments... arguments) {
    return {D1::ValueText(arguments...)};
}

std::ostream& Dwarf1DumpHex(std::ostream& out, std::uint64_t value, int digits) {
    return out << std::hex << std::right << std::setfill('0') << std::setw(digits) << value;
}

// Reads inside [at, end): each read that does not fit leaves the cursor cut, and nothing more
// is read.
class Dwarf1DumpCursor {
public:
    Dwarf1DumpCursor(const std::uint8_t* at, const std::uint8_t* end, bool swap)
        : at_(at), end_(end), swap_(swap) {}

    bool AtEnd() const { return cut_ || at_ >= end_; }
    bool Cut() const { return cut_; }
    const std::uint8_t* Position() const { return at_; }
    std::size_t Left() const { return cut_ ? 0 : static_cast<std::size_t>(end_ - at_); }

    template <class T>
    T Read() {
        T value = 0;
        if (!cut_ && !DWARF2Defs::ReadField(at_, end_, swap_, value))
            cut_ = true;
        return value;
    }
    // The n bytes from here as a cursor of their own; this one moves past them.
    Dwarf1DumpCursor Block(std::size_t n) {
        if (cut_ || Left() < n) {
            cut_ = true;
            return Dwarf1DumpCursor(at_, at_, swap_);
        }
        const std::uint8_t* first = at_;
        at_ += n;
        return Dwarf1DumpCursor(first, at_, swap_);
    }
    // A NUL-terminated text; null (cut) without a NUL before the end.
    const char* Text() {
        const char* text = cut_ ? nullptr : DWARF2Defs::ReadText(at_, end_);
        if (text == nullptr)
            cut_ = true;
        return text;
    }

private:
    const std::uint8_t* at_;
    const std::uint8_t* end_;
    bool swap_;
    bool cut_ = false;
};

struct Dwarf1DumpContext {
    std::ostream& out;
    const std::string& pad;
    Dwarf1DumpProducer producer;
    bool swap;
    CDWARF1Lines* lines;
    int indent;
};

// The modifiers of a modifier string, then its final fundamental type (2 bytes) or entry
// reference (4 bytes). A string shorter than its final code shows " <cut>".
void Dwarf1DumpModifiers(const Dwarf1DumpContext& c, Dwarf1DumpCursor block, bool reference) {
    const std::size_t code = reference ? 4 : 2;
    if (block.Left() < code) {
        c.out << " <cut>";
        return;
    }
    for (std::size_t n = block.Left() - code; n > 0; --n)
        c.out << ' ' << Dwarf1DumpName(CDwd1ModVal(block.Read<std::uint8_t>()));
    if (reference)
        Dwarf1DumpHex(c.out << ' ', block.Read<std::uint32_t>(), 8);
    else
        c.out << ' ' << Dwarf1DumpName(CDwf1FtVal(block.Read<std::uint16_t>()), c.producer);
}

void Dwarf1DumpLocation(const Dwarf1DumpContext& c, Dwarf1DumpCursor block) {
    while (!block.AtEnd()) {
        const std::uint8_t op = block.Read<std::uint8_t>();
        c.out << Dwarf1DumpName(CDwf1OpVal(op), c.producer);
        if (op < 1 || op > 4)
            continue;
        const std::uint32_t operand = block.Read<std::uint32_t>();
        if (block.Cut()) {
            c.out << " <cut>";
            return;
        }
        if (op <= 2)
            c.out << ' ' << Dwarf1DumpName(CDwf1RegVal(static_cast<int>(operand)), c.producer);
        else
            Dwarf1DumpHex(c.out << ' ', operand, 8);
    }
}

// A bound of a subscript entry: a 4-byte constant, or a location (2-byte length and block)
// shown as "*".
bool Dwarf1DumpBound(const Dwarf1DumpContext& c, Dwarf1DumpCursor& block, bool constant) {
    if (constant) {
        const std::int32_t value = static_cast<std::int32_t>(block.Read<std::uint32_t>());
        if (!block.Cut())
            c.out << std::dec << value;
        return !block.Cut();
    }
    const std::uint16_t length = block.Read<std::uint16_t>();
    block.Block(length);
    if (!block.Cut())
        c.out << '*';
    return !block.Cut();
}

// One entry of an element-type subscript: an attribute and its type.
bool Dwarf1DumpElementType(const Dwarf1DumpContext& c, Dwarf1DumpCursor& block) {
    const std::uint16_t name = block.Read<std::uint16_t>();
    if (block.Cut())
        return false;
    c.out << Dwarf1DumpName(CDwf1AtVal(name), DWARFGenericDefs::e_PRODUCER_UNKNOWN);
    switch (name) {
    case dwarf1_dump_fund_type: {
        const std::uint16_t type = block.Read<std::uint16_t>();
        if (!block.Cut())
            c.out << Dwarf1DumpName(CDwf1FtVal(type), c.producer);
        break;
    }
    case dwarf1_dump_user_def_type: {
        const std::uint32_t reference = block.Read<std::uint32_t>();
        if (!block.Cut())
            Dwarf1DumpHex(c.out << ' ', reference, 8);
        break;
    }
    case dwarf1_dump_mod_fund_type:
    case dwarf1_dump_mod_u_d_type: {
        const std::uint16_t length = block.Read<std::uint16_t>();
        Dwarf1DumpCursor modifiers = block.Block(length);
        if (!block.Cut())
            Dwarf1DumpModifiers(c, modifiers, name == dwarf1_dump_mod_u_d_type);
        break;
    }
    default:
        break;
    }
    return !block.Cut();
}

void Dwarf1DumpSubscripts(const Dwarf1DumpContext& c, Dwarf1DumpCursor block) {
    while (!block.AtEnd()) {
        const std::uint8_t format = block.Read<std::uint8_t>();
        c.out << '\n' << c.pad << "   " << Dwarf1DumpName(CDwf1FmtVal(format));
        if (format > 8)
            continue;
        bool whole = true;
        if (format == 8) {
            whole = Dwarf1DumpElementType(c, block);
        } else {
            // Formats 0 to 3 have a fundamental index type, 4 to 7 a user-defined one; bit 1
            // of the format makes the low bound a location, bit 0 the high bound.
            if (format < 4) {
                const std::uint16_t type = block.Read<std::uint16_t>();
                if (!block.Cut())
                    c.out << Dwarf1DumpName(CDwf1FtVal(type), c.producer);
            } else {
                const std::uint32_t reference = block.Read<std::uint32_t>();
                if (!block.Cut())
                    Dwarf1DumpHex(c.out, reference, 8);
            }
            whole = !block.Cut();
            if (whole) {
                c.out << '[';
                whole = Dwarf1DumpBound(c, block, (format & 2) == 0);
            }
            if (whole) {
                c.out << ", ";
                whole = Dwarf1DumpBound(c, block, (format & 1) == 0);
            }
            if (whole)
                c.out << ']';
        }
        if (!whole) {
            c.out << " <cut>";
            return;
        }
    }
}

void Dwarf1DumpElements(const Dwarf1DumpContext& c, Dwarf1DumpCursor block) {
    while (!block.AtEnd()) {
        const std::int32_t value = static_cast<std::int32_t>(block.Read<std::uint32_t>());
        const char* name = block.Text();
        if (block.Cut()) {
            c.out << c.pad << "<cut>\n";
            return;
        }
        c.out << c.pad << std::dec << std::right << std::setfill(' ') << std::setw(9) << value
              << "(0x";
        Dwarf1DumpHex(c.out, static_cast<std::uint32_t>(value), 8) << ") " << name << '\n';
    }
}

// The value of one attribute and its line end; false when the walk cannot go on (the value
// does not fit, or its size is unknown).
bool Dwarf1DumpValue(const Dwarf1DumpContext& c, Dwarf1DumpCursor& entry, std::uint16_t name) {
    std::ostream& out = c.out;
    switch (name & 0xf) {
    case 0:
        break;
    case 1:
    case 2: {
        const std::uint32_t value = entry.Read<std::uint32_t>();
        if (entry.Cut())
            break;
        Dwarf1DumpHex(out << ' ', value, 8);
        break;
    }
    case 3: {
        const std::uint16_t length = entry.Read<std::uint16_t>();
        if (entry.Cut())
            break;
        Dwarf1DumpHex(out << ' ', length, 8) << ' ';
        Dwarf1DumpCursor block = entry.Block(length);
        if (entry.Cut())
            break;
        if (name == dwarf1_dump_location)
            Dwarf1DumpLocation(c, block);
        else if (name == dwarf1_dump_mod_fund_type || name == dwarf1_dump_mod_u_d_type)
            Dwarf1DumpModifiers(c, block, name == dwarf1_dump_mod_u_d_type);
        else if (name == dwarf1_dump_subscr_data)
            Dwarf1DumpSubscripts(c, block);
        break;
    }
    case 4: {
        const std::uint32_t length = entry.Read<std::uint32_t>();
        Dwarf1DumpCursor block = entry.Block(length);
        if (entry.Cut())
            break;
        out << '\n';
        if (name == dwarf1_dump_element_list)
            Dwarf1DumpElements(c, block);
        return true;
    }
    case 5: {
        const std::uint16_t value = entry.Read<std::uint16_t>();
        if (entry.Cut())
            break;
        out << ' ';
        if (name == dwarf1_dump_fund_type)
            out << Dwarf1DumpName(CDwf1FtVal(value), DWARFGenericDefs::e_PRODUCER_UNKNOWN);
        else if (name == dwarf1_dump_ordering)
            out << Dwarf1DumpName(CDwf1OrdVal(value));
        else if (name == dwarf1_dump_address_space)
            out << std::dec << Dwarf1DumpName(CDwf1ASVal(value));
        else
            Dwarf1DumpHex(out, value, 4) << '(' << std::dec << value << ')';
        break;
    }
    case 6: {
        const std::uint32_t value = entry.Read<std::uint32_t>();
        if (entry.Cut())
            break;
        out << ' ';
        if (name == dwarf1_dump_stmt_list) {
            Dwarf1DumpHex(out, value, 8) << '\n';
            if (c.lines != nullptr) {
                c.lines->SelectTable(value);
                out << c.pad;
                c.lines->PrintTable(out, c.indent);
            }
            return true;
        }
        if (name == dwarf1_dump_language)
            out << Dwarf1DumpName(CDwf1LangVal(static_cast<int>(value)));
        else
            Dwarf1DumpHex(out, value, 8) << '(' << std::dec << value << ')';
        break;
    }
    case 7: {
        const std::uint64_t value = entry.Read<std::uint64_t>();
        if (entry.Cut())
            break;
        Dwarf1DumpHex(out << "0x", value, 16);
        break;
    }
    case 8: {
        const char* text = entry.Text();
        if (entry.Cut())
            break;
        if (*text != '\0')
            out << " \"" << text << '"';
        break;
    }
    default:
        // The value's size is unknown: nothing after it can be found.
        out << " <unknown form>\n";
        return false;
    }
    if (entry.Cut()) {
        out << " <cut>\n";
        return false;
    }
    out << '\n';
    return true;
}

} // namespace

std::ostream& CDWARF1DIE::Dump(std::ostream& out, const std::shared_ptr<CDWARFDIEExtras>& extras,
                               int indent) {
    if (entry_ == nullptr || end_ == nullptr)
        return out;
    const std::string pad(indent > 0 ? static_cast<std::size_t>(indent) : 0, ' ');
    Dwarf1DumpProducer producer = DWARFGenericDefs::e_PRODUCER_UNKNOWN;
    if (CDWARF* reader = Reader())
        producer = static_cast<Dwarf1DumpProducer>(reader->SymbolContext().ProducerKind());
    const auto* version1 = dynamic_cast<const CDWARF1DIEExtras*>(extras.get());
    const Dwarf1DumpContext c{
        out, pad, producer, NeedsSwap(), version1 != nullptr ? version1->Lines() : nullptr, indent};
    // The entry as the raw reader found it, past any padding before it.
    Dwarf1DumpCursor entry(entry_, end_, NeedsSwap());
    entry.Block(4);
    const std::uint16_t tag = entry.Read<std::uint16_t>();
    out << pad;
    Dwarf1DumpHex(out, LocatedOffset(), 8) << ' ';
    // The entry of a length word alone ends a chain of siblings.
    if (entry.Cut())
        return out << (end_ - entry_ == 4 ? "<null entry>\n" : "<cut>\n");
    out << Dwarf1DumpName(CDwf1TagVal(tag), producer) << '\n';
    while (!entry.AtEnd()) {
        const std::uint16_t name = entry.Read<std::uint16_t>();
        if (entry.Cut()) {
            out << pad << "<cut>\n";
            break;
        }
        out << pad << Dwarf1DumpName(CDwf1AtVal(name), producer) << ' '
            << Dwarf1DumpName(CDwf1FrmVal(name & 0xf));
        if (!Dwarf1DumpValue(c, entry, name))
            break;
    }
    return out;
}

} // namespace symbols
