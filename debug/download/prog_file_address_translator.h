#pragma once

// The address translator a program file sees while it is opened and read for a load: each
// section address goes through the thread's memory translator (the target's virtual-to-physical
// mapping), under the registry lock, so that the file's sections are known at the addresses the
// target's memory reaches.

#include "objfile/brenmoor_progress.h"

#include <cstdint>

class CGenericThread;
class CObjFileMux;
class ProgramFileContext;

class CProgFileAddressTranslator : public CBrenmoorAddressTranslatorInterface {
public:
    // Refreshes once. The translator does not install itself (see InstallOn).
    CProgFileAddressTranslator(CGenericThread& thread, ProgramFileContext& context);
    CProgFileAddressTranslator(const CProgFileAddressTranslator&) = delete;
    CProgFileAddressTranslator& operator=(const CProgFileAddressTranslator&) = delete;
    // Leaves the context's program file with the pass-through translator.
    ~CProgFileAddressTranslator() override;

    // Passes address 0 through the thread's memory translator, so that a translation the target
    // set up since (after a reset) is in place before the file is read.
    void Refresh() override;
    // The address the thread's memory reaches: of a 32-bit thread only the lower half is
    // translated; the memory type is word B, and bit 3 of word A sets both selector flags.
    std::uint64_t Translate(const std::uint64_t& address, std::uint32_t wordA,
                            std::uint32_t wordB) override;
    // Hands this translator to the program file.
    void InstallOn(CObjFileMux& file);
    // The program file stops using this translator (its reading has ended).
    void Detach();

private:
    CGenericThread* thread_;
    ProgramFileContext* context_;
    CObjFileMux* installedOn_ = nullptr;
};
