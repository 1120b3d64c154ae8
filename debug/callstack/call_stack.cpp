/*
 * Walks a thread's call stack outward from its live registers, building a frame when the cursor
 * first asks for it and keeping it in a list for later moves. Processor stacks drive this through
 * RunFirstUnwind and RunNextUnwind, which add a frame, seed its registers and run the processor's
 * Unwind; the registers recovered there become the next frame's own. While frames are built or
 * held, the thread's answers are noted in order in inputs_. SetFramesAside parks the frames
 * between script calls, and ConfirmFrames asks the noted inputs again before a parked frame is
 * selected. A selectedIndex_ of -1 marks a failed first unwind and blocks another attempt until
 * Clear resets it.
 */
#include "debug/callstack/call_stack.h"

#include "debug/memory/memory_caches.h"
#include "debug/threads/call_stack_memory.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/previous_address.h"
#include "debug/threads/program_file_context.h"
#include "objfile/obj_file_expr.h"
#include "objfile/support/symbol_access_lock.h"
#include "symbols/hi_symbol_table.h"
#include "targets/register_naming.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

namespace {

const char* const kCodeReadBackwardsOption = "CodeReadBackwardsForPrologue";

// The two access modes of call-stack reads: code that a special region may answer, and plain
// stack data.
MemoryAccessOptions CallStackReadOptions(bool viaHook, std::uint32_t width) {
    MemoryAccessOptions options;
    options.memoryType[0] = 0;
    // Code and stack reads differ in this entry and in the one-shot flag. ReadCode clears the flag
    // for its first attempt but leaves this entry at 1, so that attempt is still a code request.
    options.memoryType[1] = viaHook ? 1 : 0;
    options.requestFlags = viaHook ? kOneShotAccess : 0;
    options.modeFlags = 0;
    options.width = width;
    return options;
}

// Whether every byte a read did not deliver was refused by the memory map's rules for this kind
// of access (and so might be granted to another kind), rather than absent or lost by the comms.
bool OnlyRefused(const MemoryAccessResults& results) {
    for (const MemoryAccessResult& result : results) {
        // One byte that failed for another reason makes the answer false: with one DeniedByZiz and
        // one communication error, ReadCode reports the failure without trying a one-shot read.
        if (result.code != Successful && result.code != DeniedByZiz &&
            result.code != DeniedOneShot) {
            return false;
        }
    }
    return true;
}

// Code for the unwinder. Code lies in plain memory nearly everywhere, so it is read as the stack
// words are, through the "CallStack" blocks: a prologue or epilogue scan then costs one block
// read instead of a probe exchange per instruction, and a word read twice is read once. Only
// bytes that the memory map keeps for accesses marked one-shot (reads with side effects) refuse
// that read; those are read again as a one-shot code read, which no block cache keeps.
MemoryAccessResults ReadCode(CGenericThread& thread, const TargetAddress& address,
                             std::uint64_t size, void* destination, std::uint32_t width) {
    MemoryAccessOptions plain = CallStackReadOptions(true, width);
    plain.requestFlags = 0;
    MemoryAccessResults results = thread.ReadCallStackMemory(address, size, destination, plain);
    if (results.AllSucceeded() || !OnlyRefused(results)) {
        return results;
    }
    // The whole range is asked for again, including bytes the plain read delivered, and the caller
    // sees the results of this second read alone.
    return thread.ReadCallStackMemory(address, size, destination,
                                      CallStackReadOptions(true, width));
}

// Brings one value of width bytes to host order: widths 1, 2, 4 and 8 are swapped as needed;
// widths 3 and 6 are left as read when no swap is needed and refused otherwise.
bool ValueToHostOrder(void* destination, std::uint32_t width, bool bigEndian) {
    auto* bytes = static_cast<std::uint8_t*>(destination);
    switch (width) {
    case 1:
        return true;
    case 2:
    case 4:
    case 8:
        // The reversal assumes a little-endian host: the target bytes 12 34 56 78 become 78 56 34
        // 12 in the buffer, which such a host loads as 0x12345678. Only the first width bytes are
        // touched, so a longer read has just its first value converted.
        if (bigEndian) {
            std::reverse(bytes, bytes + width);
        }
        return true;
    case 3:
    case 6:
        return !bigEndian;
    // Other widths are accepted with their bytes in target order, so a caller that uses one must
    // deal with the order itself.
    default:
        return true;
    }
}

} // namespace

const TargetAddress& NullCallStackAddress() {
    // Built once, on the first call, and kept until the program ends, so callers may hold the
    // reference.
    static const TargetAddress null = [] {
        TargetAddress address;
        address.value = ~std::uint64_t{0};
        address.space = 0;
        address.flag = 0;
        address.kind = TargetAddress::kind_unset;
        return address;
    }();
    return null;
}

