#include "debug/facade/real_time_trace_events.h"

#include "debug/interfaces/download_progress.h"
#include "debug/registry/global_target.h"
#include "debug/trace/korva_trace_words.h"

namespace {

void UnknownTraceRegisters(KorvaTraceRegisterSnapshot& registers) {
    registers.words.fill(0);
    registers.words[KorvaTraceRegisterSnapshot::VERSION_NO] =
        KorvaTraceRegisterSnapshot::kNoVersion;
}

} // namespace

CRealTimeTraceEvents::CRealTimeTraceEvents(CGlobalTarget& registry, const STPIDCore& core)
    : registry_(&registry), core_(core) {
    UnknownTraceRegisters(history_.registers);
}

CRealTimeTraceEvents::CRealTimeTraceEvents(const STPIDCore& core)
    : registry_(nullptr), core_(core) {
    UnknownTraceRegisters(history_.registers);
}

CRealTimeTraceEvents::~CRealTimeTraceEvents() = default;

CGenericTarget* CRealTimeTraceEvents::Target() const {
    return registry_ != nullptr ? registry_->FindTarget(core_) : nullptr;
}

bool CRealTimeTraceEvents::LoadAndProcess(std::unique_ptr<CRealTimeTraceConfiguration>& holder,
                                          CProgress* progress, int firstPercent, int lastPercent,
                                          std::string& error, bool warnWithoutSymbols) {
    if (progress != nullptr) {
        progress->SetRange(firstPercent, lastPercent);
    }
    if (holder) {
        rawPath_ = holder->FileName();
    } else {
        holder.reset(new CKorvaRealTimeTraceConfiguration(DescriptionHead{}));
        holder->SetFileName(rawPath_);
    }
    if (!ReadHeaderFile(rawPath_, history_.registers)) {
        UnknownTraceRegisters(history_.registers);
    }
    int percent = firstPercent;
    if (holder->Cache() == nullptr || holder->Cache()->FileSize() == 0) {
        if (progress != nullptr) {
            TraceLoadStep(*progress, percent, "Initialising raw trace data access");
        }
        if (!holder->OpenCache(rawPath_)) {
            error = "failed to load event data '" + rawPath_ + "'";
            return false;
        }
        ++percent;
    }
    if (progress != nullptr) {
        TraceLoadStep(*progress, percent, "Creating event history");
    }
    return ProcessEventData(*holder, progress, percent, lastPercent, error, warnWithoutSymbols);
}

bool CRealTimeTraceEvents::ProcessEventData(CRealTimeTraceConfiguration& configuration,
                                            CProgress* progress, int firstPercent, int lastPercent,
                                            std::string& /*error*/, bool /*warnWithoutSymbols*/) {
    symbolLookup_ = true;
    Reset();
    if (configuration.Cache() == nullptr) {
        throw std::runtime_error("No samples where found to be processed");
    }
    KorvaEventHistory::ProgressStep step;
    if (progress != nullptr) {
        step = [progress](int percent) { TraceLoadStep(*progress, percent, std::string()); };
    }
    reused_ = history_.Process(*configuration.Cache(), rawPath_, firstPercent, lastPercent, step);
    return true;
}

void CRealTimeTraceEvents::Reset() {
    history_.Reset();
}
