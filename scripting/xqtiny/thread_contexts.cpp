/*
 * Turns script calls for thread contexts, TLB entries and cache operations into probe requests.
 * Arguments are first converted to integers of the wire's width, then GetImpl gives the
 * connection, GetDevice(true) gives the probe, and the current selection becomes the target id.
 * Shorter overloads fill in defaults and forward to the fullest one, so a change there reaches
 * them all. Cache operations take one more step: a hardware probe gets them in limited pieces,
 * other connections get the whole request.
 */
#include "disasm/isa_mode_text.h"
#include "foundation/numbers/target_address.h"
#include "foundation/text/strings.h"
#include "scripting/values/script_error.h"
#include "scripting/xqtiny/result_conversions.h"
#include "scripting/xqtiny/result_lists.h"
#include "scripting/xqtiny/xqtiny.h"
#include "scripting/xqtiny/xqtiny_impl.h"
#include "targets/cache_reader.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Scripting {

namespace {

// The wire's thread-context byte: 255 stands for no thread context.
constexpr std::uint8_t no_tc = 255;
const char* const tc_out_of_range_format = "TC %d is outside the thread context numbers (0 to 254)";
const char* const tc_argument = "TC";

// A thread-context number as the wire carries it; no number may alias another (or no TC).
std::uint8_t TcByte(int tc) {
    // The upper test uses >= so that 255, the marker for no context, is refused along with larger
    // numbers. Without it the narrowing cast would turn 256 into 0 and silently name another
    // context.
    if (tc < 0 || tc >= no_tc) {
        ThrowInvalidArg(zel::format_text(tc_out_of_range_format, tc), tc_argument);
    }
    return static_cast<std::uint8_t>(tc);
}

// Requests that carry an address give it in the target's own address size.
std::uint64_t TargetAddressValue(XQtinyImpl& connection, const TargetSelection& selection,
                                 const Any& address) {
    const std::uint64_t value = Any::ToUInt64(address);
    return TargetAddress(value, static_cast<std::uint32_t>(connection.GetAddressKind(selection)))
        .value;
}

// R6 cores take only short runs of cache operations through a hardware probe.
constexpr std::uint32_t short_split_limit = 255;
constexpr std::uint32_t long_split_limit = 32767;

} // namespace

void XQtiny::SetActiveTC() {
    SetActiveTC(-1);
}

// Any negative tc goes out as 255, while 0 to 254 pass through TcByte unchanged. A number of 255
// or more throws before the connection is touched.
void XQtiny::SetActiveTC(int tc) {
    const std::uint8_t wire = tc < 0 ? no_tc : TcByte(tc);
    const boost::shared_ptr<XQtinyImpl> connection = GetImpl();
    const std::shared_ptr<Nail::IDevice> probe = connection->GetDevice(true);
    probe->SetActiveTC(connection->MakeTargetId(Selection()), wire);
}

// Mirrors SetActiveTC: the byte 255 comes back to the script as -1, so a result from here can be
// handed straight back to SetActiveTC.
int XQtiny::GetActiveTC() {
    const boost::shared_ptr<XQtinyImpl> connection = GetImpl();
    const std::shared_ptr<Nail::IDevice> probe = connection->GetDevice(true);
    const std::uint8_t tc = probe->GetActiveTC(connection->MakeTargetId(Selection()));
    return tc == no_tc ? -1 : tc;
}

Any XQtiny::GetTCs() {
    const boost::shared_ptr<XQtinyImpl> connection = GetImpl();
    const std::shared_ptr<Nail::IDevice> probe = connection->GetDevice(true);
    return Any(probe->GetTCs(connection->MakeTargetId(Selection())));
}

Any XQtiny::GetTCStatus() {
    const boost::shared_ptr<XQtinyImpl> connection = GetImpl();
    const std::shared_ptr<Nail::IDevice> probe = connection->GetDevice(true);
    const Nail::TCStatus status = probe->GetTCStatus(connection->MakeTargetId(Selection()));
    std::vector<Any> entries;
    entries.reserve(status.entries.size());
    for (const tsl::tc_status_entry& entry : status.entries) {
        entries.push_back(TcStatusEntry(entry));
    }
    return MakeTcStatusList(status.mvpcontrol, entries);
}

// A negative number is an error here, unlike in SetActiveTC, because TcByte is called directly and
// a binding has to name a real context.
void XQtiny::BindTC(int tc, const Any& address) {
    const std::uint8_t wire = TcByte(tc);
    const boost::shared_ptr<XQtinyImpl> connection = GetImpl();
    // One copy of the selection serves both the address size and the target id, so the start
    // address is sized for the same target that receives it.
    const TargetSelection selection = Selection();
    const std::uint64_t start = TargetAddressValue(*connection, selection, address);
    const std::shared_ptr<Nail::IDevice> probe = connection->GetDevice(true);
    probe->BindTC(connection->MakeTargetId(selection), wire, start);
}

Any XQtiny::ReadTLB(const Any& index) {
    return ReadTLB(index, false);
}

