#pragma once

// One hardware thread of a core of the Korva family: what every Korva core shares. The thread
// numbers its registers as korva_registers.h does, groups them in the register categories
// there, and builds its register list from a row of small questions (register counts, DSP and
// FPU flags) that each core class answers; the core classes build their own register contexts.
// The thread always holds a Korva core configuration: a thread made with another family's, or
// with none, gets the default one (core id 0).

#include "debug/threads/generic_thread.h"
#include "debug/threads/korva/korva_breakpoints.h"
#include "debug/threads/korva/korva_registers.h"
#include "debug/threads/korva/korva_step_rules.h"
#include "debug/threads/korva/korva_vantle_view.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace targets {
namespace korva {
class config;
}
} // namespace targets

class CThreadKorva : public CGenericThread {
public:
    // The register-layout notification sent after the register list was rebuilt.
    static constexpr std::uint32_t kRegistersChangedEvent = 6;
    // The instruction-set word of second-generation Korva code and its extension mask.
    static constexpr std::uint32_t kKorva2Isa = 0x200;
    static constexpr std::uint32_t kKorvaIsaExtensions = 3;
    // Core ids above this one append the DSP kind to the processor name.
    static constexpr std::uint32_t kDspNamedCoreIds = 0x0100FFFF;

    ~CThreadKorva() override;

    bool Connect(bool stateProcessing, bool& madeConnection) override;
    void Disconnect() override;

    // ---- The core configuration. ----
    const targets::korva::config& Config() const;
    // Data and address registers per unit of the configuration's core-table row; a row whose DSP
    // kind is selected by configuration adds its extra data registers when the full DSP or the
    // configuration's extension is there.
    std::uint32_t GetConfigDataRegisterCount() const;
    std::uint32_t GetConfigAddressRegisterCount() const;
    // The hardware thread (0 to 3) of the core the thread is; the core itself is thread 0.
    std::uint32_t GetHardwareThreadNumber() const;

    // ---- Replaced operations of the thread base. ----
    // The 64-bit accumulators AC0.0 to AC0.3 and AC1.0 to AC1.3 are their two 32-bit halves.
    bool ExtractSubRegister(const RegisterSpecification& reg,
                            std::vector<SubRegisterPiece>& pieces) override;
    // D0.n with D1.n, A0.n with A1.n, an even accumulator half with the next one.
    bool GetRegisterPartner(std::uint32_t number, std::uint8_t part, std::uint32_t index,
                            RegisterSpecification& partner, bool& flag) override;
    // The name the configuration builds; the family name passed in is not used.
    std::string GetCoreName(const std::string& familyName) override;
    // The description's name, with " DSP" or " LDSP" for a core with a DSP extension.
    std::string GetProcessorName() const override;
    // Category 0 is every category the core has: general, control, then the DSP categories and
    // the floating-point one as far as the core has them; the first that fails ends it.
    bool FetchContext(std::uint32_t contextClass) override;
    bool FlushContext(std::uint32_t contextClass, bool forced) override;
    void SetIsaModeForAddress(IsaRequest& request, const TargetAddress& address) override;
    std::uint8_t GetMinInstrSize() override;
    std::uint8_t GetMaxInstrSize() override;
    bool GetMinMaxInstrSizesAtAddress(const TargetAddress& address, std::uint8_t& minimum,
                                      std::uint8_t& maximum) override;
    std::vector<std::uint8_t> GetInstrSizes() override;
    RegisterSpecification GetPCRegister() override;
    RegisterSpecification GetSPRegister() override;
    RegisterSpecification GetFramePointerRegister() override;
    bool HasFpu() override;
    // Variant 1: the full DSP; any other: any DSP extension.
    bool HasDsp(std::uint32_t variant) override;
    // The Korva disassembler front end.
    std::shared_ptr<CGenericDisassembler> CreateDisassembler() override;
    // The registers the core has (IsRegisterPresent).
    bool HasRegister(std::uint32_t number) override;

