/*
 * Presents one shader as a debugger thread whose data comes through the gdbserver connection of
 * its host thread. The constructor shares that connection, reads the descriptor, builds the
 * register layout from it and then loads the ELF image and the source text. Register access
 * afterwards works on the layout's block, in which an instance number selects a bank. The thread
 * key, a bit mask of instances, decides which instance names are accepted and whether registers
 * are requested from the gdbserver at all. Dis_Shader gets its instruction text from the same
 * gdbserver.
 */
#include "debug/threads/shader/shader_thread.h"

#include "debug/breakpoints/breakpoint_gdb_server.h"
#include "debug/comms/remote_comms.h"
#include "debug/targets/target.h"
#include "debug/threads/models/model_support.h"
#include "debug/threads/program_file_context.h"
#include "debug/threads/shader/shader_cpu_info.h"
#include "debug/threads/shader/shader_source_name.h"
#include "debug/threads/thread_factory.h"
#include "foundation/os/file_system.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/raw_file.h"
#include "symbols/dwarf/dwarf_readers.h"
#include "symbols/file_table.h"

#include <boost/make_shared.hpp>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>

namespace {

// Marks a register specification that names no instance; such requests take the base class path.
constexpr std::uint32_t kNoInstance = CGenericThread::kNoRegister;
// The ELF image is read from target memory in pieces of this size, so that a size from a
// damaged record costs no more memory than the target really holds.
constexpr std::uint32_t kImageChunk = 0x10000;

// The gdbserver comms behind the thread's comms, which the thread's OS comms may wrap.
GDB_RSPComms* GdbServerOf(CGenericComms* comms) {
    if (comms == nullptr) {
        return nullptr;
    }
    // The comms object itself is tried first and the raw comms under it second. A null from
    // GetRawComms passes through dynamic_cast as null, so callers need just one null check.
    if (auto* gdbServer = dynamic_cast<GDB_RSPComms*>(comms)) {
        return gdbServer;
    }
    return dynamic_cast<GDB_RSPComms*>(comms->GetRawComms());
}

// Narrows descriptor addresses for the gdbserver calls: 0x180000000 becomes 0x80000000.
std::uint32_t Low32(std::uint64_t value) {
    return static_cast<std::uint32_t>(value);
}

} // namespace

// Without a host thread that has gdbserver comms, the descriptor is never read and the layout
// never built. The thread then exists with an empty register list and a context size of 0.
CThreadShader::CThreadShader(const STPID& id, const CommsPtr& comms,
                             const ProcessorEntry& processor, CGenericTarget* target,
                             CGenericThread* parent)
    : CGenericThread(id, comms, processor, nullptr, target, nullptr, parent, 1),
      codeLoadAddress_(0, addressKind()) {
    // ReadFromGdbServer uses the result of the same cast without a null check, so a ShaderCpuInfo
    // must be in place before it runs.
    if (!boost::dynamic_pointer_cast<shader::ShaderCpuInfo>(description_.cpuInfo)) {
        description_.cpuInfo = boost::make_shared<shader::ShaderCpuInfo>();
    }
    // No real-time kernel is looked for in a shader, and it has no overlays.
    OSOverlaySettings settings;
    settings.overlayStatus = 0;
    InstallOSOverlaySettings(settings);
    SetStopCount(11, 0);
    SetStopCount(4, 0);

    // The host is the thread with the same id but software thread 0. HasThread is asked first, so
    // FindThread is called just for an id the target has.
    STPID hostId = id;
    hostId.softwareThread = 0;
    CGenericThread* host =
        target != nullptr && target->HasThread(hostId) ? target->FindThread(hostId) : nullptr;
    GDB_RSPComms* hostGdbServer = host != nullptr ? GdbServerOf(host->comms().get()) : nullptr;
    if (hostGdbServer != nullptr) {
        SetComms(hostGdbServer->CopySharingConnection());
        // Looked up again because the thread's own comms have just been replaced; from here on it
        // talks through the copy, not through the host's object.
        if (GDB_RSPComms* gdbServer = GdbServer()) {
            ReadFromGdbServer(*gdbServer, host->addressKind());
        }
    }

    registerList().Clear();
    std::uint32_t position = 0;
    for (const shader::ShaderRegisterEntry& layoutEntry : layout_.Entries()) {
        ThreadRegisterEntry entry;
        entry.number = layoutEntry.number;
        entry.name = layoutEntry.name;
        // The offset follows from the position in the list, not from the register number, so that
        // it matches the word order of the layout's block. Placeholders take up a position too.
        // The sixth entry, "inst", gets offset 20 when there are no shared or coefficient
        // registers.
        entry.contextOffset = 4 * position++;
        entry.size = 4;
        entry.valueKind = 1;
        entry.contextClass = kMainContext;
        registerList().Add(entry);
    }
    callStack_ = std::make_unique<CCallStack_Shader>(*this);
    SetCallStack(callStack_.get());
}

