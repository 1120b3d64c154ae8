#pragma once

// What the translation of a DWARF expression depends on beyond its bytes, supplied by the reader
// that asks for it: address size, byte order, producer, processor family, the entry whose
// attribute is translated, base types, the frame base, the call-frame address rule and the
// address table. Also the classifier of operation bytes and the mapping of DWARF register
// numbers to the program's register numbers.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "objfile/handles.h"
#include "objfile/obj_file_expr.h"
#include "symbols/dwarf/dwarf_entry.h"

namespace symbols {
namespace Location {

class CContext {
public:
    // How an operation byte is handled: 0 refused, 1 a standard operation, 2 a vendor
    // operation, any other value passed over.
    using ClassifierFunction = int (*)(int op, int producer);

    // A type offset that names no base type.
    class type_conversion_invalid : public std::runtime_error {
    public:
        type_conversion_invalid() : std::runtime_error("type_conversion_invalid") {}
    };

    explicit CContext(ClassifierFunction classifier = nullptr) : Classifier(classifier) {}
    CContext(const CContext&) = delete;
    CContext& operator=(const CContext&) = delete;
    virtual ~CContext() = default;

    virtual bool Is64BitAddress() = 0;
    virtual bool IsBigEndian() = 0;
    virtual int Producer() = 0;
    virtual int ProcessorFamily() = 0;
    virtual int Machine() = 0;
    // The entry whose attribute is translated; null in the frame and subrange contexts.
    virtual const CDWARFEntry* Die() = 0;
    // The byte size of the entry's type; -1 for a null entry.
    virtual int DieTypeSize(const CDWARFEntry* die) = 0;
    // All ones when the expression applies to no one code address.
    virtual std::uint64_t CodeAddress() = 0;
    // The translated frame base of the function around the entry; null when there is none.
    virtual ObjFileExprPtr FrameBase(bool& missing) = 0;
    virtual void ReportUnsupported(int op) = 0;
    // The base-type kind of the type entry at a unit-relative offset; throws
    // type_conversion_invalid when that entry is no base type.
    virtual int BaseTypeKind(std::uint64_t offset) = 0;
    virtual int BaseTypeSize(int kind) = 0;
    // The call-frame address rule at the code address; here one shared empty expression.
    virtual ObjFileExprPtr CFAExpression();
    // The symbol handle of the entry at a .debug_info offset; the null handle when none.
    virtual handles::HiSymHandle DieHandle(std::uint32_t offset) = 0;
    // An entry of the unit's address table; all ones when none.
    virtual std::uint64_t IndexedAddress(std::uint64_t index) = 0;

    // The classifier's answer for the byte under this context's producer; 0 without one.
    int Classify(int op) { return Classifier != nullptr ? Classifier(op, Producer()) : 0; }

    ClassifierFunction Classifier;
};

// The context of a subrange bound: no entry, no frame, no register mapping; byte order and
// producer are those of the unit the bound is read from. Lives for one translation.
class CSubrangeContext : public CContext {
public:
    CSubrangeContext(ClassifierFunction classifier, bool bigEndian, int producer, bool address8)
        : CContext(classifier), big_endian_(bigEndian), producer_(producer), address8_(address8) {}

    bool Is64BitAddress() override { return address8_; }
    bool IsBigEndian() override { return big_endian_; }
    int Producer() override { return producer_; }
    int ProcessorFamily() override { return 0; }
    int Machine() override { return 0; }
    const CDWARFEntry* Die() override { return nullptr; }
    int DieTypeSize(const CDWARFEntry*) override { return 0; }
    std::uint64_t CodeAddress() override { return ~std::uint64_t(0); }
    ObjFileExprPtr FrameBase(bool&) override { return nullptr; }
    void ReportUnsupported(int) override {}
    int BaseTypeKind(std::uint64_t) override { return CHiSymbolTableTypes::bt_invalid; }
    int BaseTypeSize(int) override { return 0; }
    handles::HiSymHandle DieHandle(std::uint32_t) override { return handles::NullHiSymHandle(); }
    std::uint64_t IndexedAddress(std::uint64_t) override { return ~std::uint64_t(0); }

private:
    bool big_endian_;
    int producer_;
    bool address8_;
};

} // namespace Location

// The detail of the entry context's report of an operation it cannot translate (47647): the
// unit, the entry's offset, its name ("<no-name>" when it has none) and the operation's name.
std::string UnsupportedOperationDetail(const char* unitName, std::uint32_t entryOffset,
                                       const char* entryName, int op);

// The classifier of the entry context: the standard operations with a translation or a report,
// and the GNU vendor operations for GNU producers.
int ClassifyOperation(int op, int producer);

// The program register number of a DWARF register number under the context's processor family
// (and, on MIPS, its machine and the entry's type); -1 when the family has no mapping. A register
// that holds only a piece of the value (`whole` false) is the register itself, not the paired
// view of a double's floating-point registers: one 4-byte piece is one of the pair.
int ProgramRegisterFromDwarf(int dwarfRegister, Location::CContext& context, bool whole = true);

} // namespace symbols
