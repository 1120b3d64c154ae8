#include "symbols/dwarf/records/dwarf1_definitions.h"

#include <iomanip>
#include <string>

#include <boost/bind/bind.hpp>

#include "symbols/dwarf/records/dwarf2_values.h"

namespace symbols {
namespace DWARF1Definitions {

namespace {

struct Dwarf1CodeName {
    std::uint32_t code;
    const char* name;
};

template <std::size_t N>
const char* Dwarf1NameOf(const Dwarf1CodeName (&names)[N], std::uint32_t code) {
    for (const Dwarf1CodeName& n : names)
        if (n.code == code)
            return n.name;
    return nullptr;
}

constexpr Dwarf1CodeName dwarf1_tag_names[] = {
    {0x0, "padding"},
    {0x1, "array_type"},
    {0x2, "class_type"},
    {0x3, "entry_point"},
    {0x4, "enumeration_type"},
    {0x5, "formal_parameter"},
    {0x6, "global_function"},
    {0x7, "global_variable"},
    {0xa, "label"},
    {0xb, "lexical_block"},
    {0xc, "local_variable"},
    {0xd, "member"},
    {0xf, "pointer_type"},
    {0x10, "reference_type"},
    {0x11, "source_file"},
    {0x12, "string_type"},
    {0x13, "structure_type"},
    {0x14, "function"},
    {0x15, "function_type"},
    {0x16, "typedef"},
    {0x17, "union_type"},
    {0x18, "unspecified_parameters"},
    {0x19, "variant"},
    {0x1a, "common_block"},
    {0x1b, "common_inclusion"},
    {0x1c, "inheritance"},
    {0x1d, "inlined_function"},
    {0x1e, "module"},
    {0x1f, "ptr_to_member_type"},
    {0x20, "set_type"},
    {0x21, "subrange_type"},
    {0x22, "with_stmt"},
};
constexpr Dwarf1CodeName dwarf1_gnu_tag_names[] = {
    {0x8000, "format_label"},
    {0x8001, "namelist"},
    {0x8002, "function_template"},
    {0x8003, "class_template"},
};

// By attribute code, which carries the form: an attribute of several forms has a name per form.
constexpr Dwarf1CodeName dwarf1_attribute_names[] = {
    {0x12, "sibling"},
    {0x23, "location"},
    {0x38, "name"},
    {0x55, "fund_type"},
    {0x63, "mod_fund_type"},
    {0x72, "user_def_type"},
    {0x83, "mod_u_d_type"},
    {0x95, "ordering"},
    {0xa3, "subscr_data"},
    {0xb6, "byte_size"},
    {0xc5, "bit_offset"},
    {0xd6, "bit_size"},
    {0xf4, "element_list"},
    {0x106, "stmt_list"},
    {0x111, "low_pc"},
    {0x121, "high_pc"},
    {0x136, "language"},
    {0x142, "member"},
    {0x152, "discr"},
    {0x163, "discr_value"},
    {0x173, "string_length"},
    {0x1a2, "common_reference"},
    {0x1b8, "comp_dir"},
    {0x1c3, "const_value_block2"},
    {0x1c4, "const_value_block4"},
    {0x1c5, "const_value_data2"},
    {0x1c6, "const_value_data4"},
    {0x1c7, "const_value_data8"},
    {0x1c8, "const_value_string"},
    {0x1d2, "containing_type"},
    {0x1e1, "default_value_addr"},
    {0x1e5, "default_value_data2"},
    {0x1e6, "default_value_data4"},
    {0x1e7, "default_value_data8"},
    {0x1e8, "default_value_string"},
    {0x1f3, "friends"},
    {0x208, "inline"},
    {0x218, "is_optional"},
    {0x222, "lower_bound_ref"},
    {0x225, "lower_bound_data2"},
    {0x226, "lower_bound_data4"},
    {0x227, "lower_bound_data8"},
    {0x238, "program"},
    {0x248, "private"},
    {0x258, "producer"},
    {0x268, "protected"},
    {0x278, "prototyped"},
    {0x288, "public"},
    {0x298, "pure_virtual"},
    {0x2a3, "return_addr"},
    {0x2b2, "specification"},
    {0x2c6, "start_scope"},
    {0x2e6, "stride_size"},
    {0x2f2, "upper_bound_ref"},
    {0x2f5, "upper_bound_data2"},
    {0x2f6, "upper_bound_data4"},
    {0x2f7, "upper_bound_data8"},
    {0x308, "virtual"},
};
constexpr Dwarf1CodeName dwarf1_gnu_attribute_names[] = {
    {0x8026, "mac_info"},
    {0x8036, "src_coords"},
    {0x8041, "body_begin"},
    {0x8051, "body_end"},
};

constexpr Dwarf1CodeName dwarf1_fundamental_type_names[] = {
    {0x1, "char"},
    {0x2, "signed_char"},
    {0x3, "unsigned_char"},
    {0x4, "short"},
    {0x5, "signed_short"},
    {0x6, "unsigned_short"},
    {0x7, "integer"},
    {0x8, "signed_integer"},
    {0x9, "unsigned_integer"},
    {0xa, "long"},
    {0xb, "signed_long"},
    {0xc, "unsigned_long"},
    {0xd, "pointer"},
    {0xe, "float"},
    {0xf, "dbl_prec_float"},
    {0x10, "ext_prec_float"},
    {0x11, "complex"},
    {0x12, "dbl_prec_complex"},
    {0x14, "void"},
    {0x15, "boolean"},
    {0x16, "ext_prec_complex"},
    {0x17, "label"},
};
constexpr Dwarf1CodeName dwarf1_gnu_fundamental_type_names[] = {
    {0x8008, "long_long"}, {0x8108, "s_long_long"}, {0x8208, "u_long_long"}, {0x9001, "int8"},
    {0x9101, "s_int8"},    {0x9201, "u_int8"},      {0x9302, "int16"},       {0x9402, "s_int16"},
    {0x9502, "u_int16"},   {0x9604, "int32"},       {0x9704, "s_int32"},     {0x9804, "u_int32"},
    {0x9908, "int64"},     {0x9a08, "s_int64"},     {0x9b08, "u_int64"},     {0xa004, "real32"},
    {0xa108, "real64"},    {0xa20c, "real96"},      {0xa310, "real128"},
};

constexpr Dwarf1CodeName dwarf1_language_names[] = {
    {0x1, "C89"},      {0x2, "C"},       {0x3, "ADA83"},     {0x4, "C_PLUS_PLUS"},
    {0x5, "COBOL74"},  {0x6, "COBOL85"}, {0x7, "FORTRAN77"}, {0x8, "FORTRAN90"},
    {0x9, "PASCAL83"}, {0xa, "MODULA2"},
};

constexpr Dwarf1CodeName dwarf1_form_names[] = {
    {1, "addr"},  {2, "ref"},   {3, "block2"}, {4, "block4"},
    {5, "data2"}, {6, "data4"}, {7, "data8"},  {8, "string"},
};
constexpr Dwarf1CodeName dwarf1_operation_names[] = {
    {1, "reg"}, {2, "basereg"}, {3, "addr"}, {4, "const"}, {5, "deref2"}, {6, "deref"}, {7, "add"},
};
constexpr Dwarf1CodeName dwarf1_modifier_names[] = {
    {1, "pointer_to"},
    {2, "reference_to"},
    {3, "const"},
    {4, "volatile"},
};
constexpr Dwarf1CodeName dwarf1_ordering_names[] = {
    {0, "row_major"},
    {1, "col_major"},
};
constexpr Dwarf1CodeName dwarf1_format_names[] = {
    {0, "FT_cc"}, {1, "FT_cx"}, {2, "FT_xc"}, {3, "FT_xx"}, {4, "UT_cc"},
    {5, "UT_cx"}, {6, "UT_xc"}, {7, "UT_xx"}, {8, "ET"},
};

// Hexadecimal, lower case, right-adjusted to the width; the fill is the stream's unless
// zero-filled. Values are read as their 32-bit pattern.
std::ostream& Dwarf1Hex(std::ostream& out, std::uint32_t value, int width, bool zeroFilled) {
    out << std::hex << std::right;
    if (zeroFilled)
        out << std::setfill('0');
    return out << std::setw(width) << value;
}

std::ostream& Dwarf1Decimal(std::ostream& out, int value) {
    return out << std::dec << std::left << value;
}

template <class Value>
DWARFNamePrinter Dwarf1Bound(Value value) {
    std::ostream& (*print)(std::ostream&, const Value&) = &PrintValue;
    return boost::bind(print, boost::placeholders::_1, value);
}

template <class Value>
DWARFNamePrinter Dwarf1Bound(Value value, Producer producer) {
    std::ostream& (*print)(std::ostream&, const Value&, Producer) = &PrintValue;
    return boost::bind(print, boost::placeholders::_1, value, producer);
}

std::uint32_t Code(int value) {
    return static_cast<std::uint32_t>(value);
}

} // namespace

std::ostream& PrintValue(std::ostream& out, const CDwf1TagVal& value, Producer producer) {
    const std::uint32_t v = Code(value.get());
    out << " TAG_";
    if (const char* name = Dwarf1NameOf(dwarf1_tag_names, v))
        return out << name;
    if (v <= 0x407f || producer != DWARFGenericDefs::e_PRODUCER_GNU)
        return Dwarf1Hex(out << "0x", v, 4, true);
    if (const char* name = Dwarf1NameOf(dwarf1_gnu_tag_names, v))
        return out << name;
    return Dwarf1Hex(out << "gnu_0x", v, 4, true);
}

std::ostream& PrintValue(std::ostream& out, const CDwf1AtVal& value, Producer producer) {
    const std::uint32_t v = Code(value.get());
    out << " AT_";
    if (const char* name = Dwarf1NameOf(dwarf1_attribute_names, v))
        return out << name;
    if (v <= 0x1fff)
        return Dwarf1Hex(out << "0x", v, 4, false);
    switch (producer) {
    case DWARFGenericDefs::e_PRODUCER_GNU:
        out << "gnu_";
        if (const char* name = Dwarf1NameOf(dwarf1_gnu_attribute_names, v))
            return out << name;
        return Dwarf1Hex(out << "0x", v, 4, false);
    case DWARFGenericDefs::e_PRODUCER_PARVANE:
        return out << "prv_" << (v == 0x2005 ? "space" : "");
    default:
        return Dwarf1Hex(out << "usr_0x", v, 4, false);
    }
}

std::ostream& PrintValue(std::ostream& out, const CDwf1FrmVal& value) {
    const std::uint32_t v = Code(value.get());
    out << " FORM_";
    if (const char* name = Dwarf1NameOf(dwarf1_form_names, v))
        return out << name;
    return Dwarf1Hex(out << "0x", v, 1, false);
}

std::ostream& PrintValue(std::ostream& out, const CDwf1OpVal& value, Producer producer) {
    const std::uint32_t v = Code(value.get());
    out << " OP_";
    if (const char* name = Dwarf1NameOf(dwarf1_operation_names, v))
        return out << name;
    if (v < 0x80)
        return Dwarf1Hex(out << "0x", v, 2, true);
    if (producer != DWARFGenericDefs::e_PRODUCER_GNU)
        return Dwarf1Hex(out << "usr_0x", v, 2, true);
    out << "gnu_";
    if (v == 0x80)
        return out << "mult";
    return Dwarf1Hex(out << "0x", v, 2, true);
}

std::ostream& PrintValue(std::ostream& out, const CDwf1FtVal& value, Producer producer) {
    const std::uint32_t v = Code(value.get());
    out << " FT_";
    if (const char* name = Dwarf1NameOf(dwarf1_fundamental_type_names, v))
        return out << name;
    if (v <= 0x7fff || producer != DWARFGenericDefs::e_PRODUCER_GNU)
        return Dwarf1Hex(out << "0x", v, 4, false);
    out << "gnu_";
    if (const char* name = Dwarf1NameOf(dwarf1_gnu_fundamental_type_names, v))
        return out << name;
    return Dwarf1Hex(out << "0x", v, 4, false);
}

std::ostream& PrintValue(std::ostream& out, const CDwd1ModVal& value) {
    const std::uint32_t v = Code(value.get());
    out << " MOD_";
    if (const char* name = Dwarf1NameOf(dwarf1_modifier_names, v))
        return out << name;
    if (v <= 127)
        return Dwarf1Hex(out << "0x", v, 2, true);
    return Dwarf1Hex(out, v, 2, true);
}

std::ostream& PrintValue(std::ostream& out, const CDwf1OrdVal& value) {
    if (const char* name = Dwarf1NameOf(dwarf1_ordering_names, Code(value.get())))
        return out << " ORD_" << name;
    return Dwarf1Decimal(out << " ORD_?_", value.get());
}

std::ostream& PrintValue(std::ostream& out, const CDwf1FmtVal& value) {
    if (const char* name = Dwarf1NameOf(dwarf1_format_names, Code(value.get())))
        return out << " FMT_" << name;
    return Dwarf1Decimal(out << " FMT_?_", value.get());
}

std::ostream& PrintValue(std::ostream& out, const CDwf1RegVal& value, Producer) {
    return Dwarf1Hex(out << "REG_", Code(value.get()), 2, true);
}

std::ostream& PrintValue(std::ostream& out, const CDwf1ASVal& value) {
    return out << value.get();
}

std::ostream& PrintValue(std::ostream& out, const CDwf1LangVal& value) {
    const std::uint32_t v = Code(value.get());
    out << "LANG_";
    if (const char* name = Dwarf1NameOf(dwarf1_language_names, v))
        return out << name;
    // The user range, 0x8000 to 0xffff, and codes no producer should write.
    return Dwarf1Hex(out << (v >= 0x8000 && v <= 0xffff ? "user_0x" : "0x"), v, 4, true);
}

DWARFNamePrinter ValueText(CDwf1TagVal value, Producer producer) {
    return Dwarf1Bound(value, producer);
}
DWARFNamePrinter ValueText(CDwf1AtVal value, Producer producer) {
    return Dwarf1Bound(value, producer);
}
DWARFNamePrinter ValueText(CDwf1FrmVal value) {
    return Dwarf1Bound(value);
}
DWARFNamePrinter ValueText(CDwf1OpVal value, Producer producer) {
    return Dwarf1Bound(value, producer);
}
DWARFNamePrinter ValueText(CDwf1FtVal value, Producer producer) {
    return Dwarf1Bound(value, producer);
}
DWARFNamePrinter ValueText(CDwd1ModVal value) {
    return Dwarf1Bound(value);
}
DWARFNamePrinter ValueText(CDwf1OrdVal value) {
    return Dwarf1Bound(value);
}
DWARFNamePrinter ValueText(CDwf1FmtVal value) {
    return Dwarf1Bound(value);
}
DWARFNamePrinter ValueText(CDwf1RegVal value, Producer producer) {
    return Dwarf1Bound(value, producer);
}
DWARFNamePrinter ValueText(CDwf1ASVal value) {
    return Dwarf1Bound(value);
}
DWARFNamePrinter ValueText(CDwf1LangVal value) {
    return Dwarf1Bound(value);
}

std::uint32_t DW_line_hdr::Length(bool swapped) const {
    return DWARF2Defs::FieldAt<std::uint32_t>(first_, swapped);
}

std::uint32_t DW_line_hdr::Address(bool swapped) const {
    return DWARF2Defs::FieldAt<std::uint32_t>(first_ + 4, swapped);
}

std::ostream& DW_line_hdr::Print(std::ostream& out, bool swapped) const {
    Dwarf1Hex(out << "l_length=", Length(swapped), 8, true);
    return Dwarf1Hex(out << " l_addr=", Address(swapped), 8, true);
}

std::uint32_t DW_lineno::Line(bool swapped) const {
    return DWARF2Defs::FieldAt<std::uint32_t>(first_, swapped);
}

std::uint16_t DW_lineno::Position(bool swapped) const {
    return DWARF2Defs::FieldAt<std::uint16_t>(first_ + 4, swapped);
}

std::uint32_t DW_lineno::AddressDelta(bool swapped) const {
    return DWARF2Defs::FieldAt<std::uint32_t>(first_ + 6, swapped);
}

std::ostream& DW_lineno::Print(std::ostream& out, bool swapped, std::uint32_t base) const {
    out << "line=" << std::dec << std::right << std::setfill(' ') << std::setw(5) << Line(swapped)
        << " col=";
    // All ones in either byte order.
    if (Position(false) == no_position)
        out << "none    ";
    else
        out << std::dec << std::right << std::setfill(' ') << std::setw(3) << Position(swapped);
    return Dwarf1Hex(out << " addr=", base + AddressDelta(swapped), 8, true);
}

std::uint32_t DW_lhdr_lines::Count(bool swapped) const {
    if (available_ < size)
        return 0;
    const std::uint32_t length = Length(swapped);
    return length < size ? 0 : (length - size) / DW_lineno::size;
}

std::uint32_t DW_lhdr_lines::CountInSection(bool swapped) const {
    const std::uint32_t count = Count(swapped);
    const std::uint32_t room = available_ < size ? 0 : (available_ - size) / DW_lineno::size;
    return count < room ? count : room;
}

std::ostream& DW_lhdr_lines::Print(std::ostream& out, bool swapped, bool withEntries, int indent,
                                   std::uint32_t base) const {
    if (available_ < size)
        return out;
    const std::uint32_t count = Count(swapped);
    const std::string prefix(indent > 0 ? static_cast<std::size_t>(indent) : 0, ' ');
    DW_line_hdr::Print(out, swapped) << std::endl;
    // Without entries the count less one is -1, not the largest unsigned number.
    out << prefix << "lines=" << std::dec << std::left << static_cast<std::int64_t>(count) - 1
        << std::endl;
    if (!withEntries)
        return out;
    const std::uint32_t unitBase = base + Address(swapped);
    const std::uint32_t printed = CountInSection(swapped);
    for (std::uint32_t i = 0; i < printed; ++i) {
        out << prefix;
        DW_lineno(first_ + size + i * DW_lineno::size).Print(out, swapped, unitBase) << std::endl;
    }
    return out;
}

} // namespace DWARF1Definitions
} // namespace symbols