CThreadShader::~CThreadShader() {
    // Members are destroyed before the base class destructor runs, so the base must let go of the
    // call stack while callStack_ still owns it.
    SetCallStack(nullptr);
}

// The order matters: the layout and the counts need the descriptor, LoadElfImage needs
// codeLoadAddress_, and the source file takes its name from the program file that LoadElfImage
// loads.
void CThreadShader::ReadFromGdbServer(GDB_RSPComms& gdbServer, std::uint32_t hostAddressKind) {
    std::uint8_t bytes[shader::ShaderDescriptor::kSize];
    const std::int64_t got =
        gdbServer.ReadMemory(gdbServer.ThreadDescriptorAddress(id()).value, bytes, sizeof bytes);
    // After a failed read the descriptor keeps its initial values. All counts are then 0, which
    // leaves the 5 fixed common and 18 fixed per-instance registers, and the zero addresses below
    // skip both the ELF image and the source.
    if (got > 0) {
        descriptor_.Assign(bytes, static_cast<std::size_t>(got));
    }
    layout_.Build(descriptor_);
    boost::dynamic_pointer_cast<shader::ShaderCpuInfo>(description_.cpuInfo)
        ->AppendCounts(descriptor_);
    const std::uint64_t load = descriptor_.CodeLoadAddress();
    gdbServer.SetThreadLoadAddress(id(), Low32(load));
    // The address takes the host's address kind, and a 32-bit host gets the low half only.
    codeLoadAddress_ = TargetAddress(hostAddressKind == TargetAddress::kind_32 ? Low32(load) : load,
                                     hostAddressKind);

    if (descriptor_.ElfImageAddress() != 0) {
        LoadElfImage(gdbServer);
    }
    std::uint64_t source = descriptor_.SourceAddress();
    // The alternative address counts only when the first is 0; with both 0 no source file is
    // written.
    if (source == 0) {
        source = descriptor_.AlternativeSourceAddress();
    }
    if (source != 0) {
        WriteShaderSource(gdbServer.ReadString(Low32(source)));
    }
}

