/*
 * Turns a descriptor's register counts into an ordered register list and a zeroed value block, and
 * translates block-of-10000 numbers into the same number ranges. List order is the block's layout:
 * a register's position gives its word, so the common registers must come before the per-instance
 * ones. Build starts afresh on each call and keeps a pointer to the descriptor, which has to
 * outlive the layout.
 */
#include "debug/threads/shader/shader_register_layout.h"

#include <initializer_list>
#include <string>

namespace shader {

namespace {

constexpr std::uint32_t kSharedBase = 0x1000;
constexpr std::uint32_t kCoeffBase = 0x2000;
constexpr std::uint32_t kIndexBase = 0x3000;
constexpr std::uint32_t kInternalBase = 0x4000;
constexpr std::uint32_t kTempBase = 0x5000;
constexpr std::uint32_t kVertexBase = 0x6000;
constexpr std::uint32_t kOutputBase = 0x7000;
constexpr std::uint32_t kIdentifierBase = 6;
constexpr std::uint32_t kIdentifierCount = 15;

} // namespace

// Registers past kNamedPerClass still get an entry, because dropping them would shift the position
// of whatever follows. With a count of 4098, 4096 are named and two are "invalid".
void ShaderRegisterLayout::AddGroup(const char* prefix, std::uint32_t base, std::uint32_t count) {
    const std::uint32_t named = count < kNamedPerClass ? count : kNamedPerClass;
    for (std::uint32_t i = 0; i < named; ++i)
        entries_.push_back({base + i, prefix + std::to_string(i)});
    for (std::uint32_t i = named; i < count; ++i)
        entries_.push_back({kNoRegister, "invalid"});
}

void ShaderRegisterLayout::Build(const ShaderDescriptor& descriptor) {
    descriptor_ = &descriptor;
    entries_.clear();
    block_.clear();
    common_ = 0;
    perInstance_ = 0;
    // Checked before anything is added, so one oversized count leaves an empty list and an empty
    // block.
    for (std::uint32_t count :
         {descriptor.NumShared(), descriptor.NumCoeff(), descriptor.NumIndex(),
          descriptor.NumInternal(), descriptor.NumTemp(), descriptor.NumVertex(),
          descriptor.NumPixel()})
        if (count > kMaxPerClass)
            return;

    std::uint32_t number = 0;
    for (const char* name : {"pc", "cluster", "task", "slot", "link"})
        entries_.push_back({number++, name});
    AddGroup("sh", kSharedBase, descriptor.NumShared());
    AddGroup("cf", kCoeffBase, descriptor.NumCoeff());
    common_ = static_cast<std::uint32_t>(entries_.size());

    entries_.push_back({5, "inst"});
    AddGroup("id", kIdentifierBase, kIdentifierCount);
    entries_.push_back({21, "p0"});
    entries_.push_back({22, "pe"});
    AddGroup("idx", kIndexBase, descriptor.NumIndex());
    AddGroup("i", kInternalBase, descriptor.NumInternal());
    AddGroup("r", kTempBase, descriptor.NumTemp());
    AddGroup("v", kVertexBase, descriptor.NumVertex());
    AddGroup("o", kOutputBase, descriptor.NumPixel());
    perInstance_ = static_cast<std::uint32_t>(entries_.size()) - common_;

    // With NumShared 4, NumCoeff 2, NumTemp 2 and the rest 0, common_ is 11 and perInstance_ is
    // 20, which makes 11 + 32 * 20 = 651 words.
    const std::uint64_t words =
        static_cast<std::uint64_t>(common_) + std::uint64_t{kInstanceCount} * perInstance_;
    block_.assign(static_cast<std::size_t>(words), 0);
}

// For example, 20003 is block 2 with remainder 3 and gives 0x2003.
std::uint32_t MapRegisterNumber(std::uint32_t n) {
    const std::uint32_t block = n / 10000;
    const std::uint32_t k = n % 10000;
    switch (block) {
    case 0:
        return kTempBase + k;
    case 1:
        return kVertexBase + k;
    case 2:
        return kCoeffBase + k;
    case 4:
        return kSharedBase + k;
    case 5:
        return kIndexBase + k;
    case 6:
        return kOutputBase + k;
    case 12:
        return kInternalBase + k;
    default:
        return kNoRegister;
    }
}

} // namespace shader
