#pragma once

// The record that a shader's runtime leaves in target memory for each shader thread: where the
// shader's code, ELF image and source text lie, and how many registers of each class it uses.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace shader {

class ShaderDescriptor {
public:
    static constexpr std::size_t kSize = 104;

    // API and shader kind start as "unknown"; everything else is 0 until the record is read.
    ShaderDescriptor();

    // The bytes as read from target memory; a short read leaves the rest as it was.
    std::uint8_t* Bytes() { return bytes_.data(); }
    const std::uint8_t* Bytes() const { return bytes_.data(); }
    void Assign(const std::uint8_t* data, std::size_t size);

    std::uint32_t ShaderNumber() const { return Word(4); }
    std::uint32_t Api() const { return Word(8); }
    std::uint32_t Kind() const { return Word(12); }
    std::uint64_t SourceAddress() const { return Double(16); }
    std::uint64_t AlternativeSourceAddress() const { return Double(24); }
    std::uint64_t CodeLoadAddress() const { return Double(32); }
    std::uint32_t CodeSize() const { return Word(48); }
    std::uint64_t ElfImageAddress() const { return Double(52); }
    std::uint32_t ElfImageSize() const { return Word(60); }
    std::uint32_t NumTemp() const { return Word(64); }
    std::uint32_t NumVertex() const { return Word(68); }
    std::uint32_t NumShared() const { return Word(72); }
    std::uint32_t NumCoeff() const { return Word(76); }
    std::uint32_t NumPixel() const { return Word(80); }
    std::uint32_t NumIndex() const { return Word(84); }
    std::uint32_t NumInternal() const { return Word(88); }

    // "<api?>" and "<type?>" for values without a name.
    std::string ApiText() const;
    std::string KindText() const;
    // "%02d %s (%s)": number, kind text, API text.
    std::string ProcessorName() const;

private:
    std::uint32_t Word(std::size_t offset) const;
    std::uint64_t Double(std::size_t offset) const;

    std::array<std::uint8_t, kSize> bytes_;
};

} // namespace shader
