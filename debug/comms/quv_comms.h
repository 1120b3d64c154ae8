#pragma once

// The Quv platform's DSP memories seen through the probe: a DSP word of sourceUnit bytes sits in
// a probe-side slot of targetUnit bytes, possibly with its 32-bit words swapped, shifted and
// masked. The layer converts memory transfers of a translated memory type into transfers of the
// probe-side type and moves the bytes between the two layouts; every other request passes
// through unchanged. The Jov thread model fills the translations when it sets the comms up.

#include "debug/comms/comms.h"
#include "foundation/numbers/target_address.h"

#include <cstdint>
#include <functional>
#include <map>

struct QuvTranslation {
    TargetAddress sourceBase;
    std::int32_t sourceUnit = 0;
    TargetAddress targetBase;
    TargetAddress targetEnd;
    std::int32_t targetUnit = 0;
    // Preferred access size of the forwarded transfer; 0 keeps the caller's.
    std::int32_t accessSize = 0;
    std::int32_t targetMemoryType = 0;
    std::uint32_t mask = 0xffffffffu;
    std::int32_t shift = 0;
    std::uint8_t swapWords = 0;

    // An entry whose units could not hold the caller's bytes (a unit of 0 or less, or a
    // probe-side unit smaller than the caller's) translates nothing.
    bool Usable() const;
};

using QuvTranslations = std::map<std::int32_t, QuvTranslation>;

// One memory transfer of the layer below: memory type, address, size, buffer, access size and
// the transferred count.
using QuvRead = std::function<bool(std::uint32_t, const TargetAddress&, std::uint64_t, void*,
                                   std::uint32_t, std::uint64_t&)>;
using QuvWrite = std::function<bool(std::uint32_t, const TargetAddress&, std::uint64_t, const void*,
                                    std::uint32_t, std::uint64_t&)>;

// The translated transfers; the forwarded requests go to read and write.
bool QuvReadTranslated(const QuvTranslation& entry, std::uint32_t memoryType,
                       const TargetAddress& address, std::uint64_t size, void* data,
                       std::uint32_t accessSize, std::uint64_t& transferred, const QuvRead& read);
bool QuvWriteTranslated(const QuvTranslation& entry, std::uint32_t memoryType,
                        const TargetAddress& address, std::uint64_t size, const void* data,
                        std::uint32_t accessSize, std::uint64_t& transferred, const QuvRead& read,
                        const QuvWrite& write);

// The layer over the comms Base; forwarded requests go to Base's own transfers, never back
// through the layer. The Jov thread model uses it over the no-OS comms.
template <typename Base>
class QuvCommsLayer : public Base {
public:
    using Base::Base;

    QuvTranslations translations;

    bool ReadDataBuffer(const STPID& target, std::uint32_t memoryType, const TargetAddress& address,
                        std::uint64_t size, void* data, std::uint32_t accessSize,
                        std::uint64_t& transferred, std::uint32_t options) override {
        const QuvTranslation* entry = Find(memoryType);
        if (entry == nullptr) {
            return Base::ReadDataBuffer(target, memoryType, address, size, data, accessSize,
                                        transferred, options);
        }
        return QuvReadTranslated(*entry, memoryType, address, size, data, accessSize, transferred,
                                 Reader(target, options));
    }

    bool WriteDataBuffer(const STPID& target, std::uint32_t memoryType,
                         const TargetAddress& address, std::uint64_t size, const void* data,
                         std::uint32_t accessSize, std::uint64_t& transferred,
                         std::uint32_t options) override {
        const QuvTranslation* entry = Find(memoryType);
        if (entry == nullptr) {
            return Base::WriteDataBuffer(target, memoryType, address, size, data, accessSize,
                                         transferred, options);
        }
        QuvWrite write = [this, &target, options](std::uint32_t type, const TargetAddress& at,
                                                  std::uint64_t count, const void* bytes,
                                                  std::uint32_t access, std::uint64_t& done) {
            return Base::WriteDataBuffer(target, type, at, count, bytes, access, done, options);
        };
        return QuvWriteTranslated(*entry, memoryType, address, size, data, accessSize, transferred,
                                  Reader(target, options), write);
    }

private:
    const QuvTranslation* Find(std::uint32_t memoryType) const {
        auto found = translations.find(static_cast<std::int32_t>(memoryType));
        if (found == translations.end() || !found->second.Usable()) {
            return nullptr;
        }
        return &found->second;
    }

    QuvRead Reader(const STPID& target, std::uint32_t options) {
        return [this, &target, options](std::uint32_t type, const TargetAddress& at,
                                        std::uint64_t count, void* bytes, std::uint32_t access,
                                        std::uint64_t& done) {
            return Base::ReadDataBuffer(target, type, at, count, bytes, access, done, options);
        };
    }
};
