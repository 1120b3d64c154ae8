#pragma once

// A script's progress reporter presented as the progress object that the environment and the
// program loader report to. Positions become percentages of their range for the reporter, and
// the reporter's continue answer is what a position call answers, so that a script can stop a
// load. A cancellation asked through the adaptor itself is only kept, not passed on.

#include "debug/download/progress.h"
#include "foundation/log/logger.h"

#include <cstdint>
#include <string>

namespace Scripting {

// The part that the adaptors over a plain and over a binary reporter share.
template <class Base, class Reporter>
class BasicProgressAdaptor : public Base {
public:
    explicit BasicProgressAdaptor(Reporter& reporter) : reporter_(reporter) {}

    void Message(const std::string& text) override { reporter_.info(text); }
    bool Cancelled() override { return cancel_; }
    void Cancel() override { cancel_ = true; }
    void SetRange(std::int32_t low, std::int32_t high) override {
        low_ = low;
        high_ = high;
    }
    bool SetPosition(std::int32_t position) override {
        position_ = position;
        reporter_.set_percentage(Percentage(position, low_, high_));
        return reporter_.should_continue();
    }
    std::int32_t Position() override { return position_; }
    void BeginLoad(const CDownLoadRequest&) override {}
    void Refresh() override {}
    std::int32_t Adjust(std::int32_t) override { return 0; }

    // (position - low) * 100 / (high - low); an empty or reversed range divides by 1.
    static double Percentage(std::int32_t position, std::int32_t low, std::int32_t high) {
        const double span = static_cast<double>(high) - static_cast<double>(low);
        return (static_cast<double>(position) - static_cast<double>(low)) * 100.0 /
               (span > 0 ? span : 1.0);
    }

protected:
    Reporter& reporter() { return reporter_; }

private:
    bool cancel_ = false;
    std::int32_t position_ = 0;
    std::int32_t low_ = 0;
    std::int32_t high_ = 0;
    Reporter& reporter_;
};

// The progress object over a plain reporter.
class ProgressAdaptor : public BasicProgressAdaptor<CProgress, zel::progress> {
public:
    // The reporter is not owned and must outlive the adaptor.
    using BasicProgressAdaptor::BasicProgressAdaptor;
};

class BinProgressAdaptor : public BasicProgressAdaptor<CProgressEx, zel::bin_progress> {
public:
    // The reporter is not owned and must outlive the adaptor.
    explicit BinProgressAdaptor(zel::bin_progress& reporter);
    ~BinProgressAdaptor() override;

    void SetSubRange(std::int32_t low, std::int32_t high) override;
    bool SetSubPosition(std::int32_t position) override;
    // The symbol phase switches the reporter's plain progress, the binary phase its binary
    // progress.
    void SetSymbolsPhase(bool on) override;
    void SetBinaryPhase(bool on) override;
    void SpareEx() override {}
    // A new phase logs its text and, when the stage differs from it, the stage's text with the
    // detail's, and sets the range to 0 .. total; within a phase only a new stage is logged.
    // Either way the position is then set and its answer returned.
    bool ObjectFileStep(std::int32_t phase, std::int32_t subPhase, std::int64_t position,
                        std::int64_t total, std::int32_t detail) override;

    std::int32_t CurrentPhase() const { return phase_; }
    std::int32_t CurrentSubPhase() const { return subPhase_; }

private:
    void logPhase(std::int32_t code, std::int32_t detail);

    // Only the range is kept: a byte position goes straight to the reporter as a percentage, and
    // nobody asks the adaptor for it back (the interface has no query of the second position).
    std::int32_t binLow_ = 0;
    std::int32_t binHigh_ = 0;
    std::int32_t phase_ = 0;
    std::int32_t subPhase_ = 0;
};

} // namespace Scripting
