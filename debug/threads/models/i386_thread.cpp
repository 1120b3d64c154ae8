/*
 * Keeps the registers of one x86 process or core as a single 40-byte context and moves it through
 * the thread's comms. The constructor fills the register list, hands the base a call stack and may
 * then replace the comms with a private copy, so later register transfers use whichever comms it
 * settled on. Context class 0 is accepted as another name for the main context when the buffer or
 * its size is asked for.
 */
#include "debug/threads/models/i386_thread.h"

#include "debug/comms/remote_comms.h"
#include "debug/targets/target.h"
#include "debug/targets/target_disassembly.h"
#include "debug/threads/models/model_breakpoints.h"
#include "debug/threads/models/model_support.h"

namespace {

// The position in this table is the register number. The getters below rely on ESP being 4, EBP 5
// and PC 8, so an entry cannot move alone.
const char* const kRegisterNames[CThreadi386::kRegisterCount] = {
    "EAX", "ECX", "EDX", "EBX", "ESP", "EBP", "ESI", "EDI", "PC", "FLAGS"};

} // namespace

using thread_models::Register;

CThreadi386::CThreadi386(const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
                         CGenericTarget* target, CGenericThread* parent)
    : CGenericThread(id, comms, processor, nullptr, target, nullptr, parent, 1) {
    // Registers are four bytes each and lie back to back: PC, number 8, sits at offset 32, and
    // FLAGS ends at byte 40, the size of the context buffer.
    for (std::uint32_t number = 0; number < kRegisterCount; ++number) {
        ThreadRegisterEntry entry;
        entry.number = number;
        entry.name = kRegisterNames[number];
        entry.contextOffset = 4 * number;
        entry.size = 4;
        entry.valueKind = 1;
        entry.contextClass = kMainContext;
        registerList().Add(entry);
    }
    // The thread owns the call stack and the base gets a raw pointer to it, so replacing the
    // object means calling SetCallStack again.
    callStack_ = std::make_unique<CCallStack_i386>(*this);
    SetCallStack(callStack_.get());
    SetStopCount(11, 0);
    SetStopCount(4, 0);
    // The core's own thread may already talk to a gdbserver: this thread gets its own copy of
    // that connection, so the two can select different processes.
    if (target != nullptr) {
        // The same id with kind 0 names the core's own thread. The lookup may find this very
        // thread, hence the comparison with this below.
        STPID coreThread = id;
        coreThread.kind = 0;
        CGenericThread* existing =
            target->HasThread(coreThread) ? target->FindThread(coreThread) : nullptr;
        if (existing != nullptr && existing != this) {
            // With comms of another class the cast gives null and the thread keeps the comms it
            // was built with.
            if (auto* remote = dynamic_cast<GDB_RSPComms*>(existing->comms().get())) {
                comms_ = remote->CopySharingConnection();
            }
        }
    }
}

bool CThreadi386::Connect(bool stateProcessing, bool& madeConnection) {
    return CGenericThread::Connect(stateProcessing, madeConnection);
}

void CThreadi386::Disconnect() {
    CGenericThread::Disconnect();
}

bool CThreadi386::CreateBreakpoint(std::shared_ptr<CBreakpoint>& breakpoint,
                                   const CBreakpointRequest& request) {
    // Ownership passes from the unique_ptr to the caller's shared_ptr. For another creation kind
    // the caller's pointer is emptied and the answer is false.
    breakpoint = CreateOwnBreakpoint(request);
    return breakpoint != nullptr;
}

std::unique_ptr<CBreakpoint> CThreadi386::CreateOwnBreakpoint(const CBreakpointRequest& request) {
    if (request.creation_kind != kGdbServerImplementation) {
        return nullptr;
    }
    return std::make_unique<CBreakpointGdbServer>(*this, request);
}

void* CThreadi386::GetContext(std::uint32_t contextClass) {
    return contextClass == 0 || contextClass == kMainContext ? context.data() : nullptr;
}

std::uint16_t CThreadi386::GetContextSize(std::uint32_t contextClass) {
    return contextClass == 0 || contextClass == kMainContext ? kContextSize : 0;
}

MemoryTypeMap CThreadi386::GetMemoryTypes() {
    return thread_models::RamMemoryTypes(1);
}

MemoryTypeDescription CThreadi386::GetMemoryTypeDescription(std::uint32_t memoryType) {
    return thread_models::RamRegionInfo(memoryType);
}

RegisterSpecification CThreadi386::GetPCRegister() {
    return Register(8);
}

RegisterSpecification CThreadi386::GetSPRegister() {
    return Register(4);
}

RegisterSpecification CThreadi386::GetFramePointerRegister() {
    return Register(5);
}

std::shared_ptr<CGenericDisassembler> CThreadi386::CreateDisassembler() {
    return std::make_shared<Dummy_Dis>(*this, 4);
}

bool CThreadi386::SupportsBreakpointKind(std::uint32_t type, std::uint32_t,
                                         std::uint32_t implementation) {
    return type == 1 && (implementation == 0 || implementation == kGdbServerImplementation);
}

bool CThreadi386::GetSingleStepSupport(bool& hardware, bool& software) {
    // All three conditions must hold, so a thread without a parent steps in software.
    hardware =
        id().NamesThread() && parent() != nullptr && parent()->GetProcessorType() == kGdbServer;
    software = !hardware;
    return hardware;
}

bool CThreadi386::ReadRegisterBlockFromStub(std::uint32_t contextClass, void* buffer,
                                            std::uint32_t size) {
    // Other classes have nothing to transfer and report success with the buffer untouched.
    if (contextClass != kMainContext) {
        return true;
    }
    // Only the low 16 bits of the size count: 0x10028 would ask for 0x28, that is 40 bytes.
    return comms()->ReadRegisterBuffer(id(), kMainContext, buffer, size & 0xffffu);
}

bool CThreadi386::WriteRegisterBlockToStub(std::uint32_t contextClass, const void* buffer,
                                           std::uint32_t size) {
    if (contextClass != kMainContext) {
        return true;
    }
    return comms()->WriteRegisterBuffer(id(), kMainContext, buffer, size & 0xffffu);
}
