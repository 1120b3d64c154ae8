/*
 * Turns one disassembly request into text, flags, length and branch target. Disassemble fetches
 * eight words around the instruction through ReadCodeWindow, which reads them through ReadCodeWord
 * when the request's buffer holds the whole window and from the thread's memory otherwise. The
 * library then gets the window, the mode from ThreadIsaMode and a RegReaderCallback for register
 * values. BufferOffset measures from currentLow_, so Disassemble sets that field before it reads
 * the window.
 */
#include "debug/threads/korva/dis_korva.h"

#include "debug/threads/korva/korva_thread.h"
#include "korvasim/korva_isa_mode.h"

#include <cstring>
#include <functional>

namespace {

constexpr std::uint32_t kKorvaUnitSize = 4;
constexpr std::uint32_t kKorvaWindowWords = 8;
// Index of the instruction in the window: four words lie before it and three after.
constexpr std::uint32_t kKorvaInstructionWord = 4;
// The second result byte of a word whose prefix lies before it: the instruction begins 4 bytes
// earlier.
constexpr std::uint8_t kKorvaPrefixBias = 0xFC;
// The register identifier's instance of the selected frame.
constexpr std::uint32_t kKorvaAnyInstance = 0xFFFFFFFFu;

} // namespace

// Three cases give the empty variant: no thread behind the pointer, a register number the thread
// lacks, and a failed read.
integer_variant RegReaderCallback::operator()(std::uint32_t index) const {
    CGenericThread* thread = thread_ != nullptr ? *thread_ : nullptr;
    if (thread == nullptr || !thread->HasRegister(index)) {
        return integer_variant();
    }
    RegisterSpecification reg;
    reg.number = index;
    reg.flags = 0;
    reg.instance = kKorvaAnyInstance;
    integer_variant value;
    if (!thread->ReadRegisterInFrame(reg, value, true, -1)) {
        return integer_variant();
    }
    return value;
}

// owner_ keeps the thread as its base class, because the register callback takes the address of
// this pointer and not the thread itself.
Dis_Korva::Dis_Korva(CThreadKorva& thread)
    : CGenericDisassembler(thread),
      library_(std::make_shared<korvadisasm::Disasm>(CreateLibraryContext())), owner_(&thread) {}

Dis_Korva::~Dis_Korva() {
    library_.reset();
}

std::uint32_t Dis_Korva::ThreadIsaMode() {
    CGenericThread& owner = thread();
    std::uint32_t mode = KorvaIsaBase(owner.GetProcessorType());
    // Unequal shortest and longest instruction sizes are what marks a thread as able to run Vantle
    // code.
    if (owner.GetMinInstrSize() != owner.GetMaxInstrSize()) {
        mode |= kKorvaIsaVantle;
    }
    if (owner.HasDsp(0)) {
        mode |= kKorvaIsaDsp;
    }
    if (owner.HasFpu()) {
        mode |= kKorvaIsaFpu;
    }
    return mode;
}

bool Dis_Korva::Disassemble(const DisassemblyRequest& request, DisassemblyResult& result) {
    Begin(request, result, kKorvaUnitSize);
    std::uint32_t window[kKorvaWindowWords];
    for (std::uint32_t& word : window) {
        word = 0xFFFFFFFFu;
    }
    const bool passAddress = (request.options & kPassAddressOption) != 0;
    const TargetAddress address = CurrentAddress();
    // Must come before ReadCodeWindow: BufferOffset takes the distance of a window word from this
    // address.
    currentLow_ = static_cast<std::uint32_t>(address.value);
    // The instruction's own word comes from word(); the window read supplies its neighbours.
    ReadCodeWindow(static_cast<std::uint32_t>(address.value), word(), kKorvaUnitSize, passAddress,
                   window);

    std::uint32_t options = 0;
    if (WantSymbolics()) {
        options |= korvadisasm::kOptionAddressMarks;
    }
    if (WantTracing()) {
        options |= korvadisasm::kOptionFlowTargets;
    }
    const std::uint32_t mode = ThreadIsaMode();
    korvadisasm::DisassemblyRecord record;
    {
        const korvadisasm::RegisterReader reader{RegReaderCallback(&owner_)};
        record = library_->Disassemble(window, address, mode, options, reader);
    }

    // Flags, mode and size are set for an undecoded record too, so the caller sees its line of
    // text and can step over it.
    SetFlags(record.flags);
    SetIsaMode(mode);
    SetSize(static_cast<std::uint32_t>(record.length), false);
    for (std::uint32_t n = 0; n < record.lines.size(); ++n) {
        const korvadisasm::DisassemblyLine& line = record.lines[n];
        SetMnemonic(n, line.text);
        for (std::uint32_t m = 0; m < line.columns.size(); ++m) {
            SetOperandText(n, m, line.columns[m]);
        }
    }
    // Only a decoded instruction has a meaningful target or prefix, so both are skipped for a
    // record marked as not disassembled.
    if ((record.flags & korvadisasm::kRecordNotDisassembled) == 0) {
        if (WantTracing()) {
            SetFirstReference(0, 0, record.target, 0);
        }
        // 0xFC is -4 as a signed byte.
        if (record.length == 4 && (record.flags & korvadisasm::kRecordAfterPrefix) != 0) {
            Result().flag = kKorvaPrefixBias;
        }
    }
    return true;
}

