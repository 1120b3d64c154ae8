#pragma once
// The report of one description-file load: counts the warnings and errors logged through it and
// passes every message on to the caller's progress object, warnings and errors prefixed with the
// file name.
#include <cstdint>
#include <string>

#include "foundation/log/logger.h"

namespace bsp {

class ProgressWithCountersAndFilename : public zel::progress {
public:
    ProgressWithCountersAndFilename(zel::progress& inner, const std::string& fileName);
    ~ProgressWithCountersAndFilename() override;

    bool should_continue() const override;
    int level() const override;
    void set_percentage(double percent) override;
    void enable_progress(bool on) override;

    std::int32_t errors() const { return errors_; }
    std::int32_t warnings() const { return warnings_; }
    const std::string& fileName() const { return fileName_; }
    zel::progress& inner() const { return inner_; }

protected:
    void do_log(int level, const std::string& tag, const std::string& text) override;

private:
    std::int32_t errors_ = 0;
    std::int32_t warnings_ = 0;
    zel::progress& inner_;
    std::string fileName_;
};

} // namespace bsp
