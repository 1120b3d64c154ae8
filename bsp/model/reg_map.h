#pragma once
// Index of a register description by register index (the number under which the target model
// knows a register): the registers' extra names, their description and their bit fields with
// the fields' named values.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bsp/model/object.h"
#include "foundation/numbers/integer_variant.h"

namespace bsp {

class Reg;

class RegMap {
public:
    struct Field {
        std::string name;
        // Bit positions are 64-bit wide: a right shift of -2147483648 puts the lowest bit at
        // 2147483648.
        std::int64_t msb = 0;
        std::int64_t lsb = 0;
        std::string description;
        // name + "_enum" when the field has named values.
        std::string enumName;
        std::vector<std::pair<std::string, integer_variant>> values;
    };

    // Walks the tree below object (any subtree). An unknown register reference or an object of
    // an unknown class fails the construction.
    explicit RegMap(const Object& object);

    // Each throws std::runtime_error "No register with index %d found" for an unused index.
    std::vector<std::string> GetRegisterNames(std::uint32_t index) const;
    std::string GetRegisterDescription(std::uint32_t index) const;
    std::vector<Field> GetRegisterFields(std::uint32_t index) const;

    // The register reference of a register without its "$": the address when it begins with
    // "$", a coprocessor reference "cpC.R.S" for memory type "cp", else empty.
    static std::string RegisterReference(const std::string& address,
                                         const std::string& memoryTypeName);

private:
    std::map<std::uint32_t, std::vector<std::string>> names_;
    std::map<std::uint32_t, std::string> descriptions_;
    std::map<std::uint32_t, std::vector<Field>> fields_;
};

} // namespace bsp
