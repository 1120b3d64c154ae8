#include "debug/threads/thread_factory.h"

#include "debug/targets/target.h"
#include "debug/threads/generic_thread.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

namespace thread_factory {
namespace {

const char* const kProcessorTypeNotRecognised = "Processor type not recognised";

struct CodeRange {
    std::uint32_t first;
    std::uint32_t last;
    ThreadModel model;
};

// The complete list of processor type codes. Some Korva codes interleave: 0x1220 is PYRN between
// the Korva IP codes, 0x1298 is PYRN2 and 0x1299 Korva IP.
const CodeRange kCodes[] = {
    {0x0801, 0x0801, ThreadModel::arm7},
    {0x1000, 0x1000, ThreadModel::qlv1},
    {0x1100, 0x1100, ThreadModel::oskelt},
    {0x1200, 0x1200, ThreadModel::korvaIp},
    {0x1210, 0x1211, ThreadModel::korvaIp},
    {0x1220, 0x1220, ThreadModel::pyrn},
    {0x1221, 0x1221, ThreadModel::pyrn2},
    {0x1222, 0x1222, ThreadModel::korvaIp},
    {0x1298, 0x1298, ThreadModel::pyrn2},
    {0x1299, 0x1299, ThreadModel::korvaIp},
    {0x1300, 0x1302, ThreadModel::korva2},
    {0x1800, 0x1800, ThreadModel::jov},
    {0x2000, 0x2000, ThreadModel::mips32},
    {0x2001, 0x2001, ThreadModel::mips64},
    {0x2002, 0x2002, ThreadModel::mipsCoherenceManager},
    {0x4000, 0x4000, ThreadModel::crb},
    {0xF000, 0xF000, ThreadModel::i386},
    {0xFD00, 0xFD00, ThreadModel::shader},
    {0xFE00, 0xFE00, ThreadModel::gdbServer},
};

// The product's makers, and above them the scoped ones (the tests'), newest last: a scoped
// maker serves its model while it lives, whatever the product registers meanwhile.
struct Registrations {
    std::mutex lock;
    std::map<ThreadModel, ThreadMaker> makers;
    std::map<ThreadModel, std::vector<std::pair<const ScopedModel*, ThreadMaker>>> scoped;
};

Registrations& TheRegistrations() {
    static Registrations registrations;
    return registrations;
}

ThreadMaker MakerFor(ThreadModel model) {
    Registrations& registrations = TheRegistrations();
    std::lock_guard<std::mutex> hold(registrations.lock);
    const auto scoped = registrations.scoped.find(model);
    if (scoped != registrations.scoped.end() && !scoped->second.empty()) {
        return scoped->second.back().second;
    }
    auto found = registrations.makers.find(model);
    return found == registrations.makers.end() ? ThreadMaker() : found->second;
}

} // namespace

ThreadModel ModelForProcessorType(std::uint32_t processorType) {
    for (const CodeRange& range : kCodes) {
        if (processorType >= range.first && processorType <= range.last) {
            return range.model;
        }
    }
    return ThreadModel::none;
}

void RegisterModel(ThreadModel model, ThreadMaker maker) {
    if (model == ThreadModel::none) {
        throw std::invalid_argument("a thread model needs a processor type");
    }
    Registrations& registrations = TheRegistrations();
    std::lock_guard<std::mutex> hold(registrations.lock);
    registrations.makers[model] = std::move(maker);
}

void UnregisterModel(ThreadModel model) {
    Registrations& registrations = TheRegistrations();
    std::lock_guard<std::mutex> hold(registrations.lock);
    registrations.makers.erase(model);
}

ScopedModel::ScopedModel(ThreadModel model, ThreadMaker maker) : model(model) {
    if (model == ThreadModel::none) {
        throw std::invalid_argument("a thread model needs a processor type");
    }
    Registrations& registrations = TheRegistrations();
    std::lock_guard<std::mutex> hold(registrations.lock);
    registrations.scoped[model].emplace_back(this, std::move(maker));
}

ScopedModel::~ScopedModel() {
    Registrations& registrations = TheRegistrations();
    std::lock_guard<std::mutex> hold(registrations.lock);
    auto& stack = registrations.scoped[model];
    stack.erase(std::remove_if(stack.begin(), stack.end(),
                               [this](const auto& entry) { return entry.first == this; }),
                stack.end());
}

} // namespace thread_factory

std::unique_ptr<CGenericThread> CreateThread(const STPID& id, const CommsPtr& comms,
                                             const ProcessorEntry& processor,
                                             CGenericTarget* target, zel::logger& logger,
                                             CGenericThread* parent) {
    using thread_factory::ThreadModel;
    const ThreadModel model = thread_factory::ModelForProcessorType(processor.processorType);
    const ThreadMaker maker =
        model == ThreadModel::none ? ThreadMaker() : thread_factory::MakerFor(model);
    if (!maker) {
        throw std::runtime_error(thread_factory::kProcessorTypeNotRecognised);
    }
    // The coherence manager is never a child of another thread.
    CGenericThread* const passedParent =
        model == ThreadModel::mipsCoherenceManager ? nullptr : parent;
    std::unique_ptr<CGenericThread> thread =
        maker(id, comms, processor, target, logger, passedParent);
    if (!thread) {
        throw std::runtime_error(thread_factory::kProcessorTypeNotRecognised);
    }
    // A failure here releases the new thread and passes on.
    if (target != nullptr && target->AllMemoryOption()) {
        thread->GetMemoryMap(0)->AllowAll();
    }
    return thread;
}
