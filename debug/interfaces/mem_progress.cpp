/*
 * Reports a memory transfer as a percentage and carries back the wish to stop. NotifyBytes cuts a
 * large count into 32-bit pieces for Notify, which adds them up and updates the display and the
 * progress. A null progress is replaced by the fallback, so progress_ can be used unchecked.
 */
#include "debug/interfaces/download_progress.h"
#include "debug/interfaces/memory_access.h"

#include <limits>

CMemProgress::CMemProgress(std::uint32_t totalLow, std::uint32_t totalHigh, zel::progress* progress)
    : total_((std::uint64_t{totalHigh} << 32) | totalLow),
      progress_(progress != nullptr ? progress : &fallback_) {}

CMemProgress::CMemProgress(std::uint32_t total, CProgressEx* display)
    : total_(total), progress_(&fallback_), display_(display) {}

// With 50 of 200 bytes done, both are told 25.
bool CMemProgress::Notify(std::uint32_t bytes) {
    done_ += bytes;
    // A transfer of nothing is complete from the start.
    const double percent =
        total_ == 0 ? 100.0 : static_cast<double>(done_) * 100.0 / static_cast<double>(total_);
    if (display_ != nullptr && !cancelled_) {
        if (!display_->SetSubPosition(static_cast<int>(percent))) {
            cancelled_ = true;
        } else {
            display_->Refresh();
        }
    }
    progress_->set_percentage(percent);
    if (!cancelled_ && !progress_->should_continue()) {
        cancelled_ = true;
    }
    return !cancelled_;
}

bool NotifyBytes(MemNotify* notifier, std::uint64_t bytes) {
    if (notifier == nullptr) {
        return true;
    }
    constexpr std::uint64_t most = std::numeric_limits<std::uint32_t>::max();
    // Runs at least once, so a count of 0 still reaches Notify and can be refused.
    do {
        const std::uint64_t piece = bytes < most ? bytes : most;
        if (!notifier->Notify(static_cast<std::uint32_t>(piece))) {
            return false;
        }
        bytes -= piece;
    } while (bytes != 0);
    return true;
}
