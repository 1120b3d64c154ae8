// What each class of the object model reads from the child nodes of its element.

#include "bsp/loader/document_loader.h"
#include "bsp/loader/value_readers.h"
#include "bsp/model/errors.h"
#include "bsp/model/schema_names.h"
#include "bsp/model/text_helpers.h"
#include "library/path_value.h"
#include "xml/node_name_registry.h"

namespace bsp {

namespace {

// The flag elements of widths, accesses, byte orders and radixes; each returns whether the
// node was one of them.
bool ReadWidth(std::int32_t id, AccessWidth& width) {
    if (id < schema::kByte || id > schema::kQword) {
        return false;
    }
    width = static_cast<AccessWidth>(id - schema::kByte);
    return true;
}

bool ReadAccess(std::int32_t id, Access& access) {
    if (id < schema::kReadOnly || id > schema::kWriteOnce) {
        return false;
    }
    access = static_cast<Access>(id - schema::kReadOnly);
    return true;
}

bool ReadEndian(std::int32_t id, Endian& endian) {
    switch (id) {
    case schema::kBigEndian:
        endian = kBigEndian;
        return true;
    case schema::kLittleEndian:
        endian = kLittleEndian;
        return true;
    case schema::kDefaultEndian:
        endian = kDefaultEndian;
        return true;
    default:
        return false;
    }
}

bool ReadRadix(std::int32_t id, Radix& radix) {
    switch (id) {
    case schema::kHex:
        radix = kHex;
        return true;
    case schema::kOct:
        radix = kOctal;
        return true;
    case schema::kDec:
        radix = kDecimal;
        return true;
    case schema::kBin:
        radix = kBinary;
        return true;
    default:
        return false;
    }
}

// Negates a shift without overflowing: -(-2^31) is computed in 64 bits and wraps back to
// -2^31, which every reader of a shift takes by its 64-bit magnitude.
std::int32_t Negated(std::int32_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(-static_cast<std::int64_t>(value)));
}

// A JTAG parameter of a board or SoC becomes a setting, placed before the first child of class
// Before so that settings stay ahead of what they describe.
template <class Before>
void AddJtagSetting(Object& owner, const char* name, const xml::Node& node, zel::logger& report) {
    const std::uint32_t value = ReadNumber(node, report, 4).to_uint32();
    boost::shared_ptr<Setting> setting(new Setting);
    setting->SetName(name);
    setting->value = HexText32(value);
    const auto range = ChildrenOfType<Before>(owner);
    owner.InsertChild(range.begin().base(), setting);
}

const char* const soc_setting_names[] = {"pos_in_chain", "ir_length", "jtag_id",
                                         "j_zel_attn",   "tap_type",  "j_zel_status",
                                         "j_zel_control"};

} // namespace

void ObjectImpl::ReadParameter(const xml::Node&, zel::logger&) {}

void ObjectImpl::FinishLoad(const xml::Node&, zel::logger&) {}

void ObjectWithDescription::ReadParameter(const xml::Node& node, zel::logger& report) {
    if (node.nodeNameId() == schema::kDescription) {
        description = ParameterText(node);
    } else {
        ObjectImpl::ReadParameter(node, report);
    }
}

void Processor::ReadParameter(const xml::Node& node, zel::logger& report) {
    if (!ReadEndian(node.nodeNameId(), endian)) {
        ObjectWithProcessorName::ReadParameter(node, report);
    }
}

void SoCLink::ReadParameter(const xml::Node& node, zel::logger& report) {
    if (node.nodeNameId() == schema::kSource) {
        path = path_util::SplitPath(ParameterText(node));
    } else {
        ObjectWithProcessorName::ReadParameter(node, report);
    }
}

void ProcessorLink::ReadParameter(const xml::Node& node, zel::logger& report) {
    if (node.nodeNameId() == schema::kSource) {
        path = path_util::SplitPath(ParameterText(node));
    } else {
        ObjectWithProcessorName::ReadParameter(node, report);
    }
}

void XQConfiguration::ReadParameter(const xml::Node& node, zel::logger& report) {
    if (node.nodeNameId() == schema::kSource) {
        path = path_util::SplitPath(ParameterText(node));
    } else {
        ObjectImpl::ReadParameter(node, report);
    }
}

void CoreID::ReadParameter(const xml::Node& node, zel::logger& report) {
    switch (node.nodeNameId()) {
    case schema::kSource:
        path = path_util::SplitPath(ParameterText(node));
        break;
    case schema::kCoreIdValue:
        coreIdValue = ReadNumber(node, report, 4).to_uint32();
        break;
    default:
        ObjectWithProcessorName::ReadParameter(node, report);
    }
}

void Board::ReadParameter(const xml::Node& node, zel::logger& report) {
    if (node.nodeNameId() == schema::kTaps) {
        AddJtagSetting<SoC>(*this, "taps_on_chain", node, report);
    } else {
        ObjectWithProcessorName::ReadParameter(node, report);
    }
}

void SoC::ReadParameter(const xml::Node& node, zel::logger& report) {
    const std::int32_t id = node.nodeNameId();
    if (id >= schema::kJtagPosition && id <= schema::kJZelControl) {
        AddJtagSetting<CoreInfo>(*this, soc_setting_names[id - schema::kJtagPosition], node,
                                 report);
    } else {
        ObjectWithProcessorName::ReadParameter(node, report);
    }
}