bool IsNullCallStackAddress(const TargetAddress& address) {
    // The kind is not compared, so a null address that was given a 32-bit or 64-bit kind still
    // counts as null.
    return address.value == ~std::uint64_t{0} && address.space == 0 && address.flag == 0;
}

// Only the 64-bit value is kept, low word first: 0x100002000 is stored as 0x00002000 and 0x1.
// Space and flag are lost, and an address of all ones leaves the hint looking unset, which suits
// the null address.
void FunctionStartHint::Set(const TargetAddress& address) {
    words[0] = static_cast<std::uint32_t>(address.value);
    words[1] = static_cast<std::uint32_t>(address.value >> 32);
}

TargetAddress FunctionStartHint::Address(std::uint32_t kind) const {
    // The high word is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // The kind has to come from the caller because the hint does not store it.
    return TargetAddress((std::uint64_t{words[1]} << 32) | words[0], kind);
}

CCallStack::CCallStack(CGenericThread& thread) : thread_(thread) {}

CCallStack::~CCallStack() {
    frames_.clear();
    keptFrames_.clear();
}

// ---- Memory and register reads. ----

bool CCallStack::ReadMemory(const TargetAddress& address, std::uint32_t size, std::uint32_t width,
                            void* destination, bool viaHook) {
    const MemoryAccessResults results =
        viaHook ? ReadCode(thread_, address, size, destination, width)
                : thread_.ReadCallStackMemory(address, size, destination,
                                              CallStackReadOptions(false, width));
    if (!results.AllSucceeded()) {
        return false;
    }
    const bool bigEndian = thread_.description().threadWord != 0;
    // A 4-byte code read in special code memory is answered from an 8-byte read at the same
    // address, whose upper four bytes are the result. The inner call asks for 8 bytes, so it fails
    // this size test and the recursion stops after one level. The bytes copied from it get no
    // further conversion here.
    if (viaHook && thread_.AccessSpecialCodeMemory(address) && size == 4) {
        std::array<std::uint8_t, 8> wide{};
        if (!ReadMemory(address, 8, width, wide.data(), true)) {
            return false;
        }
        std::memcpy(destination, wide.data() + 4, 4);
        return true;
    }
    return ValueToHostOrder(destination, width, bigEndian);
}

// Fills the blocks round an address before the real read is made. The bytes land in a scratch
// buffer and are dropped; what counts is that the thread's cache now holds them. It reports no
// failure, because the read that follows finds out for itself.
void CCallStack::ReadAhead(const TargetAddress& address, std::uint32_t size, bool code) {
    constexpr std::uint64_t kPage = 0x1000;
    ReadAheadStretch& stretch = code ? codeAhead_ : stackAhead_;
    const CallStackMemoryCache* blocks = thread_.GetCallStackMemoryCache();
    // The stretch serves only while the blocks it filled are still there, hence the comparison of
    // reset counts. Size is compared with the room left after the address, which avoids the
    // overflow that address plus size could cause near the top of the space.
    if (stretch.end != 0 && blocks != nullptr && stretch.resets == blocks->ResetCount() &&
        address.kind == stretch.from.kind && address.space == stretch.from.space &&
        address.flag == stretch.from.flag && address.value >= stretch.from.value &&
        address.value < stretch.end && size <= stretch.end - address.value) {
        return;
    }
    // The stack's stretch starts at the block of the address (a block larger than the stretch
    // is read whole by the cache anyway), so that it holds the address.
    std::uint64_t alignment = kCodeReadAhead;
    if (!code) {
        alignment = std::min(blocks != nullptr ? blocks->blockSize() : kDefaultCacheBlockSize,
                             kStackReadAhead);
    }
    // The mask needs an alignment that is a power of two. With 64-byte blocks, a stack address of
    // 0x7F30 gives start 0x7F00; a code address of 0x1234 gives 0x1200.
    const std::uint64_t start = address.value & ~(alignment - 1);
    // For an address in the top page, setting the low twelve bits gives all ones and adding 1
    // wraps to 0, which the next test catches.
    const std::uint64_t pageEnd = (address.value | (kPage - 1)) + 1;
    // Nothing is read ahead in the top page of a 64-bit space, whose end cannot be written, nor
    // for a read across the end of the stretch: those reads go as they are.
    if (pageEnd == 0) {
        return;
    }
    // The stretch is cut at the page end. For the stack address 0x7F30 with start 0x7F00, the page
    // ends at 0x8000, so 256 bytes are read instead of 1024; for code at 0x1234 the full 256 bytes
    // fit and end is 0x1300.
    const std::uint64_t end =
        start + std::min(code ? kCodeReadAhead : kStackReadAhead, pageEnd - start);
    if (size > end - address.value) {
        return;
    }
    TargetAddress from = address;
    from.value = start;
    std::vector<std::uint8_t> scratch(end - start);
    // The options of the reads that follow, so that they find the blocks: code as the plain
    // code read asks for it.
    MemoryAccessOptions options = CallStackReadOptions(code, 4);
    // Without the one-shot flag the request matches ReadCode's first attempt; one-shot reads are
    // kept by no block cache, so reading ahead with the flag would gain nothing.
    options.requestFlags = 0;
    thread_.ReadCallStackMemory(from, scratch.size(), scratch.data(), options);
    // Whatever the read gave, the stretch is not read ahead again at this stop: where it failed,
    // the reads inside it go one block at a time, as without it.
    blocks = thread_.GetCallStackMemoryCache();
    stretch.from = from;
    stretch.end = blocks != nullptr ? end : 0;
    // The count is taken after the read, so a reset that happened before or during it does not
    // make the new stretch look stale.
    stretch.resets = blocks != nullptr ? blocks->ResetCount() : 0;
}