// The result is a five-element list whose order scripts depend on. It matches the order of the
// WriteTLB parameters, so an entry can be read, changed and written back element by element; the
// first four values are 64 bits wide and guestctl1 is 32.
Any XQtiny::ReadTLB(const Any& index, bool guest) {
    const std::uint32_t entryIndex = Any::ToUInt32(index);
    const boost::shared_ptr<XQtinyImpl> connection = GetImpl();
    const std::shared_ptr<Nail::IDevice> probe = connection->GetDevice(true);
    const Nail::TlbEntry entry =
        probe->ReadTLB(connection->MakeTargetId(Selection()), entryIndex, guest ? 1 : 0);
    return Any(std::vector<Any>{Any::FromUInt64(entry.entrylo0), Any::FromUInt64(entry.entrylo1),
                                Any::FromUInt64(entry.entryhi), Any::FromUInt64(entry.pagemask),
                                Any::FromUInt32(entry.guestctl1)});
}

void XQtiny::WriteTLB(const Any& index, const Any& entrylo0, const Any& entrylo1,
                      const Any& entryhi, const Any& pagemask) {
    WriteTLB(index, entrylo0, entrylo1, entryhi, pagemask, Any::FromUInt32(0), false);
}

void XQtiny::WriteTLB(const Any& index, const Any& entrylo0, const Any& entrylo1,
                      const Any& entryhi, const Any& pagemask, const Any& guestctl1) {
    WriteTLB(index, entrylo0, entrylo1, entryhi, pagemask, guestctl1, false);
}

// The whole entry is converted before GetImpl is called, so an argument that fails to convert
// leaves the target's TLB as it was. The guest flag travels as 1 or 0 in its own argument,
// separate from the guestctl1 word.
void XQtiny::WriteTLB(const Any& index, const Any& entrylo0, const Any& entrylo1,
                      const Any& entryhi, const Any& pagemask, const Any& guestctl1, bool guest) {
    const std::uint32_t entryIndex = Any::ToUInt32(index);
    Nail::TlbEntry entry;
    entry.entrylo0 = Any::ToUInt64(entrylo0);
    entry.entrylo1 = Any::ToUInt64(entrylo1);
    entry.entryhi = Any::ToUInt64(entryhi);
    entry.pagemask = Any::ToUInt64(pagemask);
    entry.guestctl1 = Any::ToUInt32(guestctl1);
    const boost::shared_ptr<XQtinyImpl> connection = GetImpl();
    const std::shared_ptr<Nail::IDevice> probe = connection->GetDevice(true);
    probe->WriteTLB(connection->MakeTargetId(Selection()), entryIndex, guest ? 1 : 0, entry);
}

void XQtiny::CacheOperation(const Any& address, const Any& lineSize, const Any& operation) {
    CacheOperation(address, lineSize, operation, Any::FromUInt32(1), Any::FromUInt32(0));
}

void XQtiny::CacheOperation(const Any& address, const Any& lineSize, const Any& operation,
                            const Any& count) {
    CacheOperation(address, lineSize, operation, count, Any::FromUInt32(0));
}

void XQtiny::CacheOperation(const Any& address, const Any& lineSize, const Any& operation,
                            const Any& count, const Any& flags) {
    // Every argument converts before the probe is asked anything.
    const std::uint64_t value = Any::ToUInt64(address);
    const std::uint32_t bytesPerLine = Any::ToUInt32(lineSize);
    const std::uint32_t code = Any::ToUInt32(operation);
    const std::uint32_t lines = Any::ToUInt32(count);
    const std::uint32_t flagWord = Any::ToUInt32(flags);
    const boost::shared_ptr<XQtinyImpl> connection = GetImpl();
    const TargetSelection selection = Selection();
    const TargetAddress start(value,
                              static_cast<std::uint32_t>(connection->GetAddressKind(selection)));
    connection->RunCacheOperation(selection, start, bytesPerLine, code, lines, flagWord);
}

void XQtinyImpl::RunCacheOperation(const TargetSelection& selection, const TargetAddress& start,
                                   std::uint32_t lineSize, std::uint32_t operation,
                                   std::uint32_t count, std::uint32_t flags) {
    // Without a hardware probe the request goes out whole, whatever its count, and the ISA is not
    // looked up.
    if (!IsHardwareProbe()) {
        CacheOperation(selection, start.value, lineSize, operation, count, flags);
        return;
    }
    // A flag word of 1 asks for short runs by itself, and the short-circuit then skips the ISA
    // lookup. Otherwise the ISA name decides, by containing "r6".
    const bool shortRuns =
        flags == 1 ||
        disasm::IsaModeName(GetCurrentIsaWord(selection, Any())).find("r6") != std::string::npos;
    // Each piece carries its own start address and line count, while line size, operation and
    // flags are repeated unchanged. A count of 600 needs at least three pieces under the short
    // limit of 255 but fits in one under the long limit.
    targets::mips::for_each_cache_operation_piece(
        start, lineSize, count, shortRuns ? short_split_limit : long_split_limit,
        [&](const targets::mips::cache_operation_piece& piece) {
            CacheOperation(selection, piece.first.value, lineSize, operation, piece.second, flags);
        });
}

void XQtinyImpl::CacheOperation(const TargetSelection& selection, std::uint64_t address,
                                std::uint32_t lineSize, std::uint32_t operation,
                                std::uint32_t count, std::uint32_t flags) {
    const std::shared_ptr<Nail::IDevice> probe = GetDevice(true);
    probe->CacheOperation(MakeTargetId(selection), address, lineSize, operation, count, flags);
}

} // namespace Scripting
