#include "debug/memory/memory_type_info.h"

#include "debug/threads/generic_thread.h"
#include "foundation/text/strings.h"

#include <algorithm>
#include <utility>

namespace {

constexpr char option_separators[] = ":,|";

std::uint64_t FromWords(std::int32_t low, std::int32_t high) {
    return (std::uint64_t{static_cast<std::uint32_t>(high)} << 32) |
           static_cast<std::uint32_t>(low);
}

} // namespace

MemoryTypeDescription::MemoryTypeDescription(std::string name, std::string description,
                                             std::int32_t value1, std::int32_t value2,
                                             std::int32_t value3, std::int32_t value4,
                                             std::uint32_t unit, std::uint32_t width,
                                             bool fixedSize, std::string registerName,
                                             const std::string& optionsA,
                                             const std::string& optionsB, std::int32_t value5)
    : filled(true), name(std::move(name)), description(std::move(description)), value1(value1),
      value2(value2), value3(value3), value4(value4), unit(std::max<std::uint32_t>(unit, 1)),
      width(std::max<std::uint32_t>(width, 8)), value5(value5),
      registerName(std::move(registerName)), optionsA(zel::tokenize(optionsA, option_separators)),
      optionsB(zel::tokenize(optionsB, option_separators)), fixedSize(fixedSize) {}

std::uint64_t MemoryTypeDescription::FirstValue() const {
    return FromWords(value1, value2);
}

std::uint64_t MemoryTypeDescription::SecondValue() const {
    return FromWords(value3, value4);
}

const MemoryTypeDescription& MemoryTypeInfo::Fetch() {
    if (!description.filled && owner != nullptr) {
        description = owner->GetMemoryTypeDescription(static_cast<std::uint32_t>(id));
    }
    return description;
}

const MemoryTypeInfo& MemoryTypeInfo::Default() {
    // Made once, on first use; static initialisation is thread-safe.
    static const MemoryTypeInfo ram = [] {
        MemoryTypeInfo made;
        made.description.filled = true;
        return made;
    }();
    return ram;
}
