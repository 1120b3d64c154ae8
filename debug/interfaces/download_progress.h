#pragma once

// The progress objects a program load reports to: a message sink, a main position with its
// range, and a second (byte) position that memory writes move as a percentage. The memory
// layer reports transfers on them; the load's sinks implement them.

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
