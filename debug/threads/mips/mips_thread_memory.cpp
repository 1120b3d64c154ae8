// The memory side of CThreadMIPS: its memory types and default memory map, the kseg0/kseg1
// alias under segmentation control, and the reading of its caches.

#include "debug/targets/target.h"
#include "debug/threads/mips/mem/mips_cache.h"
#include "debug/threads/mips/mem/mips_memory_map.h"
#include "debug/threads/mips/mem/mips_segmentation.h"
#include "debug/threads/mips/mips_thread.h"
#include "debug/threads/program_file_context.h"

#include "targets/cache_reader.h"
#include "targets/mips_config.h"

#include <memory>
#include <stdexcept>

namespace {

// Thrown both when a register probe cannot connect and when a cache read cannot.
// ProbeCacheRegisters swallows it, while ReadCache and ReadCacheInto let it reach their caller.
const char* const kMipsCacheConnectFailed = "Failed to connect to target";

// The core's registers and cache instruction through the thread's comms, for the probes that
// read caches with the core's own cache instructions.
class MipsCacheAccessor : public targets::mips::cache_accessor {
public:
    // Opens no connection itself. ReadMipsThreadCache creates it only after its own
    // ThreadConnection reports connected, and that connection outlives it.
    explicit MipsCacheAccessor(CThreadMIPS& thread) : thread_(thread) {}

    std::vector<integer_variant>
    read_registers(const std::vector<std::uint32_t>& indexes) override {
        return thread_.ReadRegistersByNumber(indexes);
    }
    void write_registers(const std::vector<std::uint32_t>& indexes,
                         const std::vector<integer_variant>& values) override {
        thread_.WriteRegistersByNumber(indexes, values);
    }
    bool has_register(std::uint32_t index) override {
        // The check gets this accessor, so any register traffic it needs goes through the methods
        // above.
        return targets::mips::is_register_writable(index, *this);
    }
    void cache_operation(const TargetAddress& address, std::uint32_t line_size,
                         std::uint32_t operation, std::uint32_t line_count,
                         std::uint32_t flags) override {
        // Only the low 32 bits of the address are passed on: 0xFFFFFFFF80001000 goes out as
        // 0x80001000.
        thread_.comms()->CacheOperation(thread_.id(), static_cast<std::uint32_t>(address.value),
                                        line_size, operation, line_count, flags);
    }

private:
    CThreadMIPS& thread_;
};

// The thread's registers for the shared configuration code, through a connection opened on
// first use and held until the accessor goes. The connection processes the thread's state: a
// probe that halts a running core to read its registers has it resumed when the connection
// ends, so that finding out about the core leaves it as it was.
class regaccessor : public targets::register_accessor {
public:
    explicit regaccessor(CThreadMIPS& thread) : thread_(thread) {}

    std::vector<integer_variant>
    read_registers(const std::vector<std::uint32_t>& indexes) override {
        Connect();
        return thread_.ReadRegistersByNumber(indexes);
    }
    void write_registers(const std::vector<std::uint32_t>& indexes,
                         const std::vector<integer_variant>& values) override {
        Connect();
        thread_.WriteRegistersByNumber(indexes, values);
    }
    bool has_register(std::uint32_t index) override {
        // The index test comes first, so an index the thread does not know is answered false
        // without opening a connection.
        return thread_.IsValidRegisterIndex(index) &&
               targets::mips::is_register_writable(index, *this);
    }

private:
    // Creates the connection once but tests it on every call. A connection that failed is kept, so
    // later calls test that same object and throw while it is still unconnected, rather than
    // opening another.
    void Connect() {
        if (!connection_) {
            connection_ = std::make_unique<ThreadConnection>(thread_, true);
        }
        if (!connection_->IsConnected()) {
            throw std::runtime_error(kMipsCacheConnectFailed);
        }
    }

