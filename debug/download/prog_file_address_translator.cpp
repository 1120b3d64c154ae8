/*
 * Turns a program file's section addresses into the addresses the thread's memory reaches, holding
 * the target's lock around each translation. Construction primes the memory translator once,
 * InstallOn hands this object to a file, and Detach or the destructor takes it away again. Removal
 * happens only while the context's current file still points at this object, so a translator set
 * by someone else stays in place.
 */
#include "debug/download/prog_file_address_translator.h"

#include "debug/memory/memory_translators.h"
#include "debug/targets/target.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"
#include "objfile/obj_file_mux.h"

namespace {

// Held for a whole translation: a translation never runs beside another target access.
boost::shared_ptr<GlobalVrellLock> lock_for_translation(CGenericThread& thread) {
    boost::shared_ptr<GlobalVrellLock> lock;
    if (thread.target() != nullptr)
        lock = thread.target()->LockInPlace();
    return lock;
}

} // namespace

CProgFileAddressTranslator::CProgFileAddressTranslator(CGenericThread& thread,
                                                       ProgramFileContext& context)
    : thread_(&thread), context_(&context) {
    Refresh();
}

CProgFileAddressTranslator::~CProgFileAddressTranslator() {
    Detach();
    // Detach acts only on the file InstallOn recorded. This second check also frees a current file
    // that got this pointer another way and would otherwise keep it after destruction.
    if (CObjFileMux* file = context_->ProgramFile()) {
        if (file->AddressTranslator() == this)
            file->ResetAddressTranslator();
    }
}

void CProgFileAddressTranslator::Refresh() {
    const boost::shared_ptr<GlobalVrellLock> lock = lock_for_translation(*thread_);
    // The result is dropped; the call counts for its effect on the translator. Translate builds
    // the same selector from word B 0 and word A 8.
    const MemoryAccessDescriptor selector{0, 1, 1, 0};
    TranslateAddress(thread_->GetMemoryTranslator(), TargetAddress(0, thread_->addressKind()),
                     selector);
}

std::uint64_t CProgFileAddressTranslator::Translate(const std::uint64_t& address,
                                                    std::uint32_t wordA, std::uint32_t wordB) {
    const boost::shared_ptr<GlobalVrellLock> lock = lock_for_translation(*thread_);
    // Word A 0xC has bit 3 set and gives 1; 0x7 gives 0.
    const std::uint32_t flag = (wordA & 8u) != 0 ? 1u : 0u;
    const MemoryAccessDescriptor selector{wordB, flag, flag, 0};
    // A 32-bit address keeps its upper half 0.
    return TranslateAddress(thread_->GetMemoryTranslator(),
                            TargetAddress(address, thread_->addressKind()), selector)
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
