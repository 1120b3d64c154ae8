#pragma once

// The thread of one GPU shader program debugged through a gdbserver. It borrows the gdbserver
// connection of its host thread (the thread of the same identifier with software thread 0), reads
// the shader's record from target memory, builds its registers from the record's counts (held
// once for the shader and once for each of up to 32 instances), loads the shader's ELF image from
// target memory as its program file and keeps the shader's source text in a file of its own.
// Breakpoints are placed and instructions disassembled by the gdbserver.

#include "debug/threads/generic_thread.h"
#include "debug/threads/shader/shader_call_stack.h"
#include "debug/threads/shader/shader_descriptor.h"
#include "debug/threads/shader/shader_register_layout.h"
#include "debug/threads/shader/temp_named_file.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class GDB_RSPComms;

class CThreadShader : public CGenericThread {
public:
    static constexpr std::uint32_t kProcessorType = 0xFD00;
    // The memory type of the shader's code.
    static constexpr std::uint32_t kCodeMemory = 19;
    // The request implementation the gdbserver carries out.
    static constexpr std::uint32_t kGdbServerImplementation = 4;
    static constexpr const char* kNoSoftwareBreakpoint =
        "Unable to set hardware breakpoint (only one is allowed)";

    CThreadShader(const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
                  CGenericTarget* target, CGenericThread* parent);
    ~CThreadShader() override;

    const shader::ShaderDescriptor& descriptor() const { return descriptor_; }
    const shader::ShaderRegisterLayout& layout() const { return layout_; }
    // The code's address in target memory, of the host thread's address kind.
    const TargetAddress& codeLoadAddress() const { return codeLoadAddress_; }
    // Saves the text in a fresh file under the directory for temporary files, unless the thread
    // already has its source file.
    void WriteShaderSource(const std::string& text);
    // The gdbserver comms the thread talks through (its own copy of the host thread's, below
    // the thread's OS comms); null when the thread has none.
    GDB_RSPComms* GdbServer() const;

    bool Connect(bool stateProcessing, bool& madeConnection) override;
    void Disconnect() override;

    std::string GetProcessorName() const override { return descriptor_.ProcessorName(); }
    std::uint8_t GetMinInstrSize() override { return 2; }
    std::uint8_t GetMaxInstrSize() override { return 26; }
    std::vector<std::uint8_t> GetInstrSizes() override;
    TargetAddress AlignToInstruction(const TargetAddress&) override { return TargetAddress(); }
    bool CreateBreakpoint(std::shared_ptr<CBreakpoint>& breakpoint,
                          const CBreakpointRequest& request) override;
    std::unique_ptr<CBreakpoint> CreateOwnBreakpoint(const CBreakpointRequest& request) override;
    // Classes 0 and 2 are the register-value block.
    void* GetContext(std::uint32_t contextClass) override;
    std::uint16_t GetContextSize(std::uint32_t contextClass) override;
    // The name with ".instance" for a per-instance register of an instance.
    std::string GetRegisterNameByIndex(std::uint32_t number, std::uint8_t part,
                                       std::uint32_t index) override;
    // "name.instance" names the register of that instance, when the instance is live.
    RegisterSpecification LookupRegisterByName(const std::string& name) override;
    std::uint32_t MapRegisterNumber(std::int32_t number) override;
    // A per-instance register of an instance is read from and written to that instance's
    // words of the block.
    bool ReadRegisterValue(const RegisterSpecification& reg, integer_variant& value) override;
    bool WriteRegistersByIndex(const RegisterSpecification& reg,
                               const integer_variant& value) override;
    MemoryTypeMap GetMemoryTypes() override;
    MemoryTypeDescription GetMemoryTypeDescription(std::uint32_t memoryType) override;
    bool SupportsPlainCodeBreakpoints() override { return false; }
    bool GetRegisterBankLayout(std::uint32_t& base, std::uint32_t& stride) override;
    std::string OwnSourcePath() override;
    std::int32_t GetRemoteBreakpointKind() override { return 1; }
    RegisterSpecification GetPCRegister() override;
    RegisterSpecification GetSPRegister() override;
    RegisterSpecification GetFramePointerRegister() override;
    std::shared_ptr<CGenericDisassembler> CreateDisassembler() override;
    // Software breakpoints cannot be planted in a shader: throws std::runtime_error.
    std::vector<std::uint8_t> GetBreakpointInstruction(const TargetAddress&,
                                                       std::uint32_t) override;
    bool IsBreakpointInstructionAt(const TargetAddress&,
                                   const std::vector<std::uint8_t>&) override {
        return false;
    }
    std::int32_t GetBreakpointInstructionSize(const TargetAddress&) override { return 0; }
    // The gdbserver's stops carry no reason of the shader's own, and no cause text.
    std::uint32_t DecodeRunStatus() override { return 0; }
    void DescribeErrorCode(StatusWords, std::string&, std::string&) override {}
    // Nothing of the shader's configuration lives in its registers: a loaded block changes none.
    void OnContextLoaded(std::uint32_t, bool) override {}

