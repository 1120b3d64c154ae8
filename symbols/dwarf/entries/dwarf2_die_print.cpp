// The dump of one entry of the DWARF 2 to 5 entry reader: the entry's line and a line per
// attribute, each value decoded by its form class and, for the list and line-table attributes,
// followed into the section it names.

#include <iomanip>
#include <ostream>
#include <string>

#include "objfile/support/debug_output.h"
#include "symbols/dwarf/dumps/expression_dump.h"
#include "symbols/dwarf/dwarf2/dwarf2_reader.h"
#include "symbols/dwarf/entries/dwarf2_die.h"
#include "symbols/dwarf/lines/dwarf2_lines.h"
#include "symbols/dwarf/lists/dwarf2_location_list.h"
#include "symbols/dwarf/lists/dwarf_list_records.h"
#include "symbols/dwarf/lists/dwarf_ranges.h"
#include "symbols/dwarf/records/debug_info_names.h"
#include "symbols/dwarf/records/dwarf2_values.h"
#include "symbols/dwarf/records/dwarf_constant_names.h"
#include "symbols/dwarf/units/dwarf2_entry_kinds.h"

namespace symbols {

namespace {

// The value in lower-case hexadecimal, zero-filled to the digits.
std::ostream& DumpHex(std::ostream& out, std::uint64_t value, int digits) {
    // Hex, right alignment and the '0' fill stay set on the stream after the call, and just the
    // width lapses, so later decimal output has to set std::dec itself. The width is a minimum:
    // 0x2a at 8 digits gives 0000002a, while 0x123456789 still prints its nine digits.
    return out << std::hex << std::right << std::setfill('0') << std::setw(digits) << value;
}

std::ostream& DumpBlanks(std::ostream& out, int count) {
    // Blanks written one at a time are not affected by the '0' fill that DumpHex leaves on the
    // stream. A count of zero or less writes nothing.
    for (int i = 0; i < count; ++i)
        out << ' ';
    return out;
}

// The attributes whose blocks are DWARF expressions.
bool DumpsBlockAsExpression(DIEAttribute kind) {
    switch (kind) {
    case at_location:
    case at_lower_bound:
    case at_return_addr:
    case at_upper_bound:
    case at_frame_base:
    case at_vtable_elem_loc:
    case at_static_link:
    case at_gnu_call_site_value:
    case at_gnu_call_site_data_value:
    case at_gnu_call_site_target:
    case at_gnu_call_site_target_clobbered:
        return true;
    default:
        return false;
    }
}

const CDWARF2::CDWARF2DIEExtras* DumpContext(const CDWARFDIEExtras* extras) {
    // Gives null both for a null pointer and for extras of another class; DumpData then prints the
    // bare value and follows no list.
    return dynamic_cast<const CDWARF2::CDWARF2DIEExtras*>(extras);
}

} // namespace

std::ostream& CDWARF2DIE::Dump(std::ostream& out, const std::shared_ptr<CDWARFDIEExtras>& extras,
                               int indent) {
    const int blanks = indent > 0 ? indent : 0;
    // The entry is opened from a fresh raw cursor at this object's offset, and its code is checked
    // before OpenEntry runs. OpenEntry gets the addresses of raw's own positions, so raw has to
    // stay alive as long as c is used.
    RawEntryCursor raw = RawEntryCursor::At(*raw_, cursor_.offset);
    raw.CheckCode();
    CEntryCursor c;
    OpenEntry(c, cursor_.offset, &raw.entry, &raw.declaration);
    DumpBlanks(out, blanks);
    DumpHex(out, c.offset, 8) << ' ';
    PrintTagKind(out, c.tag);
    for (;;) {
        // The line break comes before the end test, so it closes the entry's own line first and
        // then each attribute's line. An entry without attributes still ends its line.
        out << '\n' << std::flush;
        if (AtEnd(c))
            break;
        const DIEAttribute kind = NextAttribute(c);
        ObjFileDebug::DebugIndent(out);
        DumpBlanks(out, blanks);
        // Taken after NextAttribute and before DumpValue, so this is the place of the attribute's
        // value. A negative offset is shown as 0.
        const std::int64_t at = raw_->OffsetOf(*c.entry);
        DumpHex(out, static_cast<std::uint64_t>(at < 0 ? 0 : at), 8) << ' ';
        PrintAttributeKind(out, kind) << ' ';
        PrintFormClass(out, c.form_class);
        if (c.form == DWARF2Defs::DW_FORM_ref_sig8)
            out << "(signature)";
        // Has to leave the cursor just past this value, whether or not anything is printed,
        // because the next pass of the loop reads from there.
        DumpValue(out, c, extras.get(), blanks);
    }
    return out;
}

void CDWARF2DIE::DumpValue(std::ostream& out, CEntryCursor& c, const CDWARFDIEExtras* extras,
                           int indent) {
    using namespace DWARF2Defs;
    switch (c.form_class) {
    case fc_address:
        out << ' ';
        DumpHex(out, ReadAddress(c, true), Is64BitAddress() ? 16 : 8);
        return;
    case fc_reference:
    case fc_reference8:
        out << ' ';
        if (c.form == DW_FORM_ref_sig8) {
            // Called for its effect: it moves past the value, and the signature is then taken from
            // the cursor's last_signature, not from the result.
            ReadReference(c);
            DumpHex(out, c.last_signature, 16);
        } else {
            DumpHex(out, ReadReference(c), 8);
        }
        return;
    case fc_block: {
        const std::uint8_t* bytes = nullptr;
        const std::uint32_t length = ReadBlock(c, bytes);
        if (DumpsBlockAsExpression(c.attribute)) {
            ExpressionView expression;
            expression.address8 = Is64BitAddress();
            expression.producer = c.producer;
            expression.family = ProcessorFamily();
            expression.swap = swap_;
            expression.begin = bytes;
            expression.end = bytes + length;
            PrintExpression(out, expression);
            return;
        }
        // std::dec is needed because the offset printed earlier on this line left the stream in
        // hexadecimal. A three-byte block 01 0a ff prints as " size=3 01 0a ff".
        out << " size=" << std::dec << length;
        for (std::uint32_t i = 0; i < length; ++i)
            DumpHex(out << ' ', bytes[i], 2);
        return;
    }
    case fc_data:
        out << ' ';
        DumpData(out, c, extras, indent);
        return;
    case fc_flag:
        out << ' ' << (ReadFlag(c) ? "true" : "false");
        return;
    case fc_string: {
        if (c.form == DW_FORM_strp || c.form == DW_FORM_line_strp) {
            // A copy of the position is used to peek at the section offset, so that ReadString
            // below still starts at the value itself. If the offset field does not fit before the
            // entry's end, the bracketed part is left out.
            const std::uint8_t* p = *c.entry;
            std::uint32_t offset = 0;
            if (ReadField(p, c.entry_end, swap_, offset)) {
                out << "(" << (c.form == DW_FORM_strp ? ".debug_str" : ".debug_line_str") << '[';
                DumpHex(out, offset, 8) << "])";
            }
        }
        const char* text = ReadString(c);
        out << " \"" << (text != nullptr ? text : "") << '"';
        return;
    }
    default:
        // No value written (data16 among them): the value is passed over.
        SkipValue(c);
        return;
    }
}

void CDWARF2DIE::DumpData(std::ostream& out, CEntryCursor& c, const CDWARFDIEExtras* extras,
                          int indent) {
    using namespace DWARF2Defs;
    const CDWARF2::CDWARF2DIEExtras* context = DumpContext(extras);
    const bool by_index = c.form == DW_FORM_loclistx || c.form == DW_FORM_rnglistx;
    // Read once before the switch, so the cursor is past the value whichever case runs, including
    // those that return early.
    const std::uint64_t value = ReadConstant(c);
    switch (c.attribute) {
    case at_location:
    case at_frame_base: {
        out << '(';
        PrintName(out, CDwf2FrmVal(static_cast<int>(c.form))) << ") ";
        DumpHex(out, value, 8) << '\n';
        // Just a section offset is followed into the location lists. Other forms, an index among
        // them, end with the number, as does a dump whose extras carry no location lists.
        if (c.form != DW_FORM_sec_offset || context == nullptr || context->locations == nullptr)
            return;
        // A list that cannot be read is shown as such; the entry's other attributes follow.
        try {
            context->locations
                ->ListAt(static_cast<std::uint32_t>(value), c.offset, DWARFListForm::section_offset)
                .Print(out, c.producer, indent + 9);
        } catch (const CDWARF2LocationList::iterator_error& error) {
            DumpBlanks(out, indent + 9) << '<' << error.what() << ">\n";
        }
        return;
    }
    case at_stmt_list:
        DumpHex(out, value, 8);
        if (context != nullptr && context->lines != nullptr) {
            out << '\n';
            context->lines->PrintUnitHeader(out, static_cast<std::uint32_t>(value), true,
                                            indent + 3);
        }
        return;
    case at_ranges:
        DumpHex(out, value, 8) << '\n';
        if (context != nullptr && context->ranges != nullptr) {
            DumpBlanks(out, indent);
            // Seek has to come before Print, which takes no offset of its own. The form decides
            // whether the value is an index or an offset in the section.
            context->ranges->Seek(static_cast<std::uint32_t>(value), c.offset,
                                  by_index ? DWARFListForm::index : DWARFListForm::section_offset);
            context->ranges->Print(out, indent + 3) << '\n';
        }
        return;
    case at_language:
        PrintLanguage(out, CDwfLangVal(static_cast<int>(value)),
                      CDwfProdVal(static_cast<int>(c.producer)));
        return;
    case at_inline:
        PrintName(out, CDwf2InlVal(static_cast<int>(value)));
        return;
    case at_accessibility:
        PrintName(out, CDwf2AccVal(static_cast<int>(value)));
        return;
    case at_encoding:
        PrintName(out, CDwf2AteVal(static_cast<int>(value)));
        return;
    case at_virtuality:
        PrintName(out, CDwf2VirVal(static_cast<int>(value)));
        return;
    case at_upper_bound:
    case at_decl_file:
    case at_decl_line:
    case at_call_file:
    case at_call_line:
        out << std::dec << value;
        return;
    default:
        DumpHex(out, value, 16);
        return;
    }
}

} // namespace symbols
