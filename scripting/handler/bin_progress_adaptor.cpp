#include "scripting/handler/bin_progress_adaptor.h"

#include "objfile/obj_file_messages.h"

namespace Scripting {

BinProgressAdaptor::BinProgressAdaptor(zel::bin_progress& reporter)
    : BasicProgressAdaptor(reporter) {}

BinProgressAdaptor::~BinProgressAdaptor() = default;

void BinProgressAdaptor::SetSubRange(std::int32_t low, std::int32_t high) {
    binLow_ = low;
    binHigh_ = high;
}

bool BinProgressAdaptor::SetSubPosition(std::int32_t position) {
    reporter().set_bin_percentage(Percentage(position, binLow_, binHigh_));
    return reporter().should_continue();
}

void BinProgressAdaptor::SetSymbolsPhase(bool on) {
    reporter().enable_progress(on);
}

void BinProgressAdaptor::SetBinaryPhase(bool on) {
    reporter().enable_bin_progress(on);
}

void BinProgressAdaptor::logPhase(std::int32_t code, std::int32_t detail) {
    std::string text = PhaseText(code);
    if (detail != 0)
        text += PhaseText(detail);
    reporter().info(text);
}

bool BinProgressAdaptor::ObjectFileStep(std::int32_t phase, std::int32_t subPhase,
                                        std::int64_t position, std::int64_t total,
                                        std::int32_t detail) {
    if (phase != phase_) {
        phase_ = phase;
        subPhase_ = subPhase;
        logPhase(phase, 0);
        if (subPhase != phase)
            logPhase(subPhase, detail);
        SetRange(0, static_cast<std::int32_t>(total));
    } else if (subPhase != phase && subPhase != subPhase_) {
        subPhase_ = subPhase;
        logPhase(subPhase, detail);
    }
    return SetPosition(static_cast<std::int32_t>(position));
}

} // namespace Scripting