void CThreadShader::LoadElfImage(GDB_RSPComms& gdbServer) {
    const std::uint32_t address = Low32(descriptor_.ElfImageAddress());
    const std::uint32_t size = descriptor_.ElfImageSize();
    auto image = std::make_shared<RawFileBytes>();
    // Grows the image one piece at a time. A size of 0x18000 is read as 0x10000 and then 0x8000
    // bytes.
    while (image->size() < size) {
        const std::uint32_t want =
            std::min<std::uint32_t>(kImageChunk, size - static_cast<std::uint32_t>(image->size()));
        const std::size_t at = image->size();
        image->resize(at + want);
        const std::int64_t got = gdbServer.ReadMemory(address + static_cast<std::uint32_t>(at),
                                                      image->data() + at, want);
        // Cuts the buffer back to what arrived, so a short or failed read leaves no zero padding
        // at the end. The loop then stops, and the bytes read so far are still loaded as the
        // image.
        image->resize(at + static_cast<std::size_t>(got > 0 ? got : 0));
        if (got != want) {
            break;
        }
    }
    std::printf("Load address 0x%08x (elf: 0x%08x(0x%x))\n", Low32(codeLoadAddress_.value), address,
                size);
    std::fflush(stdout);
    // A context that already exists is kept and the image is loaded into its program file.
    if (GetProgramFileContext() == nullptr) {
        SetProgramFileContext(std::make_unique<ProgramFileContext>(
            *this, CObjFileManager::Create(symbols::DwarfTableMaker())));
    }
    GetProgramFileContext()->ProgramFile()->LoadRawFile(
        std::make_shared<CRawFileFromImageArray>(image), codeLoadAddress_.value);
}

void CThreadShader::WriteShaderSource(const std::string& text) {
    // The source is written once per thread; a later call keeps the first file and ignores its
    // text.
    if (sourceFile_) {
        return;
    }
    std::string rawName;
    bool named = false;
    ProgramFileContext* context = GetProgramFileContext();
    // Each step of this chain may come out null: no context, no program file, no file table, a bad
    // handle or no name. The null name passed on then selects the fallback name.
    CObjFileMux* program = context != nullptr ? context->ProgramFile() : nullptr;
    symbols::CFileTable* files = program != nullptr ? program->FileTable() : nullptr;
    if (files != nullptr) {
        const auto first = files->first_symbol();
        const char* raw = files->IsABadHandle(first) ? nullptr : files->RawFilename(first);
        if (raw != nullptr) {
            rawName = raw;
            named = true;
        }
    }
    const std::string name = shader::ShaderSourceFileName(named ? &rawName : nullptr);
    sourceFile_ = std::make_unique<file_ops::basic_auto_temp_named<char>>(
        file_ops::temp_directory(), name, std::string());
    *sourceFile_ << text;
    // The file is closed but its object stays, because OwnSourcePath still asks it for the path.
    sourceFile_->close();
}

bool CThreadShader::Connect(bool stateProcessing, bool& madeConnection) {
    return CGenericThread::Connect(stateProcessing, madeConnection);
}

void CThreadShader::Disconnect() {
    CGenericThread::Disconnect();
}

std::vector<std::uint8_t> CThreadShader::GetInstrSizes() {
    std::vector<std::uint8_t> sizes;
    for (std::uint8_t size = GetMinInstrSize(); size <= GetMaxInstrSize(); ++size) {
        sizes.push_back(size);
    }
    return sizes;
}

bool CThreadShader::CreateBreakpoint(std::shared_ptr<CBreakpoint>& breakpoint,
                                     const CBreakpointRequest& request) {
    // The caller's pointer is overwritten even on failure: a creation kind other than the
    // gdbserver's leaves it null and returns false.
    breakpoint = CreateOwnBreakpoint(request);
    return breakpoint != nullptr;
}

std::unique_ptr<CBreakpoint> CThreadShader::CreateOwnBreakpoint(const CBreakpointRequest& request) {
    if (request.creation_kind != kGdbServerImplementation) {
        return nullptr;
    }
    return std::make_unique<CBreakpointGdbServer>(*this, request);
}

// Class 0 stands for the main context here and in GetContextSize. The pointer leads into the
// layout's vector, so another Build would invalidate it.
void* CThreadShader::GetContext(std::uint32_t contextClass) {
    return contextClass == 0 || contextClass == kMainContext ? layout_.Block() : nullptr;
}

// The limit comes from the 16-bit result. With 5 common registers, 511 per-instance ones make
// 65428 bytes and fit, while 512 make 65556 and give 0, which also makes AccessInstanceWord
// refuse.
std::uint16_t CThreadShader::GetContextSize(std::uint32_t contextClass) {
    // A block too large for one register transfer is no context at all.
    if ((contextClass != 0 && contextClass != kMainContext) || layout_.BlockBytes() > 0xFFFF) {
        return 0;
    }
    return static_cast<std::uint16_t>(layout_.BlockBytes());
}

