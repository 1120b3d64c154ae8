#include "bsp/model/reg_map.h"

#include <stdexcept>

#include <boost/format.hpp>

#include "bsp/model/elements.h"
#include "targets/abi.h"
#include "targets/register_naming.h"

namespace bsp {
namespace {

const char kNoRegister[] = "No register with index %d found";

// The register index of a reference, or false when the register has no reference.
bool IndexOf(const std::string& address, const std::string& memoryTypeName, std::uint32_t& index) {
    const std::string reference = RegMap::RegisterReference(address, memoryTypeName);
    if (reference.empty()) {
        return false;
    }
    index = targets::register_index(targets::abi::numeric, reference);
    return true;
}

class NamePass : public ObjectVisitor {
public:
    explicit NamePass(std::map<std::uint32_t, std::vector<std::string>>& names) : names_(names) {}
    void Visit(const Reg& reg) override {
        std::uint32_t index = 0;
        if (IndexOf(reg.address, reg.memoryTypeName, index)) {
            names_[index].push_back(reg.GetName());
        }
    }

private:
    std::map<std::uint32_t, std::vector<std::string>>& names_;
};

class DescriptionPass : public ObjectVisitor {
public:
    explicit DescriptionPass(std::map<std::uint32_t, std::string>& descriptions)
        : descriptions_(descriptions) {}
    void Visit(const Reg& reg) override {
        std::uint32_t index = 0;
        if (IndexOf(reg.address, reg.memoryTypeName, index)) {
            descriptions_[index] = reg.description;
        }
    }

private:
    std::map<std::uint32_t, std::string>& descriptions_;
};

// The number of significant bits of value.
std::int64_t BitLength(std::uint64_t value) {
    std::int64_t n = 0;
    while (value != 0) {
        ++n;
        value >>= 1;
    }
    return n;
}

class FieldPass : public ObjectVisitor {
public:
    explicit FieldPass(std::map<std::uint32_t, std::vector<RegMap::Field>>& fields)
        : fields_(fields) {}
    void Visit(const Format& format) override {
        std::uint32_t index = 0;
        if (!IndexOf(format.RegisterAddress(), format.RegisterMemoryTypeName(), index)) {
            return;
        }
        const std::uint64_t mask = format.mask.to_uint64();
        RegMap::Field field;
        field.name = format.GetName();
        field.description = format.description;
        if (format.shift < 0) {
            field.lsb = ShiftMagnitude(format.shift);
        } else {
            field.lsb = 0;
            while (mask != 0 && ((mask >> field.lsb) & 1u) == 0) {
                ++field.lsb;
            }
        }
        // Bits at 64 and above of a 64-bit mask are all clear.
        const std::uint64_t above = field.lsb < 64 ? mask >> field.lsb : 0;
        field.msb = field.lsb + BitLength(above) - 1;
        for (const Value& value : ChildrenOfType<Value>(static_cast<const Object&>(format))) {
            field.values.emplace_back(value.GetName(), value.value);
        }
        if (!field.values.empty()) {
            field.enumName = field.name + "_enum";
        }
        fields_[index].push_back(field);
    }

private:
    std::map<std::uint32_t, std::vector<RegMap::Field>>& fields_;
};

template <class Map>
typename Map::mapped_type Lookup(const Map& map, std::uint32_t index) {
    const auto found = map.find(index);
    if (found == map.end()) {
        throw std::runtime_error((boost::format(kNoRegister) % index).str());
    }
    return found->second;
}

} // namespace

std::string RegMap::RegisterReference(const std::string& address,
                                      const std::string& memoryTypeName) {
    if (!address.empty() && address[0] == '$') {
        return address.substr(1);
    }
    if (memoryTypeName != "cp") {
        return std::string();
    }
    std::uint32_t a = 0;
    try {
        a = integer_variant::from_string(address, 8).to_uint32();
    } catch (const std::runtime_error&) {
        return std::string();
    }
    return (boost::format("cp%d.%d.%d") % ((a >> 18) & 3) % ((a >> 2) & 0x1f) % ((a >> 7) & 7))
        .str();
}

RegMap::RegMap(const Object& object) {
    NamePass names(names_);
    WalkByType(&object, names);
    DescriptionPass descriptions(descriptions_);
    WalkByType(&object, descriptions);
    FieldPass fields(fields_);
    WalkByType(&object, fields);
}

std::vector<std::string> RegMap::GetRegisterNames(std::uint32_t index) const {
    return Lookup(names_, index);
}

std::string RegMap::GetRegisterDescription(std::uint32_t index) const {
    return Lookup(descriptions_, index);
}

std::vector<RegMap::Field> RegMap::GetRegisterFields(std::uint32_t index) const {
    return Lookup(fields_, index);
}

} // namespace bsp
