/*
 * Moves a thread's saved registers between target memory and an image held here, in which register
 * words carry validity flags. Read and Write each choose between the core layout and the extended
 * layout by extended_. Read fills the image and sets the flags, ExportGroup and ImportGroup
 * exchange register groups with the caller, and Write puts the image back. Read has to come first,
 * because Write uses the flags to leave alone the blocks that were not read. Optional blocks
 * follow one another in memory, so both directions advance one running address in the same order.
 */
#include "debug/threads/korva/korva_context_reader.h"

#include "debug/threads/generic_thread.h"
#include "debug/threads/korva/korva_thread.h"

#include <algorithm>

namespace {

// Save-mask bits of the run-time interface's header.
constexpr std::uint32_t kFpSaved = 0x0010;
constexpr std::uint32_t kHighDataPairs = 0x0100;
constexpr std::uint32_t kHighAddressPairs = 0x0200;
constexpr std::uint32_t kLoopRegisters = 0x0400;
constexpr std::uint32_t kDspSaved = 0x0800;
constexpr std::uint32_t kAddressPair2 = 0x1000;
// Union of the five bits from 0x0100 to 0x1000. If one of them is set, the header holds the
// address of an extension area.
constexpr std::uint32_t kExtensionBits = 0x1F00;
constexpr std::uint32_t kCatchSaved = 0x4000;
// Header word offsets.
constexpr std::uint32_t kExtensionSlot = 108 / 4;
// The extended layout's status bits that shape it.
constexpr std::uint32_t kExtendedCatchBit = 1u << 22;
// Bit 22 (the catch block) and bits 25 to 27 (the skip count): the bits that decide where later
// blocks lie.
constexpr std::uint32_t kExtendedShapeBits = 0x0E400000;

// Bits 25 to 27 count pairs of words to skip. Example: status 0x06400000 has the count 3 and skips
// 6 words, or 24 bytes.
std::uint32_t ExtendedSkipWords(std::uint32_t status) {
    return ((status >> 25) & 7) * 2;
}

// Groups processor types by context layout. Within this code, kind 1 matters for the address
// pairs: its header holds five, the other kinds' headers four.
std::uint32_t LayoutKindOf(std::uint32_t processorType) {
    switch (processorType) {
    case 0x1000:
        return 1;
    case 0x1100:
        return 2;
    case 0x1200:
    case 0x1210:
    case 0x1211:
    case 0x1220:
    case 0x1221:
    case 0x1222:
    case 0x1298:
    case 0x1299:
        return 4;
    default:
        return 0;
    }
}

// The 16-byte groups of a set of DSP RAM registers in the order the DSP block holds them.
constexpr struct {
    char bank;
    char direction;
} kDspRamGroups[] = {{'A', 'R'}, {'A', 'W'}, {'B', 'R'}, {'B', 'W'}};

// The loop registers in the order the extension area holds them.
constexpr std::uint32_t kLoopOrder[] = {
    KorvaContextReader::kTxL1Start, KorvaContextReader::kTxL2Start, KorvaContextReader::kTxL1End,
    KorvaContextReader::kTxL2End,   KorvaContextReader::kTxL1Count, KorvaContextReader::kTxL2Count};

} // namespace

// Only a CThreadKorva is asked about the extended layout; for another kind of thread extended_
// keeps its initial value.
KorvaContextReader::KorvaContextReader(CGenericThread& thread)
    : thread_(thread), layoutKind_(LayoutKindOf(thread.GetProcessorType())) {
    if (auto* korva = dynamic_cast<CThreadKorva*>(&thread)) {
        extended_ = korva->UsesExtendedContextLayout();
    }
}

// The extended layout has no separate floating-point block, so fpContext is used by the core
// layout only.
bool KorvaContextReader::Read(std::uint64_t context, std::uint64_t fpContext) {
    return extended_ ? ReadExtendedLayout(context) : ReadCoreLayout(context, fpContext);
}

bool KorvaContextReader::Write(std::uint64_t context, std::uint64_t fpContext) {
    return extended_ ? WriteExtendedLayout(context) : WriteCoreLayout(context, fpContext);
}

// ---- Memory. ----

