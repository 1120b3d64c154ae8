#pragma once

// One debuggable thread of a target: a core, a MIPS MT thread context, or a software thread an
// operating system runs on one. Every operation that needs the target opens a ThreadConnection
// first; connections nest, and only the one that opened the connection closes it.

#include "debug/comms/comms.h"
#include "debug/targets/os_info.h"
#include "debug/targets/stpid.h"
#include "debug/threads/processor_entry.h"
#include "foundation/numbers/target_address.h"

#include <cstdint>
#include <memory>
#include <string>

class CGenericTarget;
// The owning target's context shared by its threads (breakpoint manager, file-server context,
// trace configuration).
class TargetThreadContext;

class CGenericThread {
public:
    // Processor type codes that change what the thread is built with.
    static constexpr std::uint32_t kMips32 = 0x2000;
    static constexpr std::uint32_t kMips64 = 0x2001;
    static constexpr std::uint32_t kGdbServer = 0xfe00;

    CGenericThread(const STPID& id, const CommsPtr& comms, const ProcessorEntry& description,
                   TargetThreadContext* targetContext, CGenericTarget* target,
                   const void* creationContext, CGenericThread* parent,
                   std::uint32_t defaultAddressKind);
    CGenericThread(const CGenericThread&) = delete;
    CGenericThread& operator=(const CGenericThread&) = delete;
    virtual ~CGenericThread();

    // Opens a connection to the target; madeConnection tells whether this call opened a new
    // one rather than joining one already open. False when the thread is not usable.
    virtual bool Connect(bool stateProcessing, bool& madeConnection) = 0;
    virtual void Disconnect() = 0;

    const STPID& id() const { return id_; }
    const CommsPtr& comms() const { return comms_; }
    CGenericTarget* target() const { return target_; }
    CGenericThread* parent() const { return parent_; }
    const COSInfo& osInfo() const { return *osInfo_; }
    COSInfo& osInfo() { return *osInfo_; }
    const ProcessorEntry& description() const { return description_; }
    std::uint32_t addressKind() const { return addressKind_; }
    std::uint32_t defaultAbi() const { return defaultAbi_; }
    std::uint32_t abi() const { return abi_; }
    TargetThreadContext* targetContext() const { return targetContext_; }
    bool IsConnectionOpen() const { return connectionOpen_ != 0; }

    std::uint32_t GetExpressionFunctionCallTimeout() const { return functionCallTimeout_; }
    void SetExpressionFunctionCallTimeout(std::uint32_t seconds) { functionCallTimeout_ = seconds; }
    bool GetUseSoftBreaks() const { return useSoftBreaks_ != 0; }
    void SetUseSoftBreaks(bool use) { useSoftBreaks_ = use ? 1 : 0; }
    bool GetAutoSoftBreak() const { return autoSoftBreaks_ != 0; }
    void SetAutoSoftBreak(bool use) { autoSoftBreaks_ = use ? 1 : 0; }

private:
    static std::uint32_t ChooseDefaultAbi(const ProcessorEntry& description);
    static std::uint32_t ChooseAddressKind(const ProcessorEntry& description,
                                           std::uint32_t defaultAddressKind);

protected:
    void SetConnectionOpen(bool open) { connectionOpen_ = open ? 1 : 0; }

    // The state the models and the thread operations share; the base only initialises most of it.
    std::uint8_t modelFlag_ = 0;
    TargetThreadContext* targetContext_;
    ProcessorEntry description_;
    std::uint32_t defaultAbi_;
    STPID id_;
    CommsPtr comms_;
    std::uint32_t addressKind_;
    std::uint16_t errorCode_[2] = {0, 0};
    std::uint32_t contextValidMask_ = 0;
    std::uint8_t connectionOpen_ = 0;
    std::uint32_t pendingBits_ = 0;
    std::uint8_t commsInfoCached_ = 0;
    std::uint32_t commsInfoValue_ = 0;
    std::uint32_t runState_ = 0;
    std::uint32_t status_ = 0;
    std::uint8_t statusValid_ = 0;
    std::uint32_t stopReason_ = 0;
    std::uint32_t stopDetail_ = 0;
    std::uint32_t stepOverState_ = 0;
    std::uint32_t resumeMode_ = 0;
    std::uint32_t stopCount_ = 0;
    std::uint8_t connectedWithStateProcessing_ = 0;
    TargetAddress modelAddresses_[2];
    std::unique_ptr<COSInfo> osInfo_;
    std::uint8_t fileServerEnabled_ = 1;
    std::uint32_t functionCallTimeout_ = 5;
    std::uint32_t memoryMapDirty_ = 0;
    std::uint8_t useProgFileCache_ = 0;
    std::uint8_t useSoftBreaks_ = 1;
    std::uint8_t autoSoftBreaks_ = 1;
    CGenericTarget* target_;
    TargetAddress lastPC_;
    CGenericThread* parent_;
    std::uint32_t abi_;
    std::uint32_t executionMode_[2] = {0, 0};
    std::uint8_t abiPending_ = 1;
    std::uint32_t triggeredAtStop_ = 0;
    std::uint32_t triggerKind_ = 0;
    std::int32_t triggerIndex_ = -1;
    std::uint8_t singleStepping_ = 0;
};

// A connection held for one scope. Only the record that opened the connection closes it, so
// nested records leave an outer connection open.
class ThreadConnection {
public:
    ThreadConnection(CGenericThread& thread, bool stateProcessing);
    ThreadConnection(const ThreadConnection&) = delete;
    ThreadConnection& operator=(const ThreadConnection&) = delete;
    ~ThreadConnection();

    bool IsConnected() const { return connected != 0; }

    // Connects, or throws Scripting::TargetDisconnected when the thread cannot be reached.
    static std::unique_ptr<ThreadConnection> Require(CGenericThread& thread, bool stateProcessing);

private:
    CGenericThread* thread;
    std::uint8_t madeConnection;
    std::uint8_t connected;
};
