#pragma once

// Vantle code as a Korva thread shows it. Vantle instructions are one or two 16-bit units, each
// unit in the low half of a 32-bit word of the code region (the hardware masks the upper half,
// which the view reads and writes as 0xFFFF). The debugger never sees the units: a one-unit
// instruction shows as the core instruction word it stands for, a two-unit one as a marker word
// followed by its core word, so disassembly, breakpoints, stepping and downloads all work on core
// words. The view needs only the thread's memory, its map of Vantle regions and the instruction
// codec, which its host supplies.

#include "debug/interfaces/memory_access_results.h"
#include "foundation/numbers/target_address.h"
#include "korvasim/korva_codec.h"
#include "library/message_catalogue.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace korva_vantle {

// The word before the core word of a two-unit instruction.
constexpr std::uint32_t kExtendedMarker = 0xA000001E;
// The core no-operation, shown for a two-unit instruction the end of the visible range cuts.
constexpr std::uint32_t kCutInstruction = 0xA0FFFFFE;
// The host-call trap in core code, and in Vantle code (its unit 0x3000 in the low half).
constexpr std::uint32_t kCoreHostCallTrap = 0x30000000;
constexpr std::uint32_t kVantleHostCallTrap = 0xFFFF3000;
// The upper half of every word of Vantle code, as the view writes it.
constexpr std::uint32_t kMaskedHalf = 0xFFFF0000;
// The step with which a range is probed for Vantle code.
constexpr std::uint32_t kRegionGranularity = 0x2000;
// The ISA-mode word of the second-generation Korva instruction set, and its extension field.
constexpr std::uint32_t kKorva2IsaMode = 0x200;
constexpr std::uint32_t kKorvaIsaExtensions = 3;
// The result code of the warning a download verify gives for data in the masked halves.
constexpr std::int32_t kVerifyWarningCode = 9;

// The download-verify warning, filled with the expected byte.
extern const char* const kMaskedDataWarning;

// One word the view could not translate.
struct CodeTranslationError {
    MessageId message;
    TargetAddress address;
    // The offending word; for a failed decode, unit 0 in bits 16 to 31 and unit 1 below.
    std::uint32_t word = 0;
};
using CodeTranslationErrors = std::vector<CodeTranslationError>;

// What the target's decoder found at an address.
struct DecodedInstruction {
    // Bytes of the view the instruction takes.
    std::uint8_t size = 0;
    // Bit 0x80: the instruction is the second word of a two-word instruction.
    std::uint8_t flags = 0;
    // Bit 0x10: a load or store.
    std::uint32_t attributes = 0;
};

class KorvaVantleView;

// What the view asks of the thread it serves. A Korva thread answers from its own operations.
class VantleViewHost {
public:
    virtual ~VantleViewHost() = default;

    virtual bool HasVantle() = 0;
    virtual bool IsVantleCodeAddress(const TargetAddress& address) = 0;
    virtual std::uint32_t GetVantleRegionGranularity() = 0;
    // The processor type code the codec is made for.
    virtual std::uint32_t ProcessorType() = 0;
    // The thread's codec, empty until one is made, and where a made one is kept.
    virtual KorvaCoDecPtr StoredCodec() = 0;
    virtual void StoreCodec(const KorvaCoDecPtr& codec) = 0;
    // Reads length bytes of target memory at access width 4, as they are in memory (no view).
    virtual bool ReadCode(const TargetAddress& address, std::uint32_t length,
                          std::uint8_t* buffer) = 0;
    // The target's decode of the instruction at the address; false when it does not decode.
    virtual bool DecodeInstructionAt(const TargetAddress& address, DecodedInstruction& decoded) = 0;
    virtual bool GetProgramCounterAddress(TargetAddress& pc) = 0;
    // One word through the thread's translated instruction view of memory.
    virtual bool ReadInstructionWord(const TargetAddress& address, std::uint32_t& word) = 0;
    // The word translations an access runs: the view's own, unless the thread has its own
    // operations for them that a core class may replace.
    virtual void EncodeWords(KorvaVantleView& view, const TargetAddress& address,
                             std::uint64_t length, std::uint32_t* words,
                             CodeTranslationErrors* errors);
    virtual void DecodeWords(KorvaVantleView& view, const TargetAddress& address,
                             std::uint64_t length, std::uint32_t* words, bool& incomplete,
                             const TargetAddress& limit, CodeTranslationErrors* errors);
};

