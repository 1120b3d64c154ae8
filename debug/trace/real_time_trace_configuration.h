#pragma once

// What a script sets or reads about one real-time trace capture: the raw trace file, the text
// file the capture is dumped to, the trace register values, and for a Korva core the capture
// modes its probe offers. The configuration owns the open raw file once one was opened and
// writes it as the "# Korva Real Time data : " text table.

#include "debug/comms/description_head.h"
#include "debug/trace/korva_real_trace_data_cache.h"
#include "debug/trace/korva_trace_setup_choices.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zel {
class progress;
}

class CRealTimeTraceConfiguration {
public:
    struct RegisterSetting {
        std::int32_t number = 0;
        std::string name;
        std::uint32_t value = 0;
    };

    // The offered capture modes and the one in use, by packed value.
    struct CaptureModeList {
        std::uint32_t current = 0;
        std::vector<NamedFieldValue> modes;

        bool Contains(std::uint32_t value) const;
        // Makes the value current when it is offered; whether it is.
        bool Select(std::uint32_t value);
    };

    CRealTimeTraceConfiguration() = default;
    CRealTimeTraceConfiguration(const CRealTimeTraceConfiguration&) = delete;
    CRealTimeTraceConfiguration& operator=(const CRealTimeTraceConfiguration&) = delete;
    virtual ~CRealTimeTraceConfiguration();

    // Opens the raw trace file as the cache, replacing the one open; false, keeping it, when
    // the file does not open.
    virtual bool OpenCache(const std::string& fileName) = 0;
    // Writes the cache as a text table headed by the date and the header text; an empty output
    // name writes nothing.
    virtual void Dump(const std::string& outputFile, const std::string& headerText,
                      zel::progress& progress) = 0;
    virtual CaptureModeList& Modes() = 0;

    // Replaces the setting of the same register number, else appends it.
    void SetRegister(const RegisterSetting& setting);
    const std::vector<RegisterSetting>& Registers() const { return registers_; }
    // A new raw file name closes the open cache.
    void SetFileName(const std::string& name);
    const std::string& FileName() const { return rawFile_; }
    std::string processedFileName;

    // The open raw file; null before the first successful OpenCache.
    CRealTraceDataCache* Cache() const { return cache_.get(); }

protected:
    std::unique_ptr<CRealTraceDataCache> cache_;

private:
    std::string rawFile_;
    std::vector<RegisterSetting> registers_;
};

class CKorvaRealTimeTraceConfiguration : public CRealTimeTraceConfiguration {
public:
    // The packed capture modes.
    static constexpr std::uint32_t kProfileDataChannel = 4;
    static constexpr std::uint32_t kDdrBuffer = 0x203E8;
    static constexpr std::uint32_t kDdrBufferWrapping = 0x303E8;

    // The modes the probe of the description offers; only a ZA-redad probe has the DDR buffer.
    explicit CKorvaRealTimeTraceConfiguration(const DescriptionHead& probe);

    bool OpenCache(const std::string& fileName) override;
    void Dump(const std::string& outputFile, const std::string& headerText,
              zel::progress& progress) override;
    CaptureModeList& Modes() override { return modes_; }

private:
    CaptureModeList modes_;
};

// Creates the directory part of the file name (rwxrwx---, missing parents too) when it is not
// an existing directory; a failure shows when the file is opened.
void MakeOutputDirectory(const std::string& fileName);

// Opens the raw file in the configuration and dumps it to the processed file.
void DumpCapturedTrace(const std::string& rawFile, const std::string& processedFile,
                       CRealTimeTraceConfiguration* configuration, const std::string& headerText);
