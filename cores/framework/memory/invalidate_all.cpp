#include "cores/framework/memory/invalidate_all.h"

#include "foundation/numbers/target_address.h"

namespace cache {

namespace {

std::uint64_t request_start(const memory::request& r) {
    // A 32-bit request has no high word, whatever the range holds above it.
    return r.range.kind == TargetAddress::kind_32 ? (r.range.start & 0xFFFFFFFFu) : r.range.start;
}

bool in(std::uint64_t address, std::uint64_t start, std::uint64_t end) {
    return address >= start && address < end;
}

} // namespace

void invalidate_all::flush_thread(std::uint32_t thread) {
    model_.flush_thread(thread, false);
    model_.flush_thread(thread, true);
}

void invalidate_all::clear_pending() {
    thread_written_.fill(false);
    global_written_ = false;
}

void invalidate_all::mark_thread(std::uint32_t thread) {
    // The processors have at most four threads; a request naming another one has no cache
    // partition of its own to refresh.
    if (thread < max_threads) {
        thread_written_[thread] = true;
    }
}

void invalidate_all::forget(std::uint32_t thread) {
    if (thread < max_threads) {
        thread_written_[thread] = false;
    }
    global_written_ = false;
}

void invalidate_all_using_lines::note_write(const memory::request& written) {
    const std::uint64_t start = request_start(written);
    if (in(start, local_memory_start, local_memory_end)) {
        mark_thread(written.thread);
    } else if (in(start, global_memory_start, global_memory_end)) {
        mark_global();
    }
}

void invalidate_all_using_lines::apply_pending(std::uint32_t thread) {
    model().refresh();
    if (model().mmu_mode() != mechanism::mmu_bypass) {
        const bool enabled = model().instruction_cache_enabled();
        if (thread_written(thread) && enabled) {
            model().flush_thread(thread, true);
            model().update_instruction_lines(thread, true);
        }
        if (global_written() && enabled) {
            model().flush_thread(thread, false);
            model().update_instruction_lines(thread, false);
        }
    }
    forget(thread);
}

void invalidate_all_using_flush::note_write(const memory::request& written) {
    mark_thread(written.thread);
    mark_global();
}

void invalidate_all_using_flush::apply_pending(std::uint32_t thread) {
    model().refresh();
    if (model().mmu_mode() != mechanism::mmu_bypass) {
        if (thread_written(thread)) {
            model().flush_thread(thread, false);
            model().flush_thread(thread, true);
        }
        if (global_written()) {
            model().flush_all();
        }
    }
    forget(thread);
}

} // namespace cache
