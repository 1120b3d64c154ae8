#pragma once

// The progress objects of program loads: a message sink, a main position with its range, and a
// second (byte) position that memory writes move as a percentage. A "continue" answer is true to
// go on and false to stop.

#include <string>

class CDownLoadRequest;

class MessagesProgress {
public:
    virtual void Message(const std::string& text) = 0;
    virtual ~MessagesProgress() = default;
};

class CProgress : public MessagesProgress {
public:
    virtual bool Cancelled() = 0;
    virtual void Cancel() {}
    virtual void SetRange(int low, int high) = 0;
    virtual bool SetPosition(int position) = 0;
    virtual int Position() { return 0; }
    virtual void BeginLoad(const CDownLoadRequest& request) = 0;
    virtual void Spare() {}
    virtual void Refresh() = 0;
    virtual int Adjust(int value) = 0;
};

class CProgressEx : public CProgress {
public:
    virtual void SetSubRange(int low, int high) = 0;
    virtual bool SetSubPosition(int position) = 0;
    virtual void SetSymbolsPhase(bool) {}
    virtual void SetBinaryPhase(bool) {}
    virtual void SpareEx() = 0;
    virtual bool ObjectFileStep(int baseMessage, int stageMessage, int position, int total,
                                int extra) = 0;
};