bool KorvaContextReader::ReadWords(std::uint64_t address, std::uint32_t count,
                                   std::vector<std::uint32_t>& words) {
    std::vector<std::uint8_t> bytes(std::size_t{count} * 4);
    MemoryAccessOptions options;
    options.width = 4;
    const MemoryAccessResults results = thread_.ReadMemoryChecked(
        TargetAddress(address, thread_.addressKind()), bytes.size(), bytes.data(), options);
    // All or nothing: unless the whole range was read, words keeps its previous content and the
    // caller must not use it.
    if (!results.AllSucceeded()) {
        return false;
    }
    words.assign(count, 0);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Target words are little-endian and are put together byte by byte, so the result does not
        // depend on the host's byte order.
        words[i] = std::uint32_t{bytes[4 * i]} | std::uint32_t{bytes[4 * i + 1]} << 8 |
                   std::uint32_t{bytes[4 * i + 2]} << 16 | std::uint32_t{bytes[4 * i + 3]} << 24;
    }
    return true;
}

bool KorvaContextReader::WriteWords(std::uint64_t address,
                                    const std::vector<std::uint32_t>& words) {
    // The inverse of ReadWords: the lowest byte goes first, so 0x12345678 is written as 78 56 34
    // 12.
    std::vector<std::uint8_t> bytes(words.size() * 4);
    for (std::size_t i = 0; i < words.size(); ++i) {
        for (int b = 0; b < 4; ++b) {
            bytes[4 * i + b] = static_cast<std::uint8_t>(words[i] >> (8 * b));
        }
    }
    MemoryAccessOptions options;
    options.width = 4;
    return thread_
        .WriteMemoryChecked(TargetAddress(address, thread_.addressKind()), bytes.size(),
                            bytes.data(), options)
        .AllSucceeded();
}

// ---- The image. ----

void KorvaContextReader::ClearValidity() {
    // Clears the flags only. The old values stay in the image, and ReadCoreLayout uses that when
    // it merges new bits into kTxDefr.
    core_.valid.fill(0);
    control_.valid.fill(0);
    accumulators_.valid.fill(0);
    pointers_.valid.fill(0);
    dspRam_.valid.fill(0);
    fx_.valid.fill(0);
}

// Sets both halves of a pair together, so that the flag of one half can stand for the pair when
// blocks are written back.
void KorvaContextReader::SetDataPair(std::uint32_t index, std::uint32_t d0, std::uint32_t d1) {
    core_.values[kD0 + index] = d0;
    core_.values[kD1 + index] = d1;
    core_.valid[kD0 + index] = 1;
    core_.valid[kD1 + index] = 1;
}

void KorvaContextReader::SetAddressPair(std::uint32_t index, std::uint32_t a0, std::uint32_t a1) {
    core_.values[kA0 + index] = a0;
    core_.values[kA1 + index] = a1;
    core_.valid[kA0 + index] = 1;
    core_.valid[kA1 + index] = 1;
}

// The values stay; without the flags they are neither exported nor written back.
void KorvaContextReader::InvalidateDataPair(std::uint32_t index) {
    core_.valid[kD0 + index] = 0;
    core_.valid[kD1 + index] = 0;
}

void KorvaContextReader::InvalidateAddressPair(std::uint32_t index) {
    core_.valid[kA0 + index] = 0;
    core_.valid[kA1 + index] = 0;
}

// Each control register has its own flag, unlike the pairs, because the registers come from
// different blocks.
void KorvaContextReader::SetControl(std::uint32_t index, std::uint32_t value) {
    control_.values[index] = value;
    control_.valid[index] = 1;
}

// Collects one 16-byte group, whose words alternate between the two units. Example: set 1, bank B,
// direction W has base 16 + 8 + 2 = 26 and takes the positions 26, 30, 27 and 31.
void KorvaContextReader::GetDspRamBlock(std::uint32_t set, char bank, char direction,
                                        std::uint32_t* words) const {
    const std::uint32_t base =
        16 * set + 8 * (bank == 'B' ? 1 : 0) + 2 * (direction == 'W' ? 1 : 0);
    // Unit 0 index 0, unit 1 index 0, unit 0 index 1, unit 1 index 1.
    words[0] = dspRam_.values[base];
    words[1] = dspRam_.values[base + 4];
    words[2] = dspRam_.values[base + 1];
    words[3] = dspRam_.values[base + 5];
}

// Counterpart of GetDspRamBlock with the same positions. When valid is false only the flags are
// cleared and words is not read.
void KorvaContextReader::SetDspRamBlock(std::uint32_t set, char bank, char direction,
                                        const std::uint32_t* words, bool valid) {
    const std::uint32_t base =
        16 * set + 8 * (bank == 'B' ? 1 : 0) + 2 * (direction == 'W' ? 1 : 0);
    const std::uint32_t positions[] = {base, base + 4, base + 1, base + 5};
    for (int k = 0; k < 4; ++k) {
        if (valid) {
            dspRam_.values[positions[k]] = words[k];
        }
        dspRam_.valid[positions[k]] = valid ? 1 : 0;
    }
}

