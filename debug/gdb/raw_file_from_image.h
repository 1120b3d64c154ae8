#pragma once

// The bytes of an ELF image in target memory, read through a GDB remote protocol client, as a
// raw file of the object-file layer: the dynamic linker of a process behind a gdbserver, whose
// file the debugger does not have, is read where the process mapped it.

#include "foundation/numbers/target_address.h"
#include "objfile/raw_file.h"

#include <cstdint>
#include <string>

class CGDBClient;

class CRawFileFromImage : public CRawFile {
public:
    // The client must outlive the file. The flag chooses the access kinds Permits grants.
    CRawFileFromImage(CGDBClient& client, const TargetAddress& base, std::uint64_t size, bool flag);
    ~CRawFileFromImage() override;

    bool Open() override { return true; }
    bool Close() override { return true; }
    // The bytes at base + offset (its low 32 bits); all of them or read_failed, as every raw
    // file answers, so that a read the target's memory cuts short is never taken for data.
    std::uint64_t Read(std::uint64_t offset, void* destination, std::uint64_t length) override;
    std::uint32_t Time() override { return 0; }
    std::uint64_t Size() override { return size_; }
    void Release() override {}
    // "<< ELF loaded from memory image at 0x%s>>" with the base address's digits.
    const char* Name() override { return name_.c_str(); }
    // With the flag, kinds 1 and 4; without, kinds 2, 3 and 4.
    bool Permits(int option) override;
    std::ostream& Print(std::ostream& out) override;

private:
    CGDBClient& client_;
    TargetAddress base_;
    std::uint64_t size_;
    bool flag_;
    std::string name_;
};
