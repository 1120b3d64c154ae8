/*
 * Forwards link calls to a library thread and waits for them for a limited time. Most methods go
 * through run, or through ask when there is an answer. Because a call may still be running after
 * its caller has given up, the closures own all they touch: inputs are copied in, outputs land in
 * shared staging memory, and results reach the caller's buffers only after run has returned. Once
 * a call has overrun, later ones fail before they reach the thread. The factory at the end makes
 * the thread and, on it, the inner link.
 */
#include "simulators/comms/bounded_simulator_comms.h"

#include "foundation/os/elapsed_timer.h"
#include "probe_server/server_exception.h"
#include "simulators/comms/comms_ranges.h"
#include "simulators/sap/sap_text.h"
#include "simulators/simcore_comms.h"

#include <algorithm>
#include <optional>

namespace simulator {

const char* const library_link_closed_text =
    "Simulator link closed: its library did not return from an earlier call";

namespace {

// A copy of the data of each request, which the call fills or reads in place of the caller's
// buffers: a call that ends after its caller gave up on it must not reach them.
struct staged_list {
    // Same order and count as the caller's list, with each buffer pointing into the data entry of
    // the same index. A copy of this object would still point into the original, so it is shared
    // by pointer.
    std::vector<memory::request> requests;
    std::vector<std::vector<std::uint8_t>> data;

    explicit staged_list(const std::vector<memory::request>& list) : requests(list) {
        for (memory::request& r : requests) {
            const std::uint8_t* from = r.buffer;
            data.emplace_back(static_cast<std::size_t>(range_length(r.range)));
            // The old content is copied in for reads too, so bytes that the call does not fill go
            // back unchanged. A request without a buffer gets zeroed room, which copy_back then
            // ignores.
            if (from != nullptr) {
                std::copy(from, from + data.back().size(), data.back().begin());
            }
            // Stays valid while data grows, since moving the inner vectors keeps their storage in
            // place.
            r.buffer = data.back().data();
        }
    }

    void copy_back(std::vector<memory::request>& list) const {
        for (std::size_t i = 0; i < list.size() && i < data.size(); ++i) {
            if (list[i].buffer != nullptr) {
                std::copy(data[i].begin(), data[i].end(), list[i].buffer);
            }
        }
    }
};

} // namespace

bounded_simulator_comms::bounded_simulator_comms(std::unique_ptr<library_thread> thread,
                                                 std::shared_ptr<simulator_comms> inner)
    : thread_(std::move(thread)), inner_(std::move(inner)),
      remade_(std::make_shared<std::atomic<bool>>(false)) {
    // The thread releases the link when it stops, or never once a call has hung in it.
    thread_->keep(inner_);
    // Captures the shared flag and not this, because a link stuck in a call can outlive this
    // object.
    inner_->add_observer([remade = remade_] { *remade = true; });
    for (int i = 0; i < inner_->target_count(); ++i) {
        add_target(inner_->target(i).description());
    }
}

bounded_simulator_comms::~bounded_simulator_comms() {
    // The thread owns the link from here.
    inner_.reset();
    // Comes after inner_ is dropped. In the other order this object would hold the last reference,
    // and the link would be released on the destroying thread.
    thread_.reset();
}

void bounded_simulator_comms::run(const std::function<void(simulator_comms&)>& call) {
    // An earlier overrun is reported as simulator_error, unlike the overrun itself, which is a
    // transport_error; read_memory_list relies on that type.
    if (thread_->given_up()) {
        throw exceptions::simulator_error(library_link_closed_text);
    }
    const std::optional<std::uint64_t> limit = sap::reply_timeout_us(sap::library_timeout_variable);
    const std::uint64_t start = elapsed_timer::now_us();
    // The call holds the link itself, which outlives this object while the call runs.
    if (!thread_->run([call, inner = inner_] { call(*inner); }, limit)) {
        throw exceptions::transport_error(sap::comms_exception_prefix +
                                          sap::no_reply_text(elapsed_timer::now_us() - start));
    }
}

// The answer lives in shared memory, so a late call writes to storage that still exists. On an
// overrun run throws, and the answer is not read while the library thread may be setting it.
template <typename Answer>
Answer bounded_simulator_comms::ask(const std::function<Answer(simulator_comms&)>& question) {
    auto answer = std::make_shared<Answer>();
    run([question, answer](simulator_comms& link) { *answer = question(link); });
    return *answer;
}

void bounded_simulator_comms::ioctl(int target, std::uint32_t thread, std::uint32_t code,
                                    std::uint32_t count, std::uint32_t* words) {
    auto staged = std::make_shared<std::vector<std::uint32_t>>();
    if (words != nullptr) {
        // The words are copied in as well as back, so the call sees the caller's values. With null
        // words the staged vector stays empty, the link gets null, and the final copy writes
        // nothing.
        staged->assign(words, words + count);
    }
    const bool given = words != nullptr;
    run([=](simulator_comms& link) {
        link.ioctl(target, thread, code, count, given ? staged->data() : nullptr);
    });
    std::copy(staged->begin(), staged->end(), words);
}

void bounded_simulator_comms::read_memory(int target, std::uint32_t thread,
                                          zel::address_range range, std::uint8_t* buffer,
                                          std::uint8_t type) {
    auto staged =
        std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(range_length(range)));
    run([=](simulator_comms& link) {
        link.read_memory(target, thread, range, staged->data(), type);
    });
    // Reached only when the call succeeded; after a failure the caller's buffer is untouched.
    std::copy(staged->begin(), staged->end(), buffer);
}