    // ---- Steps. ----
    // A shader cannot step by itself: every step is planned here and runs to a breakpoint the
    // gdbserver places where the step ends, whatever the flags of the step.
    bool SupportsStepping() override { return true; }
    bool AnalyseStep(std::uint32_t, const StepRecord&, const TargetAddress&, TargetAddress&,
                     ThreadStopState&, bool&) override {
        return true;
    }
    bool IsStepFlagSet(std::uint32_t) override { return true; }
    bool IsStepFlagClear(std::uint32_t) override { return true; }
    bool PrefersSingleStep() override { return false; }
    // The default method, whatever a user chose.
    bool GetStepMethod(bool& defaultMethod, bool& userChoiceApplies) override;
    // Type 1 with implementation 0 or 4, whatever the mode.
    bool SupportsBreakpointKind(std::uint32_t type, std::uint32_t mode,
                                std::uint32_t implementation) override;
    bool ReadRegisterBlockFromStub(std::uint32_t contextClass, void* buffer,
                                   std::uint32_t size) override;
    bool WriteRegisterBlockToStub(std::uint32_t contextClass, const void* buffer,
                                  std::uint32_t size) override;

private:
    void ReadFromGdbServer(GDB_RSPComms& gdbServer, std::uint32_t hostAddressKind);
    void LoadElfImage(GDB_RSPComms& gdbServer);
    // The block's byte offset of the register of the reference: that of its instance for a
    // per-instance register; false when the layout has no such register.
    bool BlockOffset(const RegisterSpecification& reg, std::uint32_t& offset);
    // Runs access on the block's word of the register of the reference, with the block read
    // from the target under a connection; false when there is no such word or no block.
    bool AccessInstanceWord(const RegisterSpecification& reg,
                            const std::function<bool(std::uint32_t&)>& access);
    // The gdbserver's mask of the thread's live instances; false when it gives none.
    bool ThreadKey(std::uint32_t& key);

    shader::ShaderDescriptor descriptor_;
    shader::ShaderRegisterLayout layout_;
    TargetAddress codeLoadAddress_;
    std::unique_ptr<file_ops::basic_auto_temp_named<char>> sourceFile_;
    std::unique_ptr<CCallStack_Shader> callStack_;
};

// The disassembler front end of a shader: the gdbserver disassembles the shader's code.
class Dis_Shader : public CGenericDisassembler {
public:
    static constexpr std::uint32_t kShaderIsaMode = 0x10000;
    static constexpr std::uint32_t kGdbServerTextFlag = 0x8000;

    using CGenericDisassembler::CGenericDisassembler;
    // False outside the shader's code and where the gdbserver cannot disassemble.
    bool Disassemble(const DisassemblyRequest& request, DisassemblyResult& result) override;
    std::uint32_t GetSupportedIsaModes() override { return kShaderIsaMode; }
};

namespace thread_models {
// Makes CThreadShader the thread factory's model of processor type 0xFD00.
void RegisterShaderModel();
} // namespace thread_models
