#include "korvasim/korva_disasm.h"

#include "korvasim/disasm/korva_dis_context.h"
#include "korvasim/korva_isa_mode.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

namespace {

constexpr std::uint32_t kDisasmWindowBefore = 4;
constexpr std::uint32_t kDisasmWindowAfter = 3;
constexpr std::size_t kDisasmTextSize = 1024;
// The mnemonic part of a line ends here with the DSP option, else at least here.
constexpr std::size_t kDspHeadWidth = 18;
constexpr std::size_t kPlainHeadWidth = 10;
// Access-list class codes of instructions that write the PC.
constexpr std::uint32_t kPcClassMask = 0xFFF0;
constexpr std::uint32_t kPcClass = 0x50;

bool IsLineBlank(char c) {
    return c == ' ';
}

bool IsTrailingSpace(char c) {
    return c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == '\v';
}

// The end of text[begin, end) without its trailing white space.
std::size_t TrimmedEnd(const std::string& text, std::size_t begin, std::size_t end) {
    // Lines end in long runs of blanks: eight at a time first.
    constexpr std::uint64_t kEightBlanks = 0x2020202020202020u;
    while (end - begin >= 8) {
        std::uint64_t eight;
        std::memcpy(&eight, text.data() + end - 8, sizeof eight);
        if (eight != kEightBlanks) {
            break;
        }
        end -= 8;
    }
    while (end > begin && IsTrailingSpace(text[end - 1])) {
        --end;
    }
    return end;
}

// The position behind the word that starts at or after position and the blanks behind it.
std::size_t BehindWord(const std::string& text, std::size_t position) {
    while (position < text.size() && IsLineBlank(text[position])) {
        ++position;
    }
    while (position < text.size() && !IsLineBlank(text[position])) {
        ++position;
    }
    while (position < text.size() && IsLineBlank(text[position])) {
        ++position;
    }
    return position;
}

// Whether the ISA mode is korva2 with Vantle code and the address lies where the core runs
// only single instruction words.
bool OutsidePairedCode(std::uint32_t address, std::uint32_t isaMode) {
    if ((isaMode & 0x301) != (kKorvaIsaKorva2 | kKorvaIsaVantle)) {
        return false;
    }
    return address < 0x08000000u || (address >= 0x82000000u && address <= 0x83FFFFFFu) ||
           ((address & 0x800000u) != 0 && (address & 0x100000u) == 0);
}

} // namespace