void bounded_simulator_comms::write_memory(int target, std::uint32_t thread,
                                           zel::address_range range, const std::uint8_t* buffer,
                                           std::uint8_t type) {
    // Copied before the call starts, so the caller may free its buffer even if the library is
    // still reading. The buffer must hold the full length of the range.
    auto staged = std::make_shared<std::vector<std::uint8_t>>(
        buffer, buffer + static_cast<std::size_t>(range_length(range)));
    run([=](simulator_comms& link) {
        link.write_memory(target, thread, range, staged->data(), type);
    });
}

void bounded_simulator_comms::read_memory_list(int target, std::vector<memory::request>& list) {
    auto staged = std::make_shared<staged_list>(list);
    try {
        run([=](simulator_comms& link) { link.read_memory_list(target, staged->requests); });
    } catch (const exceptions::transport_error&) {
        // An overrun ends here, and the library thread may still be filling the staged data, so
        // nothing is copied back. Any other transport_error is treated the same way.
        throw;
    } catch (...) {
        // The requests before the failing one are done.
        staged->copy_back(list);
        throw;
    }
    staged->copy_back(list);
}

void bounded_simulator_comms::write_memory_list(int target,
                                                const std::vector<memory::request>& list) {
    auto staged = std::make_shared<staged_list>(list);
    run([=](simulator_comms& link) { link.write_memory_list(target, staged->requests); });
}

bool bounded_simulator_comms::has_memory_type(int target, std::uint8_t type) {
    return ask<bool>([=](simulator_comms& link) { return link.has_memory_type(target, type); });
}

bool bounded_simulator_comms::use_read_write_registers(int target) {
    // Asked directly, so it still gets an answer after the library thread has been given up.
    return inner_->use_read_write_registers(target);
}

bool bounded_simulator_comms::bypass_read_write_registers(int target) {
    return inner_->bypass_read_write_registers(target);
}

void bounded_simulator_comms::read_registers(int target, std::uint32_t thread,
                                             const std::vector<std::uint32_t>& indexes,
                                             std::vector<std::uint64_t>& values) {
    // Starts as a copy of values, so the link sees the size and content the caller passed; the
    // caller's vector is replaced only on success.
    auto staged = std::make_shared<std::vector<std::uint64_t>>(values);
    run([=](simulator_comms& link) { link.read_registers(target, thread, indexes, *staged); });
    values = *staged;
}

void bounded_simulator_comms::write_registers(int target, std::uint32_t thread,
                                              const std::vector<std::uint32_t>& indexes,
                                              const std::vector<std::uint64_t>& values) {
    // Capturing by value copies both vectors into the closure, although the parameters are
    // references.
    run([=](simulator_comms& link) { link.write_registers(target, thread, indexes, values); });
}

void bounded_simulator_comms::hard_reset() {
    *remade_ = false;
    run([](simulator_comms& link) { link.hard_reset(); });
    // Observers are told here, on the caller's thread and after the reset has returned, not on the
    // library thread where the flag was set. If the reset throws they are not told, and the next
    // reset clears the flag first.
    if (remade_->exchange(false)) {
        notify_observers();
    }
}

int bounded_simulator_comms::max_transfer_size() {
    return ask<int>([](simulator_comms& link) { return link.max_transfer_size(); });
}

std::string bounded_simulator_comms::statistics() {
    return ask<std::string>([](simulator_comms& link) { return link.statistics(); });
}

void bounded_simulator_comms::reset_target(int target) {
    run([=](simulator_comms& link) { link.reset_target(target); });
}

int bounded_simulator_comms::thread_count(int target) {
    return ask<int>([=](simulator_comms& link) { return link.thread_count(target); });
}

bool bounded_simulator_comms::dcl_events_supported() {
    return ask<bool>([](simulator_comms& link) { return link.dcl_events_supported(); });
}

std::shared_ptr<basic_simulator_comms>
bounded_comms_factory::create(const config::target_settings& settings, zel::logger& logger,
                              std::uint32_t session_parameter) {
    auto thread = std::make_unique<library_thread>();
    std::shared_ptr<basic_simulator_comms> made;
    // Libraries may insist on being used from the thread that connected them, so the link is
    // made there too; its making is not bounded, as it works on the caller's settings and logger.
    thread->run([&] { made = inner_->create(settings, logger, session_parameter); }, std::nullopt);
    // A link of any other type is handed back unwrapped, and the thread made above is destroyed on
    // return.
    auto link = std::dynamic_pointer_cast<simulator_comms>(made);
    if (!link) {
        return made;
    }
    return std::make_shared<bounded_simulator_comms>(std::move(thread), std::move(link));
}

} // namespace simulator
