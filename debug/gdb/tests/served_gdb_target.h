#pragma once

// A target of the gdbserver kind whose one thread is attached to a real server (gdbserver or
// qemu's gdb stub) through the GDB remote comms, with the thread events the comms post taken as
// the scripting layer takes them: a thread that appeared becomes a child thread of the server's
// thread, one that went is removed.

#include "debug/comms/probe_description.h"
#include "debug/comms/scan_device_ui.h"
#include "debug/gdb/gdb_client.h"
#include "debug/gdb/gdb_rsp_comms.h"
#include "debug/targets/target.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/mips/mips_thread_models.h"
#include "debug/threads/models/thread_models.h"
#include "scripting/xqtiny/tests/support/recording_logger.h"

#include <gdb_servers.h>
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace gdb_comms_test {

// One thread event as the comms posted it.
struct PostedEvent {
    STPID id;
    std::uint32_t kind = 0;
    std::string text;
    std::uint32_t processorType = 0;
    std::uint32_t flags = 0;
    std::uint32_t processThread = 0;
};

// What nm says a symbol's address is, and its size (0 when nm gives none).
std::uint64_t SymbolAddress(const std::string& program, const std::string& symbol);
std::uint64_t SymbolSize(const std::string& program, const std::string& symbol);

class ServedTarget {
public:
    // Attaches to the server with the connection options ("default-target-type", "endian").
    ServedTarget(gdb_fixture::gdb_server server, const Nail::OptionMap& options);
    ~ServedTarget();

    gdb_fixture::gdb_server server;
    xqtiny_test::RecordingLogger logger;
    std::vector<PostedEvent> events;
    // Every event posted, kept.
    std::vector<PostedEvent> posted;
    boost::shared_ptr<GdbServerComms> comms;
    FileServerSettings shared;
    std::unique_ptr<CGenericTarget> target;
    CGenericThread* owner = nullptr;
    GdbRspComms* gdb = nullptr;

    // Takes the events posted since the last call: children are added and removed.
    void TakeEvents();
    // The child threads, in identifier order.
    std::vector<STPID> Children() const;
    // The status of the owning thread (which reads a stop when one is due), then of the thread.
    std::uint32_t Status(const STPID& thread);
    // Waits (at most a minute) until the server reports a stop; the thread's status then.
    std::uint32_t WaitForStop(const STPID& thread);
    // Continues or steps the thread.
    void Continue(const STPID& thread);
    void Step(const STPID& thread);
    // A register of the thread by the thread's register id, as installed by UseRegisters.
    std::uint64_t Register(const STPID& thread, std::uint32_t id);
    // Installs a register map on the thread: the ids are the server's register numbers, each of
    // the width, laid out one after another in the "g" block.
    void UseRegisters(const STPID& thread, std::uint32_t count, std::uint32_t bitSize);
    // Installs the server's target description as the thread's register map, each register by
    // its number in the description; the numbers by register name.
    std::map<std::string, std::uint32_t> UseDescription(const STPID& thread);
};

} // namespace gdb_comms_test

namespace gdb_comms_test {

namespace detail {

class QuietGdbScan : public ScanDeviceUI {
public:
    int ChooseModeChange(std::uint32_t, std::uint32_t) override { return 0; }
    std::uint32_t DesiredMode(const VrellSerialNum&) override { return 1; }
    int ConfigurationMismatch(const VrellSerialNum&) override { return 0; }
    std::vector<std::uint32_t> DesiredConfiguration(const VrellSerialNum&) override { return {}; }

protected:
    void do_log(int, const std::string&, const std::string&) override {}
};

} // namespace detail

namespace detail {

// The address and size nm -S gives the symbol.
inline std::pair<std::uint64_t, std::uint64_t> SymbolOf(const std::string& program,
                                                        const std::string& symbol) {
    const std::string command = "nm -S " + program;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), &::pclose);
    if (!pipe) {
        throw std::runtime_error("cannot run " + command);
    }
    char line[512];
    while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;) {
            words.push_back(word);
        }
        if (words.size() >= 3 && words.back() == symbol) {
            const std::uint64_t size = words.size() == 4 ? std::stoull(words[1], nullptr, 16) : 0;
            return {std::stoull(words[0], nullptr, 16), size};
        }
    }
    throw std::runtime_error("nm finds no " + symbol + " in " + program);
}

} // namespace detail

inline std::uint64_t SymbolAddress(const std::string& program, const std::string& symbol) {
    return detail::SymbolOf(program, symbol).first;
}

inline std::uint64_t SymbolSize(const std::string& program, const std::string& symbol) {
    return detail::SymbolOf(program, symbol).second;
}

