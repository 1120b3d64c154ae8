#pragma once

// The progress objects a program load reports to. Scripts hand in adaptors of their own
// progress objects; loads nobody watches report to the silent sinks. The object-file readers
// report through CBrenmoorProgress, which CProgressDisplayWrapper forwards to a CProgressEx.

#include "objfile/brenmoor_progress.h"

#include <cstdint>
#include <string>

class CDownLoadRequest;

class MessagesProgress {
public:
    // Shows one message line.
    virtual void Message(const std::string& text) = 0;
    virtual ~MessagesProgress();
};

// "Continue" answers are true to go on and false to stop.
class CProgress : public MessagesProgress {
public:
    ~CProgress() override;
    virtual bool Cancelled() = 0;
    virtual void Cancel() {}
    virtual void SetRange(std::int32_t low, std::int32_t high) = 0;
    virtual bool SetPosition(std::int32_t position) = 0;
    virtual std::int32_t Position() { return 0; }
    // A program load starts.
    virtual void BeginLoad(const CDownLoadRequest& request) = 0;
    virtual void Spare() {}
    virtual void Refresh() = 0;
    virtual std::int32_t Adjust(std::int32_t value) = 0;
};

class CProgressEx : public CProgress {
public:
    ~CProgressEx() override;
    // The second position counts bytes; during memory writes it is a percentage.
    virtual void SetSubRange(std::int32_t low, std::int32_t high) = 0;
    virtual bool SetSubPosition(std::int32_t position) = 0;
    // Whether debug information is being loaded, and whether the binary image is written.
    virtual void SetSymbolsPhase(bool) {}
    virtual void SetBinaryPhase(bool) {}
    virtual void SpareEx() = 0;
    // One report of the object-file layer: the base message, the stage's message, the new
    // position, the stage total and one more value.
    virtual bool ObjectFileStep(std::int32_t baseMessage, std::int32_t stageMessage,
                                std::int64_t position, std::int64_t total, std::int32_t extra) = 0;
};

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
