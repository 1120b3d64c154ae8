// The handler's binary file transfers: a file, or a stretch of one, into the current target's
// memory, and a stretch of its memory into a file.

#include "debug/facade/vorn.h"
#include "scripting/handler/handler.h"
#include "scripting/operations/loading/binary_transfer_checks.h"
#include "scripting/operations/loading/replacing_file.h"
#include "scripting/values/any.h"
#include "scripting/values/callback_adaptors.h"

#include <algorithm>
#include <memory>

namespace Scripting {

namespace {

// How the transfer reaches memory: the memory-type number, two flags set only for memory type
// 2, and the argument's flag bit.
MemoryAccessDescriptor TransferDescriptor(const Any& memoryType) {
    const std::uint32_t number = Handler::ToMemoryType(memoryType);
    const std::uint32_t typeTwo = number == 2 ? 1 : 0;
    return MemoryAccessDescriptor{number, typeTwo, typeTwo,
                                  Handler::MemoryTypeFlag(memoryType) ? 1u : 0u};
}

// The length a load takes when the script gives none: as much as there is.
const Any& WholeFile() {
    static const Any whole = Any::FromUInt32(0xffffffffu);
    return whole;
}

// Where a transfer starts: the script's address scaled to bytes for the memory type, refused
// before anything moves when the range would pass the end of the target's address space.
TargetAddress TransferStart(CVORN& registry, const STPID& target, const TargetAddress& address,
                            std::uint32_t memoryType, std::uint64_t length,
                            const std::string& addressName) {
    const std::uint64_t unit = registry.threadView.AddressUnitBytes(target, memoryType);
    const bool narrow = registry.threadView.GetAddressWidthMode(target) == TargetAddress::kind_32;
    // A 32-bit address times a unit of at most 255 bytes stays within 64 bits.
    const std::uint64_t bytes = address.value * unit;
    CheckByteRange(bytes, length, narrow, addressName);
    return TargetAddress(bytes, address.kind, address.space, address.flag);
}

} // namespace

void Handler::LoadBinaryFileEx(const std::string& path, const Any& address, const Any& offset) {
    LoadBinaryFileEx(path, address, offset, WholeFile(), Any::FromBool(false), Any());
}

void Handler::LoadBinaryFileEx(const std::string& path, const Any& address, const Any& offset,
                               const Any& length) {
    LoadBinaryFileEx(path, address, offset, length, Any::FromBool(false), Any());
}

void Handler::LoadBinaryFileEx(const std::string& path, const Any& address, const Any& offset,
                               const Any& length, const Any& progress) {
    LoadBinaryFileEx(path, address, offset, length, progress, Any());
}

void Handler::LoadBinaryFileEx(const std::string& path, const Any& address, const Any& offset,
                               const Any& length, const Any& progress, const Any& memoryType) {
    BeginCall();
    std::unique_ptr<CVORN::ScopedConnection> connection;
    const STPID target = ConnectedCurrentTarget(connection);
    std::string file = path;
    CheckInputFile(file, "Filename");
    const boost::shared_ptr<zel::progress> reporter = MakeProgress(this, progress);
    const TargetAddress start = ToAddressValue(address, target);
    const std::uint64_t from = ToUInt32(offset, target);
    // The file's bytes after the offset bound the length, so a load from an offset with the
    // default length takes the rest of the file.
    const std::uint64_t count =
        BinaryLoadLength(ToUInt32(length, target), FileSizeOrZero(file), from);
    const MemoryAccessDescriptor descriptor = TransferDescriptor(memoryType);
    const TargetAddress byteStart =
        TransferStart(*registry_, target, start, descriptor[0], count, address.name());
    registry_->threadView.LoadBinaryFile(target, file, byteStart, from, count, descriptor,
                                         *reporter);
    ThrowDeferredException();
}

void Handler::LoadBinaryFile(const std::string& path, const Any& address) {
    LoadBinaryFile(path, address, false, Any());
}

void Handler::LoadBinaryFile(const std::string& path, const Any& address, bool progress) {
    LoadBinaryFile(path, address, progress, Any());
}

void Handler::LoadBinaryFile(const std::string& path, const Any& address, bool progress,
                             const Any& memoryType) {
    BeginCall();
    LoadBinaryFileEx(path, address, Any::FromInt32(0), WholeFile(), Any::FromBool(progress),
                     memoryType);
}

void Handler::SaveBinaryFile(const std::string& path, const Any& address, const Any& length) {
    SaveBinaryFile(path, address, length, Any::FromBool(false), Any());
}

void Handler::SaveBinaryFile(const std::string& path, const Any& address, const Any& length,
                             const Any& progress) {
    SaveBinaryFile(path, address, length, progress, Any());
}

void Handler::SaveBinaryFile(const std::string& path, const Any& address, const Any& length,
                             const Any& progress, const Any& memoryType) {
    BeginCall();
    std::unique_ptr<CVORN::ScopedConnection> connection;
    const STPID target = ConnectedCurrentTarget(connection);
    std::string file = path;
    std::replace(file.begin(), file.end(), '\\', '/');
    const TargetAddress start = ToAddressValue(address, target);
    const std::uint64_t count = ToUInt32(length, target);
    const boost::shared_ptr<zel::progress> reporter = MakeProgress(this, progress);
    const MemoryAccessDescriptor descriptor = TransferDescriptor(memoryType);
    const TargetAddress byteStart =
        TransferStart(*registry_, target, start, descriptor[0], count, address.name());
    // The memory goes into a file of its own first: a failed save leaves the old file intact.
    ReplacingFile replacement(file);
    registry_->threadView.SaveBinaryFile(target, replacement.temporaryPath(), byteStart, count,
                                         descriptor, *reporter);
    replacement.Commit();
    ThrowDeferredException();
}

} // namespace Scripting