    CThreadMIPS& thread_;
    std::unique_ptr<ThreadConnection> connection_;
};

// The two structures name their fields differently, so follow the assignments: a selector with way
// 4, word 3 and count 0 gives setCount 4, wayMask 3 and flags 0.
mips_threads::MipsCacheRequest MipsCacheRequestOf(const CGenericThread::CacheSelector& selector) {
    mips_threads::MipsCacheRequest request;
    request.cache = selector.kind;
    request.indexAddress = selector.index;
    request.setCount = selector.way;
    request.wayMask = selector.word;
    request.flags = selector.count;
    return request;
}

// Reads through the route the thread's probe takes, with the thread connected.
template <typename Read>
std::uint32_t ReadMipsThreadCache(CThreadMIPS& thread, const Read& read) {
    // Declared before everything that uses the thread, so it is destroyed last and the connection
    // spans the whole read, also when the read throws.
    ThreadConnection connection(thread, false);
    if (!connection.IsConnected()) {
        throw std::runtime_error(kMipsCacheConnectFailed);
    }
    const targets::mips::config& core = thread.Configuration();
    MipsCacheAccessor accessor(thread);
    const int bigEndian = core.is_big_endian() ? 1 : 0;
    const targets::mips::cache_reader reader{accessor, bigEndian};
    // Holds pointers to the local reader and to the thread's configuration, so the callback must
    // not keep the source, or a copy of it, after it returns.
    mips_threads::MipsCacheSource source;
    source.config = &core;
    source.probeType = static_cast<std::uint32_t>(thread.id().corePart.probe.type);
    // A 64-bit address width gives 8 bytes and any other width 4. This is also the value returned
    // to the callers of ReadCache and ReadCacheInto.
    source.wordSize = core.address_width() == 64 ? 8 : 4;
    source.accessor = &reader;
    source.probeRead = [&thread](const mips_threads::MipsCacheRequest& request, void* buffer,
                                 std::uint32_t size) {
        return thread.comms()->ReadCache(thread.id(), request.cache, request.indexAddress,
                                         request.setCount, request.wayMask, request.flags, buffer,
                                         size);
    };
    read(source);
    return source.wordSize;
}

} // namespace

MemoryTypeMap CThreadMIPS::GetMemoryTypes() {
    // Hands out a copy, so the caller's map is unaffected when the kept one is rebuilt.
    return *KeptMemoryTypes();
}

const MemoryTypeMap* CThreadMIPS::KeptMemoryTypes() {
    // Builds on first use and again whenever the change counter differs from the one stored at the
    // last build. If the counter was 5 then and is 6 now, the map is replaced; while it stays 5
    // the kept map is returned.
    if (!memoryTypes_ || memoryTypesAtChange_ != MemoryMapChanges()) {
        memoryTypes_ = mips_threads::MipsMemoryTypes();
        memoryTypesAtChange_ = MemoryMapChanges();
        ++memoryTypeBuilds_;
    }
    // Points into the member itself, so a later rebuild changes what the caller sees through it.
    // Use it at once rather than storing it.
    return &*memoryTypes_;
}

bool CThreadMIPS::BuildDefaultMemoryMap(bool alreadyConfigured, MemoryMap& map,
                                        zel::logger& logger) {
    return mips_threads::BuildMipsDefaultMemoryMap(
        alreadyConfigured, map, static_cast<std::uint32_t>(id().corePart.probe.type), addressKind_,
        logger);
}

TargetAddress CThreadMIPS::MemoryMapAddress(const TargetAddress& address) {
    // Starting from a copy keeps the address's other fields; only the value is translated.
    TargetAddress mapped = address;
    mapped.value = CoreAddress(address.value);
    return mapped;
}

