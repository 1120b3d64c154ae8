#pragma once

// The common part of the dumpers that print a DWARF section's raw contents for inspection: the
// object file's reporter, the data's layout (bytes to swap, 64-bit addresses) and the reports a
// dumper makes through the reporter.

#include <cstdint>
#include <string>

class CRawReporter;

namespace symbols {

class CDWARFRaw {
public:
    // The reporter is not owned; a null one is the reporter that discards everything (whose
    // Abort still ends the processing).
    CDWARFRaw(CRawReporter* reporter, bool byteSwap, bool wide);
    virtual ~CDWARFRaw();

    // Whether the section's byte order differs from the host's: multi-byte fields are swapped.
    bool NeedsByteSwap() const { return byteSwap_ != 0; }
    // Whether the data is 64-bit: addresses print with 16 hexadecimal digits, not 8.
    bool IsWide() const { return wide_ != 0; }
    // True from construction until a dumper that resets its state clears it.
    bool IsFresh() const { return fresh_ != 0; }

    // Advances the object file's progress by count.
    void Progress(int count);
    // Reports the numbered error and ends the processing: with the object file's reporter it
    // throws ObjFile::processing_aborted, and never comes back.
    [[noreturn]] void Report(int id, const std::string& text, bool fatal);
    // Reports the numbered warning about no object, so that each one is reported (but for the
    // two the object file's reporter gives once).
    void Warning(int id, const std::string& text);

protected:
    void ClearFresh() { fresh_ = 0; }
    // The reporter the reader was given (the discarding one when none was).
    CRawReporter& Reporter() const { return *reporter_; }

private:
    CRawReporter* reporter_;
    std::uint8_t byteSwap_;
    std::uint8_t wide_;
    std::uint8_t fresh_ = 1;
};

} // namespace symbols
