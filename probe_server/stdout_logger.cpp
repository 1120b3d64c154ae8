#include "probe_server/stdout_logger.h"

#include "foundation/log/server_log.h"

#include <cstdio>

int stdout_logger::level() const {
    return logger_threshold_for_log_level();
}

void stdout_logger::flush() {
    std::fflush(stdout);
}

void stdout_logger::do_log(int, const std::string&, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}
