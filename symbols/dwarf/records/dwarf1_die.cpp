#include "symbols/dwarf/records/dwarf1_die.h"

#include <algorithm>
#include <cstring>

#include "objfile/elf/elf_obj.h"
#include "objfile/raw_reporter.h"
#include "symbols/dwarf/dwarf1/dwarf1_reader.h"
#include "symbols/dwarf/dwarf_entry.h"
#include "symbols/dwarf/dwarf_format.h"
#include "symbols/dwarf/records/dwarf2_values.h"

namespace symbols {

namespace {

constexpr int dwarf1_bad_attribute_form = 47072;
constexpr int dwarf1_bad_attribute_detail = 47073;
constexpr int dwarf1_block_past_section = 47078;
constexpr std::uint16_t dwarf1_address_space_name = 0x2005;

// Entry kinds of the tags 0x0000 to 0x0022.
constexpr DIEKind dwarf1_tag_kinds[] = {
    dk_padding,      dk_array,          dk_class,        dk_invalid,     dk_enum_type,
    dk_formal_parm,  dk_function,       dk_variable,     dk_invalid,     dk_invalid,
    dk_label,        dk_block,          dk_variable,     dk_member,      dk_invalid,
    dk_pointer_type, dk_reference_type, dk_compile_unit, dk_invalid,     dk_structure,
    dk_function,     dk_function_type,  dk_typedef,      dk_union,       dk_unsp_parms,
    dk_invalid,      dk_invalid,        dk_invalid,      dk_inheritance, dk_inlined_function,
    dk_invalid,      dk_ptr_to_member,  dk_invalid,      dk_invalid,     dk_invalid,
};

// Attribute codes of the attribute numbers 0x00 to 0x30.
constexpr DIEAttribute dwarf1_attribute_codes[] = {
    at_padding,        at_sibling,       at_location,      at_name,          at_invalid,
    at_fund_type,      at_mod_fund_type, at_user_def_type, at_mod_ud_type,   at_ordering,
    at_subscript_data, at_byte_size,     at_bit_offset,    at_bit_size,      at_invalid,
    at_enum_elt_list,  at_stmt_list,     at_low_pc,        at_high_pc,       at_language,
    at_member,         at_invalid,       at_unsupported,   at_unsupported,   at_invalid,
    at_invalid,        at_unsupported,   at_comp_dir,      at_const_value,   at_containing_type,
    at_default_value,  at_unsupported,   at_inline,        at_unsupported,   at_lower_bound,
    at_unsupported,    at_unsupported,   at_producer,      at_unsupported,   at_prototyped,
    at_unsupported,    at_virtual,       at_return_addr,   at_specification, at_start_scope,
    at_invalid,        at_stride_size,   at_upper_bound,   at_virtual,
};

// The attribute names (number x 16 + form) whose values are read, ascending.
constexpr std::uint16_t dwarf1_accepted_names[] = {
    0x0012, 0x0023, 0x0038, 0x0055, 0x0063, 0x0072, 0x0083, 0x0095, 0x00a3, 0x00b6, 0x00c5,
    0x00d6, 0x00f4, 0x0106, 0x0111, 0x0121, 0x0136, 0x0142, 0x0152, 0x0163, 0x0173, 0x01a2,
    0x01b8, 0x01c3, 0x01c4, 0x01c5, 0x01c6, 0x01c7, 0x01c8, 0x01d2, 0x01e1, 0x01e5, 0x01e6,
    0x01e7, 0x01e8, 0x01f3, 0x0208, 0x0218, 0x0222, 0x0225, 0x0226, 0x0227, 0x0238, 0x0248,
    0x0258, 0x0268, 0x0278, 0x0288, 0x0298, 0x02a3, 0x02b2, 0x02c6, 0x02e6, 0x02f2, 0x02f5,
    0x02f6, 0x02f7, 0x0308, 0x2005, 0x8026, 0x8036, 0x8041, 0x8051,
};

symbols::FormClass Dwarf1FormClass(int form) {
    switch (form) {
    case 1:
        return fc_address;
    case 2:
        return fc_reference;
    case 3:
    case 4:
        return fc_block;
    case 5:
    case 6:
    case 7:
        return fc_data;
    case 8:
        return fc_string;
    default:
        return fc_none;
    }
}

int Dwarf1ProcessorFamily(CObjFile* file) {
    CELFObj* elf = dynamic_cast<CELFObj*>(file);
    return elf != nullptr ? elf->ProcessorFamily() : 0;
}

} // namespace

CDWARF1DIE::CDWARF1DIE(CObjFile* file, CDWARF* reader, CRawReporter* reporter, CDWARF1* version1)
    : CDWARFDIE(reader, Dwarf1ProcessorFamily(file), reporter), raw_(file, reporter),
      version1_(version1) {
    raw_.StartCheck();
}

CDWARF1DIE::CDWARF1DIE(const std::uint8_t* contents, std::uint32_t size, std::uint64_t dataOffset,
                       bool bigEndian, CDWARF* reader, int processorFamily, CRawReporter* reporter)
    : CDWARFDIE(reader, processorFamily, reporter),
      raw_(contents, size, dataOffset, bigEndian, reporter) {
    raw_.StartCheck();
}

CDWARF1DIE::~CDWARF1DIE() = default;

void CDWARF1DIE::ReadAllEntries() {
    // The version 1 reader's reading pass walks the entries through this reader; without one
    // there is nothing to read them into.
    CDWARF1* version1 = version1_;
    if (version1 == nullptr && Reader() != nullptr)
        version1 = Reader()->AsDWARF1();
    if (version1 != nullptr)
        version1->ReadEntries();
}

DIEKind CDWARF1DIE::KindOfTag(std::uint16_t tag) {
    if (tag < sizeof(dwarf1_tag_kinds) / sizeof(dwarf1_tag_kinds[0]))
        return dwarf1_tag_kinds[tag];
    if (tag == 0x8002)
        return dk_gnu_function_template;
    if (tag == 0x8003)
        return dk_gnu_class_template;
    return dk_invalid;
}

DIEAttribute CDWARF1DIE::AttributeCode(std::uint16_t name) {
    if (name == dwarf1_address_space_name)
        return at_address_space;
    const unsigned number = name >> 4;
    if (number < sizeof(dwarf1_attribute_codes) / sizeof(dwarf1_attribute_codes[0]))
        return dwarf1_attribute_codes[number];
    return at_invalid;
}

bool CDWARF1DIE::Seek(std::uint32_t offset) {
    const std::uint8_t* entry = raw_.Entry(offset);
    offset_ = offset;
    sibling_ = raw_.SiblingOffset();
    entry_ = entry;
    if (entry == nullptr) {
        position_ = nullptr;
        end_ = nullptr;
        return false;
    }
    // An entry longer than what is left of the section (read with the checks off) ends with
    // the section.
    end_ = raw_.EntryEnd();
    position_ = std::min(entry + 4, end_);
    return true;
}

const std::uint8_t* CDWARF1DIE::Take(std::uint32_t n) {
    if (position_ == nullptr || static_cast<std::size_t>(end_ - position_) < n) {
        position_ = end_;
        return nullptr;
    }
    const std::uint8_t* at = position_;
    position_ += n;
    return at;
}

std::uint32_t CDWARF1DIE::ReadWord() {
    const std::uint8_t* at = Take(4);
    return at != nullptr ? DWARF2Defs::FieldAt<std::uint32_t>(at, NeedsSwap()) : 0;
}

DIEKind CDWARF1DIE::ReadTag() {
    const std::uint8_t* at = Take(2);
    raw_tag_ = at != nullptr ? DWARF2Defs::FieldAt<std::uint16_t>(at, NeedsSwap()) : 0;
    kind_ = at != nullptr ? KindOfTag(raw_tag_) : dk_invalid;
    external_ = at != nullptr && (raw_tag_ == 0x0006 || raw_tag_ == 0x0007);
    return kind_;
}

void CDWARF1DIE::ReportBadForm() {
    raw_.ReportProblem(
        dwarf1_bad_attribute_form,
        FormatString(CRawReporter::MessageText(dwarf1_bad_attribute_detail), SectionName(), offset_,
                     FormatString("attribute 0x%03x form %d", raw_name_ >> 4, raw_name_ & 0xf),
                     static_cast<std::uint32_t>(raw_name_)));
}

int CDWARF1DIE::CheckAttributeForm(std::uint16_t name) {
    if (AttributeCode(name) == at_invalid)
        ReportBadForm();
    if (name == 0)
        return 0;
    if (std::binary_search(std::begin(dwarf1_accepted_names), std::end(dwarf1_accepted_names),
                           name))
        return name & 0xf;
    ReportBadForm();
    return 0;
}

DIEAttribute CDWARF1DIE::ReadAttributeName() {
    attribute_ = at_invalid;
    form_class_ = fc_none;
    form_ = 0;
    const std::uint8_t* at = Take(2);
    if (at == nullptr)
        return attribute_;
    raw_name_ = DWARF2Defs::FieldAt<std::uint16_t>(at, NeedsSwap());
    attribute_ = AttributeCode(raw_name_);
    form_ = CheckAttributeForm(raw_name_);
    form_class_ = Dwarf1FormClass(form_);
    return attribute_;
}

std::uint32_t CDWARF1DIE::ReadBlock(const std::uint8_t*& bytes) {
    bytes = nullptr;
    if (form_ != 3 && form_ != 4)
        return 0;
    const std::uint32_t header = form_ == 3 ? 2 : 4;
    std::uint32_t length = 0;
    const bool headerFits =
        position_ != nullptr && static_cast<std::size_t>(end_ - position_) >= header;
    if (headerFits)
        length = form_ == 3 ? DWARF2Defs::FieldAt<std::uint16_t>(position_, NeedsSwap())
                            : DWARF2Defs::FieldAt<std::uint32_t>(position_, NeedsSwap());
    last_length_ = length;
    // The block must lie in the entry, and so in the section.
    if (!headerFits || static_cast<std::size_t>(end_ - position_) - header < length) {
        raw_.ReportProblem(dwarf1_block_past_section, std::string());
        return 0;
    }
    bytes = position_ + header;
    position_ = bytes + length;
    return length;
}

std::uint64_t CDWARF1DIE::ReadConstant() {
    const std::uint8_t* at = nullptr;
    switch (form_) {
    case 5:
        at = Take(2);
        return at != nullptr ? DWARF2Defs::FieldAt<std::uint16_t>(at, NeedsSwap()) : 0;
    case 6:
        at = Take(4);
        return at != nullptr ? DWARF2Defs::FieldAt<std::uint32_t>(at, NeedsSwap()) : 0;
    case 7:
        // One 64-bit value in the file's byte order: swapped, both halves are reversed and
        // exchanged.
        at = Take(8);
        return at != nullptr ? DWARF2Defs::FieldAt<std::uint64_t>(at, NeedsSwap()) : 0;
    default:
        return 0;
    }
}

const char* CDWARF1DIE::ReadString() {
    last_length_ = 0;
    if (form_class_ != fc_string || position_ == nullptr)
        return EmptyText();
    const std::uint8_t* at = position_;
    const char* text = DWARF2Defs::ReadText(at, end_);
    if (text == nullptr) {
        // No NUL before the entry's end: the text is not taken and the walk ends.
        position_ = end_;
        return EmptyText();
    }
    position_ = at;
    last_length_ = static_cast<std::uint32_t>(std::strlen(text));
    return last_length_ == 0 ? EmptyText() : text;
}

void CDWARF1DIE::SkipValue() {
    const std::uint8_t* ignored = nullptr;
    switch (form_class_) {
    case fc_address:
    case fc_reference:
        ReadWord();
        break;
    case fc_block:
        ReadBlock(ignored);
        break;
    case fc_data:
        ReadConstant();
        break;
    case fc_string:
        ReadString();
        break;
    default:
        break;
    }
}

void CDWARF1DIE::Rewind() {
    position_ = entry_ != nullptr ? std::min(entry_ + 4, end_) : nullptr;
}

void CDWARF1DIE::SkipHeader() {
    if (entry_ == nullptr || position_ != entry_ + 4)
        return;
    ReadTag();
    ReadAttributeName();
    ReadWord();
}

template <class Accepts>
bool CDWARF1DIE::FindFirst(Accepts accepts) {
    if (entry_ == nullptr)
        return false;
    Rewind();
    SkipHeader();
    while (HasMoreAttributes()) {
        if (accepts(ReadAttributeName()))
            return true;
        // A value that cannot be stepped over (a block past the entry's end) ends the walk.
        const std::uint8_t* before = position_;
        SkipValue();
        if (form_class_ == fc_block && position_ == before)
            position_ = end_;
    }
    return false;
}

bool CDWARF1DIE::FindAttribute(DIEAttribute code) {
    return FindFirst([code](DIEAttribute a) { return a == code; });
}

bool CDWARF1DIE::FindAnyAttribute(const DIEAttribute* codes) {
    return FindFirst([codes](DIEAttribute a) { return CodeInList(codes, a); });
}

bool CDWARF1DIE::FindAttributeIndex(const DIEAttribute* codes, std::uint32_t& count) {
    std::uint32_t matched = 0;
    const std::uint32_t n = count;
    if (!FindFirst(
            [codes, n, &matched](DIEAttribute a) { return CodeAmong(codes, n, a, matched); }))
        return false;
    count = matched;
    return true;
}

} // namespace symbols
