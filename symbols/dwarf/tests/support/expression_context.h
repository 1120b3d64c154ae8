#pragma once

// A location context whose every answer the test sets: the stand-in for the readers' entry,
// subrange and frame contexts, with the frame base and call-frame address rule given as
// operation lists and base types by offset.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "symbols/dwarf/expressions/location_context.h"
#include "symbols/elf_location.h"

namespace dwarf_testing {

class ExpressionContext : public symbols::Location::CContext {
public:
    ExpressionContext() : CContext(&symbols::ClassifyOperation) {}

    bool Is64BitAddress() override { return address8; }
    bool IsBigEndian() override { return big_endian; }
    int Producer() override { return producer; }
    int ProcessorFamily() override { return family; }
    int Machine() override { return machine; }
    const symbols::CDWARFEntry* Die() override { return has_die ? &die : nullptr; }
    int DieTypeSize(const symbols::CDWARFEntry* entry) override {
        return entry != nullptr ? type_size : -1;
    }
    std::uint64_t CodeAddress() override { return ~std::uint64_t(0); }
    ObjFileExprPtr FrameBase(bool& missing) override;
    void ReportUnsupported(int op) override { reported.push_back(op); }
    // Base types by unit-relative offset: (kind, size); any other offset is no base type.
    int BaseTypeKind(std::uint64_t offset) override;
    int BaseTypeSize(int kind) override;
    ObjFileExprPtr CFAExpression() override;
    handles::HiSymHandle DieHandle(std::uint32_t offset) override;
    std::uint64_t IndexedAddress(std::uint64_t index) override {
        return index < addresses.size() ? addresses[index] : ~std::uint64_t(0);
    }

    bool address8 = false;
    bool big_endian = false;
    int producer = 1;
    int family = 5;
    int machine = 8;
    bool has_die = false;
    symbols::CDWARFEntry die;
    int type_size = 4;
    // The frame base; none when has_frame_base is false.
    bool has_frame_base = true;
    std::vector<CObjFileExpr::Operand> frame_base;
    // The call-frame address rule; the base class's empty one when has_cfa is false.
    bool has_cfa = false;
    std::vector<CObjFileExpr::Operand> cfa;
    std::map<std::uint64_t, std::pair<int, int>> base_types;
    // When set, every offset that base_types does not name is a base type of this kind and size.
    std::pair<int, int> any_base_type = {0, 0};
    std::vector<std::uint64_t> addresses;
    std::vector<int> reported;
    // The DIE offsets handles were asked for, in order.
    std::vector<std::uint32_t> handles_asked;
};

// The bytes of a program's section as llvm-objcopy copies them out; empty when it has none.
std::vector<std::uint8_t> ProgramSection(const std::string& objcopy, const std::string& program,
                                         const std::string& section);

// The names of a comma-separated list.
std::vector<std::string> ListedNames(const std::string& list);

// The bytes of a text of hexadecimal digit pairs, as the tools' scripts print them.
std::vector<std::uint8_t> HexBytes(const std::string& hex);

// The DWARF expression of such a text translated in the context; null when it does not translate.
std::unique_ptr<symbols::CELFLocation> TranslatedHex(const std::string& hex,
                                                     ExpressionContext& context);

// The operations of a program as (kind, value) pairs.
std::vector<std::pair<std::int32_t, std::uint64_t>>
OperationsOf(const symbols::CELFLocation& program);

} // namespace dwarf_testing
