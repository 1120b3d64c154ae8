#include "protocol/client/device_transport.h"

#include "foundation/ipc/shared_memory_segment.h"
#include "protocol/client/device.h"
#include "protocol/errors/error.h"

#include <map>
#include <mutex>

#include <unistd.h>

namespace Nail {

namespace {

const char* const counter_base_name = "NailSequenceNum";
const char* const mutex_suffix = "_mutex";
const char* const memory_suffix = "_sharedmem";
const char* const send_no_reply_unsupported = "SendNoReply is not supported by this transport";
const char* const counter_too_small = "The request counter's shared memory is too small";

// Objects of the counter that only this user may open.
constexpr unsigned private_mode = 0600;

constexpr uint32_t unsupported_number = 0x120003;

// Serialises the threads of this process around every counter (the machine lock is a record
// lock, which the kernel grants per process, so it cannot keep two threads apart).
std::mutex& process_lock() {
    static std::mutex lock;
    return lock;
}

// One mapping per counter name for the life of the process; used under the process lock.
std::map<std::string, boost::shared_ptr<void>>& mappings() {
    static auto* map = new std::map<std::string, boost::shared_ptr<void>>();
    return *map;
}

} // namespace

std::string SequenceCounterName() {
    return std::string(counter_base_name) + "_" + std::to_string(::geteuid());
}

SequenceCounter::SequenceCounter(const std::string& name, const std::string& lock_directory)
    : mutex_name_(name + mutex_suffix), memory_name_(name + memory_suffix) {
    std::lock_guard<std::mutex> process(process_lock());
    machine_lock_ = std::make_unique<zel::named_mutex>(mutex_name_, lock_directory, private_mode);
    zel::unique_lock<zel::named_mutex> machine(*machine_lock_);
    machine.lock();
    boost::shared_ptr<void>& mapping = mappings()[memory_name_];
    if (!mapping) {
        bool created = false;
        boost::shared_ptr<void> opened =
            zel::shared_memory(memory_name_, sizeof(uint32_t), created, private_mode);
        if (zel::shared_memory_size(opened) < sizeof(uint32_t)) {
            throw zel::shared_memory_error(counter_too_small);
        }
        if (created) {
            *static_cast<volatile uint32_t*>(opened.get()) = 0;
        }
        mapping = opened;
    }
    mapping_ = mapping;
    shared_value_ = static_cast<volatile uint32_t*>(mapping_.get());
    last_value_ = *shared_value_;
}

SequenceCounter::~SequenceCounter() {
    // Closing the lock file drops every record lock this process holds on it, so it must not
    // happen while another thread of the process is drawing a number.
    std::lock_guard<std::mutex> process(process_lock());
    machine_lock_.reset();
}

uint32_t SequenceCounter::NextSequenceNumber() {
    std::lock_guard<std::mutex> process(process_lock());
    zel::unique_lock<zel::named_mutex> machine(*machine_lock_);
    machine.lock();
    last_value_ = *shared_value_ + 1;
    *shared_value_ = last_value_;
    return last_value_;
}

std::string SequenceCounter::LockPath() const {
    return machine_lock_->path();
}

DeviceTransport::DeviceTransport(zel::logger& logger, const OptionMap& options)
    : DeviceTransport(logger, options, SequenceCounterName()) {}

DeviceTransport::DeviceTransport(zel::logger& logger, const OptionMap& options,
                                 const std::string& counter_name, const std::string& lock_directory)
    : options_(options), counter_(counter_name, lock_directory), logger_(&logger) {}

DeviceTransport::~DeviceTransport() = default;

void DeviceTransport::CopyOptionsFrom(const std::shared_ptr<IDevice>& other) {
    if (!other) {
        return;
    }
    OptionMap& theirs = other->GetOptionsMutable();
    if (&theirs != &options_) {
        options_ = theirs;
    }
}

void DeviceTransport::SendNoReply(CommandBase&, uint32_t&, zel::logger&) {
    Error::Raise(unsupported_number, send_no_reply_unsupported);
}

void DeviceTransport::RecoverAfterTimeout(IDevice&) {}

} // namespace Nail