// The window of code a disassembler is given around an instruction.
struct InstructionWindow {
    TargetAddress address;
    std::uint32_t length = 0;
    // Where the wanted instruction starts in the buffer.
    std::uint32_t offset = 0;
    std::vector<std::uint8_t> buffer;
};

// The base comparison of download data: runs of equal bytes (code 0) and differing ones (code 8).
using DownloadComparison =
    std::function<MemoryAccessResults(const std::uint8_t* readBack, const std::uint8_t* expected,
                                      std::uint64_t length, const TargetAddress& address)>;

class KorvaVantleView {
public:
    using CodecFactory = std::function<KorvaCoDecPtr(std::uint32_t processorType)>;

    // The host must outlive the view. Without a factory the library's codec creation is used.
    // The view keeps nothing of its own: views made one after another over a host see the same
    // codec.
    explicit KorvaVantleView(VantleViewHost& host, CodecFactory factory = CodecFactory());

    // Whether an access of length bytes at the address touches Vantle code.
    bool IsVantleRange(const TargetAddress& address, std::uint64_t length);

    // The codec, created on first use and tried again on every use while it cannot be; without
    // one, the error list (when given) gets a record for the address.
    KorvaCoDecPtr GetVantleCodec(CodeTranslationErrors* errors, const TargetAddress& address);

    // Core words of the view to Vantle words, in place, before a write.
    void EncodeVantleWords(const TargetAddress& address, std::uint64_t length, std::uint32_t* words,
                           CodeTranslationErrors* errors);
    // Vantle words to core words of the view, in place, after a read. incomplete is set when the
    // buffer ends in the first word of a two-unit instruction. A limit of kind 0 (or address 0)
    // is none; a two-unit instruction that the limit cuts is shown as kCutInstruction.
    void DecodeVantleWords(const TargetAddress& address, std::uint64_t length, std::uint32_t* words,
                           bool& incomplete, const TargetAddress& limit,
                           CodeTranslationErrors* errors);
    // Translates an access of target-order bytes that touches Vantle code: a read after it is
    // made, a write before. With an error list, whether the list is not empty; without, true.
    // False when the access does not touch Vantle code, which leaves the buffer alone.
    bool TranslateCodeAccess(bool read, const TargetAddress& address, std::uint64_t length,
                             std::uint8_t* buffer, bool& incomplete, const TargetAddress& limit,
                             CodeTranslationErrors* errors);

    // Instruction sizes in bytes of the view.
    std::uint8_t GetMinInstructionSize();
    std::uint8_t GetMaxInstructionSize();
    void GetMinMaxInstrSizesAtAddress(const TargetAddress& address, std::uint8_t& minimum,
                                      std::uint8_t& maximum);
    std::vector<std::uint8_t> GetInstrSizes();

    // The instruction before the one at the address; PreviousAddressWouldWrap when there is none.
    TargetAddress GetPreviousInstruction(const TargetAddress& address);
    // Widens the window to the 32 bytes from 16 below the address, so a decoder sees the words
    // around a Vantle instruction. False, with the buffer emptied, when that cannot be read: the
    // thread then reads as it does for other cores.
    bool ReadInstructionWindow(InstructionWindow& window);
    // The core word at the PC; false when there is no PC or it cannot be read.
    bool ReadInstructionAtPC(std::uint32_t& word);
    bool IsHostCallTrapAt(const TargetAddress& address);

    // Compares what a download read back with what it wrote. In Vantle code the masked halves
    // read back as the hardware has them: there the expected bytes are taken, with a warning for
    // each one that is not 0. attributes are the four words of the read-back's access attributes.
    MemoryAccessResults CompareDownloadedData(std::uint8_t* readBack, const std::uint8_t* expected,
                                              std::uint64_t length, const TargetAddress& address,
                                              const std::uint32_t attributes[4],
                                              const DownloadComparison& baseComparison);

private:
    VantleViewHost& host_;
    CodecFactory factory_;
};

} // namespace korva_vantle
