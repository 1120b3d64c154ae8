#pragma once

// What the Tamsel device keeps of its probe, and the conversions between the Tamsel replies and
// the records that both dialects hand to their callers: the probe's version and capabilities,
// byte orders, the xq-style target status, the packed option words of read-modify-writes and
// cache reads, and the element and word copies that move data between host buffers and
// messages in a given byte order.

#include "protocol/client/device_records.h"
#include "protocol/messages/byte_order_flags.h"
#include "protocol/messages/xq_config_commands.h"
#include "protocol/messages/xq_device_support.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Nail {

// What read_probe_info reported; all empty or zero until the probe has been asked.
struct TamselProbeInfo {
    std::string product;
    std::string model;
    std::string serial;
    std::string date;
    std::string time;
    uint32_t vmajor = 0;
    uint32_t vminor = 0;
    uint32_t revision = 0;
    uint32_t build_number = 0;
    uint32_t product_flash_code = 0;
    AccessOptions default_access_options{0, 0, 0, 0, 0, 0};
    uint32_t max_transfer_size = 0;
};

// The version banner of a Tamsel probe: "$ZELVersion: " the four numbers, the name and " $".
extern const char* const kTamselBannerFormat;

// The version record of the probe: (major, minor, build, revision) = (vmajor, vminor, revision,
// build_number), no name, and the banner built from them.
FirmwareVersion TamselFirmwareVersion(const TamselProbeInfo& info);

// Whether the version is older than major.minor.build.revision, the four numbers compared as
// signed 32-bit values, most significant first.
bool FirmwareOlderThan(const FirmwareVersion& version, int32_t major, int32_t minor, int32_t build,
                       int32_t revision);

// The capability words of the text (separated by runs of blank, tab, line feed, carriage return
// and vertical tab), each split at its first "=" into key and value (no "=": an empty value).
// A key that comes again keeps its first value.
CapabilityMap ParseCapabilities(const std::string& text);

// The core configuration of a read_core_config endian byte: each order 1 (big-endian) when its
// bit is clear (bits 0 to 4, and bit 6 for the target), and bits 5 and 7 kept.
CoreConfig CoreConfigFromEndian(uint8_t endian);

// The byte orders that memory commands carry for a core: its configuration packed into a flags
// byte and read back, so the further bits hold the flags byte AND 0xE0.
AccessOptions CoreAccessOptions(const CoreConfig& config);

// The xq-style status of a Tamsel status record. The kind code 5 or 9 marks breakpoint stops
// in the extended status data.
TargetStatus TamselToTargetStatus(const TamselStatus& status, uint32_t kind);

// The operation word of read_mod_write and read_mod_write_registers: bit 11 restore, bit 10
// new values, bit 9 old values, bits 1 to 7 the operation, OR-ed with the atomic byte, and the
// further bits AND 0xFFFFF100.
uint32_t ReadModWriteOperationWord(const ReadModWriteOptions& options);

// The flags byte of read_cache: bit 0 tag only (the byte OR-ed in), bit 1 skip invalid, bit 2
// eva, bits 3 to 7 from the further byte.
uint8_t ReadCacheFlagsByte(const CacheFlags& flags);

// The probe configuration record a Tamsel probe answers with: all zero but the probe type 1,
// the must-be-one byte and the low byte of the product flash code.
ProbeConfig TamselProbeConfig(uint32_t product_flash_code);

// The command time-out factor for a memory chunk of this many bytes: one more unit for every
// 8000 bytes, rounded to the nearest.
uint32_t MemoryChunkFactor(uint64_t bytes);

// Copies `count` elements of `element_size` bytes, each byte-reversed when `reverse` is set.
// Any element size works, so no element is ever left behind uncopied.
void CopyElements(void* destination, const void* source, std::size_t count,
                  std::size_t element_size, bool reverse);

// 32-bit words as message bytes: big-endian when `big_endian` is set, else in host order; and
// back (whole words only, a trailing part word is dropped).
std::vector<uint8_t> WordBytes(const std::vector<uint32_t>& words, bool big_endian);
std::vector<uint32_t> BytesToWords(const uint8_t* bytes, std::size_t size, bool big_endian);

// Whether a value held in host order must be byte-reversed to be in the given order (1
// big-endian).
bool HostOrderDiffers(uint32_t order);

// The texts of the targets joined by ",".
std::string SelectorListText(const std::vector<TargetSelector>& targets);

} // namespace Nail
