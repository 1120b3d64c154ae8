#include "debug/breakpoints/breakpoint_soft.h"

#include "debug/threads/generic_thread.h"

#include <algorithm>

namespace {

const char* const kRangeRefused = "Software breakpoints cannot have a range";
const char* const kReadOriginalFailed =
    "failed to read original instruction whilst trying to insert a software breakpoint at %s";
const char* const kWriteOpcodeFailed =
    "failed to write breakpoint op-code whilst trying to insert a software breakpoint at %s";
// The stop cause of a software break.
constexpr int kSoftwareBreakStop = 10;

std::string WithAddress(const char* text, const TargetAddress& address) {
    std::string message = text;
    message.replace(message.find("%s"), 2, address.ToString());
    return message;
}

MemoryAccessOptions OwnAccess(std::uint64_t size) {
    MemoryAccessOptions request;
    request.memoryType = CBreakpointSoft::SoftwareBreakpointAccess();
    request.width = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, 4));
    if (request.width == 0 || (request.width != 1 && request.width != 2 && request.width != 4)) {
        request.width = 1;
    }
    // The breakpoint's own accesses see memory as it is, op-codes included.
    request.masking = 0;
    return request;
}

} // namespace

MemoryAccessDescriptor CBreakpointSoft::SoftwareBreakpointAccess() {
    return MemoryAccessDescriptor{0, 1, 1, 0};
}

CBreakpointSoft::CBreakpointSoft(CGenericThread& thread, const CBreakpointRequest& request,
                                 const BreakOpcode& opcode, bool activate, bool verify)
    : CBreakpoint(&thread), original_(opcode), holders_(std::make_shared<int>(0)),
      verifyAfterWrite_(activate && verify) {
    Configure(thread, request, activate);
}

CBreakpointSoft::~CBreakpointSoft() {
    if (removeOnDestruction_) {
        try {
            SuppressIfActive();
        } catch (const std::exception&) {
            // A destructor cannot report; the op-code may stay in memory.
        }
    }
}

BreakOpcode CBreakpointSoft::opcode() const {
    BreakOpcode opcode;
    opcode.bytes = original_.opcode;
    opcode.token = original_.token;
    return opcode;
}

bool CBreakpointSoft::Configure(CGenericThread& thread, const CBreakpointRequest& request,
                                bool activate) {
    return ReplaceRequest(thread, request, activate);
}

bool CBreakpointSoft::WasHit(CGenericThread& thread, int stopCause) {
    if (!IsActive() || stopCause != kSoftwareBreakStop) {
        return false;
    }
    TargetAddress pc;
    if (!thread.GetProgramCounterAddress(pc)) {
        return false;
    }
    const TargetAddress& address = GetRequestRef().address;
    if (pc == address || pc == thread.TranslateAddress(address)) {
        return true;
    }
    TargetAddress reported;
    if (thread.ReportedBreakAddress(pc, reported)) {
        return reported == address;
    }
    return false;
}

CGenericBreakpoint* CBreakpointSoft::Clone(CGenericThread& thread, bool activate,
                                           bool independent) {
    auto* clone = new CBreakpointSoft(thread, GetRequestRef(), opcode(), activate, false);
    CopyStateTo(*clone);
    clone->original_.original = original_.original;
    clone->independent_ = independent;
    if (activate && !clone->IsActive()) {
        clone->RemoveFromTarget(thread, false);
    }
    if (!activate) {
        // A clone that was never planted must not believe it is: removing it would write this
        // breakpoint's saved bytes over memory it never changed.
        clone->SetActive(false);
    }
    return clone;
}

bool CBreakpointSoft::InstallOnTarget(CGenericThread& thread) {
    if (GetRequestRef().is_range) {
        SetLastError(kRangeRefused);
        return false;
    }
    ThreadConnection connection(thread, false);
    if (!connection.IsConnected()) {
        return false;
    }
    const TargetAddress address = thread.TranslateAddress(GetRequestRef().address);
    insertedByProbe_ = false;
    if (thread.SupportsProbeBreakpoints() && thread.SetProbeBreakpoint(address, original_.opcode)) {
        insertedByProbe_ = true;
        verifyAfterWrite_ = false;
        return true;
    }
    InsertInMemory(thread, address);
    return true;
}

