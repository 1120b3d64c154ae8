/*
 * Sets up and tears down a debuggable thread and holds its connection for a scope. Construction
 * settles the context, ABI and address kind first, then builds the shared library state, file
 * server and memory caches on the half-built thread. Destruction tells the breakpoint managers
 * that are still alive. A ThreadConnection calls Connect when made and Disconnect when destroyed,
 * the latter just when its own call opened the connection.
 */
#include "debug/threads/generic_thread.h"

#include "debug/breakpoints/breakpoint_manager.h"
#include "debug/targets/target.h"
#include "debug/threads/no_file_server.h"
#include "debug/threads/target_thread_context.h"
#include "foundation/log/logger.h"
#include "library/processor_type_codes.h"
#include "scripting/values/script_error.h"
#include "scripting/xqtiny/placeholder_descriptions.h"
#include "targets/abi.h"
#include "targets/mips_config.h"

#include <algorithm>
#include <atomic>
#include <cctype>

namespace {

const char* const kTargetTypeOption = "default-target-type";
const char* const kFailedToConnect = "Failed to connect to target";

// The first thread gets 1, so 0 can stand for no thread; the atomic keeps numbers distinct when
// threads are built concurrently.
std::uint64_t NextSerial() {
    static std::atomic<std::uint64_t> serials{0};
    return ++serials;
}

} // namespace

// The initialisers follow the declaration order in the class: abi_ copies defaultAbi_, which must
// therefore stay declared before it. The context stays null when neither a context nor a target is
// given.
CGenericThread::CGenericThread(const STPID& id, const CommsPtr& comms,
                               const ProcessorEntry& description,
                               TargetThreadContext* targetContext, CGenericTarget* target,
                               const void* /*creationContext*/, CGenericThread* parent,
                               std::uint32_t defaultAddressKind)
    : targetContext_(targetContext != nullptr || target == nullptr ? targetContext
                                                                   : target->CoreState()),
      description_(description), defaultAbi_(ChooseDefaultAbi(description)), id_(id),
      serial_(NextSerial()), comms_(comms),
      addressKind_(ChooseAddressKind(description, defaultAddressKind)), osInfo_(new COSInfo()),
      target_(target), parent_(parent), abi_(defaultAbi_) {
    // Fills in the thread's own copy; the caller's entry keeps its null pointer. The default ABI
    // was already chosen from that entry, so ChooseDefaultAbi has to cope with null itself.
    if (!description_.cpuInfo) {
        description_.cpuInfo = boost::shared_ptr<targets::cpu_info>(new targets::empty_cpu_info());
    }
    sharedLibraryState_ = MakeSharedLibraryState(*this);
    fileServer_.reset(new NoFileServer(
        targetContext_ != nullptr ? targetContext_->fileServerFileSystem.get() : nullptr));
    BuildMemoryCaches();
}

CGenericThread::~CGenericThread() {
    // A manager that outlives the thread must not keep it, nor let its breakpoints reach the
    // target through it. Only the thread's own record is read here: its target and context may
    // already be gone.
    for (const std::weak_ptr<BreakpointManager>& known : breakpointManagers_) {
        // Locking skips managers already destroyed and keeps a live one in existence until
        // ThreadGone returns.
        if (const std::shared_ptr<BreakpointManager> manager = known.lock()) {
            manager->ThreadGone(this);
        }
    }
}

// A nanoMIPS core of type 0x2000 gets p32 and one of type 0x2001 gets p64. Everything else,
// including a MIPS entry whose cpuInfo is null or of another class, takes the first ABI listed for
// its family, so that list must not be empty.
std::uint32_t CGenericThread::ChooseDefaultAbi(const ProcessorEntry& description) {
    const std::uint32_t type = description.processorType;
    if (type == kMips32 || type == kMips64) {
        const auto* mips = dynamic_cast<const targets::mips::config*>(description.cpuInfo.get());
        if (mips && mips->is_nanomips()) {
            return type == kMips32 ? targets::abi::p32 : targets::abi::p64;
        }
    }
    return targets::abis_for_architecture(ProcessorFamilyForAbi(type)).front();
}

std::uint32_t CGenericThread::ChooseAddressKind(const ProcessorEntry& description,
                                                std::uint32_t defaultAddressKind) {
    if (description.processorType != kGdbServer) {
        return defaultAddressKind;
    }
    auto option = description.options.find(kTargetTypeOption);
    if (option == description.options.end()) {
        return defaultAddressKind;
    }
    // Lower-casing a copy makes the match ignore case: "MIPS64el" contains "mips64" and selects
    // 64-bit addresses, while "mips" keeps the default.
    std::string value = option->second;
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return value.find("mips64") != std::string::npos ? TargetAddress::kind_64 : defaultAddressKind;
}

// A failed Connect leaves a record that is merely not connected. If Connect throws, no record
// exists and the destructor does not run.
ThreadConnection::ThreadConnection(CGenericThread& thread, bool stateProcessing)
    : thread(&thread), madeConnection(0), connected(0) {
    bool made = false;
    connected = thread.Connect(stateProcessing, made) ? 1 : 0;
    madeConnection = made ? 1 : 0;
}

ThreadConnection::~ThreadConnection() {
    // With two nested records, the inner one has madeConnection 0 and leaves the disconnect to the
    // outer one.
    if (connected && madeConnection) {
        // The release processing talks to the target; its failure must not end the program, and
        // the scope that ends here has nobody to hand it to but the target's log.
        try {
            thread->Disconnect();
        } catch (const std::exception& error) {
            if (zel::logger* logger = thread->MessageLogger()) {
                logger->error(error.what());
            }
        }
    }
}

// The result is never null. The caller must hold it for as long as it uses the target, since
// destroying it may disconnect.
std::unique_ptr<ThreadConnection> ThreadConnection::Require(CGenericThread& thread,
                                                            bool stateProcessing) {
    std::unique_ptr<ThreadConnection> connection(new ThreadConnection(thread, stateProcessing));
    if (!connection->IsConnected()) {
        connection.reset();
        throw Scripting::TargetDisconnected(kFailedToConnect, std::string());
    }
    return connection;
}
