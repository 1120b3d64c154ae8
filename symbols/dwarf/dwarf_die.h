#pragma once

// The reader's one entry reader: positioned on a debugging information entry by its section
// offset, it reads the entry's tag, walks its attributes, reads their values by form and finds
// attributes by the reader-wide codes below. Each DWARF version has its own; the codes, kinds and
// form classes are shared, so that the common reader never sees a version's own numbers.

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

class CRawReporter;

namespace symbols {

class CDWARF;
class CDWARFRaw;

// The kind of an entry, from its tag.
enum DIEKind : std::uint32_t {
    dk_invalid = 0,
    dk_padding = 1,
    dk_array = 2,
    dk_class = 3,
    dk_enum_type = 4,
    dk_formal_parm = 5,
    dk_function = 6,
    dk_variable = 7,
    dk_label = 8,
    dk_block = 9,
    dk_member = 10,
    dk_pointer_type = 11,
    dk_reference_type = 12,
    dk_compile_unit = 13,
    dk_structure = 14,
    dk_function_type = 15,
    dk_typedef = 16,
    dk_union = 17,
    dk_unsp_parms = 18,
    dk_inheritance = 19,
    dk_inlined_function = 20,
    dk_ptr_to_member = 21,
    dk_subrange = 22,
    dk_base_type = 23,
    dk_catch_block_type = 24,
    dk_const_type = 25,
    dk_constant = 26,
    dk_enum_memb = 27,
    dk_friend = 28,
    dk_template_type_parm = 29,
    dk_template_value_parm = 30,
    dk_thrown_type = 31,
    dk_try_block = 32,
    dk_volatile_type = 33,
    dk_namespace = 34,
    dk_unspecified_type = 35,
    dk_overlay_branch = 36,
    dk_gnu_function_template = 37,
    dk_gnu_class_template = 38,
    dk_call_site = 39,
    dk_call_site_parm = 40,
    dk_saturated_type = 41,
    dk_circular_type = 42,
    dk_rvalue_reftype = 43,
    dk_restrict_type = 44,
    dk_atomic_type = 45,
    dk_skeleton_unit = 46,
    dk_type_unit = 47,
};

// The attribute codes the common reader asks for.
enum DIEAttribute : std::uint32_t {
    at_invalid = 0,
    at_unsupported = 1,
    at_padding = 2,
    at_sibling = 3,
    at_location = 4,
    at_name = 5,
    at_fund_type = 6,
    at_mod_fund_type = 7,
    at_user_def_type = 8,
    at_mod_ud_type = 9,
    at_ordering = 10,
    at_subscript_data = 11,
    at_byte_size = 12,
    at_bit_offset = 13,
    at_bit_size = 14,
    at_enum_elt_list = 15,
    at_stmt_list = 16,
    at_low_pc = 17,
    at_high_pc = 18,
    at_language = 19,
    at_member = 20,
    at_comp_dir = 21,
    at_const_value = 22,
    at_containing_type = 23,
    at_default_value = 24,
    at_inline = 25,
    at_lower_bound = 26,
    at_producer = 27,
    at_prototyped = 28,
    at_return_addr = 29,
    at_specification = 30,
    at_start_scope = 31,
    at_stride_size = 32,
    at_upper_bound = 33,
    at_virtual = 34,
    at_abstract_origin = 35,
    at_accessibility = 36,
    at_artificial = 37,
    at_base_type = 38,
    at_count = 39,
    at_decl_column = 40,
    at_decl_file = 41,
    at_decl_line = 42,
    at_declaration = 43,
    at_encoding = 44,
    at_external = 45,
    at_frame_base = 46,
    at_friend = 47,
    at_macro_info = 48,
    at_type = 49,
    at_virtuality = 50,
    at_variable_parm = 51,
    at_vtable_elem_loc = 52,
    at_static_link = 53,
    at_entry_pc = 54,
    at_ranges = 55,
    at_call_file = 56,
    at_call_line = 57,
    at_type_signature = 58,
    at_enum_class = 59,
    at_mangled_name = 60,
    at_str_offsets = 61,
    at_address_base = 62,
    at_rnglists_base = 63,
    at_loclists_base = 64,
    at_dwo_name = 65,
    at_overlay_id = 66,
    at_gnu_call_site_value = 67,
    at_gnu_call_site_data_value = 68,
    at_gnu_call_site_target = 69,
    at_gnu_call_site_target_clobbered = 70,
    at_gnu_tail_call = 71,
    at_gnu_all_tail_call_sites = 72,
    at_gnu_all_call_sites = 73,
    at_gnu_all_source_call_sites = 74,
    at_scale = 75,
    at_address_space = 76,
};

// What kind of value an attribute's form holds.
enum FormClass : std::uint32_t {
    fc_none = 0,
    fc_address = 1,
    fc_reference = 2,
    fc_block = 3,
    fc_data = 4,
    fc_flag = 5,
    fc_string = 6,
    fc_indirect = 7,
    fc_reference8 = 8,
    fc_data16 = 9,
    fc_invalid = 10,
};

// The codes of the attributes by which an entry names the entry it completes (specification,
// abstract origin), ended by 0, for FindAnyAttribute.
extern const DIEAttribute OriginAttributeCodes[];

// Version-specific context that a reader hands to the raw entry dump.
class CDWARFDIEExtras {
public:
    virtual ~CDWARFDIEExtras() = default;
};

class CDWARFDIE {
public:
    // The reader whose tables the entry reader serves (may be null), the processor family of
    // its object file and the file's reporter (null for none).
    CDWARFDIE(CDWARF* reader, int processorFamily, CRawReporter* reporter)
        : reader_(reader), processor_family_(processorFamily), reporter_(reporter) {}
    CDWARFDIE() : CDWARFDIE(nullptr, 0, nullptr) {}
    CDWARFDIE(const CDWARFDIE&) = delete;
    CDWARFDIE& operator=(const CDWARFDIE&) = delete;
    virtual ~CDWARFDIE() = default;

