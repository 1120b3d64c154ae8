#include "debug/trace/real_time_trace_configuration.h"

#include "foundation/log/logger.h"
#include "foundation/os/file_system.h"
#include "objfile/path_leaf.h"

#include <ctime>
#include <fstream>

namespace {

const char* const dump_title = "# Korva Real Time data : ";
const char* const dump_date_format = "%A, %B %d, %Y";
const char* const dump_border =
    "+----+-+----+----+--+--------+--------+--------+--------+----+----+----+----+----+----+----+-"
    "---+\n";
const char* const dump_failure = "DumpTraceData: Fatal Failure ";
constexpr mode_t output_directory_mode = 0770;
// Progress is told at most about a hundred times a dump, but at least every so many bytes.
constexpr std::int64_t dump_progress_steps = 100;
constexpr std::int64_t dump_progress_most_bytes = 100000;

const NamedFieldValue profile_data_channel = {
    "JTag -> Profile Data Channel", CKorvaRealTimeTraceConfiguration::kProfileDataChannel, 1};
const NamedFieldValue ddr_buffer = {"Narrow -> DDR Buffer",
                                    CKorvaRealTimeTraceConfiguration::kDdrBuffer, 2};
const NamedFieldValue ddr_buffer_wrapping = {
    "Narrow -> DDR Buffer (Wrapping)", CKorvaRealTimeTraceConfiguration::kDdrBufferWrapping, 3};

std::string LocalDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[257];
    const std::size_t length = std::strftime(text, sizeof text - 1, dump_date_format, &local);
    return std::string(text, length);
}

} // namespace

bool CRealTimeTraceConfiguration::CaptureModeList::Contains(std::uint32_t value) const {
    for (const NamedFieldValue& mode : modes) {
        if (mode.value == value) {
            return true;
        }
    }
    return false;
}

bool CRealTimeTraceConfiguration::CaptureModeList::Select(std::uint32_t value) {
    if (!Contains(value)) {
        return false;
    }
    current = value;
    return true;
}

CRealTimeTraceConfiguration::~CRealTimeTraceConfiguration() = default;

void CRealTimeTraceConfiguration::SetRegister(const RegisterSetting& setting) {
    for (RegisterSetting& known : registers_) {
        if (known.number == setting.number) {
            known.name = setting.name;
            known.value = setting.value;
            return;
        }
    }
    registers_.push_back(setting);
}

void CRealTimeTraceConfiguration::SetFileName(const std::string& name) {
    if (name != rawFile_ && cache_) {
        cache_->Close();
    }
    rawFile_ = name;
}

CKorvaRealTimeTraceConfiguration::CKorvaRealTimeTraceConfiguration(const DescriptionHead& probe) {
    modes_.modes.push_back(profile_data_channel);
    modes_.current = kProfileDataChannel;
    if (probe.probe.type == VrellSerialNum::ZaRedad) {
        modes_.modes.push_back(ddr_buffer);
        modes_.modes.push_back(ddr_buffer_wrapping);
        modes_.current = kDdrBuffer;
    }
}

bool CKorvaRealTimeTraceConfiguration::OpenCache(const std::string& fileName) {
    auto opened = std::make_unique<CKorvaRealTraceDataCache>(fileName);
    if (!opened->IsOpen()) {
        return false;
    }
    cache_ = std::move(opened);
    return true;
}

void CKorvaRealTimeTraceConfiguration::Dump(const std::string& outputFile,
                                            const std::string& headerText,
                                            zel::progress& progress) {
    if (outputFile.empty()) {
        return;
    }
    MakeOutputDirectory(outputFile);
    std::ofstream out(outputFile, std::ios::trunc);
    if (!out.is_open()) {
        return;
    }
    const std::int64_t size = cache_ ? cache_->FileSize() : 0;
    std::int64_t step = size / dump_progress_steps;
    if (step > dump_progress_most_bytes) {
        step = dump_progress_most_bytes;
    }
    out << dump_title << LocalDate() << "\n" << headerText << "\n";
    out << dump_border << kKorvaTraceDumpHeading << "\n" << dump_border;
    if (!cache_) {
        return;
    }
    try {
        std::int64_t threshold = 0;
        bool keepGoing = true;
        const TraceEntryCursor end = cache_->End();
        for (TraceEntryCursor cursor = cache_->Begin(); cursor != end && keepGoing;
             cursor.Advance()) {
            PrintKorvaTraceEntry(out, *cursor.Entry()) << "|\n";
            const std::int64_t position = cursor.Position();
            if (position > threshold) {
                if (size != 0) {
                    progress.set_percentage(static_cast<double>(position * 100 / size));
                }
                threshold += step;
                keepGoing = progress.should_continue();
            }
        }
    } catch (const KorvaTraceEntry::TraceError& error) {
        out << dump_failure << error.what() << "\n";
    }
}

void MakeOutputDirectory(const std::string& fileName) {
    std::string directory = fileName;
    SplitPathLeaf(directory);
    if (!directory.empty() && !file_ops::is_directory(directory)) {
        file_ops::make_directories(directory, output_directory_mode);
    }
}

void DumpCapturedTrace(const std::string& rawFile, const std::string& processedFile,
                       CRealTimeTraceConfiguration* configuration, const std::string& headerText) {
    if (configuration != nullptr && configuration->OpenCache(rawFile)) {
        zel::null_progress quiet;
        configuration->Dump(processedFile, headerText, quiet);
    }
}