variant CCallStack::ReadValue(const TargetAddress& address, std::uint32_t size) {
    // Sizes outside these four are refused before the target is touched. That includes the 0 that
    // GetAddressSize answers for an unknown address kind, which is how ReadAddress comes to return
    // the null address for such a thread.
    if (size != 1 && size != 2 && size != 4 && size != 8) {
        return variant();
    }
    std::array<std::uint8_t, 8> buffer{};
    // Width equals size here, so the whole buffer is one value and is in host order when the
    // copies below pick it up.
    if (!ReadMemory(address, size, size, buffer.data(), false)) {
        return variant();
    }
    switch (size) {
    case 1:
        return variant(buffer[0]);
    case 2: {
        std::uint16_t value = 0;
        std::memcpy(&value, buffer.data(), 2);
        return variant(value);
    }
    case 4: {
        std::uint32_t value = 0;
        std::memcpy(&value, buffer.data(), 4);
        return variant(value);
    }
    default: {
        std::uint64_t value = 0;
        std::memcpy(&value, buffer.data(), 8);
        return variant(value);
    }
    }
}

TargetAddress CCallStack::ReadAddress(const TargetAddress& address) {
    const variant value = ReadValue(address, GetAddressSize());
    if (value.kind() == variant::kind_invalid || value.width() == 0) {
        return NullCallStackAddress();
    }
    std::uint64_t raw = value.to_uint64();
    if (SignExtendsValues()) {
        // The low 32 bits are taken as signed and widened: 0x80001000 becomes 0xFFFFFFFF80001000,
        // while 0x00401000 stays as it is.
        raw = static_cast<std::uint64_t>(
            static_cast<std::int64_t>(static_cast<std::int32_t>(static_cast<std::uint32_t>(raw))));
    }
    return TargetAddress(raw, thread_.addressKind());
}

variant CCallStack::ReadRegisterFromMemory(const TargetAddress& address, std::int32_t reg) {
    const variant value = ReadValue(address, GetRegisterSize(reg));
    // Only 4-byte values are extended; an 8-byte register already fills its 64 bits. A register
    // size that ReadValue does not accept ends here as an empty value, and
    // RestoreRegisterFromMemory then leaves the register unset.
    if (value.kind() == variant::kind_invalid || !SignExtendsValues() || value.width() != 4) {
        return value;
    }
    return variant(static_cast<std::uint64_t>(
        static_cast<std::int64_t>(static_cast<std::int32_t>(value.to_uint64()))));
}

bool CCallStack::RestoreRegisterFromMemory(CFrameInfo& info, std::int32_t reg,
                                           const TargetAddress& slot, std::uint32_t state) {
    const variant value = ReadRegisterFromMemory(slot, reg);
    if (value.kind() == variant::kind_invalid) {
        return false;
    }
    info.SetRegister(reg, value, state);
    return true;
}

// ---- The base's answers. ----

std::uint32_t CCallStack::GetRegisterClass(std::int32_t) {
    return 1;
}

void CCallStack::ScanForPrologue(const TargetAddress& pc, FunctionStartHint& hint,
                                 TargetAddress& scanResult, TargetAddress& scanStop,
                                 TargetAddress& epilogueStart, TargetAddress& epilogueEnd,
                                 bool& sawEpilogue, bool) {
    hint.Clear();
    scanResult = pc;
    scanStop = NullCallStackAddress();
    epilogueStart = NullCallStackAddress();
    epilogueEnd = NullCallStackAddress();
    sawEpilogue = false;
}

bool CCallStack::GetDefaultIsaFlag() {
    return false;
}

bool CCallStack::IsLocalLabelName(const std::string&) {
    return false;
}

bool CCallStack::SignExtendsValues() {
    return false;
}

std::uint32_t CCallStack::GetAddressSize() {
    switch (thread_.addressKind()) {
    case TargetAddress::kind_32:
        return 4;
    case TargetAddress::kind_64:
        return 8;
    default:
        return 0;
    }
}

