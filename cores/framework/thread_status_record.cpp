#include "cores/framework/thread_status_record.h"

void thread_status_record::reset() {
    *this = thread_status_record();
}

void thread_status_record::set_run_mode(std::uint32_t mode) {
    run_mode = mode;
    marked = false;
    flags.fill(0);
    mode_flags.fill(0);
}

thread_status_record thread_status_record::unknown() {
    thread_status_record record;
    record.value = integer_variant(unknown_value);
    return record;
}