// Spreads a saved DSP block over accumulators, pointers or DSP RAM, and control registers. The
// word order must match EncodeDspBlock, and the vector must hold 14 words for the first-generation
// layout and 54 for the other.
void KorvaContextReader::DecodeDspBlock(const std::vector<std::uint32_t>& w) {
    const auto accumulator = [&](std::uint32_t half, std::uint32_t unit, std::uint32_t value) {
        // Each unit has 16 slots per half index, so half 1 of unit 1 is at 16 + 1 = 17.
        accumulators_.values[16 * unit + half] = value;
        accumulators_.valid[16 * unit + half] = 1;
    };
    if (UsesFirstGenerationDspLayout()) {
        accumulator(0, 0, w[0]);
        accumulator(0, 1, w[1]);
        accumulator(1, 0, w[2]);
        accumulator(1, 1, w[3]);
        // PR0.0 and PR1.0, then PI0.i and PI1.i for i 1 to 3.
        const std::uint32_t positions[] = {8, 16, 1, 5, 2, 6, 3, 7};
        for (int k = 0; k < 8; ++k) {
            pointers_.values[positions[k]] = w[4 + k];
            pointers_.valid[positions[k]] = 1;
        }
        SetControl(kDspControl, w[12]);
        // Kept only so that EncodeDspBlock can write the same word back; it belongs to no register
        // group.
        dspSpareWord_ = w[13];
        return;
    }
    // This layout stores half 1 of both units before half 0, the reverse of the first-generation
    // order.
    accumulator(1, 0, w[0]);
    accumulator(1, 1, w[1]);
    accumulator(0, 0, w[2]);
    accumulator(0, 1, w[3]);
    for (std::uint32_t set = 0; set < 2; ++set) {
        for (std::uint32_t g = 0; g < 4; ++g) {
            // Set 0 takes the words 4 to 19 and set 1 the words 20 to 35, four words per group.
            // Example: set 1, group 2 (bank B, direction R) begins at word 4 + 16 + 8 = 28.
            SetDspRamBlock(set, kDspRamGroups[g].bank, kDspRamGroups[g].direction,
                           &w[4 + 16 * set + 4 * g], true);
        }
    }
    // The remaining 16 RAM words are stored in plain order, without the alternation between units:
    // words 36 to 51 fill the positions 32 to 47.
    for (std::uint32_t k = 0; k < 16; ++k) {
        dspRam_.values[32 + k] = w[36 + k];
        dspRam_.valid[32 + k] = 1;
    }
    SetControl(kDspControl, w[52]);
    SetControl(kDspControl2, w[53]);
}

// Must clear the flags of the same registers that DecodeDspBlock sets; one left set would let a
// stale value pass as read.
void KorvaContextReader::InvalidateDspBlock() {
    for (std::uint32_t half = 0; half < 2; ++half) {
        accumulators_.valid[half] = 0;
        accumulators_.valid[16 + half] = 0;
    }
    if (UsesFirstGenerationDspLayout()) {
        for (std::uint32_t position : {8u, 16u, 1u, 5u, 2u, 6u, 3u, 7u}) {
            pointers_.valid[position] = 0;
        }
    } else {
        dspRam_.valid.fill(0);
        control_.valid[kDspControl2] = 0;
    }
    control_.valid[kDspControl] = 0;
}

bool KorvaContextReader::DspBlockValid() const {
    // The block's registers are read together: its first one stands for all.
    return accumulators_.valid[UsesFirstGenerationDspLayout() ? 0 : 1] != 0;
}

