#pragma once

// The iFlowtrace capture method reaches the trace control registers of a MIPS thread through the
// helpers here, and writes the header lines of its capture files with one formatter.

#include "foundation/numbers/target_address.h"

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

class CGenericThread;

// A MIPS trace capture method. The answers here are those of a core without trace: nothing is
// captured, read or configured.
class IMIPSTrace {
public:
    virtual ~IMIPSTrace() = default;
    virtual void Start(bool) {}
    virtual void Stop(bool) {}
    virtual std::string Configure(const std::string&, bool) { return std::string(); }
    virtual std::vector<std::uint32_t> Read(std::uint32_t, std::uint32_t, bool, std::uint32_t) {
        return {};
    }
    // What the method can do, by name ("on_chip", "tcb_rev", ...).
    virtual std::map<std::string, std::int32_t> GetCapabilities() { return {}; }
    virtual std::int32_t GetNumEntries(std::uint32_t) { return 0; }
    virtual std::string GetCaptureFileHeader(bool) { return std::string(); }
    virtual std::int32_t ProbeWidth() { return 0; }
    virtual std::uint32_t GetTraceTypes() { return 0; }
    virtual void InitCalibration(std::uint32_t) {}
    virtual void Calibrate(std::uint32_t, bool) {}
    virtual bool IsSystemBlock() { return false; }
};

// Reading and writing a MIPS thread's registers as address values; the MIPS thread model
// provides it.
class RegisterAddressAccess {
public:
    virtual ~RegisterAddressAccess() = default;
    virtual bool ReadRegisterAsAddress(std::uint32_t number, TargetAddress& address) = 0;
    virtual bool WriteRegisterAsAddress(std::uint32_t number, const TargetAddress& address) = 0;
};

// The low 32 bits of the register's value; 0 when it cannot be read.
std::uint32_t ReadTraceRegister(RegisterAddressAccess& thread, std::uint32_t number);
void WriteTraceRegister(RegisterAddressAccess& thread, std::uint32_t number, std::uint32_t value);

// Whether the core's configuration registers show the trace revision iFlowtrace needs.
bool HasTraceRevisionFeature(const CGenericThread& thread);

// "NAME=0x0000abcd" and a line end: the value in lower-case hexadecimal, at least eight digits.
void WriteHeaderLine(std::ostream& stream, const std::string& name, std::uint64_t value);

// Puts (register, value) word pairs into the order the capture file keeps: on a big-endian core
// each word is byte-reversed, otherwise the two words of a pair change places.
void ConvertRegisterPairs(std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs,
                          const CGenericThread& thread);