std::string CThreadShader::GetRegisterNameByIndex(std::uint32_t number, std::uint8_t part,
                                                  std::uint32_t index) {
    std::string name = CGenericThread::GetRegisterNameByIndex(number, part, index);
    // Instance 3 of "r0" becomes "r0.3", the form that LookupRegisterByName takes apart again.
    if (index != kNoInstance) {
        name += "." + std::to_string(static_cast<std::int32_t>(index));
    }
    return name;
}

RegisterSpecification CThreadShader::LookupRegisterByName(const std::string& name) {
    const RegisterSpecification none{ThreadRegisterEntry::kNoNumber, 0, kNoInstance};
    const std::size_t dot = name.find('.');
    // Only a name with exactly one dot and something after it is read as register plus instance;
    // others go to the base lookup whole.
    if (dot == std::string::npos || name.find('.', dot + 1) != std::string::npos ||
        dot + 1 == name.size()) {
        return CGenericThread::LookupRegisterByName(name);
    }
    RegisterSpecification reg = CGenericThread::LookupRegisterByName(name.substr(0, dot));
    if (reg.number == ThreadRegisterEntry::kNoNumber) {
        return none;
    }
    const long instance = std::atol(name.c_str() + dot + 1);
    // This check must precede the shift below, since shifting a 32-bit key by 32 or more is
    // undefined.
    if (instance < 0 || instance >= static_cast<long>(shader::kInstanceCount)) {
        return none;
    }
    std::uint32_t key = 0;
    const bool known = ThreadKey(key);
    // Bit n of the key stands for instance n. A key of 5 accepts instances 0 and 2 and refuses 1.
    // When the key is unknown or 0 there is nothing to filter by, and all 32 instances are
    // accepted.
    if (!known || key == 0 || (key >> instance & 1u) != 0) {
        reg.instance = static_cast<std::uint32_t>(instance);
        return reg;
    }
    return none;
}

// A negative number wraps to a large unsigned one: -1 falls in block 429496, which has no class,
// and gives kNoRegister.
std::uint32_t CThreadShader::MapRegisterNumber(std::int32_t number) {
    return shader::MapRegisterNumber(static_cast<std::uint32_t>(number));
}

GDB_RSPComms* CThreadShader::GdbServer() const {
    return GdbServerOf(comms().get());
}

// Without a gdbserver this returns false and leaves key untouched, so callers set it to 0
// beforehand.
bool CThreadShader::ThreadKey(std::uint32_t& key) {
    GDB_RSPComms* gdbServer = GdbServer();
    return gdbServer != nullptr && gdbServer->ThreadKey(id(), key);
}

bool CThreadShader::BlockOffset(const RegisterSpecification& reg, std::uint32_t& offset) {
    ThreadRegisterEntry entry;
    if (!registerList().FindByNumber(reg.number, entry)) {
        return false;
    }
    offset = entry.contextOffset;
    const std::uint64_t stride = 4 * std::uint64_t{layout_.PerInstanceCount()};
    // Common registers lie before the first bank and ignore the instance. With 5 common and 20
    // per-instance registers the stride is 80 bytes, so the register at offset 24 is found for
    // instance 2 at 24 + 2 * 80 = 184.
    if (reg.instance != kNoInstance && offset >= 4 * layout_.CommonCount()) {
        // Computed in 64 bits, so a large instance number cannot wrap around and pass the bounds
        // check.
        const std::uint64_t moved = offset + reg.instance * stride;
        if (moved + 4 <= layout_.BlockBytes()) {
            offset = static_cast<std::uint32_t>(moved);
        }
    }
    return true;
}

