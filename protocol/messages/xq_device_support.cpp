#include "protocol/messages/xq_device_support.h"

#include <cctype>
#include <stdexcept>

#include "foundation/text/strings.h"
#include "protocol/messages/framing.h"

namespace Nail {

namespace {

const char* const kBannerFormat = "$ZELVersion: %d.%d.%d.%d %s $";

// The decimal digits at the start of a text (at most 4 characters, so no overflow); 0 when
// there are none.
uint32_t LeadingNumber(const std::string& text) {
    uint32_t value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            break;
        }
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    return value;
}

} // namespace

FirmwareVersion DecodeFirmwareVersion(const MessageView& reply) {
    const MessageView fields = XqFramed(reply);
    if (!fields.has(10, 44)) {
        throw std::out_of_range("read_version reply too short for the version");
    }
    FirmwareVersion version;
    version.major = fields.u32(10);
    version.minor = fields.u32(14);
    version.name = fields.text(18, 4);
    version.build = LeadingNumber(version.name);
    version.revision = LeadingNumber(fields.text(50, 4));
    version.banner = zel::format_text(
        kBannerFormat, static_cast<int>(version.major), static_cast<int>(version.minor),
        static_cast<int>(version.build), static_cast<int>(version.revision), version.name.c_str());
    return version;
}

CoreThreadMasks GroupThreadsByCore(const std::vector<TargetSelector>& targets) {
    CoreThreadMasks masks;
    for (const TargetSelector& target : targets) {
        const uint8_t bit = xq::ThreadMask(target.thread);
        uint8_t& mask = masks[TargetSelector(target.soc, target.core, 0, -1)];
        mask = static_cast<uint8_t>(mask | bit);
    }
    return masks;
}

} // namespace Nail
