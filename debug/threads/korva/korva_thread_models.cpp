#include "debug/threads/korva/korva_thread_models.h"

#include "debug/threads/korva/korva_ip_thread.h"
#include "debug/threads/korva/pyrn_thread.h"
#include "debug/threads/thread_factory.h"

namespace thread_models {
namespace {

template <class Model>
ThreadMaker KorvaMakerOf() {
    return [](const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
              CGenericTarget* target, zel::logger&,
              CGenericThread* parent) -> std::unique_ptr<CGenericThread> {
        return std::make_unique<Model>(id, comms, processor, target, parent);
    };
}

} // namespace

void RegisterKorvaModels() {
    using thread_factory::ThreadModel;
    thread_factory::RegisterModel(ThreadModel::qlv1, KorvaMakerOf<CThreadQLV1>());
    thread_factory::RegisterModel(ThreadModel::oskelt, KorvaMakerOf<CThreadOskelt>());
    thread_factory::RegisterModel(ThreadModel::korvaIp, KorvaMakerOf<CThreadKorvaIP>());
    thread_factory::RegisterModel(ThreadModel::korva2, KorvaMakerOf<CThreadKorva2>());
    thread_factory::RegisterModel(ThreadModel::pyrn, KorvaMakerOf<CPYRN>());
    thread_factory::RegisterModel(ThreadModel::pyrn2, KorvaMakerOf<CPYRN2>());
}

} // namespace thread_models