inline ServedTarget::ServedTarget(gdb_fixture::gdb_server served, const Nail::OptionMap& options)
    : server(std::move(served)) {
    thread_models::RegisterSmallModels();
    thread_models::RegisterMipsModels();
    comms = boost::make_shared<GdbServerComms>(
        logger, [this](const STPID& id, APPNOTIFY kind, const CNotifyParmeter& parameter) {
            PostedEvent event;
            event.id = id;
            event.kind = static_cast<std::uint32_t>(kind);
            event.text = parameter.text;
            event.processorType = parameter.words[4];
            event.flags = parameter.word;
            event.processThread = parameter.words[3];
            events.push_back(event);
            posted.push_back(event);
            return NOTIFICATION_STATUS(0);
        });
    const VrellSerialNum probe(VrellSerialNum::GdbServer, server.address());
    detail::QuietGdbScan scan;
    const boost::shared_ptr<ProbeDescription> description =
        comms->TryConnectDevice(probe, scan, options);
    const ConnectedCore core = description->socs.at(0).cores.at(0);
    const STPIDCore id(probe, 0, 0);
    target = std::make_unique<CGenericTarget>(id, core, comms, &shared, logger);
    owner = target->GetThread(0);
    if (owner == nullptr || !target->AttachGdbServer(owner->id(), server.address())) {
        throw std::runtime_error("cannot attach to " + server.address());
    }
    gdb = dynamic_cast<GdbRspComms*>(owner->comms().get());
    if (gdb == nullptr) {
        throw std::runtime_error("the thread has no GDB remote comms");
    }
}

inline ServedTarget::~ServedTarget() {
    target.reset();
    comms.reset();
}

inline void ServedTarget::TakeEvents() {
    std::vector<PostedEvent> taken;
    taken.swap(events);
    for (const PostedEvent& event : taken) {
        if (event.kind == GDB_RSPCommsImpl::kThreadAppeared) {
            target->AddChildThread(event.id, *owner, event.flags, event.processorType, event.text,
                                   logger);
        } else if (event.kind == GDB_RSPCommsImpl::kThreadGone) {
            target->RemoveThread(event.id);
        }
    }
}

inline std::vector<STPID> ServedTarget::Children() const {
    std::vector<STPID> children;
    for (std::size_t i = 0; i < target->GetThreadCount(); ++i) {
        const STPID& id = target->GetThread(i)->id();
        if (id.NamesThread()) {
            children.push_back(id);
        }
    }
    return children;
}

inline std::uint32_t ServedTarget::Status(const STPID& thread) {
    std::uint32_t status = 0;
    std::uint32_t detail = 0;
    gdb->GetTargetStatus(owner->id(), status, detail);
    TakeEvents();
    gdb->GetTargetStatus(thread, status, detail);
    return status;
}

inline std::uint32_t ServedTarget::WaitForStop(const STPID& thread) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    std::uint32_t status = 0;
    std::uint32_t detail = 0;
    do {
        gdb->GetTargetStatus(owner->id(), status, detail);
        if (!gdb->impl().running()) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < end);
    if (gdb->impl().running()) {
        throw std::runtime_error("the server reports no stop");
    }
    TakeEvents();
    gdb->GetTargetStatus(thread, status, detail);
    return status;
}

inline void ServedTarget::Continue(const STPID& thread) {
    if (!gdb->Run(thread, 0, 0, false, {})) {
        throw std::runtime_error("the thread does not run");
    }
}

inline void ServedTarget::Step(const STPID& thread) {
    gdb->EnableHWSingleStep(thread);
    Continue(thread);
}

inline std::uint64_t ServedTarget::Register(const STPID& thread, std::uint32_t id) {
    return gdb->ReadRegisters(thread, {id}).at(0).to_uint64();
}

inline void ServedTarget::UseRegisters(const STPID& thread, std::uint32_t count,
                                       std::uint32_t bitSize) {
    std::map<std::uint32_t, targets::gdb_register_description> map;
    for (std::uint32_t n = 0; n < count; ++n) {
        map[n] = {"int", n, bitSize, n * bitSize / 8};
    }
    gdb->TakeRegisterDescriptions(thread, map);
}

} // namespace gdb_comms_test

namespace gdb_comms_test {

inline std::map<std::string, std::uint32_t> ServedTarget::UseDescription(const STPID& thread) {
    std::map<std::uint32_t, targets::gdb_register_description> map;
    std::map<std::string, std::uint32_t> numbers;
    for (const auto& [name, feature] : gdb->impl().client().GetTargetFeatures()) {
        for (const auto& [registerName, reg] : feature.registers) {
            map[reg.number] = {reg.type, reg.number, reg.size, reg.offset};
            numbers[registerName] = reg.number;
        }
    }
    gdb->TakeRegisterDescriptions(thread, map);
    return numbers;
}

} // namespace gdb_comms_test

namespace gdb_comms_test {

// "0x" and the value's lower-case hexadecimal digits, as gdb's commands take an address.
inline std::string HexText(std::uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// The number after the first "0x" of a gdb answer ("$1 = 0x4006c0"); a failure without one.
inline std::uint64_t HexOf(const std::string& answer) {
    const std::size_t at = answer.find("0x");
    if (at == std::string::npos) {
        ADD_FAILURE() << "gdb answered " << answer;
        return 0;
    }
    return std::stoull(answer.substr(at + 2), nullptr, 16);
}

// The server's one thread after the first stop is read; a failure when there is not one.
inline STPID FirstThread(ServedTarget& served) {
    served.Status(served.owner->id());
    const std::vector<STPID> children = served.Children();
    if (children.size() != 1) {
        ADD_FAILURE() << children.size() << " threads";
        return STPID();
    }
    return children.front();
}

} // namespace gdb_comms_test