void SoC::FinishLoad(const xml::Node& element, zel::logger& report) {
    // Only the warning matters: the settings keep their text.
    for (const Setting& setting : ChildrenOfType<Setting>(*this)) {
        ParseUnsigned(setting.value, 4, element.location(), report);
    }
}

void Setting::ReadParameter(const xml::Node& node, zel::logger&) {
    if (node.nodeNameId() == xml::text_id) {
        value = node.nodeValue();
    }
}

void Reg::ReadParameter(const xml::Node& node, zel::logger& report) {
    const std::int32_t id = node.nodeNameId();
    if (ReadWidth(id, width) || ReadAccess(id, access) || ReadEndian(id, endian) ||
        ReadRadix(id, radix)) {
        return;
    }
    switch (id) {
    case schema::kStart:
        address = ReadRegisterAddress(node);
        break;
    case schema::kMemoryTypeName:
        memoryTypeName = ParameterText(node);
        break;
    case schema::kReadMask:
        readMask = ReadNumber(node, report, AccessWidthBytes(width));
        break;
    case schema::kWriteAndMask:
        writeAndMask = ReadNumber(node, report, AccessWidthBytes(width));
        break;
    case schema::kWriteOrMask:
        writeOrMask = ReadNumber(node, report, AccessWidthBytes(width));
        break;
    case schema::kTimings:
        timings = ReadTimings(node, report);
        break;
    case schema::kAccessGroup:
    case schema::kFormatBools:
        // Grouping elements: their content belongs to the register itself.
        LoadChildren(node, report);
        break;
    default:
        ObjectWithDescription::ReadParameter(node, report);
    }
}

void Format::ReadParameter(const xml::Node& node, zel::logger& report) {
    const std::int32_t id = node.nodeNameId();
    if (ReadRadix(id, radix)) {
        return;
    }
    const AccessWidth registerWidth = RegisterWidth();
    switch (id) {
    case schema::kFormatMask:
        mask = ReadNumber(node, report, AccessWidthBytes(registerWidth));
        break;
    case schema::kShiftLeft:
        shift = ReadSigned32(node, report);
        break;
    case schema::kShiftRight:
        shift = Negated(ReadSigned32(node, report));
        break;
    case schema::kDefaultValue:
        defaultValue = ParameterText(node);
        break;
    case schema::kBitNumber: {
        const std::int32_t bit = ReadSigned32(node, report);
        const std::uint64_t only_bit = std::uint64_t(1) << (static_cast<std::uint32_t>(bit) % 64);
        mask = MakeIntegerVariant(only_bit, registerWidth);
        shift = Negated(bit);
        AddChild(MakeValue(set_clear_names::clear, MakeIntegerVariant(0, registerWidth)));
        AddChild(MakeValue(set_clear_names::set, MakeIntegerVariant(1, registerWidth)));
        break;
    }
    case schema::kTrueName:
        RenameValue(*this, set_clear_names::set, ParameterText(node), node.location(), report);
        break;
    case schema::kFalseName:
        RenameValue(*this, set_clear_names::clear, ParameterText(node), node.location(), report);
        break;
    default:
        ObjectWithDescription::ReadParameter(node, report);
    }
}

void Value::ReadParameter(const xml::Node& node, zel::logger& report) {
    if (node.nodeNameId() == schema::kValue) {
        const Format* format = dynamic_cast<const Format*>(GetParent());
        value =
            ReadNumber(node, report, AccessWidthBytes(format ? format->RegisterWidth() : kWidth32));
    } else {
        ObjectWithDescription::ReadParameter(node, report);
    }
}

void MemoryBlock::ReadParameter(const xml::Node& node, zel::logger& report) {
    const std::int32_t id = node.nodeNameId();
    if (ReadWidth(id, width)) {
        return;
    }
    if (ReadAccess(id, access)) {
        // A memory block has no read-once or write-once access.
        if (access == kReadOnce) {
            access = kReadOnly;
        } else if (access == kWriteOnce) {
            access = kWriteOnly;
        }
        return;
    }
    switch (id) {
    case schema::kStart:
        start = ReadNumber(node, report, 8);
        break;
    case schema::kEnd:
        end = ReadNumber(node, report, 8);
        break;
    case schema::kCacheable:
        cacheable = 1;
        break;
    case schema::kTimings:
        timings = ReadTimings(node, report);
        break;
    default:
        ObjectWithDescription::ReadParameter(node, report);
    }
}

void SharedMemory::ReadParameter(const xml::Node& node, zel::logger& report) {
    if (node.nodeNameId() == schema::kStart) {
        start = ReadNumber(node, report, 8);
    } else {
        ObjectWithDescription::ReadParameter(node, report);
    }
}

void MemoryType::ReadParameter(const xml::Node& node, zel::logger& report) {
    switch (node.nodeNameId()) {
    case schema::kStatic:
        kind = kStatic;
        break;
    case schema::kDynamic:
        kind = kDynamic;
        break;
    case schema::kMemoryTypeValue:
        value = MemoryTypeValue(static_cast<std::uint32_t>(ReadSigned32(node, report)) & 0xffu);
        break;
    default:
        ObjectWithDescription::ReadParameter(node, report);
    }
}

} // namespace bsp