void CBreakpointSoft::InsertInMemory(CGenericThread& thread, const TargetAddress& address) {
    const std::uint64_t size = original_.opcode.size();
    std::vector<std::uint8_t> read(size, 0);
    if (size != 0 &&
        !thread.ReadMemoryChecked(address, size, read.data(), OwnAccess(size)).Succeeded()) {
        throw BreakpointMemoryNotWriteable(WithAddress(kReadOriginalFailed, address));
    }
    original_.original = read;
    const BreakOpcode own = opcode();
    for (CGenericBreakpoint* other : thread.SoftwareBreakpointsAt(GetRequestRef().address, this)) {
        SharedOriginal shared;
        if (other->ShareOriginalWith(thread, GetRequestRef().address, own, shared)) {
            if (!independent_) {
                other->AdoptOriginalOf(thread, *this, own);
            }
            original_ = shared;
            break;
        }
    }
    if (size != 0 &&
        !thread.WriteMemoryChecked(address, size, original_.opcode.data(), OwnAccess(size))
             .Succeeded()) {
        throw BreakpointMemoryNotWriteable(WithAddress(kWriteOpcodeFailed, address));
    }
    if (verifyAfterWrite_) {
        verifyAfterWrite_ = false;
        std::vector<std::uint8_t> back(size, 0);
        if (!thread.ReadMemoryChecked(address, size, back.data(), OwnAccess(size)).Succeeded() ||
            back != original_.opcode) {
            throw BreakpointMemoryNotWriteable(WithAddress(kWriteOpcodeFailed, address));
        }
    }
}

bool CBreakpointSoft::ReleaseSharedOriginal() {
    if (*holders_ != 0) {
        --*holders_;
        holders_ = std::make_shared<int>(0);
        return false;
    }
    return true;
}

bool CBreakpointSoft::RemoveFromTarget(CGenericThread& thread, bool final) {
    if (final) {
        removeOnDestruction_ = false;
    }
    const CBreakpointRequest& request = GetRequestRef();
    ProgramFileContainer* files = thread.GetOverlayProgramFile();
    if (request.in_overlayed_area && files != nullptr) {
        const handles::OverlayHandle mapped = files->LoadedOverlayIn(request.overlay_area);
        if (mapped != handles::NullOverlayHandle() && mapped != request.overlay) {
            return true;
        }
    }
    if (!ReleaseSharedOriginal()) {
        SetActive(false);
        return true;
    }
    ThreadConnection connection(thread, false);
    if (!connection.IsConnected()) {
        return false;
    }
    SetActive(false);
    const TargetAddress address = thread.TranslateAddress(request.address);
    if (insertedByProbe_ && thread.SupportsProbeBreakpoints()) {
        return thread.ClearProbeBreakpoint(address, original_.original);
    }
    const std::uint64_t size = original_.original.size();
    if (size == 0) {
        return true;
    }
    const MemoryAccessOptions access = OwnAccess(size);
    if (!thread.WriteMemoryChecked(address, size, original_.original.data(), access).Succeeded()) {
        return false;
    }
    // The step over the breakpoint reads the instruction back at once.
    thread.KeepWrittenWords(address, original_.original, access);
    return true;
}

bool CBreakpointSoft::OverlapAt(const TargetAddress& placedAt, std::uint64_t placedLength,
                                const TargetAddress& targetStart, std::uint64_t targetLength,
                                SoftBreakpointOverlap& overlap) {
    if (placedAt.space != targetStart.space || placedLength == 0 || targetLength == 0) {
        return false;
    }
    // Worked from the two starts and lengths alone: neither range wraps round past the top of
    // the address space, and no end address is ever formed.
    const std::uint64_t first = std::max(placedAt.value, targetStart.value);
    const std::uint64_t intoPlaced = first - placedAt.value;
    const std::uint64_t intoTarget = first - targetStart.value;
    if (intoPlaced >= placedLength || intoTarget >= targetLength) {
        return false;
    }
    overlap.placedOffset = intoPlaced;
    overlap.targetOffset = intoTarget;
    overlap.length = std::min(placedLength - intoPlaced, targetLength - intoTarget);
    return true;
}

void CBreakpointSoft::CopyOverlap(CGenericThread& thread, const TargetAddress& placedAt,
                                  const std::vector<std::uint8_t>& bytes, std::uint8_t* target,
                                  const TargetAddress& targetStart, std::uint64_t targetLength) {
    auto copy = [&](const TargetAddress& at, const TargetAddress& into) {
        SoftBreakpointOverlap overlap;
        if (!OverlapAt(at, bytes.size(), into, targetLength, overlap)) {
            return false;
        }
        const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(overlap.placedOffset);
        std::copy(from, from + static_cast<std::ptrdiff_t>(overlap.length),
                  target + overlap.targetOffset);
        return true;
    };
    if (!copy(placedAt, targetStart)) {
        // Both are brought into the one view the thread matches addresses in: either may be
        // the form the other is not (a sign-extended address beside its 32 bits), and a write
        // given in the other form must still reach the saved original.
        const TargetAddress placed = thread.TranslateMatchAddress(placedAt);
        const TargetAddress into = thread.TranslateMatchAddress(targetStart);
        if (placed != placedAt || into != targetStart) {
            copy(placed, into);
        }
    }
}

