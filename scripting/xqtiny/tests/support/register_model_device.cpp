/*
 * Serves register transfers from one in-memory map, `registers`, and makes the connections, board
 * tables and core records that tests build around it. Writes by block name and by index meet in
 * Store, which logs each value and honours the fixed bits, while Set changes the map directly and
 * does neither. RegisterModels wraps device creation in a factory, ModelInterface calls it for
 * each open or connect, and TinyOnModel puts an XQtiny instance with a ready board table on top.
 */
#include "scripting/xqtiny/tests/support/register_model_device.h"

#include "foundation/ipc/named_mutex.h"
#include "protocol/errors/error.h"
#include "targets/register_naming.h"

#include <boost/make_shared.hpp>

#include <sys/mman.h>

#include <algorithm>

namespace xqtiny_test {

namespace {

// The protocol error of a transfer the target refused.
[[noreturn]] void RaiseTransferFailure() {
    Nail::Error::Raise(0x30005, "register transfer refused by the model");
}

} // namespace

// Members are built in the order of their declaration, so the lock directory, counter name and log
// exist by the time the transport takes them.
ModelDeviceParts::ModelDeviceParts(VrellSerialNum::VrellType kind)
    : counter("XQtinyRegisterModel_" + test_support::unique_token()),
      transport(std::make_shared<test_support::scripted_transport>(
          log, Nail::OptionMap{{"command-timeout", "1000"}}, counter, locks.path())) {
    transport->identifier = VrellSerialNum(kind, "127.0.0.1");
}

// A POSIX shared memory object outlives the process until its name is unlinked, so each device
// removes the one named after its counter. Unlinking takes away just the name; mappings still open
// stay valid.
ModelDeviceParts::~ModelDeviceParts() {
    ::shm_unlink(("/" + zel::ipc::qualified_name(counter + "_sharedmem")).c_str());
}

// ModelDeviceParts has to stay the first base: test_device takes the transport and log, which must
// be constructed before it.
RegisterModelDevice::RegisterModelDevice(VrellSerialNum::VrellType kind, std::uint32_t major,
                                         std::uint32_t minor, std::uint32_t build,
                                         std::uint32_t revision)
    : ModelDeviceParts(kind), test_device(transport, log) {
    firmware.major = major;
    firmware.minor = minor;
    firmware.build = build;
    firmware.revision = revision;
}

std::uint64_t RegisterModelDevice::Value(std::uint32_t id) const {
    // A register that was never set reads as 0 and gets no entry in the map.
    const auto found = registers.find(id);
    return found == registers.end() ? 0 : found->second.to_uint64();
}

void RegisterModelDevice::Set(std::uint32_t id, std::uint64_t value, std::uint32_t width) {
    registers[id] = integer_variant::from_bytes(value, width, false);
}

void RegisterModelDevice::Store(std::uint32_t id, const integer_variant& value) {
    // Logged as sent, before the fixed bits apply, so an entry here can differ from what the
    // register then holds. Both lists grow together, which keeps their indexes matched.
    written.push_back(value);
    writtenIds.push_back(id);
    const auto fixed = fixedBits.find(id);
    if (fixed == fixedBits.end()) {
        registers[id] = value;
        return;
    }
    // The merged value needs a width of its own; an incoming value of width 0 is stored as 4 wide.
    const std::uint32_t width = value.width() != 0 ? value.width() : 4;
    // Fixed bits come from the old value, the others from the new one. With fixed bits 0xF0, old
    // value 0xAB and 0x12 written, 0x02 | 0xA0 gives 0xA2.
    registers[id] = integer_variant::from_bytes(
        (value.to_uint64() & ~fixed->second) | (Value(id) & fixed->second), width, false);
}

Nail::SettingMap RegisterModelDevice::ReadRegisterByName(const Nail::TargetSelector&, uint32_t abi,
                                                         const std::string& block) {
    blockReads.push_back(block);
    Nail::SettingMap values;
    for (const auto& entry : targets::context_registers(abi, block)) {
        // Each register of the block gets an entry, with 0 for those never set, in the width the
        // block's table gives.
        values[targets::register_name(abi, entry.first)] =
            integer_variant::from_bytes(Value(entry.first), entry.second, false);
    }
    return values;
}

void RegisterModelDevice::WriteRegisterByName(const Nail::TargetSelector&, uint32_t abi,
                                              const std::string& block,
                                              const Nail::SettingMap& values) {
    blockWrites.push_back(block);
    for (const auto& entry : targets::context_registers(abi, block)) {
        const auto found = values.find(targets::register_name(abi, entry.first));
        // The block decides what is written: a register missing from the values gets a default
        // integer_variant, and a name that isn't in the block is ignored.
        Store(entry.first, found != values.end() ? found->second : integer_variant());
    }
}

std::vector<integer_variant>
RegisterModelDevice::ReadRegistersByIndex(const Nail::TargetSelector& target,
                                          const std::vector<uint32_t>& ids, uint32_t abi) {
    // The count stops at 0, so this and every later read fails until a test sets it anew. From 2,
    // two reads pass and the third raises; a negative count is never touched. Refused reads don't
    // add to indexReads.
    if (readsBeforeFailure == 0) {
        RaiseTransferFailure();
    }
    if (readsBeforeFailure > 0) {
        --readsBeforeFailure;
    }
    ++indexReads;
    return test_device::ReadRegistersByIndex(target, ids, abi);
}

void RegisterModelDevice::WriteRegistersByIndex(const Nail::TargetSelector&,
                                                const std::vector<uint32_t>& ids,
                                                const std::vector<integer_variant>& values,
                                                uint32_t) {
    // Checked ahead of Store, so a refused write changes no register and leaves nothing in the
    // written lists.
    if (writesBeforeFailure == 0) {
        RaiseTransferFailure();
    }
    if (writesBeforeFailure > 0) {
        --writesBeforeFailure;
    }
    ++indexWrites;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // Ids beyond the end of the values are still written, with a default integer_variant.
        Store(ids[i], i < values.size() ? values[i] : integer_variant());
    }
}

