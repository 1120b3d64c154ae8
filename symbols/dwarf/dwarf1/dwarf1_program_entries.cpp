/*
 * Turns version 1 DWARF entries for units, functions, variables, labels, blocks and inlined calls
 * into symbol table entries. An analyser walks the attributes with readAttributes and a lambda,
 * then settles the entry's kind, address range, labels and scope records, returning 0, or 1 when
 * reading fails. A compile unit has to come before its contents, because it sets the producer that
 * functions and variables test. Parents also come before children, whose scope is taken from the
 * parent's symbol_kind or scope_kind. The address map, the scope sets and the possible-noise set
 * are shared, so what one entry registers can change how a later one at the same address is
 * treated.
 */
#include <cstring>
#include <vector>

#include "objfile/obj_file.h"
#include "symbols/dwarf/dwarf1/dwarf1_entry_read.h"
#include "symbols/dwarf/dwarf_format.h"
#include "symbols/dwarf/processor/debug_source_path.h"
#include "symbols/dwarf/processor/symbol_context.h"
#include "symbols/dwarf/reader/reader_symbol_context.h"
#include "symbols/dwarf/reader/reader_utilities.h"
#include "symbols/dwarf/records/dwarf2_values.h"
#include "symbols/dwarf_file_table.h"

namespace symbols {

namespace {

// Error code given to Abort when a member variable's class entry cannot be found.
constexpr int dwarf1_bad_entry_offset = 47061;
// First byte of a location block that holds a plain address; the 4-byte operand follows it.
constexpr std::uint8_t dwarf1_op_addr = 0x03;
// Producer kind set by readProducer; functions and variables compare against it for their special
// cases.
constexpr int dwarf1_parvane_producer = 2;

// A constant of up to 8 bytes of a block, in the file's byte order.
std::uint64_t Dwarf1BlockConstant(const std::uint8_t* bytes, std::uint32_t length,
                                  bool big_endian) {
    // Bytes are taken from most to least significant. Little-endian bytes 34 12 are read at index
    // 1, then 0, giving 0x12 and then 0x1234; big-endian bytes 12 34 give the same value. A length
    // of 0 gives 0 without touching the pointer.
    std::uint64_t value = 0;
    for (std::uint32_t i = 0; i < length && i < 8; ++i) {
        const std::uint32_t at = big_endian ? i : length - 1 - i;
        value = value << 8 | bytes[at];
    }
    return value;
}

} // namespace

// Resets the kinds and the value but leaves name, scope and index alone, so the entry can still be
// noted as noise afterwards. Clearing value2 matters beyond this entry: rangedEntryAt and the
// duplicate search in analyseFunction take 0 to mean that there is no known end.
void CDWARF1::invalidate(CDWARFEntry& entry) {
    entry.symbol_kind = CDWARFEntry::ek_invalid;
    entry.type_kind = CDWARFEntry::tk_invalid;
    entry.value = ~std::uint64_t(0);
    entry.value2 = 0;
    entry.value_kind = CDWARFEntry::vk_nv;
}

// Only the index is recorded, so the entry itself stays as the caller left it.
void CDWARF1::noteNoise(const CDWARFEntry& entry) {
    TempState()->possible_noise_symbols.Insert(entry.index);
}

// The label is attached to the table's own entry, looked up by index, not to the const reference
// passed in. The index must therefore already be in the table, as the lookup is dereferenced
// unchecked.
void CDWARF1::addAddressSymbol(const CDWARFEntry& entry, int space, std::uint64_t address) {
    InsertLabel(*Entries().At(entry.index), space, address, false);
}

// Gives two answers: whether the block is an address at all, and the address. A block that starts
// with 0x03 but is shorter than 5 bytes sets is_address and still returns all ones, so callers
// have to test both before using the result.
std::uint64_t CDWARF1::locationAddress(const std::uint8_t* bytes, std::uint32_t length,
                                       bool& is_address) {
    is_address = bytes != nullptr && length >= 1 && bytes[0] == dwarf1_op_addr;
    // The operand only when the block holds it.
    if (!is_address || length < 5)
        return ~std::uint64_t(0);
    // Byte 0 is the operation, so the operand is bytes 1 to 4, swapped when the file's byte order
    // differs from the host's.
    return DWARF2Defs::FieldAt<std::uint32_t>(bytes + 1, EntryDecoder()->NeedsSwap());
}

// Tells whether an entry with a known end is already registered at exactly this address in space
// 0. An address in the middle of another entry's range does not count, and the answer depends on
// which entries were analysed earlier.
bool CDWARF1::rangedEntryAt(std::uint64_t address) {
    SymbolAddressMap& map = SymbolContext().AddressMap();
    const auto space = map.find(0);
    if (space == map.end())
        return false;
    const auto at = space->second.find(address);
    if (at == space->second.end())
        return false;
    for (const std::uint32_t index : at->second)
        if (const CDWARFEntry* other = Entries().At(index))
            if (other->value2 != 0)
                return true;
    return false;
}

// GNU is tested first, so a string that matches both tests gets kind 1. A missing or unrecognised
// producer gets kind 4.
void CDWARF1::readProducer(const char* producer, std::uint32_t language) {
    int kind = 4;
    if (producer != nullptr) {
        if (std::strstr(producer, "GNU") != nullptr)
            kind = 1;
        else if (std::strstr(producer, "PARVANE_JOVCL") != nullptr ||
                 std::strstr(producer, "PARVANE_JOVLD") != nullptr ||
                 std::strstr(producer, "PARVANE_JOVASM") != nullptr)
            kind = dwarf1_parvane_producer;
    }
    SetProducer(kind);
    // The conditional chain groups language codes: 1 and 2 give class 1, 4 gives class 2, and the
    // rest, including the 0 used when the attribute is absent, give class 0.
    TempState()->language_class = language == 1 || language == 2 ? 1 : language == 4 ? 2 : 0;
}

// Collects the attributes in whatever order the file has them and acts only once the walk is over,
// since the directory may come after the name.
int CDWARF1::analyseCompileUnit(CDWARFEntry& entry) {
    CDWARF1DIE& decoder = *EntryDecoder();
    entry.address_space = -1;
    entry.type_kind = CDWARFEntry::tk_invalid;
    entry.scope_kind = CDWARFEntry::sk_file;
    entry.symbol_kind = CDWARFEntry::ek_src_file;
    // Set before the attribute walk, so it already names this unit while the attributes are read.
    TempState()->current_unit = entry.index;
    // The producer, language and directory first: the name is resolved against the directory.
    const char* producer = nullptr;
    std::uint32_t language = 0;
    const char* directory = nullptr;
    const char* name = nullptr;
    std::uint32_t statements = kNoEntry;
    std::uint64_t low = ~std::uint64_t(0);
    // With low starting at all ones and high at 0, a unit that lacks either bound fails the low <
    // high test below.
    std::uint64_t high = 0;
    bool has_low = false;
    EntryRead read{decoder};
    // The lambda returns true once it has dealt with an attribute and false when reading it
    // failed. A true result from readAttributes itself means failure, hence the early return of 1.
    if (readAttributes(read, entry, -1, [&] {
            switch (read.attribute) {
            case at_producer:
                producer = decoder.ReadString();
                return true;
            case at_language:
                language = static_cast<std::uint32_t>(decoder.ReadConstant());
                return true;
            case at_comp_dir:
                directory = decoder.ReadString();
                return true;
            case at_name:
                name = decoder.ReadString();
                return true;
            case at_stmt_list:
                statements = static_cast<std::uint32_t>(decoder.ReadConstant());
                return true;
            case at_low_pc:
                low = decoder.ReadAddress();
                has_low = true;
                return true;
            case at_high_pc:
                high = decoder.ReadAddress();
                return true;
            default:
                if (!commonAttribute(SkippingTypes(read), entry, false))
                    return false;
            }
            return true;
        }))
        return 1;
    readProducer(producer, language);
    const char* compile_directory = nullptr;
    if (directory != nullptr) {
        // path_buffer_ is overwritten when the name is resolved next, so the directory is interned
        // first and only the interned pointer is used from here on.
        compile_directory =
            InternEntryName(entry, ResolveDebugSourcePath(path_buffer_, directory, nullptr));
    }
    ResolveDebugSourcePath(path_buffer_, compile_directory, name == nullptr ? "" : name);
    // A unit without a name still resolves an empty one above, but that result is dropped and the
    // entry gets the shared empty text, so entry.name is not null.
    const char* pooled = name == nullptr ? nullptr : StringPool().Intern(path_buffer_.c_str());
    entry.name = pooled == nullptr ? EmptyText() : pooled;
    // The entry index travels as the table's opaque pointer value; it is a number in disguise and
    // must not be dereferenced. The name as written in the file is passed beside the resolved one.
    SharedFileTable()->AddFile(entry.name, entry.offset,
                               reinterpret_cast<void*>(static_cast<std::uintptr_t>(entry.index)),
                               name == nullptr ? "" : name);
    const bool ranged = has_low && low < high;
    if (statements != kNoEntry) {
        // Pairs the unit's entry index with the offset of its statement list, for the line reader.
        SymbolContext().LineState().unit_statement_lists.emplace_back(entry.index, statements);
        // The range is stored on the entry only when the unit also has a statement list. The scope
        // index below needs just the range, so a unit with code but no line data is still recorded
        // there.
        if (ranged) {
            entry.value = low;
            entry.value2 = high;
            entry.value_kind = CDWARFEntry::vk_av;
            entry.address_space = 0;
            CommonState()->scopes.Insert(entry.index);
        }
    }
    if (ranged)
        RecordScopeIndexEntry(entry.offset, CDWARFEntry::sk_file);
    return 0;
}

// Sorts a function by what it has: an end address makes it a definition with a range, an address
// location alone gives it just a label, class membership alone makes it a declaration, and
// anything else is noise. IsExternal is asked before any attribute is read, so the decoder must
// already stand on this entry.
int CDWARF1::analyseFunction(CDWARFEntry& entry) {
    CDWARF1DIE& decoder = *EntryDecoder();
    const CDWARFEntry* parent = Entries().At(entry.parent);
    if (parent != nullptr && parent->scope_kind == CDWARFEntry::sk_class)
        entry.scope_kind = CDWARFEntry::sk_class;
    else
        entry.scope_kind = decoder.IsExternal() ? CDWARFEntry::sk_global : CDWARFEntry::sk_file;
    std::uint64_t location = ~std::uint64_t(0);
    bool has_location = false;
    std::uint64_t low = ~std::uint64_t(0);
    std::uint64_t high = 0;
    bool has_high = false;
    // Absence is marked differently for the two references: kNoEntry for the class, 0 for the
    // specification.
    std::uint32_t class_offset = kNoEntry;
    std::uint32_t specification = 0;
    EntryRead read{decoder};
    if (readAttributes(read, entry, 1, [&] {
            switch (read.attribute) {
            case at_location: {
                const std::uint8_t* bytes = nullptr;
                std::uint32_t length = 0;
                if (!readBlock(bytes, length))
                    return false;
                bool is_address = false;
                const std::uint64_t address = locationAddress(bytes, length, is_address);
                // A location that is not a plain address is ignored, as if the attribute were
                // absent.
                if (is_address) {
                    location = address;
                    has_location = true;
                }
                return true;
            }
            case at_low_pc:
                low = decoder.ReadAddress();
                return true;
            case at_high_pc:
                high = decoder.ReadAddress();
                has_high = true;
                return true;
            case at_member:
                class_offset = static_cast<std::uint32_t>(decoder.ReadReference());
                // Marks a member by reference; it decides between declaration and noise when the
                // function has no address.
                entry.class_member = true;
                return true;
            case at_specification:
                specification = static_cast<std::uint32_t>(decoder.ReadReference());
                entry.pending = CDWARFEntry::pk_spec;
                return true;
            default:
                if (!commonAttribute(read, entry, true))
                    return false;
            }
            return true;
        }))
        return 1;
    const bool parvane = Producer() == dwarf1_parvane_producer;
    if (has_high) {
        // Both bounds have to lie in a section. A missing low is still all ones here and is
        // checked the same way.
        if (!AddressInSection(low, false) || !AddressInSection(high, false)) {
            invalidate(entry);
            noteNoise(entry);
        } else {
            entry.address_space = 0;
            entry.symbol_kind = CDWARFEntry::ek_func;
            if (!read.typed || parvane)
                entry.type_kind = CDWARFEntry::tk_void;
            if (low < high) {
                // Entries at the same start without an end are what this one describes again.
                SymbolAddressMap& map = SymbolContext().AddressMap();
                // The indexes are copied out so that the loop below does not walk the map's own
                // list while RemoveLabel runs.
                std::vector<std::uint32_t> earlier;
                const auto space = map.find(0);
                if (space != map.end()) {
                    const auto at = space->second.find(low);
                    if (at != space->second.end())
                        earlier.assign(at->second.begin(), at->second.end());
                }
                for (const std::uint32_t index : earlier) {
                    CDWARFEntry* other = Entries().At(index);
                    // Entries that have an end are kept, as is this entry itself. Only endless
                    // ones at the same start, such as those labelled from a location alone, give
                    // way to this one.
                    if (other == nullptr || other->value2 != 0 || other->index == entry.index)
                        continue;
                    // The label goes first, while the entry still holds the value that invalidate
                    // wipes.
                    RemoveLabel(*other);
                    invalidate(*other);
                    noteNoise(*other);
                }
                if (parent != nullptr && parent->symbol_kind == CDWARFEntry::ek_src_file &&
                    !parvane)
                    CommonState()->remove_scopes.Insert(entry.index);
                entry.value = low;
                entry.value2 = high;
                if (low != ~std::uint64_t(0))
                    entry.value_kind = CDWARFEntry::vk_av;
                // Entered into scopes even when the entry was also put in remove_scopes just
                // above; the two sets are kept side by side.
                CommonState()->scopes.Insert(entry.index);
                addAddressSymbol(entry, 0, low);
                // A member definition is tied to its declaration here only without a specification
                // reference, which names the declaration directly and is recorded at the end.
                if (entry.class_member && specification == 0) {
                    if (parent != nullptr && parent->symbol_kind == CDWARFEntry::ek_tag) {
                        // Nested directly in a class or similar tag, the definition is linked to
                        // that parent.
                        LinkDefinition(*Entries().At(parent->index), entry, low);
                    } else if (CDWARFEntry* cls = FindDIE(class_offset, false)) {
                        // Defined outside the class, the declaration is searched by name among the
                        // class's direct children.
                        std::vector<std::uint32_t> declarations;
                        for (const std::uint32_t offset : Names().Find(entry.name)) {
                            const CDWARFEntry* candidate =
                                Entries().At(OffsetResolver().IndexOf(offset));
                            if (candidate != nullptr && candidate->parent == cls->index &&
                                std::strcmp(candidate->name, entry.name) == 0)
                                declarations.push_back(candidate->index);
                        }
                        // With overloads, two or more children share the name and nothing here
                        // tells them apart, so no link is made rather than a wrong one.
                        if (declarations.size() == 1)
                            LinkDefinition(*Entries().At(declarations.front()), entry, low);
                    }
                }
                RecordScopeIndexEntry(entry.offset, CDWARFEntry::sk_func);
            } else if (has_location) {
                // Reached when the range is empty, for example low equal to high. The location
                // then supplies the label, unless an entry with a real range already starts at
                // low.
                if (rangedEntryAt(low)) {
                    invalidate(entry);
                    noteNoise(entry);
                } else if (location != ~std::uint64_t(0)) {
                    // No end is stored, so value2 is not set here and a later ranged entry at this
                    // address can replace this one.
                    entry.address_space = 0;
                    entry.symbol_kind = CDWARFEntry::ek_func;
                    addAddressSymbol(entry, 0, location);
                }
            }
        }
    } else if (has_location) {
        if (!AddressInSection(location, false) || rangedEntryAt(low)) {
            invalidate(entry);
            noteNoise(entry);
        } else if (location != ~std::uint64_t(0)) {
            entry.address_space = 0;
            entry.symbol_kind = CDWARFEntry::ek_func;
            addAddressSymbol(entry, 0, location);
            if (parvane)
                entry.type_kind = CDWARFEntry::tk_void;
        }
    } else if (entry.class_member) {
        // A member without any address is a declaration: it is kept as a function type, which
        // variables below it also accept as a function scope.
        entry.symbol_kind = CDWARFEntry::ek_typedef;
        entry.type_kind = CDWARFEntry::tk_func;
    } else {
        invalidate(entry);
        noteNoise(entry);
    }
    // Recorded even for an entry just marked as noise; lpc stays all ones when there was no low
    // address.
    if (specification != 0) {
        RefToSpec reference;
        reference.lpc = low;
        reference.ix = entry.index;
        reference.target = specification;
        reference.address_space = 0;
        addSpecificationReference(entry, reference);
    }
    return 0;
}

// Handles constants, variables at an address, variables with some other location and bare
// declarations. The scope is first guessed from the parent and may be changed to class scope by a
// member attribute.
int CDWARF1::analyseVariable(CDWARFEntry& entry) {
    CDWARF1DIE& decoder = *EntryDecoder();
    entry.symbol_kind = CDWARFEntry::ek_var;
    const CDWARFEntry* parent = Entries().At(entry.parent);
    // The value -1 stands for no parent and matches none of the kinds tested below, so the scope
    // is left as it was.
    const int parent_kind = parent == nullptr ? -1 : parent->symbol_kind;
    if (decoder.IsExternal()) {
        entry.scope_kind = parent != nullptr && parent->scope_kind == CDWARFEntry::sk_class
                               ? CDWARFEntry::sk_class
                               : CDWARFEntry::sk_global;
    } else if (parent_kind == CDWARFEntry::ek_tag) {
        entry.scope_kind = CDWARFEntry::sk_class;
        entry.class_member = true;
    } else if (parent_kind == CDWARFEntry::ek_func || parent_kind == CDWARFEntry::ek_typedef) {
        entry.scope_kind = CDWARFEntry::sk_func;
    } else if (parent_kind == CDWARFEntry::ek_lexblk) {
        entry.scope_kind = CDWARFEntry::sk_block;
    } else if (parent_kind == CDWARFEntry::ek_src_file) {
        entry.scope_kind = CDWARFEntry::sk_file;
    }
    bool has_location = false;
    bool is_address = false;
    std::uint64_t address = ~std::uint64_t(0);
    bool constant = false;
    int space = 0;
    bool has_space = false;
    std::uint32_t class_offset = kNoEntry;
    std::uint32_t specification = 0;
    // Works out the file's byte order from two facts: on a little-endian host, needing a swap
    // means a big-endian file (true != false); on a big-endian host, needing one means a
    // little-endian file (true != true is false).
    const bool big_endian = decoder.NeedsSwap() != DWARF2Defs::HostIsBigEndian();
    EntryRead read{decoder};
    if (readAttributes(read, entry, 1, [&] {
            switch (read.attribute) {
            case at_location: {
                const std::uint8_t* bytes = nullptr;
                std::uint32_t length = 0;
                if (!readBlock(bytes, length))
                    return false;
                has_location = true;
                address = locationAddress(bytes, length, is_address);
                return true;
            }
            case at_member:
                class_offset = static_cast<std::uint32_t>(decoder.ReadReference());
                entry.class_member = true;
                // Overrides the scope taken from the parent, since a member may be defined outside
                // its class.
                entry.scope_kind = CDWARFEntry::sk_class;
                return true;
            case at_const_value: {
                entry.type_kind = CDWARFEntry::tk_uint;
                // Set before the value is read, so a constant in a form that cannot be stored
                // still counts as one and the variable is not noted as noise.
                constant = true;
                if (decoder.FormClass() == fc_block) {
                    const std::uint8_t* bytes = nullptr;
                    std::uint32_t length = 0;
                    if (!readBlock(bytes, length))
                        return false;
                    // A longer block does not fit the 64-bit value, so the entry keeps its type
                    // but gets no constant value.
                    if (length <= 8) {
                        entry.value = Dwarf1BlockConstant(bytes, length, big_endian);
                        entry.value_kind = CDWARFEntry::vk_cv;
                    }
                } else if (decoder.FormClass() == fc_data) {
                    // A data2 constant is its two bytes, data4 and data8 theirs.
                    entry.value = decoder.ReadConstant();
                    entry.value_kind = CDWARFEntry::vk_cv;
                } else {
                    // The value still has to be consumed, so that the walk can go on to the next
                    // attribute.
                    decoder.SkipValue();
                }
                return true;
            }
            case at_specification:
                specification = static_cast<std::uint32_t>(decoder.ReadReference());
                entry.pending = CDWARFEntry::pk_spec;
                return true;
            case at_address_space:
                space = KeptAddressSpace(decoder.ReadConstant());
                has_space = true;
                return true;
            default:
                if (!commonAttribute(read, entry, true))
                    return false;
            }
            return true;
        }))
        return 1;
    // Done before the early returns below, so a variable without a location keeps its reference
    // too. Its lpc is all ones unless the location was a plain address.
    if (specification != 0) {
        RefToSpec reference;
        reference.lpc = is_address ? address : ~std::uint64_t(0);
        reference.ix = entry.index;
        reference.target = specification;
        reference.address_space = static_cast<std::uint32_t>(has_space ? space : 0);
        addSpecificationReference(entry, reference);
    }
    if (!constant && !has_location) {
        // A member with neither value nor location is a declaration. Its class has to exist,
        // looked up through the member reference if there is one and otherwise through the parent;
        // a missing class aborts with the entry's offset.
        if (entry.class_member) {
            if (FindDIE(class_offset != kNoEntry ? class_offset
                                                 : (parent != nullptr ? parent->offset : kNoEntry),
                        false) == nullptr)
                Abort(dwarf1_bad_entry_offset,
                      FormatString("%s[0x%08x]", DebugInfoSectionName(), entry.offset));
            return 0;
        }
        noteNoise(entry);
        return 0;
    }
    // What is left without a location is a constant, which the attribute walk has already filled
    // in.
    if (!has_location)
        return 0;
    // The location block does not start with the address operation, so there is no fixed address
    // to label.
    if (!is_address) {
        entry.value_kind = CDWARFEntry::vk_lv;
        return 0;
    }
    const bool parvane = Producer() == dwarf1_parvane_producer;
    if (address != ~std::uint64_t(0) && AddressInSection(address, true)) {
        entry.value = address;
        entry.value_kind = CDWARFEntry::vk_av;
        entry.address_space = static_cast<std::int8_t>(has_space ? space : 0);
        addAddressSymbol(entry, entry.address_space, address);
        // A variable without a type attribute gets a stand-alone type by producer. Clearing
        // pending keeps the type queries from looking for a type attribute that the entry does not
        // have.
        if (!read.typed) {
            entry.type_kind = parvane ? CDWARFEntry::tk_label : CDWARFEntry::tk_ulong;
            entry.pending = CDWARFEntry::pk_none;
        }
        if (entry.class_member && *entry.name != '\0') {
            CDWARFEntry* cls = FindDIE(class_offset, false);
            if (cls == nullptr)
                return 1;
            // The declaration: the first child of the class of the same name.
            std::uint32_t child = cls->first_child;
            // The step limit ends the walk even if damaged sibling links form a loop, because no
            // valid chain is longer than the entry table.
            for (std::size_t steps = 0; steps < Entries().size() && child != kNoEntry; ++steps) {
                CDWARFEntry* candidate = Entries().At(child);
                if (candidate == nullptr || candidate->parent != cls->index)
                    break;
                if (std::strcmp(candidate->name, entry.name) == 0) {
                    // The first child with the name wins; unlike for functions, no check for a
                    // second match is made.
                    LinkDefinition(*candidate, *Entries().At(entry.index), address);
                    break;
                }
                child = candidate->next_sibling;
            }
        }
        return 0;
    }
    // This producer's variables keep their address and become labels even when the section check
    // fails; for other producers the same case is noise.
    if (parvane) {
        entry.value = address;
        entry.value_kind = CDWARFEntry::vk_av;
        entry.address_space = static_cast<std::int8_t>(has_space ? space : 0);
        entry.type_kind = CDWARFEntry::tk_label;
        entry.pending = CDWARFEntry::pk_none;
        addAddressSymbol(entry, entry.address_space, address);
        return 0;
    }
    noteNoise(entry);
    return 0;
}

// A label needs an address, from either a location or a low pc. When both are present, the later
// one in the file wins, as both write the same variable.
int CDWARF1::analyseLabel(CDWARFEntry& entry) {
    CDWARF1DIE& decoder = *EntryDecoder();
    entry.complete = true;
    entry.type_kind = CDWARFEntry::tk_label;
    entry.symbol_kind = CDWARFEntry::ek_const;
    // Parents of other kinds leave the scope unchanged.
    if (const CDWARFEntry* parent = Entries().At(entry.parent)) {
        if (parent->symbol_kind == CDWARFEntry::ek_lexblk)
            entry.scope_kind = CDWARFEntry::sk_block;
        else if (parent->symbol_kind == CDWARFEntry::ek_src_file)
            entry.scope_kind = CDWARFEntry::sk_file;
        else if (parent->symbol_kind == CDWARFEntry::ek_func)
            entry.scope_kind = CDWARFEntry::sk_func;
    }
    std::uint64_t address = ~std::uint64_t(0);
    std::uint32_t specification = 0;
    int space = 0;
    EntryRead read{decoder};
    if (readAttributes(read, entry, -1, [&] {
            switch (read.attribute) {
            case at_location: {
                const std::uint8_t* bytes = nullptr;
                std::uint32_t length = 0;
                if (!readBlock(bytes, length))
                    return false;
                bool is_address = false;
                address = locationAddress(bytes, length, is_address);
                return true;
            }
            case at_low_pc:
                address = decoder.ReadAddress();
                return true;
            case at_specification:
                specification = static_cast<std::uint32_t>(decoder.ReadReference());
                return true;
            case at_address_space:
                space = KeptAddressSpace(decoder.ReadConstant());
                return true;
            default:
                if (!commonAttribute(SkippingTypes(read), entry, false))
                    return false;
            }
            return true;
        }))
        return 1;
    if (address == ~std::uint64_t(0)) {
        // The name is taken out of the index before it is replaced, because the index is searched
        // by the old name and offset; otherwise lookups could still lead to this emptied entry.
        if (*entry.name != '\0')
            UnregisterName(entry.name, entry.offset);
        invalidate(entry);
        entry.name = EmptyText();
        entry.address_space = -1;
    } else {
        entry.value = address;
        entry.value_kind = CDWARFEntry::vk_av;
        entry.address_space = static_cast<std::int8_t>(space);
        // Uses the same space as the entry, 0 unless an address space attribute was read.
        addAddressSymbol(entry, space, address);
    }
    if (specification != 0) {
        RefToSpec reference;
        reference.lpc = address;
        reference.ix = entry.index;
        reference.target = specification;
        reference.address_space = static_cast<std::uint32_t>(space);
        addSpecificationReference(entry, reference);
    }
    return 0;
}

// Writes the bounds straight into the entry while reading, so both are reset first: all ones and 0
// make a block without bounds fail the range test at the end.
int CDWARF1::analyseBlock(CDWARFEntry& entry) {
    CDWARF1DIE& decoder = *EntryDecoder();
    entry.symbol_kind = CDWARFEntry::ek_lexblk;
    entry.complete = true;
    const CDWARFEntry* parent = Entries().At(entry.parent);
    entry.scope_kind = parent != nullptr && parent->symbol_kind == CDWARFEntry::ek_func
                           ? CDWARFEntry::sk_func
                           : CDWARFEntry::sk_block;
    entry.value = ~std::uint64_t(0);
    entry.value2 = 0;
    bool has_low = false;
    EntryRead read{decoder};
    if (readAttributes(read, entry, -1, [&] {
            switch (read.attribute) {
            case at_low_pc:
                entry.value = decoder.ReadAddress();
                has_low = true;
                return true;
            case at_high_pc:
                entry.value2 = decoder.ReadAddress();
                return true;
            case at_name:
                // Renaming the attribute before falling through keeps the shared handler from
                // treating it as a name, so the block stays unnamed while the value is still dealt
                // with there.
                read.attribute = at_unsupported;
                [[fallthrough]];
            default:
                if (!commonAttribute(SkippingTypes(read), entry, false))
                    return false;
            }
            return true;
        }))
        return 1;
    entry.address_space = 0;
    entry.value_kind = has_low ? CDWARFEntry::vk_av : CDWARFEntry::vk_nv;
    // Every block that is read enters the scope set, with or without a range; only the scope index
    // below demands low < high.
    CommonState()->scopes.Insert(entry.index);
    if (has_low && entry.value < entry.value2)
        RecordScopeIndexEntry(entry.offset, CDWARFEntry::sk_block);
    return 0;
}

// An inlined call is a function symbol marked inlined, with function scope directly under a
// function and block scope elsewhere, as for a call inside a lexical block.
int CDWARF1::analyseInlined(CDWARFEntry& entry) {
    CDWARF1DIE& decoder = *EntryDecoder();
    entry.symbol_kind = CDWARFEntry::ek_func;
    entry.inlined = true;
    const CDWARFEntry* parent = Entries().At(entry.parent);
    entry.scope_kind = parent != nullptr && parent->symbol_kind == CDWARFEntry::ek_func
                           ? CDWARFEntry::sk_func
                           : CDWARFEntry::sk_block;
    entry.address_space = 0;
    entry.value_kind = CDWARFEntry::vk_nv;
    entry.value = ~std::uint64_t(0);
    entry.value2 = 0;
    std::uint64_t low = ~std::uint64_t(0);
    std::uint64_t high = 0;
    bool has_low = false;
    std::uint32_t specification = 0;
    EntryRead read{decoder};
    if (readAttributes(read, entry, -1, [&] {
            switch (read.attribute) {
            case at_low_pc:
                low = decoder.ReadAddress();
                has_low = true;
                return true;
            case at_high_pc:
                high = decoder.ReadAddress();
                return true;
            case at_specification:
                specification = static_cast<std::uint32_t>(decoder.ReadReference());
                entry.pending = CDWARFEntry::pk_spec;
                return true;
            default:
                if (!commonAttribute(SkippingTypes(read), entry, false))
                    return false;
            }
            return true;
        }))
        return 1;
    // Ties this call's start address to the function it was expanded from. The target stays 0 if
    // no specification attribute was read.
    RefToSpec reference;
    reference.lpc = low;
    reference.ix = entry.index;
    reference.target = specification;
    reference.address_space = 0;
    // Without a proper range the entry keeps the empty value set above, so only ranged calls
    // become scopes.
    if (low < high) {
        entry.value = low;
        entry.value2 = high;
        entry.value_kind = CDWARFEntry::vk_av;
        CommonState()->scopes.Insert(entry.index);
    }
    if (has_low || low < high)
        addSpecificationReference(entry, reference);
    // A start address alone is enough for a label; the scope index entry also needs a later end.
    // For example, low 0x100 with high 0x100 gives a label and no scope.
    if (has_low) {
        addAddressSymbol(entry, 0, low);
        if (low < high)
            RecordScopeIndexEntry(entry.offset, CDWARFEntry::sk_func);
    }
    return 0;
}

} // namespace symbols