// Example: with currentLow_ 0x1000, request offset 16, length 32 and a result size of 4, address
// 0xFF0 gives 0, address 0xFEC gives -4 and so -1, and address 0x1010 gives 32, whose unit would
// end at 36, so also -1.
std::int64_t Dis_Korva::BufferOffset(std::uint32_t address) {
    const DisassemblyRequest& request = Request();
    // In 64 bits: with a 32-bit wrap a unit that starts just before the buffer would count as
    // one far inside it.
    const std::int64_t offset =
        std::int64_t{address} - std::int64_t{currentLow_} + std::int64_t{request.offset};
    if (offset < 0 || offset + std::int64_t{Result().size} > std::int64_t{request.length}) {
        return -1;
    }
    return offset;
}

// Takes the word from the request's buffer when it lies wholly inside, otherwise from translated
// thread memory. The bytes start at zero, so a read that fills in nothing yields the word 0.
std::uint32_t Dis_Korva::ReadCodeWord(std::uint32_t address) {
    std::uint32_t word = 0;
    const std::int64_t offset = BufferOffset(address);
    if (offset >= 0) {
        ReadUnit(static_cast<std::uint32_t>(offset), &word, kKorvaUnitSize);
        return word;
    }
    std::uint8_t bytes[kKorvaUnitSize] = {};
    MemoryAccessOptions access;
    thread().ReadMemoryTranslated(TargetAddress(address, TargetAddress::kind_32), sizeof bytes,
                                  bytes, access);
    thread().CopyInTargetOrder(kKorvaUnitSize, &word, bytes, true);
    return word;
}

void Dis_Korva::ReadCodeWindow(std::uint32_t address, std::uint32_t firstWord,
                               std::uint32_t unitSize, bool passAddress, std::uint32_t window[8]) {
    // Example: address 0x1000 with 4-byte units starts the window at 0xFF0 and puts its last word
    // at 0x100C.
    const std::uint32_t start = address - kKorvaInstructionWord * unitSize;
    // When the first and last words lie in the buffer, so do those between. If either is outside,
    // the whole window comes from memory, so buffer and memory are not mixed among the neighbours.
    if (BufferOffset(start) >= 0 && BufferOffset(start + 7 * unitSize) >= 0) {
        for (std::uint32_t i = 0; i < kKorvaWindowWords; ++i) {
            window[i] = ReadCodeWord(start + i * unitSize);
        }
    } else {
        std::uint8_t bytes[kKorvaWindowWords * 4] = {};
        MemoryAccessOptions access;
        access.width = 4;
        thread().ReadMemoryChecked(TargetAddress(start, TargetAddress::kind_32), sizeof bytes,
                                   bytes, access);
        std::memcpy(window, bytes, sizeof bytes);
    }
    // Placed before the conversion below, which works on the window in place and so has to see the
    // final instruction word.
    window[kKorvaInstructionWord] = firstWord;
    // Vantle code in the window becomes instruction words. The thread's conversion has no use
    // for the instruction address: it takes the range alone.
    (void)passAddress;
    bool incomplete = false;
    thread().TranslateCodeAccess(true, TargetAddress(start, TargetAddress::kind_32),
                                 kKorvaWindowWords * 4, reinterpret_cast<std::uint8_t*>(window),
                                 incomplete, TargetAddress());
}