// Builds the block in the order DecodeDspBlock takes it apart. It does not look at the flags, so
// the caller has to check DspBlockValid before writing the result.
std::vector<std::uint32_t> KorvaContextReader::EncodeDspBlock() const {
    std::vector<std::uint32_t> w(DspBlockSize() / 4, 0);
    const auto accumulator = [&](std::uint32_t half, std::uint32_t unit) {
        return accumulators_.values[16 * unit + half];
    };
    if (UsesFirstGenerationDspLayout()) {
        w[0] = accumulator(0, 0);
        w[1] = accumulator(0, 1);
        w[2] = accumulator(1, 0);
        w[3] = accumulator(1, 1);
        // The same position list as in DecodeDspBlock and InvalidateDspBlock; a change to one
        // needs the same change in the others.
        const std::uint32_t positions[] = {8, 16, 1, 5, 2, 6, 3, 7};
        for (int k = 0; k < 8; ++k) {
            w[4 + k] = pointers_.values[positions[k]];
        }
        w[12] = control_.values[kDspControl];
        w[13] = dspSpareWord_;
        return w;
    }
    w[0] = accumulator(1, 0);
    w[1] = accumulator(1, 1);
    w[2] = accumulator(0, 0);
    w[3] = accumulator(0, 1);
    for (std::uint32_t set = 0; set < 2; ++set) {
        for (std::uint32_t g = 0; g < 4; ++g) {
            GetDspRamBlock(set, kDspRamGroups[g].bank, kDspRamGroups[g].direction,
                           &w[4 + 16 * set + 4 * g]);
        }
    }
    for (std::uint32_t k = 0; k < 16; ++k) {
        w[36 + k] = dspRam_.values[32 + k];
    }
    w[52] = control_.values[kDspControl];
    w[53] = control_.values[kDspControl2];
    return w;
}

// ---- The run-time interface's layout. ----

bool KorvaContextReader::ReadCoreLayout(std::uint64_t context, std::uint64_t fpContext) {
    // Flags from an earlier context must go first, or registers this context does not save would
    // still count as read.
    ClearValidity();
    const std::uint32_t headerWords = GetHeaderSize() / 4;
    std::vector<std::uint32_t> header;
    if (!ReadWords(context, headerWords, header)) {
        return false;
    }
    // The first word holds flags in its low half and the save mask in its high half. Example:
    // 0x00100003 gives the flags 3 and the mask 0x0010, which is kFpSaved alone.
    const std::uint32_t flags = header[0] & 0xFFFF;
    const std::uint32_t mask = header[0] >> 16;
    savedPc_ = header[1];
    core_.values[kPc] = savedPc_;
    core_.values[kPcx] = 0;
    const auto signedFlags =
        static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(flags)));
    // The status is rebuilt from both halves, of which bits 0 to 4 and 18 to 22 are kept. The word
    // 0x00100003 gives the status 0x100003.
    SetControl(kTxStatus, (signedFlags | (mask << 16)) & 0x7C001F);
    SetControl(kTxRpt, header[18]);
    SetControl(kTxBpoBits, header[19]);
    SetControl(kTxMode, header[20]);
    SetControl(kTxDivTime, header[21]);
    for (std::uint32_t i = 0; i < 8; ++i) {
        SetDataPair(i, header[2 + 2 * i], header[3 + 2 * i]);
    }
    // Pairs from this number up are looked for in the extension area, so the count must agree with
    // first further down.
    const std::uint32_t headerAddressPairs = layoutKind_ == 1 ? 5 : 4;
    for (std::uint32_t i = 0; i < headerAddressPairs; ++i) {
        SetAddressPair(i, header[22 + 2 * i], header[23 + 2 * i]);
    }

    // With no extension area, the catch block follows the header directly.
    std::uint64_t running = context + GetHeaderSize();
    std::vector<std::uint32_t> words;
    if ((mask & kExtensionBits) != 0) {
        // From here running goes through the extension area. Example: mask 0x1500 puts address
        // pair 2 at its start, the high data pairs at byte 8 and the loop registers at byte 72;
        // the area ends at byte 96.
        running = header[kExtensionSlot];
        if ((mask & kAddressPair2) != 0) {
            const bool read = ReadWords(running, 2, words);
            running += 8;
            // A failure on this first block ends the whole read. Pair 2 is invalidated because the
            // header loop has already set it from words 26 and 27, and word 27 is the slot that
            // holds the extension address.
            if (!read) {
                InvalidateAddressPair(2);
                return false;
            }
            SetAddressPair(2, words[0], words[1]);
        }
        if ((mask & kHighDataPairs) != 0) {
            // A failed read from here on only leaves its registers invalid. The address still
            // advances, so the blocks after it are looked for in the right place.
            if (ReadWords(running, 16, words)) {
                for (std::uint32_t i = 0; i < 8; ++i) {
                    SetDataPair(8 + i, words[2 * i], words[2 * i + 1]);
                }
            }
            running += 64;
        }
        if ((mask & kHighAddressPairs) != 0) {
            // Kind 1 keeps pairs 5 to 7 here, 24 bytes; the other kinds keep pairs 4 to 7, 32
            // bytes.
            const std::uint32_t first = layoutKind_ == 1 ? 5 : 4;
            const std::uint32_t pairs = 8 - first;
            if (ReadWords(running, 2 * pairs, words)) {
                for (std::uint32_t i = 0; i < pairs; ++i) {
                    SetAddressPair(first + i, words[2 * i], words[2 * i + 1]);
                }
            }
            running += 8 * pairs;
        }
        if ((mask & kLoopRegisters) != 0) {
            if (ReadWords(running, 6, words)) {
                for (std::uint32_t i = 0; i < 6; ++i) {
                    SetControl(kLoopOrder[i], words[i]);
                }
            }
            running += 24;
        }
        if ((mask & kDspSaved) != 0) {
            if (ReadWords(running, DspBlockSize() / 4, words)) {
                DecodeDspBlock(words);
            }
            running += DspBlockSize();
        }
    }
    // The catch block is not among the extension bits but comes after whatever blocks preceded it,
    // so it must be handled after running has passed them.
    if ((mask & kCatchSaved) != 0 && ReadWords(running, 4, words)) {
        for (std::uint32_t i = 0; i < 4; ++i) {
            SetControl(kTxCatch0 + i, words[i]);
        }
    }
    // Floating-point registers need both the mask bit and a context address; 0 stands for no such
    // context.
    if ((mask & kFpSaved) != 0 && fpContext != 0) {
        // If the floating-point area cannot be read, the result is still true, since the core
        // registers are already in the image.
        if (!ReadWords(fpContext, 10, words)) {
            return true;
        }
        for (std::uint32_t i = 0; i < 8; ++i) {
            fx_.values[i] = words[2 + i];
            fx_.valid[i] = 1;
        }
        const std::uint32_t state = words[1];
        std::vector<std::uint32_t> upper;
        // Bit 16 of the first word says that eight more registers follow the first ten words,
        // hence the offset of 40 bytes.
        if ((words[0] & 0x10000) != 0 && ReadWords(fpContext + 40, 8, upper)) {
            for (std::uint32_t i = 0; i < 8; ++i) {
                fx_.values[8 + i] = upper[i];
                fx_.valid[8 + i] = 1;
            }
        }
        // Moves bits 8 to 13 of the state to bits 16 to 21, keeps bits 0 to 5 in place, and takes
        // the other bits from the value already in the image. Example: state 0x1F02 contributes
        // 0x1F0002.
        SetControl(kTxDefr, ((state << 8) & 0x3F0000) | (state & 0x3F) |
                                (control_.values[kTxDefr] & 0xFFC0FFC0));
    }
    return true;
}

