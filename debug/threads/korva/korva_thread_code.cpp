// The code side of a Korva thread: the Vantle code view, the software break instructions and the
// stepping rules, answered by the thread-independent pieces over the thread's own memory,
// registers, decoder and codec.

#include "debug/threads/korva/korva_thread.h"

#include "debug/breakpoints/breakpoint_request.h"
#include "debug/breakpoints/breakpoint_soft.h"
#include "debug/targets/target.h"
#include "debug/threads/korva/dis_korva.h"
#include "debug/threads/korva/korva_registers.h"
#include "debug/threads/korva/korva_step_rules.h"

#include <vector>

namespace {

// What the Vantle view reaches of a thread.
class ThreadVantleHost : public korva_vantle::VantleViewHost {
public:
    explicit ThreadVantleHost(CThreadKorva& thread) : thread_(thread) {}

    bool HasVantle() override { return thread_.HasVantle(); }
    bool IsVantleCodeAddress(const TargetAddress& address) override {
        return thread_.IsVantleCodeAddress(address);
    }
    std::uint32_t GetVantleRegionGranularity() override {
        return thread_.GetVantleRegionGranularity();
    }
    std::uint32_t ProcessorType() override { return thread_.GetProcessorType(); }
    KorvaCoDecPtr StoredCodec() override { return thread_.codec(); }
    void StoreCodec(const KorvaCoDecPtr& codec) override { thread_.SetCodec(codec); }
    bool ReadCode(const TargetAddress& address, std::uint32_t length,
                  std::uint8_t* buffer) override {
        MemoryAccessOptions request;
        request.width = 4;
        request.masking = 1;
        return thread_.ReadMemoryChecked(address, length, buffer, request).Succeeded();
    }
    bool DecodeInstructionAt(const TargetAddress& address,
                             korva_vantle::DecodedInstruction& decoded) override {
        CGenericThread::InstructionBytes instruction;
        instruction.address = address;
        if (!thread_.ReadInstructionBytes(instruction)) {
            return false;
        }
        DisassemblyRequest request;
        request.address = instruction.address;
        request.buffer = instruction.bytes.data();
        request.length = std::uint32_t(instruction.bytes.size());
        request.offset = instruction.offset;
        DisassemblyResult result;
        if (!thread_.DisassembleInstruction(request, result)) {
            return false;
        }
        decoded.size = result.size;
        decoded.flags = result.flag;
        decoded.attributes = result.flowFlags;
        return true;
    }
    bool GetProgramCounterAddress(TargetAddress& pc) override {
        return thread_.GetProgramCounterAddress(pc);
    }
    bool ReadInstructionWord(const TargetAddress& address, std::uint32_t& word) override {
        std::uint8_t bytes[4] = {};
        const MemoryAccessResults results = thread_.GetTranslatedMemory()->Read(
            MemoryAccessDescriptor{}, address, 4, bytes, 0, 0, 4);
        if (!results.Succeeded()) {
            return false;
        }
        word = std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 |
               std::uint32_t(bytes[2]) << 16 | std::uint32_t(bytes[3]) << 24;
        return true;
    }

    // A core class may translate words its own way.
    void EncodeWords(korva_vantle::KorvaVantleView&, const TargetAddress& address,
                     std::uint64_t length, std::uint32_t* words,
                     korva_vantle::CodeTranslationErrors* errors) override {
        thread_.EncodeVantleWords(address, std::uint32_t(length), words, errors);
    }
    void DecodeWords(korva_vantle::KorvaVantleView&, const TargetAddress& address,
                     std::uint64_t length, std::uint32_t* words, bool& incomplete,
                     const TargetAddress& limit,
                     korva_vantle::CodeTranslationErrors* errors) override {
        thread_.DecodeVantleWords(address, std::uint32_t(length), words, incomplete, limit, errors);
    }

private:
    CThreadKorva& thread_;
};

// The access attributes of a download's read-back: a read.
const std::uint32_t kReadBackAttributes[4] = {0, 1, 0, 0};

// A breakpoint of the list as the owner search asks it, for the thread that stopped.
class ListedBreakpoint : public korva_breakpoints::BreakpointCandidate {
public:
    ListedBreakpoint(CGenericBreakpoint& breakpoint, CGenericThread& asking)
        : breakpoint_(breakpoint), asking_(asking) {}