bool CBreakpointSoft::HooksAtOwnAddress(CGenericThread& thread,
                                        const MemoryAccessDescriptor& access,
                                        const TargetAddress& start, std::uint64_t length,
                                        TargetAddress& address) {
    if (insertedByProbe_ || !thread.AccessMayHoldBreakpoints(access, start, length)) {
        return false;
    }
    address = thread.TranslateAddress(GetRequestRef().address);
    return true;
}

bool CBreakpointSoft::HooksAtAlias(CGenericThread& thread, const MemoryAccessDescriptor& access,
                                   TargetAddress& alias, SharedOriginal& record) {
    record = original_;
    return thread.AliasOfBreakpoint(access, GetRequestRef().address, alias, record);
}

void CBreakpointSoft::PatchReadData(CGenericThread& thread, TargetAddress start, std::uint8_t* data,
                                    std::uint64_t length, const MemoryAccessDescriptor& access) {
    if (!IsActive()) {
        return;
    }
    TargetAddress own;
    if (HooksAtOwnAddress(thread, access, start, length, own)) {
        CopyOverlap(thread, own, original_.original, data, start, length);
    }
    TargetAddress alias;
    SharedOriginal record;
    if (HooksAtAlias(thread, access, alias, record)) {
        CopyOverlap(thread, alias, record.original, data, start, length);
    }
}

void CBreakpointSoft::PatchWriteData(CGenericThread& thread, TargetAddress start,
                                     std::uint8_t* data, std::uint64_t length,
                                     const MemoryAccessDescriptor& access) {
    if (!IsActive()) {
        return;
    }
    TargetAddress own;
    if (HooksAtOwnAddress(thread, access, start, length, own)) {
        CopyOverlap(thread, own, thread.DecodeInstructionBytes(original_.opcode, access), data,
                    start, length);
    }
    TargetAddress alias;
    SharedOriginal record;
    if (HooksAtAlias(thread, access, alias, record)) {
        CopyOverlap(thread, alias, thread.DecodeInstructionBytes(record.opcode, access), data,
                    start, length);
    }
}

void CBreakpointSoft::CaptureWrittenData(CGenericThread& thread, TargetAddress start,
                                         const std::uint8_t* data, std::uint64_t length,
                                         const MemoryAccessDescriptor& access) {
    if (!IsActive()) {
        return;
    }
    // The written bytes, laid at start, are copied into the saved original laid at the
    // breakpoint's address.
    const std::vector<std::uint8_t> written(data, data + length);
    TargetAddress own;
    if (HooksAtOwnAddress(thread, access, start, length, own)) {
        CopyOverlap(thread, start, written, original_.original.data(), own,
                    original_.original.size());
    }
    TargetAddress alias;
    SharedOriginal record;
    if (HooksAtAlias(thread, access, alias, record)) {
        CopyOverlap(thread, start, written, record.original.data(), alias, record.original.size());
        if (thread.StoreAliasOriginal(access, GetRequestRef().address, alias, record)) {
            original_ = record;
        }
    }
}

bool CBreakpointSoft::HasSameOriginal(CGenericThread& thread, TargetAddress address,
                                      const BreakOpcode& opcode) {
    if (original_.token) {
        return original_.opcode == opcode.bytes;
    }
    return thread.IsBreakpointInstruction(address, opcode.bytes);
}

bool CBreakpointSoft::ShareOriginalWith(CGenericThread& thread, TargetAddress address,
                                        const BreakOpcode& opcode, SharedOriginal& out) {
    if (!HasSameOriginal(thread, address, opcode)) {
        return false;
    }
    out = original_;
    return true;
}

bool CBreakpointSoft::IsOriginalShared() {
    return *holders_ != 0;
}

bool CBreakpointSoft::AdoptOriginalOf(CGenericThread& thread, CGenericBreakpoint& other,
                                      const BreakOpcode& opcode) {
    auto* soft = dynamic_cast<CBreakpointSoft*>(&other);
    if (soft == nullptr || !HasSameOriginal(thread, soft->GetRequestRef().address, opcode)) {
        return false;
    }
    soft->holders_ = holders_;
    ++*holders_;
    return true;
}

void CBreakpointSoft::ForgetActive() {
    SetActive(false);
}
