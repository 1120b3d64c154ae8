#include "cores/framework/simulator_processor.h"

#include "cores/framework/virtual_vrell_utilities.h"

#include "foundation/text/strings.h"
#include "probe_server/serve_loop.h"
#include "probe_server/server_exception.h"

namespace simulator {

namespace {

constexpr char profiler_not_supported_text[] = "The target does not support a profiler";
constexpr char thread_did_not_stop_text[] = "Thread did not stop on request";
constexpr std::uint64_t stop_poll_time = 1000;

[[noreturn]] void refuse_simulator_request(const std::string& text) {
    exceptions::raise_category_error(exceptions::code::not_available, text);
}

} // namespace

profiler::~profiler() = default;

void processor::poll_thread(std::vector<thread_status_record>&, std::uint32_t) {}

std::uint32_t processor::address_size_kind() {
    return 1;
}

std::uint32_t processor::thread_count() {
    return 1;
}

boost::shared_ptr<registers::context> processor::context_registers(std::uint32_t, std::uint32_t) {
    return {};
}

void processor::reset(bool soft) {
    refuse_simulator_request(
        zel::format_text("reset(soft=%d) is not supported by this target", soft ? 1 : 0));
}

std::uint32_t processor::core_config() {
    return 0;
}

std::uint16_t processor::processor_revision() {
    return 0;
}

std::uint32_t processor::reserved_query_a() {
    return 0;
}

std::uint32_t processor::reserved_query_b() {
    return 0;
}

void processor::connect() {}

void processor::prepare_run(std::uint32_t) {}

void processor::register_memory(memory::registrar&) {}

void processor::register_settings() {}

void processor::unregister_settings() {}

void processor::register_settings(xq_settings::registrar&) {
    register_settings();
}

void processor::unregister_settings(xq_settings::registrar&) {
    unregister_settings();
}

std::shared_ptr<profiler> processor::create_profiler(std::uint32_t, std::uint32_t) {
    throw exceptions::profiler_not_supported(profiler_not_supported_text);
}

std::uint32_t processor::dcl_event_support() {
    return 0;
}

void processor::cache_operation(std::uint32_t thread, std::uint32_t address,
                                std::uint32_t line_size, std::uint32_t operation,
                                std::uint32_t count, std::uint32_t flags) {
    refuse_simulator_request(
        zel::format_text("cache_operation(thread=%d, address=%08x, line_size=%08x, operation=%08x, "
                         "count=%08x, flags=%08x) is not supported by this target",
                         static_cast<int>(thread), address, line_size, operation, count, flags));
}

void processor::cache_operation64(std::uint32_t, std::uint64_t, std::uint32_t, std::uint32_t,
                                  std::uint32_t, std::uint32_t) {}

std::vector<std::uint8_t> processor::get_tcs(std::uint32_t thread) {
    refuse_simulator_request(zel::format_text("get_tcs(thread=%d) is not supported by this target",
                                              static_cast<int>(thread)));
}

void processor::set_active_tc(std::uint32_t thread, std::uint32_t tc) {
    refuse_simulator_request(
        zel::format_text("set_active_tc(thread=%d, tc=%08x) is not supported by this target",
                         static_cast<int>(thread), tc));
}

tlb_entry processor::read_tlb(std::uint32_t thread, std::uint32_t index) {
    refuse_simulator_request(
        zel::format_text("read_tlb(thread=%d, index=%d) is not supported by this target",
                         static_cast<int>(thread), static_cast<int>(index)));
}

void processor::write_tlb(std::uint32_t thread, std::uint32_t index, const tlb_entry&) {
    refuse_simulator_request(
        zel::format_text("write_tlb(thread=%d, index=%d) is not supported by this target",
                         static_cast<int>(thread), static_cast<int>(index)));
}

std::vector<std::uint8_t> processor::read_cache(std::uint32_t thread, std::uint32_t type,
                                                std::uint32_t start, std::uint32_t count,
                                                std::uint32_t ways, std::uint32_t flags) {
    refuse_simulator_request(zel::format_text(
        "read_cache(thread=%d, type=%d, start=0x%x, count=%d, ways=0x%x, flags=0x%x)",
        static_cast<int>(thread), static_cast<int>(type), start, static_cast<int>(count), ways,
        flags));
}

void processor::write_cache(std::uint32_t thread, std::uint32_t type, std::uint32_t start,
                            std::uint32_t count, std::uint32_t ways, std::uint32_t tag_count,
                            std::uint32_t data_count, std::uint32_t word_size,
                            std::uint32_t tag_write) {
    refuse_simulator_request(
        zel::format_text("write_cache(thread=%d, type=%d, start=0x%x, count=%d, ways=0x%x, "
                         "tag_count=%d, data_count=%d, word_size=%d, tag_write=0x%x)",
                         static_cast<int>(thread), static_cast<int>(type), start,
                         static_cast<int>(count), ways, static_cast<int>(tag_count),
                         static_cast<int>(data_count), static_cast<int>(word_size), tag_write));
}

void processor::wait_for_stop(std::uint32_t thread, std::uint32_t retries) {
    for (;;) {
        if (is_stopped(thread)) {
            return;
        }
        if (retries == 0) {
            break;
        }
        utilities().canceller().check(stop_poll_time);
        --retries;
    }
    if (is_stopped(thread)) {
        return;
    }
    throw exceptions::internal_error(exceptions::code::not_available, thread_did_not_stop_text);
}

void processor::remote_breakpoint(std::uint32_t thread, bool insert, std::uint32_t type,
                                  std::uint64_t address) {
    refuse_simulator_request(
        zel::format_text("remote_breakpoint(thread=%d, insert=%d, type=%d, address=%08x) is not "
                         "supported by this target",
                         static_cast<int>(thread), insert ? 1 : 0, static_cast<int>(type),
                         static_cast<std::uint32_t>(address)));
}

std::shared_ptr<const core_description> processor::cpu_info() {
    return {};
}

} // namespace simulator