// Writes the extension blocks, the catch registers and the floating-point registers first and the
// header last. A failed write ends the method at once, so the header in memory is then still the
// old one, while blocks before the failure have already been changed.
bool KorvaContextReader::WriteCoreLayout(std::uint64_t context, std::uint64_t fpContext) {
    const std::uint32_t headerWords = GetHeaderSize() / 4;
    std::vector<std::uint32_t> header;
    // The header is read afresh because its mask and extension address decide where the blocks go,
    // and the words that are not replaced below go back as they were.
    if (!ReadWords(context, headerWords, header)) {
        return false;
    }
    const std::uint32_t mask = header[0] >> 16;
    std::uint64_t running = context + GetHeaderSize();
    // Each block goes back only when Read read its registers.
    const auto block = [&](bool saved, bool read, std::uint32_t size,
                           const std::vector<std::uint32_t>& words) {
        if (!saved) {
            return true;
        }
        const std::uint64_t at = running;
        // Advances for a saved block even if it is not written, exactly as the read does;
        // otherwise later blocks would land at the wrong address.
        running += size;
        return !read || WriteWords(at, words);
    };
    if ((mask & kExtensionBits) != 0) {
        running = header[kExtensionSlot];
        // The calls to block must keep the order used in ReadCoreLayout, because each one moves
        // the shared address.
        if (!block((mask & kAddressPair2) != 0, AddressPairValid(2), 8, {A0(2), A1(2)})) {
            return false;
        }
        std::vector<std::uint32_t> words;
        for (std::uint32_t i = 8; i < 16; ++i) {
            words.push_back(D0(i));
            words.push_back(D1(i));
        }
        // The flag of pair 8 answers for all eight high pairs, since they come from a single read.
        if (!block((mask & kHighDataPairs) != 0, DataPairValid(8), 64, words)) {
            return false;
        }
        const std::uint32_t first = layoutKind_ == 1 ? 5 : 4;
        words.clear();
        for (std::uint32_t i = first; i < 8; ++i) {
            words.push_back(A0(i));
            words.push_back(A1(i));
        }
        if (!block((mask & kHighAddressPairs) != 0, AddressPairValid(first), 8 * (8 - first),
                   words)) {
            return false;
        }
        words.clear();
        // Uses the same table as the read, so the six words return to the places they came from.
        for (std::uint32_t reg : kLoopOrder) {
            words.push_back(control_.values[reg]);
        }
        if (!block((mask & kLoopRegisters) != 0, control_.valid[kTxL1Start] != 0, 24, words)) {
            return false;
        }
        // The block is encoded before block decides whether to write it; with DspBlockValid false
        // the encoded words are dropped.
        if (!block((mask & kDspSaved) != 0, DspBlockValid(), DspBlockSize(), EncodeDspBlock())) {
            return false;
        }
    }
    std::vector<std::uint32_t> catches;
    for (std::uint32_t i = 0; i < 4; ++i) {
        catches.push_back(control_.values[kTxCatch0 + i]);
    }
    // Stands outside the extension branch, as in the read: without an extension area, running is
    // still the end of the header.
    if (!block((mask & kCatchSaved) != 0, control_.valid[kTxCatch0] != 0, 16, catches)) {
        return false;
    }

    // The header: the flags, the mask and pair 2's slot (which may hold the extension
    // address) stay as memory holds them; the status is not written back.
    header[1] = core_.values[kPc];
    for (std::uint32_t i = 0; i < 8; ++i) {
        header[2 + 2 * i] = D0(i);
        header[3 + 2 * i] = D1(i);
    }
    header[18] = control_.values[kTxRpt];
    header[19] = control_.values[kTxBpoBits];
    header[20] = control_.values[kTxMode];
    header[21] = control_.values[kTxDivTime];
    const std::uint32_t headerAddressPairs = layoutKind_ == 1 ? 5 : 4;
    for (std::uint32_t i = 0; i < headerAddressPairs; ++i) {
        // Pair 2 is left out because its second word is header word 27, the slot of the extension
        // address.
        if (i != 2) {
            header[22 + 2 * i] = A0(i);
            header[23 + 2 * i] = A1(i);
        }
    }

    // fx_.valid[0] is set only if the floating-point area was read, so an area that could not be
    // read is not overwritten with old values.
    if ((mask & kFpSaved) != 0 && fpContext != 0 && fx_.valid[0] != 0) {
        std::vector<std::uint32_t> fp;
        if (ReadWords(fpContext, 10, fp)) {
            // Only the eight register words are replaced. The two words before them return as
            // memory holds them, so a change to kTxDefr in the image does not reach the state
            // word.
            for (std::uint32_t i = 0; i < 8; ++i) {
                fp[2 + i] = fx_.values[i];
            }
            if (!WriteWords(fpContext, fp)) {
                return false;
            }
            // The upper registers need both the bit in memory and a successful earlier read.
            if ((fp[0] & 0x10000) != 0 && fx_.valid[8] != 0) {
                const std::vector<std::uint32_t> upper(fx_.values.begin() + 8, fx_.values.end());
                if (!WriteWords(fpContext + 40, upper)) {
                    return false;
                }
            }
        }
    }
    // A header Read did not read is not written.
    return DataPairValid(0) && WriteWords(context, header);
}