ModelInterface::ModelInterface() : factory(RegisterModels({9, 0, 0, 0})) {}

ModelInterface::Factory RegisterModels(std::array<std::uint32_t, 4> firmware) {
    // The firmware is captured by value because the factory is kept and called after this function
    // has returned.
    return [firmware](const VrellSerialNum& identifier, const Nail::OptionMap& options) {
        auto device = std::make_unique<RegisterModelDevice>(
            static_cast<VrellSerialNum::VrellType>(identifier.type), firmware[0], firmware[1],
            firmware[2], firmware[3]);
        for (const auto& option : options) {
            device->GetOptionsMutable()[option.first] = option.second;
        }
        return std::unique_ptr<Nail::IDevice>(std::move(device));
    };
}

bsp::LegacyBoardTable
BoardOf(const std::vector<std::vector<boost::shared_ptr<xq::core_table>>>& socs) {
    bsp::LegacyBoardTable table;
    // The counts are stored apart from the lists, so they are taken from the list sizes to agree
    // with them.
    table.board.num_of_socs = static_cast<std::uint32_t>(socs.size());
    for (const auto& cores : socs) {
        bsp::LegacySoC soc;
        soc.soc.num_of_cores = static_cast<std::uint32_t>(cores.size());
        soc.cores = cores;
        table.socs.push_back(soc);
    }
    return table;
}

boost::shared_ptr<xq::core_table> MipsCore(std::uint32_t prid, std::uint32_t dcr,
                                           std::array<std::uint32_t, 4> configs,
                                           std::uint32_t vpes) {
    auto core = boost::make_shared<xq::mips_core_table>();
    core->core_zel_id = 37;
    core->prid = prid;
    core->dcr = dcr;
    std::copy(configs.begin(), configs.end(), core->config.begin());
    // With 0, num_vcs keeps the value the new record starts with.
    if (vpes != 0) {
        core->num_vcs = vpes;
    }
    return core;
}

boost::shared_ptr<xq::core_table> CoreOfKind(std::uint32_t kind) {
    boost::shared_ptr<xq::core_table> core;
    // A new record kind needs its own case here: without one the pointer stays null and the line
    // after the switch dereferences it.
    switch (bsp::LegacyCoreRecordFor(kind)) {
    case bsp::LegacyCoreRecord::Korva:
        core = boost::make_shared<xq::korva_core_table>();
        break;
    case bsp::LegacyCoreRecord::Mips:
        core = boost::make_shared<xq::mips_core_table>();
        break;
    case bsp::LegacyCoreRecord::Head:
        core = boost::make_shared<xq::core_table>();
        break;
    }
    core->core_zel_id = kind;
    return core;
}

TinyOnModel::TinyOnModel(const std::string& identifier, const bsp::LegacyBoardTable& board,
                         std::array<std::uint32_t, 4> firmware)
    : TinyOnModel(identifier, board, RegisterModels(firmware)) {}

TinyOnModel::TinyOnModel(const std::string& identifier, const bsp::LegacyBoardTable& board,
                         ModelInterface::Factory factory)
    : nail(std::make_shared<ModelInterface>(std::move(factory))),
      tiny(nail, identifier, Nail::OptionMap(), Scripting::Any()) {
    // These fields stand in for the outcome of a detection. The numbering is derived from the same
    // board as the table, so a test that swaps the board table must renew the numbering too.
    tiny.xqMode = Scripting::XQModeAutodetected;
    tiny.boardTable = board;
    tiny.coreNumbering = Scripting::CoreNumbering(board);
}

RegisterModelDevice& TinyOnModel::probe() const {
    // Takes the device as it stands, without the GetDevice call that probeAs makes first, so one
    // must already be connected. The cast throws std::bad_cast if the device is of another type.
    return dynamic_cast<RegisterModelDevice&>(*tiny.device);
}

} // namespace xqtiny_test