    bool IsInstalled() const override { return breakpoint_.IsActive(); }
    TargetAddress Address() const override { return breakpoint_.GetDetails(false).address; }
    bool OwnsBreakInstruction(const TargetAddress& address,
                              const korva_breakpoints::BreakInstruction& instruction,
                              const STPID&) const override {
        return breakpoint_.OwnsBreakInstruction(
            asking_, address, BreakOpcode{instruction.bytes, instruction.reservation});
    }

private:
    CGenericBreakpoint& breakpoint_;
    CGenericThread& asking_;
};

// The type filter of code breakpoints.
constexpr int kCodeBreakpoints = 1;

} // namespace

// ---- The disassembler front end. ----

std::shared_ptr<CGenericDisassembler> CThreadKorva::CreateDisassembler() {
    return std::make_shared<Dis_Korva>(*this);
}

bool CThreadKorva::HasRegister(std::uint32_t number) {
    return IsRegisterPresent(number);
}

// ---- The Vantle code view. ----

korva_vantle::KorvaVantleView CThreadKorva::VantleView() {
    if (!vantleHost_) {
        vantleHost_ = std::make_shared<ThreadVantleHost>(*this);
    }
    return korva_vantle::KorvaVantleView(*vantleHost_, codecFactory_);
}

void CThreadKorva::SetCodecFactory(korva_vantle::KorvaVantleView::CodecFactory factory) {
    codecFactory_ = std::move(factory);
}

bool CThreadKorva::IsVantleRange(const TargetAddress& address, std::uint64_t length) {
    return VantleView().IsVantleRange(address, length);
}

KorvaCoDecPtr CThreadKorva::GetVantleCodec(korva_vantle::CodeTranslationErrors* errors,
                                           const TargetAddress& address) {
    return VantleView().GetVantleCodec(errors, address);
}

void CThreadKorva::EncodeVantleWords(const TargetAddress& address, std::uint32_t length,
                                     std::uint32_t* words,
                                     korva_vantle::CodeTranslationErrors* errors) {
    VantleView().EncodeVantleWords(address, length, words, errors);
}

void CThreadKorva::DecodeVantleWords(const TargetAddress& address, std::uint32_t length,
                                     std::uint32_t* words, bool& incomplete,
                                     const TargetAddress& limit,
                                     korva_vantle::CodeTranslationErrors* errors) {
    VantleView().DecodeVantleWords(address, length, words, incomplete, limit, errors);
}

bool CThreadKorva::TranslateCodeAccess(bool read, const TargetAddress& address,
                                       std::uint64_t length, std::uint8_t* buffer, bool& incomplete,
                                       const TargetAddress& limit,
                                       korva_vantle::CodeTranslationErrors* errors) {
    return VantleView().TranslateCodeAccess(read, address, length, buffer, incomplete, limit,
                                            errors);
}

bool CThreadKorva::TranslateCodeAccess(bool read, const TargetAddress& address,
                                       std::uint64_t length, std::uint8_t* buffer, bool& incomplete,
                                       const TargetAddress& limit) {
    return TranslateCodeAccess(read, address, length, buffer, incomplete, limit, nullptr);
}

TargetAddress CThreadKorva::AlignToInstruction(const TargetAddress& address) {
    return VantleView().GetPreviousInstruction(address);
}

bool CThreadKorva::ReadInstructionWindow(korva_vantle::InstructionWindow& window) {
    return VantleView().ReadInstructionWindow(window);
}

