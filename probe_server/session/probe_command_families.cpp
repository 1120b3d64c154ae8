#include "probe_server/session/cache_commands.h"
#include "probe_server/session/connection_commands.h"
#include "probe_server/session/dcl_trace_commands.h"
#include "probe_server/session/flash_commands.h"
#include "probe_server/session/jtag_commands.h"
#include "probe_server/session/memory_commands.h"
#include "probe_server/session/probe_cmd_handler.h"
#include "probe_server/session/register_commands.h"
#include "probe_server/session/run_control_commands.h"
#include "probe_server/session/setting_commands.h"

void add_all_command_families(command_table& table) {
    add_connection_commands(table);
    add_setting_commands(table);
    add_jtag_commands(table);
    add_run_control_commands(table);
    add_memory_commands(table);
    add_register_commands(table);
    add_cache_commands(table);
    add_dcl_trace_commands(table);
    add_flash_commands(table);
}