// ---- The extended layout. ----

bool KorvaContextReader::ReadExtendedLayout(std::uint64_t block) {
    // Reads the fixed 12-word header, then an optional catch block, then a gap of variable size,
    // then an 18-word lower area. Only a failed header read makes the result false; the other
    // blocks just leave their registers invalid.
    ClearValidity();
    std::vector<std::uint32_t> header;
    if (!ReadWords(block, 12, header)) {
        return false;
    }
    SetAddressPair(0, header[0], header[1]);
    SetAddressPair(1, header[2], header[3]);
    // The header holds data pairs 0 and 4 only; the other six of the first eight are in the lower
    // area.
    SetDataPair(0, header[4], header[5]);
    SetDataPair(4, header[6], header[7]);
    SetControl(kTxMode, header[8]);
    SetControl(kTxRpt, header[9]);
    SetControl(kTxStatus, header[10]);
    savedPc_ = header[11];
    core_.values[kPc] = savedPc_;
    core_.values[kPcx] = 0;
    const std::uint32_t status = header[10];
    std::uint64_t running = block + 48;
    std::vector<std::uint32_t> words;
    if ((status & kExtendedCatchBit) != 0) {
        if (ReadWords(running, 4, words)) {
            for (std::uint32_t i = 0; i < 4; ++i) {
                SetControl(kTxCatch0 + i, words[i]);
            }
        }
        // The status says that the block is there, so it is stepped over even if it could not be
        // read.
        running += 16;
    }
    // Example: status 0x06400000 has a catch block of 16 bytes and a gap of 24, so the lower area
    // begins at block + 48 + 16 + 24 = block + 88.
    running += 4 * ExtendedSkipWords(status);
    if (ReadWords(running, 18, words)) {
        // Words 0 and 1 are passed over. Words 2 to 13 hold the six data pairs, and words 14 to 17
        // address pairs 2 and 3.
        std::uint32_t w = 2;
        for (std::uint32_t pair : {1u, 2u, 3u, 5u, 6u, 7u}) {
            SetDataPair(pair, words[w], words[w + 1]);
            w += 2;
        }
        SetAddressPair(2, words[14], words[15]);
        SetAddressPair(3, words[16], words[17]);
    }
    return true;
}

