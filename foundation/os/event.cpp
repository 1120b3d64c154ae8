#include "foundation/os/event.h"

namespace ipc {

namespace {

const char* const made_from_descriptor = "Cannot construct an event from another event if the "
                                         "event was constructed from a handle";

} // namespace

struct event::record {
    record() : reader(pipe::default_size), writer(reader) {}
    record(int descriptor, bool is_read_end)
        : reader(is_read_end ? descriptor : -1, pipe::end::read),
          writer(is_read_end ? -1 : descriptor, pipe::end::write), from_descriptor(true) {}

    read_pipe reader;
    write_pipe writer;
    bool from_descriptor = false;
};

event::event() : record_(std::make_shared<record>()) {}

event::event(int descriptor, bool is_read_end)
    : record_(std::make_shared<record>(descriptor, is_read_end)) {}

const event::record& event::checked(const event& other) const {
    if (other.record_->from_descriptor) {
        throw event_exception(made_from_descriptor);
    }
    return *other.record_;
}

event::event(const event& other) : record_((checked(other), other.record_)) {}

event& event::operator=(const event& other) {
    checked(other);
    record_ = other.record_;
    return *this;
}

event::~event() = default;

void event::set() {
    const unsigned char byte = 0;
    record_->writer.write(&byte, 1, 1);
}

bool event::wait(std::int64_t microseconds) {
    record_->reader.set_timeout(microseconds);
    unsigned char byte = 0;
    return record_->reader.read(&byte, 1, 1);
}

bool event::is_set() const {
    return record_->reader.available() > 0;
}

int event::write_handle() const {
    return checked(*this).writer.handle();
}

int event::read_handle() const {
    return checked(*this).reader.handle();
}

} // namespace ipc