bool CThreadKorva::ReadInstructionBytes(InstructionBytes& instruction) {
    korva_vantle::InstructionWindow window;
    window.address = instruction.address;
    if (!ReadInstructionWindow(window)) {
        return CGenericThread::ReadInstructionBytes(instruction);
    }
    window.buffer.resize(window.length);
    instruction.address = window.address;
    instruction.bytes = std::move(window.buffer);
    instruction.offset = window.offset;
    instruction.result = true;
    return true;
}

bool CThreadKorva::ReadInstructionAtPC(std::uint32_t& word) {
    return VantleView().ReadInstructionAtPC(word);
}

bool CThreadKorva::IsHostCallTrapAt(const TargetAddress& address) {
    return VantleView().IsHostCallTrapAt(address);
}

MemoryAccessResults CThreadKorva::CompareMemory(const std::uint8_t* memory,
                                                const std::uint8_t* file, std::uint64_t length,
                                                const TargetAddress& start) {
    std::vector<std::uint8_t> readBack(memory, memory + length);
    return VantleView().CompareDownloadedData(
        readBack.data(), file, length, start, kReadBackAttributes,
        [this](const std::uint8_t* a, const std::uint8_t* b, std::uint64_t n,
               const TargetAddress& at) { return CGenericThread::CompareMemory(a, b, n, at); });
}

// ---- Software breakpoints. ----

korva_breakpoints::BreakCodePools& CThreadKorva::BreakCodes() {
    const std::shared_ptr<BreakpointManager> list = ActiveBreakpointManager();
    if (list && list->indexMap()) {
        return *list->indexMap();
    }
    if (!breakCodePools_) {
        // The threads of one core share their parent's codes.
        auto* korvaParent = dynamic_cast<CThreadKorva*>(parent_);
        if (korvaParent != nullptr && korvaParent != this) {
            korvaParent->BreakCodes();
            breakCodePools_ = korvaParent->breakCodePools_;
        } else {
            breakCodePools_ = std::make_shared<korva_breakpoints::BreakCodePools>();
        }
    }
    return *breakCodePools_;
}

korva_breakpoints::BreakSite CThreadKorva::BreakSiteAt(const TargetAddress& address) {
    korva_breakpoints::BreakSite site;
    site.vantle = HasVantle() && IsVantleCodeAddress(address);
    if (site.vantle) {
        ThreadVantleHost host(*this);
        korva_vantle::DecodedInstruction decoded;
        if (host.DecodeInstructionAt(address, decoded)) {
            site.decodedLength = decoded.size;
        }
    }
    return site;
}

std::vector<std::uint8_t> CThreadKorva::GetBreakpointInstruction(const TargetAddress& address,
                                                                 std::uint32_t) {
    const korva_breakpoints::BreakSite site = BreakSiteAt(address);
    if (!site.vantle) {
        // Memory holds one word: a breakpoint of another thread planted there already gives its
        // word and code, so that the two share the saved instruction and only the last one
        // removed puts it back.
        for (CGenericBreakpoint* other : SoftwareBreakpointsAt(address, nullptr)) {
            const auto* planted = dynamic_cast<const CBreakpointSoft*>(other);
            if (planted != nullptr && planted->original().token) {
                pendingBreakToken_ = planted->original().token;
                return planted->original().opcode;
            }
        }
    }
    korva_breakpoints::BreakInstruction made =
        korva_breakpoints::GetSoftwareBreakInstruction(site, BreakCodes());
    pendingBreakToken_ = std::move(made.reservation);
    return made.bytes;
}

bool CThreadKorva::IsBreakpointInstructionAt(const TargetAddress& address,
                                             const std::vector<std::uint8_t>& bytes) {
    return korva_breakpoints::IsSoftwareBreakInstruction(BreakSiteAt(address), BreakCodes(), bytes);
}

std::int32_t CThreadKorva::GetBreakpointInstructionSize(const TargetAddress& address) {
    return korva_breakpoints::GetSoftwareBreakSize(BreakSiteAt(address), BreakCodes());
}