// Writes what it can and remembers a failed write: unlike the core layout, a failure in one block
// does not keep the next ones from being written.
bool KorvaContextReader::WriteExtendedLayout(std::uint64_t block) {
    std::vector<std::uint32_t> header;
    if (!ReadWords(block, 12, header)) {
        return false;
    }
    // The bits that shape the layout come from memory and the others from the image, because a
    // changed shape would make the blocks behind the header be looked for elsewhere. Example:
    // image 0x00000001 and memory 0x06400000 give 0x06400001.
    const std::uint32_t status =
        (control_.values[kTxStatus] & ~kExtendedShapeBits) | (header[10] & kExtendedShapeBits);
    bool result = true;
    // A header Read did not read is not written.
    if (AddressPairValid(0)) {
        // The words must stand in the order ReadExtendedLayout reads them; the PC is the last,
        // word 11.
        const std::vector<std::uint32_t> fresh{A0(0),
                                               A1(0),
                                               A0(1),
                                               A1(1),
                                               D0(0),
                                               D1(0),
                                               D0(4),
                                               D1(4),
                                               control_.values[kTxMode],
                                               control_.values[kTxRpt],
                                               status,
                                               core_.values[kPc]};
        result = WriteWords(block, fresh);
    }
    std::uint64_t running = block + 48;
    if ((status & kExtendedCatchBit) != 0) {
        // A catch block that was not read is not written, but running passes it all the same.
        if (control_.valid[kTxCatch0] != 0 &&
            !WriteWords(running,
                        {control_.values[kTxCatch0], control_.values[kTxCatch0 + 1],
                         control_.values[kTxCatch0 + 2], control_.values[kTxCatch0 + 3]})) {
            result = false;
        }
        running += 16;
    }
    running += 4 * ExtendedSkipWords(status);
    // The lower area is read as a whole, so pair 1 answers for all its registers.
    if (!DataPairValid(1)) {
        return result;
    }
    std::vector<std::uint32_t> words;
    // Read first and then modified, so that words 0 and 1, which the image does not hold, keep
    // their content in memory.
    if (!ReadWords(running, 18, words)) {
        return result;
    }
    std::uint32_t w = 2;
    for (std::uint32_t pair : {1u, 2u, 3u, 5u, 6u, 7u}) {
        words[w++] = D0(pair);
        words[w++] = D1(pair);
    }
    words[14] = A0(2);
    words[15] = A1(2);
    words[16] = A0(3);
    words[17] = A1(3);
    if (!WriteWords(running, words)) {
        result = false;
    }
    return result;
}

// ---- Groups. ----

std::uint32_t KorvaContextReader::Value(Group group, std::uint32_t word) const {
    // Gives the value whether or not it was read; callers that care ask Valid with the same
    // arguments. A word beyond the group makes at() throw std::out_of_range.
    switch (group) {
    case Group::kCore:
        return core_.values.at(word);
    case Group::kControl:
        return control_.values.at(word);
    case Group::kAccumulatorHalves:
        return accumulators_.values.at(word);
    case Group::kPointer:
        return pointers_.values.at(word);
    case Group::kDspRam:
        return dspRam_.values.at(word);
    case Group::kFx:
        return fx_.values.at(word);
    }
    return 0;
}

