#pragma once

// One open connection to one probe or probe server, as the device that owns it sees it: the
// connection options, the timed-out and rebooting flags, the machine-wide request counter,
// and the operations that every concrete connection (UDP, TCP) supplies.

#include "foundation/ipc/named_mutex.h"
#include "foundation/log/logger.h"
#include "foundation/net/ip_address.h"
#include "protocol/client/connection_options.h"
#include "protocol/client/probe_identifier.h"
#include "protocol/messages/command_base.h"
#include "protocol/messages/message_buffer.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace Nail {

class IDevice;

// The request counter's name for this user: "NailSequenceNum_" and the user id. Users never
// share a counter, so nobody else can read or disturb another user's numbering.
std::string SequenceCounterName();

// Numbers the requests of every process of this user on the machine. The count lives in the
// shared memory "<name>_sharedmem" (4 bytes, host order, private to the user); a draw takes
// the process-wide lock, then the machine-wide named mutex "<name>_mutex", so no two draws
// anywhere give the same number.
class SequenceCounter {
public:
    // Opens (or creates, starting at 0) the shared count and the machine lock. The mapping is
    // made once per process and name and stays for the life of the process. Failures raise the
    // exception of the shared-memory or mutex layer; a segment too small for the count raises
    // zel::shared_memory_error.
    explicit SequenceCounter(const std::string& name,
                             const std::string& lock_directory = zel::ipc::default_lock_directory);
    ~SequenceCounter();
    SequenceCounter(const SequenceCounter&) = delete;
    SequenceCounter& operator=(const SequenceCounter&) = delete;

    // Increments the shared count and returns it; 0 follows 0xFFFFFFFF.
    std::uint32_t NextSequenceNumber();
    std::uint32_t LastValue() const { return last_value_; }
    const std::string& MutexName() const { return mutex_name_; }
    const std::string& MemoryName() const { return memory_name_; }
    // The lock file of the machine lock.
    std::string LockPath() const;

private:
    std::string mutex_name_;
    std::string memory_name_;
    std::unique_ptr<zel::named_mutex> machine_lock_;
    boost::shared_ptr<void> mapping_;
    volatile std::uint32_t* shared_value_ = nullptr;
    std::uint32_t last_value_ = 0;
};

class DeviceTransport {
public:
    // Copies the options, clears both flags and opens this user's request counter (a test may
    // name another counter). Failure to open the counter leaves no connection.
    DeviceTransport(zel::logger& logger, const OptionMap& options);
    DeviceTransport(zel::logger& logger, const OptionMap& options, const std::string& counter_name,
                    const std::string& lock_directory = zel::ipc::default_lock_directory);
    virtual ~DeviceTransport();
    DeviceTransport(const DeviceTransport&) = delete;
    DeviceTransport& operator=(const DeviceTransport&) = delete;

    // The local address this host uses towards the probe.
    virtual zel::ip_address GetAddress() = 0;
    // The probe's address as text.
    virtual std::string GetName() = 0;
    // The command time-out in microseconds ("command-timeout").
    virtual std::uint64_t GetTimeout() = 0;
    virtual void SetTimeout(std::uint64_t microseconds) = 0;
    virtual VrellSerialNum GetIdentifier() = 0;
    // The largest message the connection sends or receives in one piece.
    virtual std::uint32_t MaxTransmitPayload(std::uint32_t default_size) = 0;
    virtual std::uint32_t MaxReceivePayload(std::uint32_t default_size) = 0;

    // Makes the connection usable (connect, negotiate).
    virtual void Open(IDevice& device) = 0;
    // Waits until the probe has restarted after a firmware update and reopens the connection.
    virtual void WaitForReboot(IDevice& device, zel::progress& progress) = 0;

    void SetRebooting(bool rebooting) { rebooting_ = rebooting; }
    bool IsRebooting() const { return rebooting_; }
    OptionMap& MutableOptions() { return options_; }
    const OptionMap& Options() const { return options_; }
    // Replaces the options by a copy of the other device's, unless the other device is absent
    // or its options are this connection's own map.
    void CopyOptionsFrom(const std::shared_ptr<IDevice>& other);

    // Sends the command's request and returns the reply (header first, framing removed) that
    // answers it; `retries` receives the number of resends it needed. Fails with a protocol
    // error on a time-out or a lost connection. Only for commands that expect a reply.
    virtual MessageBuffer Transact(IDevice& device, CommandBase& command, std::uint32_t& retries,
                                   zel::logger& logger, zel::progress& progress) = 0;
    // Waits for a further reply to the request that Transact last sent for the command, without
    // sending it again. The device calls it when the reply it got answered an earlier request:
    // sending again would draw a second reply that the next request would then meet first, and
    // the replies would never catch up with the requests.
    virtual MessageBuffer AwaitReply(IDevice& device, CommandBase& command, std::uint32_t& retries,
                                     zel::logger& logger, zel::progress& progress) = 0;
    // Sends without waiting for a reply; connections that cannot raise 0x120003.
    virtual void SendNoReply(CommandBase& command, std::uint32_t& retries, zel::logger& logger);
    // Called before the first exchange that follows a time-out, so that a connection that must
    // be made anew after one can do so; this base has nothing to do.
    virtual void RecoverAfterTimeout(IDevice& device);

    bool HasTimedOut() const { return timed_out_; }
    void SetTimedOut(bool timed_out) { timed_out_ = timed_out; }

    // The replies received over this transport: one per exchange with the probe.
    void CountReply() { ++replies_; }
    std::uint64_t RepliesReceived() const { return replies_; }

    std::uint32_t NextSequenceNumber() { return counter_.NextSequenceNumber(); }
    const SequenceCounter& Counter() const { return counter_; }
    zel::logger& Logger() const { return *logger_; }

private:
    OptionMap options_;
    bool timed_out_ = false;
    bool rebooting_ = false;
    std::uint64_t replies_ = 0;
    SequenceCounter counter_;
    zel::logger* logger_;
};

} // namespace Nail
