// Memory of the probe comms: buffer transfers, checked before anything is sent, and the
// read-modify-write requests of memory and registers.

#include "debug/comms/nail/nail_comms.h"
#include "debug/comms/nail/nail_comms_access.h"
#include "foundation/text/strings.h"

#include <optional>
#include <stdexcept>

namespace {

// Probe types whose memory requests move at most 32 bits an element.
bool MovesAtMost32Bits(const VrellSerialNum& probe) {
    return static_cast<std::uint32_t>(probe.type) <= 3;
}

} // namespace

bool CNailComms::TransferMemory(const char* operation, const STPID& target,
                                std::uint32_t memoryType, const TargetAddress& address,
                                std::uint64_t size, void* destination, const void* source,
                                std::uint32_t accessSize, std::uint64_t& transferred,
                                std::uint32_t options) {
    transferred = 0;
    try {
        ValidateSession(target);
        ThreadRecord& thread = GetThreadRecord(target);
        ProbeInfo& probe = nail_access::ProbeOf(*thread.core);
        const std::shared_ptr<Nail::IDevice> device = GetDevice(probe);

        const auto refuse = [&](const char* reason) {
            throw std::runtime_error(zel::format_text(
                nail_access::kTransferFailure, operation, address.ToString().c_str(),
                static_cast<unsigned long long>(size), static_cast<int>(accessSize), reason));
        };
        if (destination == nullptr && source == nullptr) {
            refuse(nail_access::kBadDataPointer);
        }
        if (size == 0 || size >= (std::uint64_t{1} << 32)) {
            refuse(nail_access::kBadByteCount);
        }
        if (accessSize == 0 || size % accessSize != 0) {
            refuse(nail_access::kBadByteCountForAccess);
        }
        if (MovesAtMost32Bits(probe.identity)) {
            if (accessSize == 8) {
                accessSize = 4;
            }
        } else if (accessSize != 1 && accessSize != 2 && accessSize != 4 && accessSize != 8) {
            refuse(nail_access::kBadAccessSize);
        }

        const auto elements = static_cast<std::uint32_t>(size / accessSize);
        const std::optional<std::uint32_t> space =
            address.flag != 0 ? std::optional<std::uint32_t>(address.space) : std::nullopt;
        std::uint32_t done = 0;
        if (destination != nullptr) {
            device->ReadMemory(nail_access::ThreadSelector(thread), memoryType, address, accessSize,
                               elements, destination, done, std::nullopt, nullptr, space);
        } else {
            // Even a write that fails may have changed some of the memory.
            EndStampedHalts(probe);
            device->WriteMemory(nail_access::ThreadSelector(thread), memoryType, address,
                                accessSize, elements, source, done, std::nullopt, nullptr, space);
        }
        (void)options;
        transferred = std::uint64_t{accessSize} * done;
        return true;
    } catch (const Nail::Error::any& error) {
        HandleProbeError();
        if (error.category == nail_access::kCategoryCon &&
            (error.code == 1 || error.code == nail_access::kCodeBadParameter)) {
            throw;
        }
        EndSession();
        throw;
    } catch (const std::runtime_error&) {
        HandleProbeError();
        EndSession();
        throw;
    }
}

bool CNailComms::ReadDataBuffer(const STPID& target, std::uint32_t memoryType,
                                const TargetAddress& address, std::uint64_t size, void* data,
                                std::uint32_t accessSize, std::uint64_t& transferred,
                                std::uint32_t options) {
    return TransferMemory(nail_access::kReadDataBuffer, target, memoryType, address, size, data,
                          nullptr, accessSize, transferred, options);
}

bool CNailComms::WriteDataBuffer(const STPID& target, std::uint32_t memoryType,
                                 const TargetAddress& address, std::uint64_t size, const void* data,
                                 std::uint32_t accessSize, std::uint64_t& transferred,
                                 std::uint32_t options) {
    if (data == nullptr) {
        // Refused by the same check as a read without a buffer.
        return TransferMemory(nail_access::kWriteDataBuffer, target, memoryType, address, size,
                              nullptr, nullptr, accessSize, transferred, options);
    }
    return TransferMemory(nail_access::kWriteDataBuffer, target, memoryType, address, size, nullptr,
                          data, accessSize, transferred, options);
}

Nail::ReadModWriteResult CNailComms::ReadModWrite(const STPID& target, std::uint32_t memoryType,
                                                  const TargetAddress& address, std::uint32_t value,
                                                  std::uint32_t mask,
                                                  const Nail::ReadModWriteOptions& options) {
    return nail_access::RethrowOnFailure(*this, [&] {
        ThreadRecord& thread = GetThreadRecord(target);
        EndStampedHalts(nail_access::ProbeOf(*thread.core));
        // 32-bit elements in the core's byte order; the device counts them less one, as the
        // further bits carry the count.
        return GetDevice(nail_access::ProbeOf(*thread.core))
            ->ReadModWrite(nail_access::ThreadSelector(thread), address, value, mask, options,
                           options.further_bits, memoryType, std::nullopt);
    });
}

Nail::ReadModWriteResult
CNailComms::ReadModWriteRegisters(const STPID& target, std::uint32_t index, std::uint64_t value,
                                  std::uint64_t mask, const Nail::ReadModWriteOptions& options) {
    return nail_access::RethrowOnFailure(*this, [&] {
        ThreadRecord& thread = GetThreadRecord(target);
        ForgetStatusAfterRegisterWrite(thread);
        return GetDevice(nail_access::ProbeOf(*thread.core))
            ->ReadModWriteRegistersByIndex(nail_access::ThreadSelector(thread), {index}, value,
                                           mask, options,
                                           nail_access::FirstAbiOfFamily(thread.core->family));
    });
}

Nail::ReadModWriteResult
CNailComms::ReadModWriteRegisterList(const STPID& target, const std::vector<std::uint32_t>& ids,
                                     std::uint64_t value, std::uint64_t mask,
                                     const Nail::ReadModWriteOptions& options) {
    if (ids.empty()) {
        return Nail::ReadModWriteResult();
    }
    return nail_access::RethrowOnFailure(*this, [&] {
        ThreadRecord& thread = GetThreadRecord(target);
        ForgetStatusAfterRegisterWrite(thread);
        return GetDevice(nail_access::ProbeOf(*thread.core))
            ->ReadModWriteRegistersByIndex(nail_access::ThreadSelector(thread), ids, value, mask,
                                           options,
                                           nail_access::FirstAbiOfFamily(thread.core->family));
    });
}