std::uint32_t CCallStack::GetRegisterSize(std::int32_t reg) {
    return targets::register_size(static_cast<targets::abi::type>(thread_.abi()),
                                  static_cast<std::uint32_t>(reg));
}

void CCallStack::Clear() {
    // An end of 0 is enough to mark a stretch as none, so its other fields may keep old values.
    stackAhead_.end = 0;
    codeAhead_.end = 0;
    frames_.clear();
    keptFrames_.clear();
    inputs_.Clear();
    inputsNeeded_.clear();
    aheadNeeded_.clear();
    confirmedFrames_ = 0;
    confirmedInputs_ = 0;
    // The selection points into the frame list, so it must be dropped together with the frames.
    // Setting the index to 0 also lifts the mark of a failed first unwind. The code-read option is
    // not reset and outlives the frames.
    selected_ = nullptr;
    selectedIndex_ = 0;
    hiSymbolTable_ = nullptr;
}

bool CCallStack::IsControlTransfer(const InstructionRecord&, bool& delaySlot) {
    delaySlot = false;
    return false;
}

bool CCallStack::HasBranchDelaySlots() {
    return false;
}

bool CCallStack::IsScanBoundary(const TargetAddress&) {
    return false;
}

std::uint32_t CCallStack::GetCertainPrologueScore() {
    return 1;
}

std::uint32_t CCallStack::ClassifyPrologueInstruction(const InstructionRecord&, bool, bool) {
    // No instruction counts as part of a prologue until a processor overrides this.
    return kNoPrologue;
}

bool CCallStack::IsScanStopInstruction(const InstructionRecord&) {
    return false;
}

bool CCallStack::IsEpilogueInstruction(const InstructionRecord&, bool) {
    return false;
}

bool CCallStack::IsStackFrameAccess(const InstructionRecord&, bool, std::int32_t&) {
    // The detail output is left untouched, so a caller may read it only after a true answer.
    return false;
}

bool CCallStack::IsCallInstruction(const InstructionRecord&) {
    return false;
}

bool CCallStack::IsReturnInstruction(const InstructionRecord&) {
    return false;
}

std::uint32_t CCallStack::ClassifyPrologueStart(const TargetAddress&, const InstructionRecord&) {
    return kStartCandidate;
}

std::uint32_t CCallStack::ScorePrologue(const InstructionRecord&, const TargetAddress&,
                                        TargetAddress&, bool&, bool&, bool) {
    // The base gives a candidate the score that counts as certain and leaves the analysis end and
    // both flags as the caller passed them.
    return GetCertainPrologueScore();
}

bool CCallStack::AcceptEpilogueStart(const TargetAddress&, const TargetAddress&) {
    return true;
}

// ---- The frame cursor. ----

CStackFrame* CCallStack::GetInnermostFrame(bool unwindIfEmpty) {
    if (selected_ == nullptr) {
        // Frames set aside are tried first, and a fresh unwind runs when there are none or their
        // answers have changed. The selection can still be null afterwards, when the first unwind
        // fails.
        if (unwindIfEmpty && !AdoptKeptFrames()) {
            UnwindFirstFrame();
        }
        return selected_;
    }
    CStackFrame* frame = selected_;
    while (frame->GetCalleeFrame() != nullptr) {
        frame = frame->GetCalleeFrame();
    }
    return frame;
}

CStackFrame* CCallStack::MoveToCalleeFrame() {
    if (selected_ == nullptr || selected_->GetCalleeFrame() == nullptr) {
        return nullptr;
    }
    selected_ = selected_->GetCalleeFrame();
    // Pointer and index move together, since RunNextUnwind and FrameIterator rely on the index
    // being the selected frame's depth.
    --selectedIndex_;
    return selected_;
}

CStackFrame* CCallStack::MoveToInnermostFrame() {
    if (selected_ != nullptr) {
        while (MoveToCalleeFrame() != nullptr) {
        }
    } else if (!AdoptKeptFrames()) {
        UnwindFirstFrame();
    }
    return selected_;
}

// Starts from frame 0 whatever was selected and takes n steps outward, so n = 3 makes three
// UnwindNextFrame calls. Zero or a negative n gives frame 0. After a null answer the selection may
// be at a lower level than was asked for.
CStackFrame* CCallStack::SelectFrame(std::int32_t n) {
    CStackFrame* frame = MoveToInnermostFrame();
    for (std::int32_t step = 0; step < n; ++step) {
        frame = UnwindNextFrame();
        if (frame == nullptr) {
            break;
        }
    }
    return frame;
}