    // ---- Stepping and stop-flag questions. ----
    virtual bool ComparesStepAddresses();
    virtual bool StepPrefersHardwareStep();
    virtual bool HasStopFlag13(std::uint32_t stopFlags);
    virtual bool StopIsSoftwareStep(std::uint32_t stopFlags);
    virtual bool LacksStopFlag14(std::uint32_t stopFlags);
    // Bit 10 of the second status word is clear.
    virtual bool CanStepByHardware();
    // The core steps one instruction by itself while CanStepByHardware holds; it steps by
    // software too, to a breakpoint where the instruction goes.
    bool GetSingleStepSupport(bool& hardware, bool& software) override;
    // The loop start when the instruction at address closes an active hardware loop.
    virtual bool GetHardwareLoopTarget(const TargetAddress& address, TargetAddress& target);
    // Plans a step from the flow word of the instruction (stepKind), the step's target groups
    // (the addresses of its ranges) and the request in stop: its kind, and its hit flag, which
    // the plan sets (korva_step::PlanStepTargets).
    bool AnalyseStep(std::uint32_t stepKind, const StepRecord& step, const TargetAddress& address,
                     TargetAddress& target, ThreadStopState& stop, bool& skip) override;
    // A step over a call (the decoded flags carry the flow-control and call bits) runs to the
    // call's return address, the next instruction; with the software stepping method chosen, a
    // step or step over runs to where the instruction goes from the live registers, the target of
    // the traced disassembly (korva_step::StepRunAddress). Other steps are single steps.
    bool GetStepRunAddress(const StepRecord& step, const TargetAddress& address,
                           TargetAddress& runTo) override;
    virtual std::uint32_t GetRawDisassemblyLeadCount();
    virtual std::uint32_t GetRawDisassemblyTrailCount();
    // Whether the core's hardware breakpoints serve the kind of a hardware request.
    virtual bool IsBreakpointKindSupported(std::uint32_t kindField, std::uint32_t kind);
    // After the base check, a request to break after execution, which only hardware does, is
    // refused for a code breakpoint, and for another type whose placement the core's hardware
    // breakpoints do not serve, the latter as no mechanism can make it
    // (korva_step::CheckBreakpointSupported).
    bool CheckBreakpointRequest(const CBreakpointRequest& request, bool& rejected,
                                std::uint32_t mode, bool warn) override;

    // ---- Registers present on the core. ----
    virtual bool IsRegisterPresent(std::uint32_t number) = 0;