void CThreadMIPS::ReadSegmentationControl(std::uint32_t kind, MemoryMap& memoryMap) {
    // Without a target, or when memory is shared with the parent, only the segmentation update is
    // skipped; the base class still runs below. The null test also protects the
    // target()->GetLogger() call.
    if (target() != nullptr && !SharesParentMemory()) {
        // Passed to Update rather than run here, so the core is connected to only if Update calls
        // it, and each call holds its connection just for that read.
        const auto read = [this] {
            ThreadConnection connection(*this, false);
            if (!connection.IsConnected()) {
                throw std::runtime_error(mips_threads::kSegmentationReadFailed);
            }
            const std::vector<integer_variant> values = ReadRegistersByNumber(
                {mips_thread::kSegCtl0, mips_thread::kSegCtl1, mips_thread::kSegCtl2});
            // All three registers are indexed below, so a short answer is treated as a failed
            // read.
            if (values.size() != 3) {
                throw std::runtime_error(mips_threads::kSegmentationReadFailed);
            }
            return mips_threads::MipsSegmentationControl::Values{
                values[0].to_uint64(), values[1].to_uint64(), values[2].to_uint64()};
        };
        const auto post = [this](std::uint32_t event) {
            Notify(static_cast<APPNOTIFY>(event), CNotifyParmeter());
        };
        segmentation_.Update(kind, memoryMap, Configuration().config3_bit25(), addressKind_, read,
                             post, target()->GetLogger());
    }
    CGenericThread::ReadSegmentationControl(kind, memoryMap);
}

void CThreadMIPS::ProbeCacheRegisters() {
    // Connects only once the probe asks for a register. Being outside the try block, it lives
    // until the method returns, so its connection also ends after a caught failure.
    regaccessor registers(*this);
    try {
        // Only std::runtime_error, which includes a failed connection, is absorbed; exceptions of
        // other types still reach the caller.
        Configuration().probe_cache_registers(registers);
    } catch (const std::runtime_error&) {
        // Unreached or refused: the codes stay unknown and a later set-up may learn them.
    }
}

// Returns the word size, 4 or 8, not the number of bytes read; the data arrives in the vector.
std::uint32_t CThreadMIPS::ReadCache(const CacheSelector& selector,
                                     std::vector<std::uint8_t>& bytes) {
    return ReadMipsThreadCache(*this, [&](const mips_threads::MipsCacheSource& source) {
        mips_threads::ReadMipsCache(source, MipsCacheRequestOf(selector), bytes);
    });
}

std::uint32_t CThreadMIPS::ReadCacheInto(const CacheSelector& selector, void* destination,
                                         std::size_t destinationSize) {
    return ReadMipsThreadCache(*this, [&](const mips_threads::MipsCacheSource& source) {
        mips_threads::ReadMipsCacheInto(source, MipsCacheRequestOf(selector), destination,
                                        destinationSize);
    });
}

// Drops the previously registered area first, so an early return leaves no area from an earlier
// program behind.
void CThreadMIPS::TakeUpStackArea() {
    ForgetStackArea();
    ProgramFileContext* context = GetProgramFileContext();
    // The symbols are those of a main program only.
    const bool loaded = context != nullptr && context->HasProgramFile();
    const mips_threads::MipsSymbolLookup lookup =
        [&](const std::string& name) -> std::optional<std::uint64_t> {
        TargetAddress address;
        // Dereferences context, which may be null when loaded is false, so the lookup may be
        // called only when loaded is true.
        if (!context->FindSymbolAddress(name, address, std::string())) {
            return std::nullopt;
        }
        return address.value;
    };
    const std::optional<mips_threads::MipsStackArea> area =
        mips_threads::MipsStackAreaOf(loaded, lookup, addressKind());
    if (!area) {
        return;
    }
    const MemoryRegionRequest region = mips_threads::MipsStackAreaRequest(*area, addressKind());
    // An empty result counts as success. Only then is the region remembered, so ForgetStackArea
    // never removes a region that was not added here.
    if (AddLoadedSection(region).empty()) {
        stackArea_ = region;
    }
}

void CThreadMIPS::ForgetStackArea() {
    // Does nothing when no area is remembered, so repeated calls are harmless.
    if (stackArea_) {
        RemoveLoadedSection(*stackArea_);
        stackArea_.reset();
    }
}