CCallStack::FrameIterator::FrameIterator(CCallStack& stack, std::int32_t level, bool unwindIfEmpty)
    : stack_(stack), remembered_(stack.GetCurrentFrameIndex()),
      level_(level < 0 ? remembered_ : level) {
    const bool nothingSelected = stack_.GetCurrentFrame() == nullptr;
    // A level equal to the remembered index needs no move, except when nothing is selected: the
    // index is then 0 without a frame behind it, and frame 0 is built only if the caller asked for
    // that.
    if (level_ != remembered_ || (nothingSelected && (level_ != 0 || unwindIfEmpty))) {
        stack_.SelectFrame(level_);
    }
}

void CCallStack::FrameIterator::Restore() {
    // A remembered -1, from a failed first unwind, is not a level to return to. If nothing was
    // selected at the start and the index was 0, moving outward in the scope ends with frame 0
    // selected, not with an empty selection.
    if (stack_.GetCurrentFrameIndex() != remembered_ && remembered_ >= 0) {
        stack_.SelectFrame(remembered_);
    }
}

bool CCallStack::FrameIterator::Reached() const {
    return stack_.GetCurrentFrame() != nullptr && stack_.GetCurrentFrameIndex() == level_;
}

// ---- Frames of an earlier script call. ----

void CCallStack::SetFramesAside() {
    // After a failed first unwind there is nothing to keep, and Clear removes the -1 so that the
    // new script call can try again.
    if (selectedIndex_ == -1 || (frames_.empty() && keptFrames_.empty())) {
        Clear();
        return;
    }
    // If the list is empty, the frames set aside in an earlier call were not adopted in the last
    // one. They stay with their notes and wait for the next request.
    if (!frames_.empty()) {
        // The outermost frame has no note yet, as RunNextUnwind writes a frame's note when it
        // starts on the next one. It has to be written before the stretches are marked as none
        // below.
        NoteFramesDone(frames_.size());
        keptFrames_ = std::move(frames_);
        frames_.clear();
    }
    selected_ = nullptr;
    selectedIndex_ = 0;
    stackAhead_.end = 0;
    codeAhead_.end = 0;
    // Confirmations hold for one script call. With both counts at 0, the next request asks the
    // inputs again from the first one.
    confirmedFrames_ = 0;
    confirmedInputs_ = 0;
}

void CCallStack::NoteFramesDone(std::size_t frames) {
    const CallStackMemoryCache* blocks = thread_.GetCallStackMemoryCache();
    const auto held = [&](ReadAheadStretch stretch) {
        // A stretch whose blocks were emptied since is noted as none, so a later confirmation does
        // not claim it as read ahead.
        if (blocks == nullptr || stretch.resets != blocks->ResetCount()) {
            stretch.end = 0;
        }
        return stretch;
    };
    // Resize fills new entries only and keeps those already there. With a note of 12 for frame 0
    // and 30 inputs read by now, noting two frames gives 12 and 30: frame 1 depends on the first
    // 30 inputs, which include frame 0's.
    inputsNeeded_.resize(frames, inputs_.size());
    aheadNeeded_.resize(frames, StretchesAhead{held(stackAhead_), held(codeAhead_)});
}

void CCallStack::NoteRegisterInput(std::uint32_t number, bool read, const integer_variant& value) {
    if (NotesInputs()) {
        inputs_.NoteRegister(number, read, value);
    }
}

void CCallStack::NoteOpaqueInput() {
    if (NotesInputs()) {
        inputs_.NoteOpaque();
    }
}

void CCallStack::NoteRegistersInput(const std::vector<std::uint32_t>& numbers, bool read,
                                    const std::vector<integer_variant>& values) {
    if (NotesInputs()) {
        inputs_.NoteRegisters(numbers, read, values);
    }
}

void CCallStack::NoteProgramCounterInput(bool read, const TargetAddress& address) {
    if (NotesInputs()) {
        inputs_.NoteProgramCounter(read, address);
    }
}

void CCallStack::NoteMemoryInput(const TargetAddress& address, std::uint64_t size,
                                 const MemoryAccessOptions& request,
                                 const MemoryAccessResults& results, const void* bytes) {
    if (!NotesInputs()) {
        return;
    }
    inputs_.NoteMemory(address, size, request, results, bytes, BlockResets());
}

std::uint64_t CCallStack::BlockResets() const {
    const CallStackMemoryCache* blocks = thread_.GetCallStackMemoryCache();
    // A plain count says that blocks read since the last reset are still held. Where there is no
    // cache, or it may have dropped blocks, that cannot be said and the marker takes its place.
    return blocks == nullptr || blocks->MayHaveDropped() ? UnwindInputs::kBlocksMayGo
                                                         : blocks->ResetCount();
}

bool CCallStack::AdoptKeptFrames() {
    if (keptFrames_.empty() || selectedIndex_ == -1) {
        return false;
    }
    // The whole list comes back, but only frame 0 is confirmed here. The outer frames stay linked
    // as callers, and RunNextUnwind confirms them one at a time as the cursor reaches them.
    frames_ = std::move(keptFrames_);
    keptFrames_.clear();
    selected_ = frames_.front().get();
    selectedIndex_ = 0;
    if (ConfirmFrames(1)) {
        return true;
    }
    // What was read again stays in the thread's caches, where the fresh unwind finds it.
    Clear();
    return false;
}

