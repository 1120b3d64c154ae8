#pragma once

// A probe model for the register and configuration code of XQtiny: a device of a chosen probe
// kind and firmware over the protocol client's device base, with one register file that serves
// transfers by index and the Jov register blocks alike. Registers can keep some of their bits
// against writes (as trigger registers without a feature do), and the next reads or writes by
// index can be made to fail with a probe error.

#include "bsp/legacy_board_table.h"
#include "foundation/tests/support/scratch_directory.h"
#include "protocol/client/client_interface.h"
#include "protocol/client/tests/support/recording_progress.h"
#include "protocol/client/tests/support/scripted_transport.h"
#include "protocol/client/tests/support/test_device.h"
#include "scripting/xqtiny/xqtiny_impl.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace xqtiny_test {

// What the model device is made of, built before the device itself.
struct ModelDeviceParts {
    explicit ModelDeviceParts(VrellSerialNum::VrellType kind);
    ~ModelDeviceParts();

    test_support::scratch_directory locks;
    std::string counter;
    test_support::recording_progress log;
    std::shared_ptr<test_support::scripted_transport> transport;
};

class RegisterModelDevice : private ModelDeviceParts, public test_support::test_device {
public:
    explicit RegisterModelDevice(VrellSerialNum::VrellType kind, std::uint32_t major = 9,
                                 std::uint32_t minor = 0, std::uint32_t build = 0,
                                 std::uint32_t revision = 0);

    // Requests seen: block names in order, and transfers by index.
    std::vector<std::string> blockReads;
    std::vector<std::string> blockWrites;
    int indexReads = 0;
    int indexWrites = 0;
    // Every value that reached the register file, in order.
    std::vector<integer_variant> written;
    // The register id of each of those values.
    std::vector<std::uint32_t> writtenIds;

    // Bits of a register that writes leave as they are.
    std::map<std::uint32_t, std::uint64_t> fixedBits;
    // How many reads (writes) by index succeed before every later one fails; negative: none
    // fails.
    int readsBeforeFailure = -1;
    int writesBeforeFailure = -1;

    std::uint64_t Value(std::uint32_t id) const;
    void Set(std::uint32_t id, std::uint64_t value, std::uint32_t width = 4);

    Nail::SettingMap ReadRegisterByName(const Nail::TargetSelector& target, uint32_t abi,
                                        const std::string& block) override;
    void WriteRegisterByName(const Nail::TargetSelector& target, uint32_t abi,
                             const std::string& block, const Nail::SettingMap& values) override;
    std::vector<integer_variant> ReadRegistersByIndex(const Nail::TargetSelector& target,
                                                      const std::vector<uint32_t>& ids,
                                                      uint32_t abi) override;
    void WriteRegistersByIndex(const Nail::TargetSelector& target, const std::vector<uint32_t>& ids,
                               const std::vector<integer_variant>& values, uint32_t abi) override;

private:
    void Store(std::uint32_t id, const integer_variant& value);
};

// A probe connection that hands out a new device of the factory's making each time it is asked
// to open or connect one.
class ModelInterface : public Nail::Interface {
public:
    using Factory = std::function<std::unique_ptr<Nail::IDevice>(const VrellSerialNum& identifier,
                                                                 const Nail::OptionMap& options)>;
    // Register model devices with a recent firmware.
    ModelInterface();
    explicit ModelInterface(Factory factory) : factory(std::move(factory)) {}

    std::vector<FoundProbe> DiscoverProbes(std::uint32_t, const Nail::OptionMap&) override {
        return {};
    }
    std::unique_ptr<Nail::IDevice> OpenDevice(const VrellSerialNum& identifier,
                                              const Nail::OptionMap& options) override {
        return factory(identifier, options);
    }
    std::unique_ptr<Nail::IDevice> ConnectDevice(const std::shared_ptr<Nail::IDevice>&,
                                                 const VrellSerialNum& identifier,
                                                 const Nail::OptionMap& options) override {
        return OpenDevice(identifier, options);
    }
    std::string GetConnectionInfo(const VrellSerialNum&) override { return std::string(); }
    Nail::OptionMap GetDefaultOptions(const std::string&) override { return {}; }
    void AddLogger(zel::logger&) override {}
    void RemoveLogger(zel::logger&) override {}

    Factory factory;
};

// Register model devices of the identifier's kind, the firmware version (major, minor, build,
// revision) and the connection's options.
ModelInterface::Factory RegisterModels(std::array<std::uint32_t, 4> firmware);

// Devices of a model type built from the identifier's kind alone (a register model device grown
// by a test).
template <class Device>
ModelInterface::Factory ModelsOf() {
    return [](const VrellSerialNum& identifier, const Nail::OptionMap&) {
        return std::unique_ptr<Nail::IDevice>(
            std::make_unique<Device>(static_cast<VrellSerialNum::VrellType>(identifier.type)));
    };
}

// Board tables for the tests: one SoC per list of cores.
bsp::LegacyBoardTable
BoardOf(const std::vector<std::vector<boost::shared_ptr<xq::core_table>>>& socs);
// A MIPS core record: PRId, DCR and Config0 to Config3 given, the VPE count when not 0.
boost::shared_ptr<xq::core_table> MipsCore(std::uint32_t prid, std::uint32_t dcr,
                                           std::array<std::uint32_t, 4> configs,
                                           std::uint32_t vpes = 0);
// A core record of a kind with nothing but its head (a Jov record is as long as a Korva one).
boost::shared_ptr<xq::core_table> CoreOfKind(std::uint32_t kind);

// An XQtiny connection to a model device whose probe has detected the board.
struct TinyOnModel {
    TinyOnModel(const std::string& identifier, const bsp::LegacyBoardTable& board,
                std::array<std::uint32_t, 4> firmware = {9, 0, 0, 0});
    // The same over devices of the factory's making.
    TinyOnModel(const std::string& identifier, const bsp::LegacyBoardTable& board,
                ModelInterface::Factory factory);

    RegisterModelDevice& probe() const;
    // The connected device as the model type it was made as.
    template <class Device>
    Device& probeAs() {
        tiny.GetDevice(true);
        return dynamic_cast<Device&>(*tiny.device);
    }

    std::shared_ptr<ModelInterface> nail;
    Scripting::XQtinyImpl tiny;
};

} // namespace xqtiny_test
