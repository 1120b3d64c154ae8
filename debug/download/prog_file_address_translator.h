#pragma once

// The address translator a program file sees while it is opened and read for a load: addresses
// go through the thread's memory translator, which is read again (under the registry lock) when
// the translator is made and after the target was reset.

#include "objfile/brenmoor_progress.h"

#include <cstdint>

class CGenericThread;
class CObjFileMux;
class MemoryTranslator;
class ProgramFileContext;

class CProgFileAddressTranslator : public CBrenmoorAddressTranslatorInterface {
public:
    CProgFileAddressTranslator(CGenericThread& thread, ProgramFileContext& context);
    CProgFileAddressTranslator(const CProgFileAddressTranslator&) = delete;
    CProgFileAddressTranslator& operator=(const CProgFileAddressTranslator&) = delete;
    // Leaves the context's program file with the identity translator when it still uses this one.
    ~CProgFileAddressTranslator() override;

    void prime() override { refresh(); }
    // The address the thread's memory reaches for the address of a space and memory type.
    std::uint64_t translate(const std::uint64_t& address, std::uint32_t space,
                            std::uint32_t memoryType) override;
    // Reads the thread's translation again.
    void refresh();
    // Hands this translator to the context's program file.
    void InstallOn(CObjFileMux& file);
    // The program file stops using this translator (its reading has ended).
    void Detach();

private:
    CGenericThread* thread_;
    ProgramFileContext* context_;
    MemoryTranslator* translator_ = nullptr;
    CObjFileMux* installedOn_ = nullptr;
};