// Shared path of instance reads and writes: it finds the word, connects, fetches the context and
// hands the word to access by reference. The fetch comes first because a write changes one word
// and then flushes the main context, so the other words must be current. The connection object
// lives until access has returned, which covers that flush.
bool CThreadShader::AccessInstanceWord(const RegisterSpecification& reg,
                                       const std::function<bool(std::uint32_t&)>& access) {
    std::uint32_t offset = 0;
    if (!BlockOffset(reg, offset) || GetContextSize(kMainContext) == 0) {
        return false;
    }
    ThreadConnection connection(*this, false);
    return connection.IsConnected() && FetchContext(kMainContext) &&
           access(layout_.Block()[offset / 4]);
}

bool CThreadShader::ReadRegisterValue(const RegisterSpecification& reg, integer_variant& value) {
    if (reg.instance == kNoInstance) {
        return CGenericThread::ReadRegisterValue(reg, value);
    }
    // Cleared first, so a failed access leaves an empty value and not the caller's old one.
    value = integer_variant();
    return AccessInstanceWord(reg, [&value](std::uint32_t& word) {
        value = integer_variant(word);
        return true;
    });
}

bool CThreadShader::WriteRegistersByIndex(const RegisterSpecification& reg,
                                          const integer_variant& value) {
    if (reg.instance == kNoInstance) {
        return CGenericThread::WriteRegistersByIndex(reg, value);
    }
    return AccessInstanceWord(reg, [this, &value](std::uint32_t& word) {
        // Keeps the low 32 bits: 0x100000005 is stored as 5. The write succeeds only if the flush
        // does.
        word = static_cast<std::uint32_t>(value.to_uint64());
        return FlushContext(kMainContext, false);
    });
}

MemoryTypeMap CThreadShader::GetMemoryTypes() {
    MemoryTypeMap types;
    types[0] = MemoryTypeInfo(0, "Ram");
    types[kCodeMemory] = MemoryTypeInfo(static_cast<std::int32_t>(kCodeMemory), "Shader Code Ram");
    return types;
}

MemoryTypeDescription CThreadShader::GetMemoryTypeDescription(std::uint32_t memoryType) {
    if (memoryType != 0 && memoryType != kCodeMemory) {
        return CGenericThread::GetMemoryTypeDescription(memoryType);
    }
    const std::uint64_t start = memoryType == kCodeMemory ? codeLoadAddress_.value : 0;
    const std::uint64_t size = memoryType == kCodeMemory ? descriptor_.CodeSize() : 0xFFFFFFFFu;
    char address[32];
    std::snprintf(address, sizeof address, "0x%08llx",
                  static_cast<unsigned long long>(codeLoadAddress_.value));
    // Start and size are passed as low and high 32-bit halves; a start of 0x120000000 goes in as
    // 0x20000000 and 1.
    return MemoryTypeDescription(std::string(), std::string(), static_cast<std::int32_t>(start),
                                 static_cast<std::int32_t>(start >> 32),
                                 static_cast<std::int32_t>(size),
                                 static_cast<std::int32_t>(size >> 32), 1, 8, false, address,
                                 std::string(), std::string(), 16);
}

// Both results are in bytes and must agree with BlockOffset: a per-instance register at offset o
// has its word for instance n at o + n * stride.
bool CThreadShader::GetRegisterBankLayout(std::uint32_t& base, std::uint32_t& stride) {
    base = 4 * layout_.CommonCount();
    stride = 4 * layout_.PerInstanceCount();
    return true;
}

// Empty until WriteShaderSource has created the file.
std::string CThreadShader::OwnSourcePath() {
    return sourceFile_ ? sourceFile_->file_path() : std::string();
}

// Number 0 is the "pc" entry that the layout puts first.
RegisterSpecification CThreadShader::GetPCRegister() {
    return RegisterSpecification{0, 0, kNoInstance};
}

RegisterSpecification CThreadShader::GetSPRegister() {
    return RegisterSpecification{ThreadRegisterEntry::kNoNumber, 0, kNoInstance};
}

