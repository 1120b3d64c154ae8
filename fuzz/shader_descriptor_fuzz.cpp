// A shader thread's register set built from descriptor bytes as target memory gives them: the
// layout's order and sizes, its names and numbers, the processor name, and the mapping of the
// numbering in blocks of 10000. A count past the bound builds nothing; otherwise every class
// has its fixed place and the value block has one word per common register and 32 per
// per-instance one.
//
// The bytes after the descriptor are also the target memory a shader's source text is read from
// through the gdbserver comms: the text is the memory up to its first NUL, or all of it when a
// read past its end fails first.
//
// Input: up to 104 descriptor bytes (a shorter input leaves the rest as a failed read would),
// then 4-byte little-endian numbers for the mapping.

#include "debug/comms/remote_comms.h"
#include "debug/threads/shader/shader_register_layout.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

// Target memory from address 0x1000 holding the bytes; reads beyond them fail.
class MemoryComms : public GDB_RSPComms {
public:
    static constexpr std::uint64_t kStart = 0x1000;
    MemoryComms(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    CommsPtr CopySharingConnection() override { return CommsPtr(); }
    std::int64_t ReadMemory(std::uint64_t address, void* buffer, std::uint32_t size) override {
        if (address < kStart || address - kStart >= size_)
            return -1;
        const std::size_t count = std::min<std::size_t>(size, size_ - (address - kStart));
        std::memcpy(buffer, data_ + (address - kStart), count);
        return static_cast<std::int64_t>(count);
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    shader::ShaderDescriptor descriptor;
    descriptor.Assign(data, size);
    Check(!descriptor.ProcessorName().empty());

    shader::ShaderRegisterLayout layout;
    layout.Build(descriptor);
    const std::uint32_t counts[] = {descriptor.NumShared(), descriptor.NumCoeff(),
                                    descriptor.NumIndex(),  descriptor.NumInternal(),
                                    descriptor.NumTemp(),   descriptor.NumVertex(),
                                    descriptor.NumPixel()};
    bool beyond = false;
    std::uint64_t total = 0;
    for (std::uint32_t count : counts) {
        beyond = beyond || count > shader::kMaxPerClass;
        total += count;
    }
    const auto& entries = layout.Entries();
    if (beyond) {
        Check(entries.empty() && layout.BlockBytes() == 0 && layout.CommonCount() == 0 &&
              layout.PerInstanceCount() == 0);
    } else {
        const std::uint64_t common = 5 + std::uint64_t{counts[0]} + counts[1];
        Check(layout.CommonCount() == common);
        Check(layout.PerInstanceCount() == 18 + total - counts[0] - counts[1]);
        Check(entries.size() == layout.CommonCount() + std::size_t{layout.PerInstanceCount()});
        Check(layout.BlockBytes() == 4 * (std::size_t{layout.CommonCount()} +
                                          32 * std::size_t{layout.PerInstanceCount()}));
        std::set<std::uint32_t> numbers;
        for (const auto& entry : entries) {
            Check(entry.number <= 0xFFFF);
            Check((entry.number == shader::kNoRegister) == (entry.name == "invalid"));
            if (entry.number != shader::kNoRegister)
                Check(numbers.insert(entry.number).second);
        }
        Check(entries[0].name == "pc" && entries[4].name == "link");
        Check(entries[layout.CommonCount()].name == "inst");
    }

    if (size > shader::ShaderDescriptor::kSize) {
        const std::uint8_t* memory = data + shader::ShaderDescriptor::kSize;
        const std::size_t length = size - shader::ShaderDescriptor::kSize;
        MemoryComms comms(memory, length);
        const std::string text = comms.ReadString(MemoryComms::kStart);
        const auto* nul = static_cast<const std::uint8_t*>(std::memchr(memory, 0, length));
        const std::size_t expected =
            nul != nullptr ? static_cast<std::size_t>(nul - memory) : length;
        Check(text.size() == std::min(expected, GDB_RSPComms::kMaxStringLength));
        Check(std::memcmp(text.data(), memory, text.size()) == 0);
    }

    for (std::size_t at = shader::ShaderDescriptor::kSize; at + 4 <= size; at += 4) {
        const std::uint32_t n = static_cast<std::uint32_t>(data[at]) |
                                static_cast<std::uint32_t>(data[at + 1]) << 8 |
                                static_cast<std::uint32_t>(data[at + 2]) << 16 |
                                static_cast<std::uint32_t>(data[at + 3]) << 24;
        const std::uint32_t mapped = shader::MapRegisterNumber(n);
        // Within a block the mapping moves with the index; a block without a class maps all.
        const std::uint32_t blockStart = shader::MapRegisterNumber(n - n % 10000);
        if (blockStart == shader::kNoRegister)
            Check(mapped == shader::kNoRegister);
        else
            Check(blockStart >= 0x1000 && blockStart <= 0x7000 && blockStart % 0x1000 == 0 &&
                  mapped == blockStart + n % 10000);
    }
    return 0;
}
