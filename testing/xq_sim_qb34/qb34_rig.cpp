#include "testing/xq_sim_qb34/qb34_rig.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

namespace xq_testing {

namespace {

// The engine's nodes with the rig's lock held for every call into the engine. The DMA buffer
// is handed out as the engine maps it: its contents move only through the locked transfers.
// What make gives, made with the lock held and then wrapped to hold it too; null stays null.
template <typename Locked, typename Make>
auto wrapped(std::mutex& lock, Make make) -> std::unique_ptr<typename Locked::inner_type> {
    std::unique_ptr<typename Locked::inner_type> inner;
    {
        // The inner block releases the mutex before the wrapper is built; inner is declared
        // outside it so that the result outlives the lock.
        const std::lock_guard<std::mutex> held(lock);
        inner = make();
    }
    if (!inner) {
        return nullptr;
    }
    return std::make_unique<Locked>(std::move(inner), lock);
}

// inner_type names the interface that wrapped() returns, and the constructor takes its arguments
// in the order wrapped() passes them. A new wrapper made through wrapped() needs both.
class locked_window : public qb34::register_window {
public:
    using inner_type = qb34::register_window;
    locked_window(std::unique_ptr<qb34::register_window> inner, std::mutex& lock)
        : inner_(std::move(inner)), lock_(lock) {}
    std::size_t size() const override { return inner_->size(); }
    std::uint32_t read(std::uint32_t offset) override {
        const std::lock_guard<std::mutex> held(lock_);
        return inner_->read(offset);
    }
    void write(std::uint32_t offset, std::uint32_t value) override {
        const std::lock_guard<std::mutex> held(lock_);
        inner_->write(offset, value);
    }

private:
    std::unique_ptr<qb34::register_window> inner_;
    std::mutex& lock_;
};

class locked_file : public qb34::device_file {
public:
    using inner_type = qb34::device_file;
    locked_file(std::unique_ptr<qb34::device_file> inner, std::mutex& lock)
        : inner_(std::move(inner)), lock_(lock) {}
    ~locked_file() override {
        // The reset is explicit because members are destroyed only after this body ends, when the
        // guard has already let go. Left to the member's own destruction, the engine's file would
        // close without the lock.
        const std::lock_guard<std::mutex> held(lock_);
        inner_.reset();
    }
    std::unique_ptr<qb34::register_window> map_registers(std::size_t bytes) override {
        // wrapped() takes the lock itself; holding it here as well would lock the same mutex twice
        // on one thread.
        return wrapped<locked_window>(lock_, [&] { return inner_->map_registers(bytes); });
    }
    void* map_buffer(std::size_t bytes, bool writable) override {
        const std::lock_guard<std::mutex> held(lock_);
        return inner_->map_buffer(bytes, writable);
    }
    long send_buffer(std::size_t bytes) override {
        // Held for the whole transfer, so a control line waits until it has finished and cannot
        // change the capture halfway through.
        const std::lock_guard<std::mutex> held(lock_);
        return inner_->send_buffer(bytes);
    }
    long fill_buffer(std::size_t bytes) override {
        const std::lock_guard<std::mutex> held(lock_);
        return inner_->fill_buffer(bytes);
    }
    int control(unsigned long request, void* argument) override {
        const std::lock_guard<std::mutex> held(lock_);
        return inner_->control(request, argument);
    }

private:
    std::unique_ptr<qb34::device_file> inner_;
    std::mutex& lock_;
};

// Has no inner_type, as qb34_rig::nodes() builds it directly and not through wrapped().
class locked_nodes : public qb34::device_nodes {
public:
    locked_nodes(std::unique_ptr<qb34::device_nodes> inner, std::mutex& lock)
        : inner_(std::move(inner)), lock_(lock) {}
    std::unique_ptr<qb34::device_file> open(qb34::node which) override {
        return wrapped<locked_file>(lock_, [&] { return inner_->open(which); });
    }
    long page_size() override {
        const std::lock_guard<std::mutex> held(lock_);
        return inner_->page_size();
    }

private:
    std::unique_ptr<qb34::device_nodes> inner_;
    std::mutex& lock_;
};

std::size_t size_of(const std::string& text) {
    std::size_t used = 0;
    // Base 0 lets the prefix choose the base: "0x100" gives 256, "100" gives 100 and "010" gives
    // 8. Text without a leading number, such as a missing argument, makes stoull throw, and
    // command() turns that into an error reply.
    const unsigned long long value = std::stoull(text, &used, 0);
    // stoull stops quietly at the first character it cannot use: for "12k" used is 2 but the size
    // is 3, so the text is refused.
    if (used != text.size()) {
        throw std::invalid_argument("not a number: " + text);
    }
    return static_cast<std::size_t>(value);
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // One check covers a failed open too, since writing to a stream that did not open leaves it
    // failed.
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

// The file the trace driver was last told to write: the attribute holds its name, ending with
// a NUL.
std::string told_file(const std::string& attribute) {
    std::ifstream in(attribute, std::ios::binary);
    std::string name((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Whatever follows the first NUL is dropped: "a.raw", NUL, "x" gives "a.raw". An attribute
    // that is missing or starts with a NUL ends up as an empty name and is refused below.
    const std::size_t end = name.find('\0');
    if (end != std::string::npos) {
        name.resize(end);
    }
    if (name.empty()) {
        throw std::runtime_error("the trace driver was told no file");
    }
    return name;
}

int mode_number(trace_capture_buffer::mode mode) {
    switch (mode) {
    case trace_capture_buffer::mode::single:
        return 1;
    case trace_capture_buffer::mode::circular:
        return 2;
    case trace_capture_buffer::mode::streaming:
        return 3;
    case trace_capture_buffer::mode::idle:
        break;
    }
    return 0;
}

// The null result is what chain_of() and the "tcb manager" line test for.
std::shared_ptr<coherence_manager_tap> manager_of(const std::string& description) {
    if (description.empty()) {
        return nullptr;
    }
    return std::make_shared<coherence_manager_tap>(
        parse_coherence_manager_description(description));
}

std::vector<std::shared_ptr<device>> chain_of(std::shared_ptr<device> core,
                                              std::shared_ptr<device> manager) {
    std::vector<std::shared_ptr<device>> taps{std::move(core)};
    if (manager) {
        taps.push_back(std::move(manager));
    }
    return taps;
}

// The space before each key is part of the format: the tests find a value by searching for " a="
// and the like.
std::string block_values(const trace_control_block& block) {
    using control = trace_control_block::control;
    std::ostringstream out;
    out << "tcb a=" << block.control_value(control::a) << " b=" << block.control_value(control::b)
        << " c=" << block.control_value(control::c) << " d=" << block.control_value(control::d)
        << " e=" << block.control_value(control::e) << " config=" << block.config();
    return out.str();
}

} // namespace

// Members are initialised in the order the class declares them, and this list relies on it: the
// chain needs both TAPs, and the engine needs the chain.
qb34_rig::qb34_rig(const options& given)
    : options_(given), device_(mips_core::make_tap(parse_mips32_description(given.core))),
      manager_(manager_of(given.manager)),
      chain_(std::make_shared<chain_model>(chain_of(device_, manager_))), engine_(chain_) {
    // The cast is unchecked; it holds because device_ came from mips_core::make_tap.
    port_ = std::make_unique<board_trace_port>(
        *std::static_pointer_cast<mips_core>(device_->target()), given.frame_bytes);
    // The callback keeps a plain pointer, so port_ must not be replaced while the capture can
    // still ask for bytes.
    board_trace_port* port = port_.get();
    capture_ = std::make_shared<trace_capture_buffer>(
        1, [port](std::size_t bytes) { return port->emit(bytes); });
    engine_.attach_capture(capture_);
}

qb34_rig::~qb34_rig() = default;

std::unique_ptr<qb34::device_nodes> qb34_rig::nodes() {
    return std::make_unique<locked_nodes>(engine_.nodes(), lock_);
}

std::string qb34_rig::command(const std::string& line) {
    std::istringstream words(line);
    std::string verb;
    std::string argument;
    // Only the first two words count, so a path given to "emitted" cannot contain white space. A
    // blank line leaves verb empty and ends as an unknown control line.
    words >> verb >> argument;
    try {
        const std::lock_guard<std::mutex> held(lock_);
        return run(verb, argument);
    } catch (const std::exception& e) {
        return std::string("error ") + e.what();
    }
}

// Expects lock_ to be held by the caller. Failures leave as exceptions, which command() turns into
// replies.
std::string qb34_rig::run(const std::string& verb, const std::string& argument) {
    trace_capture_buffer& capture = *capture_;
    if (verb == "feed") {
        // The reply carries what was taken, not what was asked for: a stopped capture answers "fed
        // 0".
        return "fed " + std::to_string(capture.advance(size_of(argument)));
    }
    if (verb == "drain") {
        return "drained " + std::to_string(capture.drain(size_of(argument)));
    }
    if (verb == "dma") {
        capture.inject_dma_status(static_cast<std::uint32_t>(size_of(argument)));
        return "dma " + std::to_string(capture.dma_status());
    }
    if (verb == "pll") {
        capture.set_pll_locked(size_of(argument) != 0);
        return std::string("pll ") + (capture.pll_locked() ? "1" : "0");
    }
    if (verb == "state") {
        std::ostringstream out;
        out << "state mode=" << mode_number(capture.capture())
            << " port=" << (capture.port_enabled() ? 1 : 0) << " fill=" << capture.fill_level()
            << " size=" << capture.size() << " emitted=" << port_->emitted().size()
            << " sent=" << capture.sent().size();
        return out.str();
    }
    if (verb == "emitted") {
        // The file is closed before the reply is made, so a test may read it as soon as the reply
        // arrives.
        write_file(argument, port_->emitted());
        return "emitted " + std::to_string(port_->emitted().size());
    }
    if (verb == "tcb") {
        const trace_control_block* block = nullptr;
        if (argument == "core") {
            block = device_->trace_block().get();
        } else if (argument == "manager" && manager_) {
            block = &manager_->trace_block();
        }
        // Catches an unknown name, "manager" on a chain without one, and a core that has no block.
        if (block == nullptr) {
            throw std::invalid_argument("no trace control block: " + argument);
        }
        return block_values(*block);
    }
    if (verb == "save") {
        // The name is read afresh at each save, so the bytes go to the file named last.
        const std::string path = told_file(options_.places.trace_attribute);
        write_file(path, capture.sent());
        return "saved " + std::to_string(capture.sent().size()) + " " + path;
    }
    throw std::invalid_argument("unknown control line: " + verb);
}

} // namespace xq_testing
