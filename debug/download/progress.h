#pragma once

// The sinks of a program load's progress. Scripts hand in adaptors of their own progress
// objects; loads nobody watches report to the silent sinks. The object-file readers report
// through CBrenmoorProgress, which CProgressDisplayWrapper forwards to a CProgressEx.

#include "debug/interfaces/download_progress.h"
#include "objfile/brenmoor_progress.h"

#include <cstdint>
#include <string>

// Ignores everything and never stops the work.
class DummyProgressNoGUI : public CProgressEx {
public:
    ~DummyProgressNoGUI() override;
    void Message(const std::string&) override {}
    bool Cancelled() override { return false; }
    void Cancel() override {}
    void SetRange(std::int32_t, std::int32_t) override {}
    bool SetPosition(std::int32_t) override { return true; }
    std::int32_t Position() override { return 0; }
    void BeginLoad(const CDownLoadRequest&) override {}
    void Refresh() override {}
    std::int32_t Adjust(std::int32_t) override { return 0; }
    void SetSubRange(std::int32_t, std::int32_t) override {}
    bool SetSubPosition(std::int32_t) override { return true; }
    void SpareEx() override {}
    bool ObjectFileStep(std::int32_t, std::int32_t, std::int64_t, std::int64_t,
                        std::int32_t) override {
        return true;
    }
};

// The sink of loads without a watcher; stateless, so one object serves any number of loads.
class DummyProgress : public DummyProgressNoGUI {
public:
    ~DummyProgress() override;
    void Refresh() override {}
};

// Presents a load's progress object to the object-file readers. The phase is the base message
// of the latest step that brought a new one, with that step's total.
class CProgressDisplayWrapper : public CBrenmoorProgress {
public:
    // The progress object is not owned and must outlive the wrapper.
    explicit CProgressDisplayWrapper(CProgressEx& progress) : progress_(&progress) {}
    ~CProgressDisplayWrapper() override;

    int CurrentPhase() override { return phase_; }
    int PhaseTotal() override { return phaseTotal_; }
    bool Step(int baseMessage, int stageMessage, std::int64_t position, std::int64_t total,
              int extra) override;

private:
    CProgressEx* progress_;
    std::int32_t phase_ = 0;
    std::int32_t phaseTotal_ = 0;
};
