#include "debug/comms/dcl/dcl_manager.h"

#include "debug/comms/dcl/assembler.h"
#include "debug/threads/generic_thread.h"

#include <cstdio>
#include <stdexcept>

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>

namespace {

const char* const kEmptyCommandList = "Cannot setup an empty command list";

// The register number a thread answers for a name it does not have.
constexpr std::uint32_t kNoSuchRegister = 0xffff;

class CRealDCLManager : public CDCLManager {
public:
    explicit CRealDCLManager(CGenericThread& thread)
        : thread(&thread), comms(thread.comms().get()) {}

    std::vector<std::uint32_t> AssembleCommandList(const std::string& source) override {
        const dcl::assembler::register_lookup lookup =
            boost::bind(&CRealDCLManager::LookupRegister, this, boost::placeholders::_1);
        return dcl::assembler::assemble(source, lookup);
    }

    std::uint32_t SetupCommandList(const std::vector<std::uint32_t>& words) override {
        if (words.empty()) {
            throw std::runtime_error(kEmptyCommandList);
        }
        return comms->DCLSetupCommandList(thread->id(), words);
    }

    void RemoveCommandList(std::uint32_t list) override {
        comms->DCLRemoveCommandList(thread->id(), list);
    }

    void AttachCommandList(std::uint32_t list, std::uint32_t event) override {
        comms->DCLAttachCommandList(thread->id(), list, event);
    }

    void DetachCommandList(std::uint32_t list, std::uint32_t event) override {
        comms->DCLDetachCommandList(thread->id(), list, event);
    }

    std::uint32_t SetupTimedEvent(std::uint32_t period, std::uint32_t repeat) override {
        return comms->DCLSetupTimedEvent(thread->id(), period, repeat);
    }

    void RemoveEvent(std::uint32_t event) override { comms->DCLRemoveEvent(thread->id(), event); }

    void FlushAll() override { comms->DCLFlushAll(thread->id()); }

private:
    int LookupRegister(const std::string& name) const {
        const RegisterSpecification found = thread->LookupRegisterByName(std::string(name));
        if (found.number == kNoSuchRegister) {
            throw dcl::assembler::invalid_register();
        }
        return static_cast<int>(found.number);
    }

    CGenericThread* thread;
    // The thread's comms when the manager was made; the thread keeps them alive.
    CGenericComms* comms;
};

} // namespace

boost::shared_ptr<CDCLManager> MakeDCLManager(CGenericThread& thread) {
    return boost::make_shared<CRealDCLManager>(thread);
}

std::string FormatCommandListWords(const std::vector<std::uint32_t>& words) {
    std::string text;
    for (std::uint32_t word : words) {
        char hex[16];
        std::snprintf(hex, sizeof(hex), "0x%x", word);
        if (!text.empty()) {
            text += ',';
        }
        text += hex;
    }
    return text;
}
