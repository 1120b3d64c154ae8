#include "foundation/log/server_log.h"
#include "probe_server/stdout_logger.h"

int main() {
    stdout_logger console;
    add_global_logger(console);
    log_message(255, 255, server_log_level::info, "main", "XQ-sim starting\n");
    remove_global_logger(console);
    return 0;
}