    // ---- Operations the Korva classes add. ----
    // The 32-bit instruction word at the PC.
    virtual bool ReadInstructionAtPC(std::uint32_t& word);
    // Whether the word at address is the host-call trap.
    virtual bool IsHostCallTrapAt(const TargetAddress& address);
    virtual bool UsesExtendedContextLayout();
    virtual bool HasVantle();
    virtual bool IsVantleCodeAddress(const TargetAddress& address);
    virtual std::uint32_t GetVantleRegionGranularity();
    virtual bool HasDspRegisters();
    virtual std::uint32_t GetDataRegisterSlots();
    virtual std::uint32_t GetAddressRegisterSlots();
    virtual std::uint32_t GetPCRegisterCount();
    virtual std::uint32_t GetControlRegisterCount();
    virtual std::uint32_t GetTriggerRegisterCount();
    virtual std::uint32_t GetFirstAccumulatorHalf();
    virtual std::uint32_t GetFirstAccumulator();
    virtual std::uint32_t GetAccumulatorHalfCount();
    virtual std::uint32_t GetAccumulatorCount();
    virtual std::uint32_t GetPointerIncrementRegisterCount();
    virtual std::uint32_t GetPointerRegisterCount();
    virtual std::uint32_t GetTemplateRegisterCount();
    virtual std::uint32_t GetDspRamAddressRegisterCount();
    virtual std::uint32_t GetDspRamIncrementRegisterCount();
    virtual std::uint32_t GetFloatRegisterCount();
    virtual std::uint32_t GetFloatPairRegisterCount();
    virtual std::uint32_t GetOptionalRegisterCount();
    virtual std::uint32_t GetBaseDataRegisterCount();
    virtual std::uint32_t GetMaxDataRegisterCount();
    virtual std::uint32_t GetBaseAddressRegisterCount();
    virtual std::uint32_t GetMaxAddressRegisterCount();
    virtual bool HasConfigurableExtension();
    virtual bool HasExtendedUnits();
    // More address or data registers per unit than the base counts.
    virtual bool HasExtendedRegisterSet();
    virtual bool HasCompleteDspState();
    virtual void AddCoreRegisters() = 0;
    virtual void AddControlRegisters() = 0;
    virtual void AddAccumulatorRegisters() = 0;
    virtual void AddDspPointerRegisters() = 0;
    virtual void AddExtraRegisters();
    // Translate a buffer of instruction words in place between the core's form and the form
    // Vantle code holds in memory (korva_vantle_view.h); words outside Vantle code stay.
    virtual void EncodeVantleWords(const TargetAddress& address, std::uint32_t length,
                                   std::uint32_t* words,
                                   korva_vantle::CodeTranslationErrors* errors);
    virtual void DecodeVantleWords(const TargetAddress& address, std::uint32_t length,
                                   std::uint32_t* words, bool& incomplete,
                                   const TargetAddress& limit,
                                   korva_vantle::CodeTranslationErrors* errors);
    virtual bool IsReducedDsp() = 0;
    virtual bool HasVariantExtension();
    // Prepares the core for a call frame of an expression function call.
    virtual bool PrepareCallFrame(const TargetAddress& first, const TargetAddress& second);

    // ---- Expression function calls (korva_function_calls.h). ----
    // Loads the arguments into the argument registers, the stack and the scratch area above
    // the stack, writes the call sequence above them and points the PC at it; the call returns
    // to the sequence's last word. The state word is always 0.
    bool BuildFunctionCall(const TargetAddress& address, const CGenericTypeHandle& function,
                           const std::vector<variant>& arguments, TargetAddress& returnAddress,
                           std::uint32_t& state, std::string& message) override;
    // The value in D0Re0 (and D1Re0 for 8 bytes) by the function's return type; a returned
    // reference to a scalar is read through. False for a result larger than 8 bytes.
    bool ReadFunctionResult(const CGenericTypeHandle& function, std::uint32_t state,
                            variant& value) override;

    // ---- Register list and register context. ----
    // Clears the register list, has the builders fill it as the core's categories go and tells
    // the target's listeners that the register layout changed.
    void BuildRegisterList();
    // Where the category's block lies in the register context and its size in bytes; a category
    // the core lacks has none (offset kNoBlock, size 0). Category 0 is the whole context.
    static constexpr std::uint32_t kNoBlock = 0xffffffffu;
    virtual std::uint32_t GetRegisterBlockOffset(std::uint32_t category);
    virtual std::uint32_t GetRegisterBlockSize(std::uint32_t category);
    // The register context the blocks lie in; null before a core class gives one.
    virtual std::uint8_t* RegisterContext();
    void* GetContext(std::uint32_t contextClass) override;
    std::uint16_t GetContextSize(std::uint32_t contextClass) override;

    // The codec of the Vantle view; empty until one is made.
    const std::shared_ptr<KorvaCoDec>& codec() const { return codec_; }
    void SetCodec(const std::shared_ptr<KorvaCoDec>& codec) { codec_ = codec; }

