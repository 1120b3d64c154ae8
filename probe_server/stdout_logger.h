#pragma once

// The probe server's console: prints each message that passes its threshold on standard output
// as one line. The threshold follows the server's process-wide log level, so raising that level
// (the "verbose" option) also shows the library's debug messages.

#include "foundation/log/logger.h"

#include <string>

class stdout_logger : public zel::logger {
public:
    int level() const override;
    void flush() override;

protected:
    void do_log(int level, const std::string& tag, const std::string& text) override;
};
