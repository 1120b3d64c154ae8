#pragma once

// How the DWARF 2 to 5 entry reader sees tags, attributes and forms: the entry kind of a tag,
// the attribute kind of an attribute code and whether it accepts a form, and the class of a
// form, each as the unit's producer and the file's processor family allow. Beside them the
// printed names of the shared kinds.

#include <cstdint>
#include <ostream>

#include "symbols/dwarf/dwarf_die.h"
#include "symbols/dwarf/records/dwarf_generic_defs.h"

namespace symbols {

// The kind's name followed by "_tag"; kind 48 prints nothing, kinds above it "_tag" alone.
std::ostream& PrintTagKind(std::ostream& out, DIEKind kind);
// The kind's name followed by "_attr"; a kind above 76 prints "unsupported(0x..)_attr" and
// leaves the stream in hexadecimal with right alignment.
std::ostream& PrintAttributeKind(std::ostream& out, DIEAttribute kind);
// The class's name followed by "_frm"; a value above 10 prints "_frm" alone.
std::ostream& PrintFormClass(std::ostream& out, FormClass form_class);

namespace DWARF2Kinds {

using Producer = DWARFGenericDefs::e_PRODUCER_values;

// The entry kind of a DW_TAG code (its low 32 bits count). entry_offset is the entry's
// .debug_info offset, which decides the overlay branch of an unknown producer.
DIEKind TagKind(std::uint64_t tag, Producer producer, int family, std::uint32_t entry_offset);

// The class of a DW_FORM code; none for a form the reader refuses. The index forms of DWARF 5
// (strx1 to strx4, addrx1 to addrx4, as clang writes them) are strings and addresses like strx
// and addrx.
FormClass FormClassOf(std::uint64_t form, Producer producer);

// Whether the form names a string (strx, strx1 to strx4) or an address (addrx, addrx1 to
// addrx4) by its index in the unit's table.
bool IsStringIndexForm(std::uint64_t form);
bool IsAddressIndexForm(std::uint64_t form);
// The byte size of a fixed-size index form (1 to 4 for strx1 to strx4 and addrx1 to addrx4); 0
// for any other form.
unsigned FixedIndexSize(std::uint64_t form);

// The attribute kind of a DW_AT code.
DIEAttribute AttributeKind(std::uint64_t attribute, Producer producer, int family);

// Whether the attribute may have the form in a unit of the version.
bool AcceptsForm(std::uint64_t attribute, std::uint64_t form, Producer producer, int version);

} // namespace DWARF2Kinds
} // namespace symbols