RegisterSpecification CThreadShader::GetFramePointerRegister() {
    return RegisterSpecification{ThreadRegisterEntry::kNoNumber, 0, kNoInstance};
}

std::shared_ptr<CGenericDisassembler> CThreadShader::CreateDisassembler() {
    return std::make_shared<Dis_Shader>(*this);
}

// Throws instead of returning an empty list, so a caller cannot go on with a breakpoint that has
// no bytes.
std::vector<std::uint8_t> CThreadShader::GetBreakpointInstruction(const TargetAddress&,
                                                                  std::uint32_t) {
    throw std::runtime_error(kNoSoftwareBreakpoint);
}

bool CThreadShader::GetStepMethod(bool& defaultMethod, bool& userChoiceApplies) {
    defaultMethod = true;
    userChoiceApplies = false;
    return true;
}

bool CThreadShader::SupportsBreakpointKind(std::uint32_t type, std::uint32_t,
                                           std::uint32_t implementation) {
    return type == 1 && (implementation == 0 || implementation == kGdbServerImplementation);
}

bool CThreadShader::ReadRegisterBlockFromStub(std::uint32_t contextClass, void* buffer,
                                              std::uint32_t size) {
    if (GdbServer() != nullptr) {
        std::uint32_t key = 0;
        // With a gdbserver, an unknown or zero key means that no request is sent. The call still
        // reports success and leaves the buffer as it was.
        if (!ThreadKey(key) || key == 0) {
            return true;
        }
    }
    if (contextClass != kMainContext) {
        return true;
    }
    return comms()->ReadRegisterBuffer(id(), kMainContext, buffer, size);
}

// Unlike the read, a write does not ask for the thread key; a context class other than the main
// one is accepted and ignored.
bool CThreadShader::WriteRegisterBlockToStub(std::uint32_t contextClass, const void* buffer,
                                             std::uint32_t size) {
    if (contextClass != kMainContext) {
        return true;
    }
    return comms()->WriteRegisterBuffer(id(), kMainContext, buffer, size);
}

bool Dis_Shader::Disassemble(const DisassemblyRequest& request, DisassemblyResult& result) {
    Begin(request, result, 1);
    TargetAddress address = request.address;
    address += request.offset;
    auto* shaderThread = dynamic_cast<CThreadShader*>(&thread());
    if (shaderThread == nullptr) {
        return false;
    }
    const std::uint64_t start = shaderThread->codeLoadAddress().value;
    const std::uint64_t end = start + shaderThread->descriptor().CodeSize();
    GDB_RSPComms* gdbServer = shaderThread->GdbServer();
    // The end is exclusive: a load address of 0x1000 with a code size of 0x40 admits 0x1000 to
    // 0x103F. A code size of 0 admits no address.
    if (address.value < start || address.value >= end || gdbServer == nullptr) {
        return false;
    }
    std::string text;
    std::uint32_t length = 0;
    if (!gdbServer->Disassemble(shaderThread->id(), address.value, text, length)) {
        return false;
    }
    // The result fields are filled in only after the gdbserver has answered, and its text replaces
    // any earlier lines with a single one.
    result.lines.assign(1, DisassembledLine{text, {}});
    result.size = static_cast<std::uint8_t>(length);
    result.flag = 1;
    result.isaMode = kShaderIsaMode;
    result.flowFlags |= kGdbServerTextFlag;
    return true;
}

namespace thread_models {

// Has to run before the thread factory is asked for a shader thread. The factory's logger argument
// is not passed on, as the constructor takes none.
void RegisterShaderModel() {
    thread_factory::RegisterModel(
        thread_factory::ThreadModel::shader,
        [](const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
           CGenericTarget* target, zel::logger&,
           CGenericThread* parent) -> std::unique_ptr<CGenericThread> {
            return std::make_unique<CThreadShader>(id, comms, processor, target, parent);
        });
}

} // namespace thread_models