bool KorvaContextReader::Valid(Group group, std::uint32_t word) const {
    // Answers for the single word asked about, so the halves of a pair are looked up separately
    // here.
    switch (group) {
    case Group::kCore:
        return core_.valid.at(word) != 0;
    case Group::kControl:
        return control_.valid.at(word) != 0;
    case Group::kAccumulatorHalves:
        return accumulators_.valid.at(word) != 0;
    case Group::kPointer:
        return pointers_.valid.at(word) != 0;
    case Group::kDspRam:
        return dspRam_.valid.at(word) != 0;
    case Group::kFx:
        return fx_.valid.at(word) != 0;
    }
    return false;
}

// Copies only valid registers and leaves the other words of the caller's buffer as they are, so
// the buffer can be filled beforehand with values from elsewhere. It must be large enough for the
// whole group.
void KorvaContextReader::ExportGroup(Group group, std::uint32_t* words) const {
    const auto each = [&](const auto& g) {
        for (std::size_t i = 0; i < g.values.size(); ++i) {
            if (g.valid[i] != 0) {
                words[i] = g.values[i];
            }
        }
    };
    switch (group) {
    case Group::kCore:
        for (std::uint32_t i = 0; i < 32; ++i) {
            // The flag of the first half decides for both halves, which are set and cleared
            // together.
            if (core_.valid[kD0 + i] != 0) {
                words[kD0 + i] = core_.values[kD0 + i];
                words[kD1 + i] = core_.values[kD1 + i];
            }
        }
        for (std::uint32_t i = 0; i < 16; ++i) {
            if (core_.valid[kA0 + i] != 0) {
                words[kA0 + i] = core_.values[kA0 + i];
                words[kA1 + i] = core_.values[kA1 + i];
            }
        }
        // The PC and PCX are written without looking at a flag. The PC is the one Read found in
        // memory, not a value put into the image by ImportGroup later.
        words[kPc] = savedPc_;
        words[kPcx] = 0;
        break;
    case Group::kControl:
        each(control_);
        break;
    case Group::kAccumulatorHalves:
        // One flag covers the same half in both units, 16 words apart.
        for (std::uint32_t k = 0; k < 16; ++k) {
            if (accumulators_.valid[k] != 0) {
                words[k] = accumulators_.values[k];
                words[16 + k] = accumulators_.values[16 + k];
            }
        }
        break;
    case Group::kPointer:
        // Words 0 to 7 pair up at a distance of 4, and words 8 to 23 at a distance of 8, in both
        // cases under the flag of the first word. The words from 24 up stand alone and use their
        // own flags.
        for (std::uint32_t i = 0; i < 4; ++i) {
            if (pointers_.valid[i] != 0) {
                words[i] = pointers_.values[i];
                words[4 + i] = pointers_.values[4 + i];
            }
        }
        for (std::uint32_t i = 0; i < 8; ++i) {
            if (pointers_.valid[8 + i] != 0) {
                words[8 + i] = pointers_.values[8 + i];
                words[16 + i] = pointers_.values[16 + i];
            }
        }
        for (std::uint32_t i = 24; i < kPointerWords; ++i) {
            if (pointers_.valid[i] != 0) {
                words[i] = pointers_.values[i];
            }
        }
        break;
    case Group::kDspRam:
        each(dspRam_);
        break;
    case Group::kFx:
        each(fx_);
        break;
    }
}

// Replaces the values of a whole group and leaves the flags alone. A register that Read did not
// read therefore stays invalid and does not reach memory in Write, whatever is imported for it.
void KorvaContextReader::ImportGroup(Group group, const std::uint32_t* words) {
    // Copies every word of the group without a check, so the caller's array must hold all of them,
    // including those it did not change. Exporting into a filled buffer, editing it and importing
    // it again meets this.
    const auto copy = [&](auto& g) { std::copy(words, words + g.values.size(), g.values.begin()); };
    switch (group) {
    case Group::kCore:
        copy(core_);
        break;
    case Group::kControl:
        copy(control_);
        break;
    case Group::kAccumulatorHalves:
        copy(accumulators_);
        break;
    case Group::kPointer:
        copy(pointers_);
        break;
    case Group::kDspRam:
        copy(dspRam_);
        break;
    case Group::kFx:
        copy(fx_);
        break;
    }
}