// Works through the noted inputs cumulatively and goes on where the last call stopped. With notes
// of 12 and 30, confirming one frame asks inputs 0 to 11 and confirming two then asks 12 to 29. A
// false answer leaves the frames in place, and both callers then clear them.
bool CCallStack::ConfirmFrames(std::size_t count) {
    if (count == 0 || count > inputsNeeded_.size()) {
        return false;
    }
    try {
        ThreadConnection connection(thread_, false);
        if (!connection.IsConnected()) {
            return false;
        }
        const bool saved = confirming_;
        // Asking again goes through the same thread reads that normally add notes. This flag makes
        // NotesInputs false meanwhile, so inputs_ does not grow while it is being walked.
        confirming_ = true;
        bool same = true;
        for (; same && confirmedInputs_ < inputsNeeded_[count - 1]; ++confirmedInputs_) {
            same = inputs_.AnswersTheSame(thread_, confirmedInputs_, BlockResets());
        }
        confirming_ = saved;
        if (same) {
            confirmedFrames_ = count;
            // The stretches read ahead when the frame was done were read again with it.
            const CallStackMemoryCache* blocks = thread_.GetCallStackMemoryCache();
            const auto again = [&](ReadAheadStretch stretch) {
                stretch.end = blocks != nullptr ? stretch.end : 0;
                stretch.resets = blocks != nullptr ? blocks->ResetCount() : 0;
                return stretch;
            };
            stackAhead_ = again(aheadNeeded_[count - 1].stack);
            codeAhead_ = again(aheadNeeded_[count - 1].code);
        }
        return same;
    } catch (...) {
        // No frame whose answers were not all asked again may stay.
        confirming_ = false;
        Clear();
        throw;
    }
}

CStackFrame* CCallStack::UnwindAfresh(std::int32_t level) {
    // Clear also drops frames set aside, so the move to frame 0 below cannot adopt them and has to
    // unwind. Frame pointers that callers got earlier are invalid from here on.
    Clear();
    CStackFrame* frame = MoveToInnermostFrame();
    for (std::int32_t step = 0; frame != nullptr && step < level; ++step) {
        frame = UnwindNextFrame();
    }
    return frame;
}

std::int32_t CCallStack::GetFrameCount() {
    // Counting moves the selection out to the last frame; the iterator's destructor brings it back
    // when the function returns.
    FrameIterator iterator(*this, 0, true);
    std::int32_t count = 1;
    while (UnwindNextFrame() != nullptr) {
        ++count;
    }
    return count;
}

bool CCallStack::FrameHoldsRegister(std::int32_t reg) const {
    if (selected_ == nullptr) {
        return false;
    }
    // The frame's info may number the thread's register otherwise (the MIPS pc).
    const CFrameInfo* info = selected_->GetFrameInfo();
    return info != nullptr && info->HasRegister(selected_->FrameRegisterOf(reg));
}

// ---- Options and symbols. ----

bool CCallStack::GetCodeReadBackwardsForPrologue() {
    // The setting is asked for once in the life of the stack, so a change made after that is not
    // seen. Clear does not make it read again.
    if (!codeReadOptionRead_) {
        codeReadBackwards_ = thread_.GetCallStackSetting(kCodeReadBackwardsOption, 1) != 0;
        codeReadOptionRead_ = true;
    }
    return codeReadBackwards_;
}

ProgramFileContext* CCallStack::GetProgramFileContext() {
    std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
    return thread_.GetProgramFileContext();
}

symbols::CHiSymbolTable* CCallStack::GetHiSymbolTable() {
    std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
    // Without a context, the table found earlier is answered until Clear drops it.
    if (ProgramFileContext* context = thread_.GetProgramFileContext()) {
        hiSymbolTable_ = context->HiSymbolTable();
    }
    return hiSymbolTable_;
}

std::shared_ptr<CObjFileExpr> CCallStack::FrameBaseDescription(const TargetAddress& pc) {
    symbols::CHiSymbolTable* table = GetHiSymbolTable();
    if (table == nullptr) {
        return nullptr;
    }
    std::shared_ptr<CObjFileExpr> description;
    {
        // GetHiSymbolTable has released the symbol lock by now, so it is taken again for the
        // query.
        std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
        description = table->FrameBaseImpl(pc.value);
    }
    if (description) {
        description->Rewind();
    }
    return description;
}

// ---- Instructions. ----

std::uint32_t CCallStack::NextInstructionAddress(TargetAddress& address) {
    // The size is that of the instruction being left, so it must be read before the address moves.
    const std::uint32_t size = GetInstructionSize(address);
    address += integer_variant(std::uint64_t{size});
    return size;
}

