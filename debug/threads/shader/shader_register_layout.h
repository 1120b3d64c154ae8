#pragma once

// The register set of a shader thread, built from the register counts of its descriptor: the
// registers held once per shader (common) first, then those held once per instance, and the
// block of 32-bit values in which each per-instance register has one word for each of the 32
// instances.

#include "debug/threads/shader/shader_descriptor.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace shader {

constexpr std::uint32_t kInstanceCount = 32;
constexpr std::uint32_t kNoRegister = 0xFFFF;
// Registers of a class past this many are placeholders.
constexpr std::uint32_t kNamedPerClass = 4096;
// The counts come from target memory: a class asking for more than this builds no registers at
// all, so a damaged descriptor cannot make the thread allocate billions of placeholders.
constexpr std::uint32_t kMaxPerClass = 2 * kNamedPerClass;

struct ShaderRegisterEntry {
    std::uint32_t number;
    std::string name;
};

class ShaderRegisterLayout {
public:
    void Build(const ShaderDescriptor& descriptor);

    const std::vector<ShaderRegisterEntry>& Entries() const { return entries_; }
    std::uint32_t CommonCount() const { return common_; }
    std::uint32_t PerInstanceCount() const { return perInstance_; }
    std::uint32_t* Block() { return block_.data(); }
    const std::uint32_t* Block() const { return block_.data(); }
    std::size_t BlockBytes() const { return block_.size() * sizeof(std::uint32_t); }
    const ShaderDescriptor* Descriptor() const { return descriptor_; }

private:
    void AddGroup(const char* prefix, std::uint32_t base, std::uint32_t count);

    const ShaderDescriptor* descriptor_ = nullptr;
    std::uint32_t common_ = 0;
    std::uint32_t perInstance_ = 0;
    std::vector<ShaderRegisterEntry> entries_;
    std::vector<std::uint32_t> block_;
};

// A numbering of the shader's registers in blocks of 10000 (block 0 temporaries, 1 vertex, ...)
// mapped to register numbers; kNoRegister for a block without a class.
std::uint32_t MapRegisterNumber(std::uint32_t n);

} // namespace shader
