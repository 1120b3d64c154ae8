#include "debug/download/prog_file_address_translator.h"

#include "debug/memory/memory_translators.h"
#include "debug/targets/target.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"
#include "objfile/obj_file_mux.h"

CProgFileAddressTranslator::CProgFileAddressTranslator(CGenericThread& thread,
                                                       ProgramFileContext& context)
    : thread_(&thread), context_(&context) {
    refresh();
}

CProgFileAddressTranslator::~CProgFileAddressTranslator() {
    Detach();
}

void CProgFileAddressTranslator::refresh() {
    boost::shared_ptr<GlobalVrellLock> lock;
    if (thread_->target() != nullptr)
        lock = thread_->target()->LockInPlace();
    translator_ = &thread_->GetMemoryTranslator();
}

std::uint64_t CProgFileAddressTranslator::translate(const std::uint64_t& address,
                                                    std::uint32_t space, std::uint32_t memoryType) {
    if (translator_ == nullptr)
        return address;
    const MemoryAccessDescriptor selector{memoryType, 0, 0, 0};
    return TranslateAddress(*translator_, TargetAddress(address, thread_->addressKind(), space),
                            selector)
        .value;
}

void CProgFileAddressTranslator::InstallOn(CObjFileMux& file) {
    file.SetAddressTranslator(this);
    installedOn_ = &file;
}

void CProgFileAddressTranslator::Detach() {
    // The file it was installed on may have been replaced (and deleted) since: only the
    // context's current file is touched.
    CObjFileMux* current = context_->ProgramFile();
    if (installedOn_ != nullptr && current == installedOn_ && current->AddressTranslator() == this)
        current->ResetAddressTranslator();
    installedOn_ = nullptr;
}