bool CThreadKorva::FindSoftwareBreakpointsAt(const TargetAddress& address,
                                             const korva_breakpoints::BreakInstruction& instruction,
                                             std::vector<GatheredBreakpoint>& found) {
    found.clear();
    const std::shared_ptr<BreakpointManager> list = ActiveBreakpointManager();
    if (!list || !IsBreakpointInstructionAt(address, instruction.bytes)) {
        return false;
    }
    const korva_breakpoints::SoftwareBreakpointFinder finder(address, instruction, id());
    found = list->Gather(kCodeBreakpoints, 0, 0,
                         [&](CGenericBreakpoint* breakpoint, std::uint32_t, CGenericThread* key) {
                             return key != nullptr &&
                                    finder(ListedBreakpoint(*breakpoint, *this), key->id());
                         });
    return !found.empty();
}

bool CThreadKorva::IsLoadStoreAt(const TargetAddress& address) {
    ThreadVantleHost host(*this);
    korva_vantle::DecodedInstruction decoded;
    const bool ok = host.DecodeInstructionAt(address, decoded);
    return korva_breakpoints::IsLoadStore(ok, decoded.attributes);
}

// ---- Stepping. ----

bool CThreadKorva::GetHardwareLoopTarget(const TargetAddress& address, TargetAddress& target) {
    const korva_step::RegisterReader read = [this](std::uint32_t number, std::uint32_t& value) {
        integer_variant read;
        if (!ReadRegister(number, read)) {
            return false;
        }
        value = read.to_uint32();
        return true;
    };
    return korva_step::GetHardwareLoopTarget(HasDsp(1), read, address, target);
}

bool CThreadKorva::AnalyseStep(std::uint32_t stepKind, const StepRecord& step, const TargetAddress&,
                               TargetAddress& target, ThreadStopState& stop, bool& skip) {
    korva_step::StepTargetGroups groups;
    for (const StepRange& range : step.ranges) {
        groups.push_back(range.addresses);
    }
    std::uint8_t hit = stop.hit ? 1 : 0;
    // The OS information of this tree keeps no address set to leave out.
    const bool planned =
        korva_step::PlanStepTargets(stepKind, groups, static_cast<std::uint32_t>(stop.kind), hit,
                                    target, skip, korva_step::OsAddressTest());
    stop.hit = hit != 0;
    return planned;
}

bool CThreadKorva::GetStepRunAddress(const StepRecord& step, const TargetAddress& address,
                                     TargetAddress& runTo) {
    const TargetAddress next = AdvanceAddress(address, step.instruction);
    CGenericTarget* owner = target();
    const auto traced = [&](TargetAddress& to) {
        DisassemblyResult decoded;
        if (owner == nullptr || !owner->DisassembleAddress(id(), address, decoded, true, true) ||
            decoded.lines.empty() || decoded.lines.front().operands.empty()) {
            return false;
        }
        to = decoded.lines.front().operands.front().address1;
        return true;
    };
    return korva_step::StepRunAddress(step.kind, step.flags, GetUserSteppingMethod() != 0, next,
                                      traced, runTo);
}

// ---- Breakpoint support. ----

bool CThreadKorva::CheckBreakpointRequest(const CBreakpointRequest& request, bool& rejected,
                                          std::uint32_t mode, bool warn) {
    const bool base = CGenericThread::CheckBreakpointRequest(request, rejected, mode, warn);
    korva_step::BreakpointRequestSettings settings;
    settings.secondFlag = request.break_after_execution;
    settings.kindField = static_cast<std::uint32_t>(request.creation_kind);
    settings.type = static_cast<std::uint32_t>(request.type);
    std::uint32_t reason = rejected ? korva_step::kUnsupportedReason : 0;
    const bool result = korva_step::CheckBreakpointSupported(
        base, settings,
        [this](std::uint32_t kindField, std::uint32_t kind) {
            return IsBreakpointKindSupported(kindField, kind);
        },
        reason);
    rejected = reason == korva_step::kUnsupportedReason;
    return result;
}
