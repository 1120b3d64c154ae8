#pragma once

// The registers of a Korva thread that was switched out, as the run-time interface or the
// real-time kernel saved them in target memory: read into an image with a validity word per
// register, exchanged group by group with a kernel plug-in's flat arrays, and written back in
// the layout they were read from. Two layouts: the run-time interface's, a header whose size
// follows the core generation and a save mask announcing the optional blocks; and the extended
// one, whose optional parts its saved status register announces.

#include "foundation/numbers/target_address.h"

#include <array>
#include <cstdint>
#include <vector>

class CGenericThread;

class KorvaContextReader {
public:
    enum class Group { kCore, kControl, kAccumulatorHalves, kPointer, kDspRam, kFx };

    // Words of each group.
    static constexpr std::uint32_t kCoreWords = 98;
    static constexpr std::uint32_t kControlWords = 38;
    static constexpr std::uint32_t kAccumulatorWords = 32;
    static constexpr std::uint32_t kPointerWords = 40;
    static constexpr std::uint32_t kDspRamWords = 48;
    static constexpr std::uint32_t kFxWords = 16;
    // Positions in the core group.
    static constexpr std::uint32_t kD0 = 0;
    static constexpr std::uint32_t kD1 = 32;
    static constexpr std::uint32_t kA0 = 64;
    static constexpr std::uint32_t kA1 = 80;
    static constexpr std::uint32_t kPc = 96;
    static constexpr std::uint32_t kPcx = 97;
    // Control registers the layouts hold.
    static constexpr std::uint32_t kTxMode = 1;
    static constexpr std::uint32_t kTxStatus = 2;
    static constexpr std::uint32_t kTxRpt = 3;
    static constexpr std::uint32_t kTxL1Start = 5;
    static constexpr std::uint32_t kTxL1End = 6;
    static constexpr std::uint32_t kTxL1Count = 7;
    static constexpr std::uint32_t kTxL2Start = 8;
    static constexpr std::uint32_t kTxL2End = 9;
    static constexpr std::uint32_t kTxL2Count = 10;
    static constexpr std::uint32_t kTxBpoBits = 11;
    static constexpr std::uint32_t kDspControl = 12;
    static constexpr std::uint32_t kDspControl2 = 15;
    static constexpr std::uint32_t kTxCatch0 = 16;
    static constexpr std::uint32_t kTxDefr = 20;
    static constexpr std::uint32_t kTxDivTime = 28;

    explicit KorvaContextReader(CGenericThread& thread);

    // The context at the address (and the floating-point context at fpContext, 0 for none);
    // false when the part that decides the layout cannot be read.
    bool Read(std::uint64_t context, std::uint64_t fpContext);
    // The image back into the context read from the same addresses. Only what Read read is
    // written: a block whose registers were not read stays as memory holds it.
    bool Write(std::uint64_t context, std::uint64_t fpContext);

    // Whether DSP registers travel in the pointer group (else the DSP RAM group).
    bool UsesFirstGenerationDspLayout() const { return layoutKind_ == 1 || layoutKind_ == 2; }
    // The valid entries of the group into words (its size), leaving the others as they were;
    // the core group's pc word always, with a zero PCX.
    void ExportGroup(Group group, std::uint32_t* words) const;
    // The group's values from words (its size); validity stays as Read left it.
    void ImportGroup(Group group, const std::uint32_t* words);

    std::uint32_t layoutKind() const { return layoutKind_; }
    bool extended() const { return extended_; }
    std::uint32_t savedPc() const { return savedPc_; }
    std::uint32_t Value(Group group, std::uint32_t word) const;
    bool Valid(Group group, std::uint32_t word) const;
    // The core group's D0.i / A0.i and their unit-1 partners.
    std::uint32_t D0(std::uint32_t i) const { return core_.values[kD0 + i]; }
    std::uint32_t D1(std::uint32_t i) const { return core_.values[kD1 + i]; }
    std::uint32_t A0(std::uint32_t i) const { return core_.values[kA0 + i]; }
    std::uint32_t A1(std::uint32_t i) const { return core_.values[kA1 + i]; }
    bool DataPairValid(std::uint32_t i) const { return core_.valid[kD0 + i] != 0; }
    bool AddressPairValid(std::uint32_t i) const { return core_.valid[kA0 + i] != 0; }

    // The header size of the run-time interface's layout for this core.
    std::uint32_t GetHeaderSize() const { return layoutKind_ == 1 ? 128 : 120; }

private:
    template <std::size_t N>
    struct RegisterGroup {
        std::array<std::uint32_t, N> values{};
        std::array<std::uint32_t, N> valid{};
    };

    bool ReadCoreLayout(std::uint64_t context, std::uint64_t fpContext);
    bool ReadExtendedLayout(std::uint64_t block);
    bool WriteCoreLayout(std::uint64_t context, std::uint64_t fpContext);
    bool WriteExtendedLayout(std::uint64_t block);

    void ClearValidity();
    void SetDataPair(std::uint32_t index, std::uint32_t d0, std::uint32_t d1);
    void SetAddressPair(std::uint32_t index, std::uint32_t a0, std::uint32_t a1);
    void SetControl(std::uint32_t index, std::uint32_t value);
    void InvalidateDataPair(std::uint32_t index);
    void InvalidateAddressPair(std::uint32_t index);
    // The four words of one 16-byte group (bank 'A' or 'B', direction 'R' or 'W') of a set of
    // 16 DSP RAM registers (set 0 the address registers, 1 the increment registers).
    void GetDspRamBlock(std::uint32_t set, char bank, char direction, std::uint32_t* words) const;
    void SetDspRamBlock(std::uint32_t set, char bank, char direction, const std::uint32_t* words,
                        bool valid);

    // The DSP block of the layout kind, decoded into or built from the image.
    std::uint32_t DspBlockSize() const { return UsesFirstGenerationDspLayout() ? 56 : 216; }
    void DecodeDspBlock(const std::vector<std::uint32_t>& words);
    void InvalidateDspBlock();
    bool DspBlockValid() const;
    std::vector<std::uint32_t> EncodeDspBlock() const;

    bool ReadWords(std::uint64_t address, std::uint32_t count, std::vector<std::uint32_t>& words);
    bool WriteWords(std::uint64_t address, const std::vector<std::uint32_t>& words);

    CGenericThread& thread_;
    std::uint32_t layoutKind_ = 0;
    bool extended_ = false;
    std::uint32_t savedPc_ = 0;
    // Word 13 of the 56-byte DSP block as Read found it: the image has no register for it, so
    // a write puts back what was there.
    std::uint32_t dspSpareWord_ = 0;
    RegisterGroup<kCoreWords> core_;
    RegisterGroup<kControlWords> control_;
    RegisterGroup<kAccumulatorWords> accumulators_;
    RegisterGroup<kPointerWords> pointers_;
    RegisterGroup<kDspRamWords> dspRam_;
    RegisterGroup<kFxWords> fx_;
};
