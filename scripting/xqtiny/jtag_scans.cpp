#include "foundation/numbers/bitstream.h"
#include "foundation/text/strings.h"
#include "scripting/values/element_list.h"
#include "scripting/values/script_error.h"
#include "scripting/xqtiny/xqtiny.h"
#include "scripting/xqtiny/xqtiny_impl.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Scripting {

namespace {

const char* const too_little_data_format =
    "InputData length (%d bytes) is not large enough for the ScanLength (%u bits).";
const char* const scan_length_argument = "ScanLength";

constexpr std::int32_t data_register = 0;
constexpr std::int32_t instruction_register = 1;

// Hardware probes shift long scans from the first bit of the first byte; every other scan sits
// in the low bits of its bytes.
bool LeftAligned(bool hardwareProbe, std::size_t length) {
    return hardwareProbe && length > 32;
}

std::vector<std::uint8_t> BitsToBytes(const std::string& bits, bool hardwareProbe) {
    const std::string padded = LeftAligned(hardwareProbe, bits.size()) ? zel::pad_bits_right(bits)
                                                                       : zel::pad_bits_left(bits);
    const zel::small_buffer bytes = zel::bits_to_bytes(padded);
    return std::vector<std::uint8_t>(bytes.data(), bytes.data() + bytes.size());
}

std::string BytesToBits(const std::vector<std::uint8_t>& output, std::size_t length,
                        bool hardwareProbe) {
    const zel::small_buffer bytes(output.data(), output.size());
    // Raises the conversion's own error when the bytes hold too few bits.
    const std::string low = zel::bytes_to_bits(bytes, length);
    if (hardwareProbe && length >= 9) {
        return zel::bytes_to_bits(bytes, 8 * bytes.size()).substr(0, length);
    }
    return low;
}

std::string TextOf(const Any& value) {
    return value.empty() ? std::string() : Any::ToString(value);
}

// The bytes of a script value and a result of the same form: a byte buffer gives a byte buffer,
// anything else a list of byte values. A text is refused, as all raw data is.
enum class ByteForm { buffer, list };

ByteForm FormOf(const Any& data) {
    return data.kind() == kind_blob ? ByteForm::buffer : ByteForm::list;
}

std::vector<std::uint8_t> BytesOf(const Any& data, ByteForm form) {
    if (form == ByteForm::buffer) {
        const Blob blob = data.to_blob();
        return std::vector<std::uint8_t>(blob.begin(), blob.end());
    }
    return RawBytesFromAny(data);
}

Any AnyOf(const std::vector<std::uint8_t>& bytes, ByteForm form) {
    if (form == ByteForm::buffer) {
        return Any(Blob::copy_of(bytes.data(), bytes.size()));
    }
    return Any(bytes);
}

Any ScanInForm(XQtiny& object, std::int32_t jtagRegister, const Any& data, const Any& length) {
    const ByteForm form = FormOf(data);
    const std::vector<std::uint8_t> bytes = BytesOf(data, form);
    const std::uint32_t bits = length.empty() ? 0 : Any::ToUInt32(length);
    return AnyOf(object.GetImpl()->ScanBytes(jtagRegister, bytes, bits), form);
}

} // namespace

std::vector<std::uint8_t> XQtinyImpl::ScanBytes(std::int32_t jtagRegister,
                                                const std::vector<std::uint8_t>& data,
                                                std::uint32_t length) {
    if (length == 0) {
        length = static_cast<std::uint32_t>(8 * data.size());
    }
    // In 64 bits: a length near 2^32 must not wrap round to a small byte count.
    const std::uint64_t needed = (static_cast<std::uint64_t>(length) + 7) / 8;
    if (data.size() < needed) {
        ThrowInvalidArg(zel::format_text(too_little_data_format, static_cast<int>(data.size()),
                                         static_cast<unsigned>(length)),
                        scan_length_argument);
    }
    if (length == 0) {
        return {};
    }
    const std::shared_ptr<Nail::IDevice> probe = GetDevice(false);
    if (jtagRegister == instruction_register) {
        return probe->JtagScan(length, data, 0, {}).ir;
    }
    return probe->JtagScan(0, {}, length, data).dr;
}

Any XQtiny::DRScan(const Any& data) {
    return ScanInForm(*this, data_register, data, Any());
}

Any XQtiny::DRScan(const Any& data, const Any& length) {
    return ScanInForm(*this, data_register, data, length);
}

Any XQtiny::IRScan(const Any& data) {
    return ScanInForm(*this, instruction_register, data, Any());
}

Any XQtiny::IRScan(const Any& data, const Any& length) {
    return ScanInForm(*this, instruction_register, data, length);
}

std::string XQtiny::Scan(const Any& ir, const Any& dr) {
    return GetImpl()->ScanBits(TextOf(ir), TextOf(dr));
}

std::string XQtinyImpl::ScanBits(const std::string& ir, const std::string& dr) {
    const std::string irBits = zel::strip_bits(ir);
    const std::string drBits = zel::strip_bits(dr);
    const bool hardware = IsHardwareProbe();
    const Nail::JtagScanResult output = GetDevice(false)->JtagScan(
        static_cast<std::uint32_t>(irBits.size()), BitsToBytes(irBits, hardware),
        static_cast<std::uint32_t>(drBits.size()), BitsToBytes(drBits, hardware));
    if (!drBits.empty()) {
        return BytesToBits(output.dr, drBits.size(), hardware);
    }
    return BytesToBits(output.ir, irBits.size(), hardware);
}

} // namespace Scripting