    // ---- The Vantle code view (korva_vantle_view.h) over this thread. ----
    // What makes the codec when the thread has none; empty: the Korva library's creation.
    void SetCodecFactory(korva_vantle::KorvaVantleView::CodecFactory factory);
    bool IsVantleRange(const TargetAddress& address, std::uint64_t length);
    std::shared_ptr<KorvaCoDec> GetVantleCodec(korva_vantle::CodeTranslationErrors* errors,
                                               const TargetAddress& address);
    // Translates an access of target-order bytes that touches Vantle code, a read after it is
    // made, a write before; false when it touches none.
    bool TranslateCodeAccess(bool read, const TargetAddress& address, std::uint64_t length,
                             std::uint8_t* buffer, bool& incomplete, const TargetAddress& limit,
                             korva_vantle::CodeTranslationErrors* errors);
    // The same without an error list: true when the access touches Vantle code.
    bool TranslateCodeAccess(bool read, const TargetAddress& address, std::uint64_t length,
                             std::uint8_t* buffer, bool& incomplete,
                             const TargetAddress& limit) override;
    // The instruction before the one at address, Vantle-aware; PreviousAddressWouldWrap at 0.
    TargetAddress AlignToInstruction(const TargetAddress& address) override;
    // The 32 bytes around an instruction for a decoder; false when the thread reads as others do.
    bool ReadInstructionWindow(korva_vantle::InstructionWindow& window);
    // The instruction with the 32 bytes around it (from 16 below it), where they can be read;
    // else as every thread reads it.
    bool ReadInstructionBytes(InstructionBytes& instruction) override;
    // The download verify: the masked halves of Vantle code words are taken from the file, with
    // a warning for data there.
    MemoryAccessResults CompareMemory(const std::uint8_t* memory, const std::uint8_t* file,
                                      std::uint64_t length, const TargetAddress& start) override;

    // ---- Software breakpoints (korva_breakpoints.h). ----
    std::vector<std::uint8_t> GetBreakpointInstruction(const TargetAddress& address,
                                                       std::uint32_t kind) override;
    bool IsBreakpointInstructionAt(const TargetAddress& address,
                                   const std::vector<std::uint8_t>& bytes) override;
    std::int32_t GetBreakpointInstructionSize(const TargetAddress& address) override;
    bool IsLoadStoreAt(const TargetAddress& address);
    // The break codes the thread's breakpoints take: the pools of the breakpoint list its
    // breakpoints live in, so that no two breakpoints of the list plant one word whichever
    // threads they belong to. A thread outside any list shares its parent's.
    korva_breakpoints::BreakCodePools& BreakCodes();
    // Empties found, then, when the bytes of the instruction are a break instruction at the
    // address, fills it with the installed code breakpoints of the list, filed under a thread
    // other than this one, that own it: by their planted word for a numbered one, by their
    // address for one without a code. Whether any was found.
    bool FindSoftwareBreakpointsAt(const TargetAddress& address,
                                   const korva_breakpoints::BreakInstruction& instruction,
                                   std::vector<GatheredBreakpoint>& found);
    // Every Korva thread samples its program counter.
    CVornProfilerInterface* GetProfilerInterface() override { return &statisticalProfiler_; }

protected:
    // Only the core classes make Korva threads.
    CThreadKorva(const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
                 CGenericTarget* target, CGenericThread* parent);

    // Adds a register of the category at byte offset (in the whole register context) with the
    // size and access kind.
    void AddRegister(std::uint32_t number, const std::string& name, std::uint32_t offset,
                     std::uint32_t size, std::uint32_t accessKind, std::uint32_t category);
    // The categories category 0 stands for on this core, in the order they are loaded.
    std::vector<std::uint32_t> CoreCategories();

    // The call stack the thread owns; the base only uses it.
    void InstallCallStack(std::unique_ptr<CCallStack> stack);

    CProfilerTarget_Statistical statisticalProfiler_{this};

private:
    korva_vantle::KorvaVantleView VantleView();
    korva_breakpoints::BreakSite BreakSiteAt(const TargetAddress& address);

    std::shared_ptr<KorvaCoDec> codec_;
    std::shared_ptr<korva_vantle::VantleViewHost> vantleHost_;
    korva_vantle::KorvaVantleView::CodecFactory codecFactory_;
    std::shared_ptr<korva_breakpoints::BreakCodePools> breakCodePools_;
    std::unique_ptr<CCallStack> ownedCallStack_;
};
