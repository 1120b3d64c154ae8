#include "testing/linux_stub_stand_in/linux_stub_stand_in.h"

#include <algorithm>

namespace xq_test {

namespace {

std::uint32_t BigAt(const linux_stub_stand_in::Bytes& data, std::size_t at, int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        value = value << 8 | data.at(at + static_cast<std::size_t>(i));
    }
    return value;
}

void PutBigValue(linux_stub_stand_in::Bytes& out, std::uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

} // namespace

linux_stub_stand_in::linux_stub_stand_in()
    : bound_(zel::sockets::udp::bind_any_port(zel::ip_address::loopback())) {
    server_ = std::thread([this] { Serve(); });
}

linux_stub_stand_in::~linux_stub_stand_in() {
    Stop();
}

void linux_stub_stand_in::Stop() {
    if (server_.joinable()) {
        // An empty datagram queues behind the questions already sent.
        zel::sockets::udp::socket stopper = zel::sockets::udp::open_unbound();
        stopper.send_to("", 0, 0, Address());
        server_.join();
    }
}

zel::sockets::ip_address_with_port linux_stub_stand_in::Address() const {
    return {zel::ip_address::loopback(), bound_.port};
}

std::string linux_stub_stand_in::AddressText() const {
    return "127.0.0.1:" + std::to_string(bound_.port.get());
}

void linux_stub_stand_in::MapObject(const std::string& name, std::uint32_t base) {
    std::lock_guard<std::mutex> lock(mutex_);
    objects_.emplace_back(name, base);
}

void linux_stub_stand_in::UnmapObject(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    objects_.erase(std::remove_if(objects_.begin(), objects_.end(),
                                  [&](const auto& object) { return object.first == name; }),
                   objects_.end());
}

void linux_stub_stand_in::BeginChange() {
    std::lock_guard<std::mutex> lock(mutex_);
    listState_ = 1;
}

void linux_stub_stand_in::EndChange() {
    std::lock_guard<std::mutex> lock(mutex_);
    listState_ = 0;
}

linux_stub_stand_in::Bytes linux_stub_stand_in::LoadedObjectList() const {
    std::lock_guard<std::mutex> lock(mutex_);
    Bytes list;
    PutBigValue(list, listState_, 4);
    for (const auto& [name, base] : objects_) {
        const std::size_t length = (8 + name.size() + 1 + 3) / 4 * 4;
        PutBigValue(list, static_cast<std::uint32_t>(length), 4);
        PutBigValue(list, base, 4);
        list.insert(list.end(), name.begin(), name.end());
        list.resize(list.size() + length - 8 - name.size(), 0);
    }
    return list;
}

void linux_stub_stand_in::ReplaceList(Bytes bytes, std::optional<std::uint32_t> count) {
    std::lock_guard<std::mutex> lock(mutex_);
    replacement_ = std::move(bytes);
    replacementCount_ = count;
}

std::vector<std::uint32_t> linux_stub_stand_in::ListRequests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return listRequests_;
}

std::vector<std::string> linux_stub_stand_in::Received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

void linux_stub_stand_in::Serve() {
    Bytes buffer(2048);
    for (;;) {
        zel::sockets::ip_address_with_port sender;
        const std::size_t length =
            bound_.socket.receive_from(buffer.data(), buffer.size(), 0, sender);
        if (length == 0) {
            return;
        }
        const Bytes question(buffer.begin(), buffer.begin() + static_cast<long>(length));
        const std::uint16_t code = static_cast<std::uint16_t>(BigAt(question, 4, 2));
        {
            std::lock_guard<std::mutex> lock(mutex_);
            received_.push_back(Describe(question));
        }
        if (unanswered > 0) {
            --unanswered;
            continue;
        }
        if (staleAnswerFirst) {
            Bytes stale;
            PutBigValue(stale, BigAt(question, 0, 4) - 1, 4);
            PutBigValue(stale, code | 0x8000u, 2);
            PutBigValue(stale, 0, 2);
            PutBigValue(stale, 99, 4);
            PutBigValue(stale, 99, 4);
            PutBigValue(stale, 99, 4);
            bound_.socket.send_to(stale.data(), stale.size(), 0, sender);
        }
        Bytes answer;
        PutBigValue(answer, BigAt(question, 0, 4), 4);
        PutBigValue(answer, code | 0x8000u, 2);
        PutBigValue(answer, refuse ? 1 : 0, 2);
        AppendData(code, question, answer);
        if (truncate) {
            answer.resize(answer.size() - 1);
        }
        bound_.socket.send_to(answer.data(), answer.size(), 0, sender);
    }
}

void linux_stub_stand_in::AppendData(std::uint16_t code, const Bytes& question, Bytes& answer) {
    switch (code) {
    case kOSKind:
        PutBigValue(answer, osKind, 4);
        PutBigValue(answer, threadCount, 4);
        PutBigValue(answer, static_cast<std::uint32_t>(version.load()), 4);
        break;
    case kBreakInstruction:
        answer.push_back(breakSize);
        answer.insert(answer.end(), breakInstruction.begin(), breakInstruction.end());
        PutBigValue(answer,
                    static_cast<std::uint32_t>(properties.size()) + (overstateProperties ? 1 : 0),
                    4);
        for (const auto& property : properties) {
            answer.insert(answer.end(), property.begin(), property.end());
        }
        break;
    case kItem:
        PutBigValue(answer, item116, 4);
        break;
    case kLoadedObjects: {
        const std::uint32_t address = question.size() >= 16 ? BigAt(question, 12, 4) : 0;
        Bytes list;
        std::optional<std::uint32_t> count;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            listRequests_.push_back(address);
            if (replacement_) {
                list = *replacement_;
                count = replacementCount_;
            }
        }
        if (list.empty() && !count) {
            list = LoadedObjectList();
        }
        PutBigValue(answer, count.value_or(static_cast<std::uint32_t>(list.size())), 4);
        answer.insert(answer.end(), list.begin(), list.end());
        break;
    }
    default:
        break;
    }
}

std::string linux_stub_stand_in::Describe(const Bytes& question) {
    std::string text =
        std::to_string(BigAt(question, 4, 2)) + " " + std::to_string(BigAt(question, 6, 2)) + "/" +
        std::to_string(BigAt(question, 8, 2)) + "/" + std::to_string(BigAt(question, 10, 1));
    for (std::size_t i = 12; i < question.size(); ++i) {
        text += " " + std::to_string(question[i]);
    }
    return text;
}

} // namespace xq_test
