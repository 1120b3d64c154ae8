#include "debug/tests/support/stand_in_gdbserver_comms.h"

#include <boost/make_shared.hpp>

namespace xq_test {

GdbServerComms::GdbServerComms(zel::logger& logger, CommsNotifier notify)
    : RemoteComms(logger, notify), logger_(logger), notify_(notify) {}

std::uint32_t GdbServerComms::ProcessorTypeFor(const VrellSerialNum& probe, ScanDeviceUI&) {
    asked.push_back(probe);
    return processorType;
}

std::uint32_t GdbServerComms::IsBigEndian(const Nail::OptionMap& options) {
    const auto found = options.find("endian");
    return found != options.end() && found->second == "little" ? 0 : 1;
}

CommsPtr GdbServerComms::CopySharingConnection() {
    auto copy = boost::make_shared<GdbServerComms>(logger_, notify_);
    copy->processorType = processorType;
    return copy;
}

} // namespace xq_test