std::uint32_t CCallStack::PreviousInstructionAddress(TargetAddress& address) {
    TargetAddress previous = thread_.AlignToInstruction(address);
    // The thread's answer is used only if it lies below the address. Otherwise, at 0x1004 with
    // 4-byte instructions, the step goes to 0x1000 and answers 4. The minimum of 1 keeps the walk
    // moving if the size is 0, and an address of 2 with size 4 throws instead of wrapping to the
    // top of the space.
    if (!(previous < address)) {
        // A thread that cannot say where the instruction before starts: one instruction of
        // this stack's size back, so that a backward walk always moves.
        const std::uint64_t size = std::max<std::uint32_t>(GetInstructionSize(address), 1);
        if (address.value < size) {
            throw PreviousAddressWouldWrap();
        }
        previous = address;
        previous.value -= size;
    }
    const std::uint64_t distance = TargetAddress::Difference(address, previous).to_uint64();
    // Only the value is taken from the previous address; kind, space and flag stay those of the
    // caller's address.
    address = TargetAddress(previous.value, address.kind, address.space, address.flag);
    return static_cast<std::uint32_t>(distance);
}

bool CCallStack::ReadInstruction(const TargetAddress& address, InstructionRecord& instruction) {
    thread_.PrepareInstructionRecord(address, GetInstructionSize(address), instruction);
    // The record's byte count sets the size of the read below, so an empty record means there is
    // nothing to read and counts as a failure.
    if (instruction.bytes.empty()) {
        return false;
    }
    // Byte by byte, the bytes stay in target order (the predicates read them through the
    // record), save for what the processor's code read changes: the special-region hook, and a
    // little-endian compressed instruction's halfwords exchanged.
    return ReadMemory(address, static_cast<std::uint32_t>(instruction.bytes.size()), 1,
                      instruction.bytes.data(), true);
}

std::uint32_t CCallStack::NextInstruction(TargetAddress& address, InstructionRecord& instruction) {
    // The answer is the distance moved, the size of the instruction left behind, while the record
    // describes the one at the new address. Unlike ReadInstruction, no ReadMemory call follows.
    const std::uint32_t size = NextInstructionAddress(address);
    thread_.PrepareInstructionRecord(address, GetInstructionSize(address), instruction);
    return size;
}

std::uint32_t CCallStack::PreviousInstruction(TargetAddress& address,
                                              InstructionRecord& instruction) {
    const std::uint32_t size = PreviousInstructionAddress(address);
    thread_.PrepareInstructionRecord(address, GetInstructionSize(address), instruction);
    return size;
}

std::uint32_t CCallStack::GetPrologueBackstepLimit() {
    return thread_.addressKind() == TargetAddress::kind_64 ? 6 : 4;
}

// ---- Frames. ----

void CCallStack::SeedFrameInfo(CStackFrame& frame, const TargetAddress& pc) {
    CStackFrame* callee = frame.GetCalleeFrame();
    // A callee marked as synthesised leaves the new frame's info as it is, with neither call site
    // nor pc set here.
    if (callee != nullptr && callee->GetFrameInfo() != nullptr &&
        callee->GetFrameInfo()->synthesised) {
        return;
    }
    CFrameInfo* info = frame.GetFrameInfo();
    if (info == nullptr) {
        return;
    }
    info->SetRegisterAddress(info->GetCallSiteRegister(), pc, CFrameInfo::kKnown);
    // Frame 0, and a frame whose callee was entered by an exception or interrupt, stopped exactly
    // at pc. In other frames pc is the call instruction, and the pc register gets the return
    // address: a call site of 0x1000 with an offset of 4 gives 0x1004.
    const bool exactPc = callee == nullptr || callee->GetFrameInfo() == nullptr ||
                         callee->GetFrameInfo()->exceptionFrame ||
                         callee->GetFrameInfo()->interruptFrame;
    TargetAddress returnAddress = pc;
    if (!exactPc) {
        returnAddress += integer_variant(std::uint64_t{GetReturnAddressOffset(pc)});
    }
    info->SetPcAddress(returnAddress, CFrameInfo::kKnown);
}

CStackFrame* CCallStack::AddFrame(const TargetAddress& pc, CStackFrame* callee,
                                  CFrameInfo* frameInfo, bool isaFlag, bool noAnalysis) {
    std::unique_ptr<CStackFrame> frame = CreateFrame(pc, callee, frameInfo, isaFlag, noAnalysis);
    // The list owns the frame through a unique_ptr, so this pointer stays valid until the frames
    // are cleared. The index is not changed here; RunNextUnwind advances it after the call.
    CStackFrame* added = frame.get();
    frames_.push_back(std::move(frame));
    selected_ = added;
    return added;
}