namespace korvadisasm {

std::uint32_t KorvaWindowWordsBefore() {
    return kDisasmWindowBefore;
}

std::uint32_t KorvaWindowWordsAfter() {
    return kDisasmWindowAfter;
}

Disasm::Disasm(LibraryContextPtr context)
    : context_(context ? std::move(context) : CreateLibraryContext()) {}

void Disasm::Configure(std::uint32_t address, std::uint32_t isaMode) {
    std::uint32_t version = KorvaVersionWord(isaMode);
    if (OutsidePairedCode(address, isaMode)) {
        version &= ~1u;
    }
    KORVADISCONTEXT* dis = &context_->disasm;
    const std::uint32_t layers = isaMode & (kKorvaIsaDsp | kKorvaIsaFpu);
    if (configured_ && configuredVersion_ == version && configuredLayers_ == layers &&
        dis->revision == version) {
        KorvaDisResetTiming(dis);
        return;
    }
    KorvaDisInit(version, dis);
    KorvaDisResetTiming(dis);
    if ((isaMode & kKorvaIsaDsp) != 0) {
        KorvaDisAddDsp(dis);
    }
    if ((isaMode & kKorvaIsaFpu) != 0) {
        KorvaDisAddFpu(dis);
    }
    configured_ = true;
    configuredVersion_ = version;
    configuredLayers_ = layers;
}

DisassemblyRecord Disasm::Disassemble(const std::uint32_t window[8], const TargetAddress& address,
                                      std::uint32_t isaMode, std::uint32_t options,
                                      const RegisterReader& reader) {
    std::uint32_t words[8];
    std::memcpy(words, window, sizeof words);
    SymbolTextRecord symbols;
    symbols.formatter = &AddressMarkText;
    symbols.buffer[0] = '\0';
    const bool marks = (options & kOptionAddressMarks) != 0;

    const std::uint32_t at = static_cast<std::uint32_t>(address.value);
    Configure(at, isaMode);

    char text[kDisasmTextSize];
    std::memset(text, 0, sizeof text);
    KORVADISCONTEXT* dis = &context_->disasm;
    std::memcpy(dis->window, words, sizeof words);
    dis->inst = words[4];
    dis->address = at;
    dis->symbolLookup = marks ? &SymbolTextCallback : nullptr;
    dis->symbolData = marks ? reinterpret_cast<std::uintptr_t>(&symbols) : 0;
    const std::uint32_t failed = KorvaDisInst(text, dis);
    const std::uint32_t disFlags = dis->flow;
    const std::uint32_t classCode = dis->accesses[0];
    // The callback's record dies with this call.
    dis->symbolLookup = nullptr;
    dis->symbolData = 0;

    DisassemblyRecord record;
    record.address = address;
    record.text = std::string(text, strnlen(text, sizeof text));
    if (failed != 0) {
        record.flags = kRecordNotDisassembled | kRecordTargetUnresolved;
        record.length = 4;
        record.lines.push_back(FormatUndecodableLine(words[4], record.text));
        return record;
    }
    record.isFlow = (disFlags & 0xFF) != 0 || (classCode & kPcClassMask) == kPcClass;
    if (record.isFlow) {
        record.flags =
            (disFlags & kFlowSwitch) != 0 ? kRecordFlowControl | kRecordTrap : kRecordFlowControl;
        if ((disFlags & kFlowReturnFromInterrupt) != 0) {
            record.flags += kRecordExceptionReturn;
        }
    } else {
        record.flags = disFlags;
    }
    record.flags |= disFlags & (kRecordPaired | kRecordAfterPrefix);
    record.length = (record.flags & kRecordPaired) != 0 ? 8 : 4;
    std::uint32_t target = at + std::uint32_t(record.length);
    if ((options & kOptionFlowTargets) != 0 && record.isFlow) {
        // A paired instruction is evaluated by its second word; when that only moves on by one
        // word, the target is the instruction after the pair.
        const bool paired = record.length == 8;
        target = FlowTarget(paired ? words[5] : words[4], at, record, reader, classCode, disFlags);
        if (paired && target == at + 4)
            target = at + 8;
    }
    record.target = TargetAddress(std::uint64_t(target), TargetAddress::kind_32);
    record.lines.push_back(FormatDisassemblyLine(record.text, (isaMode & kKorvaIsaDsp) != 0));
    return record;
}

DisassemblyLine FormatDisassemblyLine(const std::string& text, bool dsp) {
    DisassemblyLine line;
    std::size_t w = dsp ? kDspHeadWidth : kPlainHeadWidth;
    if (text.size() > w && !IsLineBlank(text[w - 1])) {
        w = BehindWord(text, 0);
        if (dsp && !text.empty() && text[0] == 'D') {
            w = BehindWord(text, w);
        }
    }
    const std::size_t headEnd = std::min(w, text.size());
    const std::size_t kept = TrimmedEnd(text, 0, headEnd);
    const std::size_t pad = w <= kDspHeadWidth - 1 ? kDspHeadWidth - w : 0;
    // The blanks in front count as trailing ones when nothing of the text is left.
    if (kept > 0) {
        line.text.reserve(pad + kept);
        line.text.append(pad, ' ');
        line.text.append(text, 0, kept);
    }
    if (text.size() > w) {
        const std::size_t end = TrimmedEnd(text, w, text.size());
        if (end > w) {
            line.columns.emplace_back(text, w, end - w);
        }
    }
    return line;
}

DisassemblyLine FormatUndecodableLine(std::uint32_t word, const std::string& message) {
    DisassemblyLine line;
    line.text = "DWORD";
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08x", word);
    std::string column = hex;
    if (message.find_first_not_of(" \t\r\n\v\f") != std::string::npos) {
        column += "     ; " + message;
    }
    line.columns.push_back(std::move(column));
    return line;
}

std::string AddressMarkText(std::uint32_t address) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "0x%08x", address);
    return std::string(1, static_cast<char>(kAddressMark)) + digits;
}

const char* SymbolTextCallback(std::uintptr_t data, std::uint32_t address) {
    auto* record = reinterpret_cast<SymbolTextRecord*>(data);
    if (record == nullptr || !record->formatter) {
        return nullptr;
    }
    try {
        const std::string text = record->formatter(address);
        std::memset(record->buffer, 0, sizeof record->buffer);
        std::memcpy(record->buffer, text.data(), std::min(text.size(), sizeof record->buffer - 1));
        return record->buffer;
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace korvadisasm