    // The raw reader of the entries' section, through whose reports entry problems reach the
    // reporter; null when there is none.
    virtual CDWARFRaw* RawReader() { return nullptr; }
    // Reads every entry into the reader's entry list.
    virtual void ReadAllEntries() {}
    virtual const char* SectionName() { return ""; }
    // Entries are located without their checks from now on.
    virtual void EndChecking() {}
    // Whether the entries' multi-byte fields are in the other byte order than the host's.
    virtual bool NeedsSwap() { return false; }
    // Whether the entries' target addresses are 8 bytes.
    virtual bool Is64BitAddress() { return false; }
    // Whether the entries are of DWARF version 2 or later.
    virtual bool IsVersion2OrLater() { return false; }
    // The offset of the unit being read; 0 for a version without units.
    virtual std::uint32_t CurrentUnitOffset() { return 0; }
    // The offset of the first entry; 0 for a version without units.
    virtual std::uint32_t FirstEntryOffset() { return 0; }
    // The size in bytes of the entries' section.
    virtual std::uint64_t SectionSize() = 0;
    // Makes the entry at the offset current; false (no entry current) when there is none there.
    virtual bool Seek(std::uint32_t offset) = 0;
    // The DWARF version of the current entry.
    virtual int Version() { return 1; }
    // Reads the current entry's tag.
    virtual DIEKind ReadTag() { return dk_invalid; }
    // The class of the form of the attribute found or read last.
    virtual symbols::FormClass FormClass() { return fc_invalid; }
    // Whether that attribute's value is an index into a list table rather than an offset.
    virtual bool HasIndexForm() { return false; }
    // The value of the attribute found, as an offset of the entries' section.
    virtual std::uint64_t ReadReference() = 0;
    // The value of the attribute found, a block: its length, and its first byte in bytes.
    virtual std::uint32_t ReadBlock(const std::uint8_t*& bytes) {
        bytes = nullptr;
        return 0;
    }
    // The value of the attribute found, a constant.
    virtual std::uint64_t ReadConstant() { return 0; }
    // The value of the attribute found, a text; the shared empty text for none.
    virtual const char* ReadString();
    // Finds the attribute of the code in the current entry: true with the attribute's value
    // next to read, false when the entry has none.
    virtual bool FindAttribute(DIEAttribute code) = 0;
    // The same for the first attribute in the entry's order whose code is in the list (ended by
    // 0).
    virtual bool FindAnyAttribute(const DIEAttribute* codes) = 0;
    // The same for the first whose code is among the count codes; count then becomes the index
    // of the code matched, and keeps its value when none is.
    virtual bool FindAttributeIndex(const DIEAttribute* codes, std::uint32_t& count) = 0;
    // The number of entries read so far; 0 for a version that does not count them.
    virtual std::uint32_t EntryCount() { return 0; }
    // Writes the current entry for a diagnostic dump.
    virtual std::ostream& Dump(std::ostream& out, const std::shared_ptr<CDWARFDIEExtras>& extras,
                               int indent);

    // Reports the numbered error through the raw reader (or, without one, the reporter), which
    // ends the processing.
    [[noreturn]] void Report(int id, const std::string& detail);

    CDWARF* Reader() const { return reader_; }
    int ProcessorFamily() const { return processor_family_; }
    CRawReporter* Reporter() const { return reporter_; }
    // Set while a raw attribute listing runs.
    bool ListingAttributes() const { return listing_attributes_ != 0; }
    void SetListingAttributes(bool on) { listing_attributes_ = on ? 1 : 0; }
    bool Enabled() const { return enabled_ != 0; }
    void SetEnabled(bool on) { enabled_ = on ? 1 : 0; }

protected:
    // Whether the code is in the list ended by 0.
    static bool CodeInList(const DIEAttribute* codes, DIEAttribute code);
    // Whether the code is among the count codes; index then says which.
    static bool CodeAmong(const DIEAttribute* codes, std::uint32_t count, DIEAttribute code,
                          std::uint32_t& index);

private:
    CDWARF* reader_;
    int processor_family_;
    CRawReporter* reporter_;
    std::uint8_t listing_attributes_ = 0;
    std::uint8_t enabled_ = 1;
};

// The entry reader of a reader whose version decoder is not there: it knows no entry.
class CNoDIEReader : public CDWARFDIE {
public:
    std::uint64_t SectionSize() override { return 0; }
    bool Seek(std::uint32_t) override { return false; }
    std::uint64_t ReadReference() override { return 0; }
    bool FindAttribute(DIEAttribute) override { return false; }
    bool FindAnyAttribute(const DIEAttribute*) override { return false; }
    bool FindAttributeIndex(const DIEAttribute*, std::uint32_t&) override { return false; }
};

} // namespace symbols
