#pragma once

// The names of DWARF constants as the reader's dumps and messages write them:
// (0x11)TAG_compile_unit, AT_name, FORM_strp, OP_fbreg. Each kind of constant has a value type of
// its own, a printer (PrintName, overloaded on the value type) and a maker that binds a value, and
// for attributes and registers the producer and processor family, into a function that prints the
// name on the stream it is given; a message can then take a name without knowing its kind.
//
// A printer sets the number base, alignment and fill that it needs and leaves them set.

#include <ostream>
#include <string>

#include <boost/function.hpp>

#include "foundation/base/strict_type.h"
#include "symbols/dwarf/records/dwarf_generic_defs.h"

namespace symbols {

using CDwf2TagVal = zel::strict_type<int, struct CDwf2TagValKind>;
using CDwf2AtVal = zel::strict_type<int, struct CDwf2AtValKind>;
using CDwf2FrmVal = zel::strict_type<int, struct CDwf2FrmValKind>;
using CDwf2OpVal = zel::strict_type<int, struct CDwf2OpValKind>;
using CDwf2AteVal = zel::strict_type<int, struct CDwf2AteValKind>;
using CDwf2AccVal = zel::strict_type<int, struct CDwf2AccValKind>;
using CDwf2VirVal = zel::strict_type<int, struct CDwf2VirValKind>;
using CDwf2InlVal = zel::strict_type<int, struct CDwf2InlValKind>;
using CDwf2OrdVal = zel::strict_type<int, struct CDwf2OrdValKind>;
using CDwf2MacVal = zel::strict_type<int, struct CDwf2MacValKind>;
using CDwf5MacVal = zel::strict_type<int, struct CDwf5MacValKind>;
using CDwf2RegVal = zel::strict_type<int, struct CDwf2RegValKind>;
using CDwf2CfaVal = zel::strict_type<int, struct CDwf2CfaValKind>;
using CDwf2LnsVal = zel::strict_type<int, struct CDwf2LnsValKind>;
using CDwf2LneVal = zel::strict_type<int, struct CDwf2LneValKind>;
using CDwf5LleVal = zel::strict_type<int, struct CDwf5LleValKind>;
using CDwf5LctVal = zel::strict_type<int, struct CDwf5LctValKind>;
using CDwf5UtVal = zel::strict_type<int, struct CDwf5UtValKind>;

// A name bound to its stream: writes the name and returns the stream.
using DWARFNamePrinter = boost::function<std::ostream&(std::ostream&)>;

std::ostream& PrintName(std::ostream& out, const CDwf2TagVal& value);
std::ostream& PrintName(std::ostream& out, const CDwf2AtVal& value,
                        DWARFGenericDefs::e_PRODUCER_values producer, PROCFAMILY family);
std::ostream& PrintName(std::ostream& out, const CDwf2FrmVal& value);
std::ostream& PrintName(std::ostream& out, const CDwf2OpVal& value);
std::ostream& PrintName(std::ostream& out, const CDwf2AteVal& value);
std::ostream& PrintName(std::ostream& out, const CDwf2AccVal& value);
std::ostream& PrintName(std::ostream& out, const CDwf2VirVal& value);
std::ostream& PrintName(std::ostream& out, const CDwf2InlVal& value);
std::ostream& PrintName(std::ostream& out, const CDwf2OrdVal& value);
std::ostream& PrintName(std::ostream& out, const CDwf2MacVal& value);
std::ostream& PrintName(std::ostream& out, const CDwf5MacVal& value);
std::ostream& PrintName(std::ostream& out, const CDwf2RegVal& value,
                        DWARFGenericDefs::e_PRODUCER_values producer, int family);
std::ostream& PrintName(std::ostream& out, const CDwf2CfaVal& value);
std::ostream& PrintName(std::ostream& out, const CDwf2LnsVal& value);
std::ostream& PrintName(std::ostream& out, const CDwf2LneVal& value);
std::ostream& PrintName(std::ostream& out, const CDwf5LleVal& value);
std::ostream& PrintName(std::ostream& out, const CDwf5LctVal& value);
std::ostream& PrintName(std::ostream& out, const CDwf5UtVal& value);

// The name of a location operation: "OP_fbreg", "OP_lit5", "OP_user_0xf8", "OP_0x00".
std::string OperationText(int operation);

DWARFNamePrinter TagName(CDwf2TagVal value);
DWARFNamePrinter AttributeName(CDwf2AtVal value, DWARFGenericDefs::e_PRODUCER_values producer,
                               PROCFAMILY family);
DWARFNamePrinter FormName(CDwf2FrmVal value);
DWARFNamePrinter OperationName(CDwf2OpVal value);
DWARFNamePrinter EncodingName(CDwf2AteVal value);
DWARFNamePrinter AccessibilityName(CDwf2AccVal value);
DWARFNamePrinter VirtualityName(CDwf2VirVal value);
DWARFNamePrinter InlineName(CDwf2InlVal value);
DWARFNamePrinter OrderingName(CDwf2OrdVal value);
DWARFNamePrinter MacinfoName(CDwf2MacVal value);
DWARFNamePrinter MacroName(CDwf5MacVal value);
DWARFNamePrinter RegisterName(CDwf2RegVal value, DWARFGenericDefs::e_PRODUCER_values producer,
                              int family);
DWARFNamePrinter CallFrameName(CDwf2CfaVal value);
DWARFNamePrinter StandardOpcodeName(CDwf2LnsVal value);
DWARFNamePrinter ExtendedOpcodeName(CDwf2LneVal value);
DWARFNamePrinter ListEntryName(CDwf5LleVal value);
DWARFNamePrinter ContentTypeName(CDwf5LctVal value);
DWARFNamePrinter UnitTypeName(CDwf5UtVal value);

} // namespace symbols
