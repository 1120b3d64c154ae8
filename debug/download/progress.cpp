#include "debug/download/progress.h"

DummyProgressNoGUI::~DummyProgressNoGUI() = default;
DummyProgress::~DummyProgress() = default;
CProgressDisplayWrapper::~CProgressDisplayWrapper() = default;

bool CProgressDisplayWrapper::Step(int baseMessage, int stageMessage, std::int64_t position,
                                   std::int64_t total, int extra) {
    if (baseMessage != phase_) {
        phase_ = baseMessage;
        phaseTotal_ = static_cast<std::int32_t>(total);
    }
    return progress_->ObjectFileStep(baseMessage, stageMessage, position, total, extra);
}