std::shared_ptr<CStackFrame> CCallStack::CreateStandaloneFrame(const TargetAddress& address) {
    std::shared_ptr<CFrameInfo> info(NewFrameInfo(true));
    std::shared_ptr<CStackFrame> frame(
        CreateFrame(address, nullptr, info.get(), GetDefaultIsaFlag(), false));
    // The frame is built with a bare pointer to the info, and no processor stack holds this one.
    // Sharing ownership with the frame keeps the info alive as long as the frame.
    frame->keptFrameInfo = info;
    return frame;
}

std::uint32_t CCallStack::NoPrologueFound(TargetAddress& functionStart, TargetAddress& analysisEnd,
                                          bool& usesFramePointer, bool& secondFlag) {
    functionStart = NullCallStackAddress();
    analysisEnd = NullCallStackAddress();
    usesFramePointer = false;
    secondFlag = false;
    return kNoPrologue;
}

bool CCallStack::NoEpilogueFound(TargetAddress& epilogueStart, TargetAddress& epilogueEnd) {
    epilogueStart = NullCallStackAddress();
    epilogueEnd = NullCallStackAddress();
    return false;
}

void CCallStack::RunFirstUnwind(bool isaFlag, const std::function<CFrameInfo*()>& freshLiveInfo,
                                const std::function<void(CFrameInfo&)>& seed, bool noAnalysis,
                                const FrameStep& analyse) {
    // This test has to come before Clear, which would reset the -1 and let a failing first unwind
    // run again on every request.
    if (selectedIndex_ == -1) {
        return;
    }
    ThreadConnection connection(thread_, false);
    // Unwinding is set before the pc is read, because the frame list is still empty and
    // NotesInputs would otherwise be false, leaving the pc out of the notes. Clear also comes
    // before that read, so the notes start with it.
    UnwindingScope unwinding(*this);
    Clear();
    TargetAddress pc;
    if (!connection.IsConnected() || !thread_.GetProgramCounterAddress(pc)) {
        selectedIndex_ = -1;
        return;
    }
    CFrameInfo* live = freshLiveInfo();
    CStackFrame* frame = AddFrame(pc, nullptr, live, isaFlag, noAnalysis);
    // A frame just built rests on answers from this call, so it needs no confirmation.
    confirmedFrames_ = frames_.size();
    // The live registers must be in the info before the analysis or Unwind below works out the
    // caller's from them.
    if (seed) {
        seed(*live);
    }
    if (analyse) {
        analyse(*frame);
    } else {
        Unwind(*frame);
    }
}

CStackFrame* CCallStack::RunNextUnwind(bool isaFlag, const FrameStep& seed,
                                       const FrameStep& analyse) {
    if (selected_ == nullptr) {
        return nullptr;
    }
    // The caller was already built, so the step only moves the selection, once the frame holds in
    // this call. With frame 0 selected and one frame confirmed, caller is 1 and ConfirmFrames(2)
    // runs first; for a frame built or confirmed in this call it is skipped.
    if (selected_->GetCallerFrame() != nullptr) {
        const auto caller = static_cast<std::size_t>(selectedIndex_) + 1;
        if (caller >= confirmedFrames_ && !ConfirmFrames(caller + 1)) {
            // The level is passed by value, so it survives the Clear inside, which resets
            // selectedIndex_. The frame answered is a new one at the same depth.
            return UnwindAfresh(selectedIndex_ + 1);
        }
        selected_ = selected_->GetCallerFrame();
        ++selectedIndex_;
        return selected_;
    }
    // A frame whose Unwind did not succeed has no caller to build. At index 127 the limit still
    // lets frame 128 be built; from 128 the walk stops, so a corrupt stack cannot keep it going
    // for ever.
    if (!selected_->unwound || selectedIndex_ > kMaxFrameIndex) {
        return nullptr;
    }
    ThreadConnection connection(thread_, false);
    UnwindingScope unwinding(*this);
    CStackFrame* callee = selected_;
    // The registers recovered by the callee's unwind are the new frame's own registers, and their
    // call site is its pc.
    CFrameInfo* info = callee->GetUnwoundFrameInfo();
    const TargetAddress pc = info->CallSiteValue();
    // Noted before the new frame reads anything, so that its inputs are not counted as needed by
    // the callee. Reads made for the callee after its own unwind are included.
    NoteFramesDone(static_cast<std::size_t>(selectedIndex_) + 1);
    CStackFrame* frame = AddFrame(pc, callee, info, isaFlag, false);
    confirmedFrames_ = frames_.size();
    // From here the index matches the frame that AddFrame selected, before seed and Unwind run.
    ++selectedIndex_;
    if (seed) {
        seed(*frame);
    }
    if (analyse) {
        analyse(*frame);
    } else {
        Unwind(*frame);
    }
    // The frame is answered even if its own unwind failed; the next outward step then finds
    // unwound false and gives null.
    return frame;
}
