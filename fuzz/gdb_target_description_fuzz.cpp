// Target descriptions as a GDB remote protocol server may serve them: the first byte sets the
// chunk size the server answers qXfer reads with, the rest holds "target.xml" and then the files
// it may include, separated by NUL bytes, each included file as its name, a line end and its
// text. The client reads the description as it does at construction, then again from the held
// document. Every register it takes is within the size and number bounds, sits in the "g" block
// no further than the registers numbered below it can reach, the address kind follows the core
// feature, and reading again gives the same features.
// Seeds: the descriptions Debian's gdbserver serves for a 32-bit x86 and an x86-64 program, one
// of them split into included files.

#include "debug/gdb/gdb_client.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

namespace {

// A server answering in memory: qXfer reads of "features" from the files, anything else with the
// empty reply.
class FileTransport : public CGdbTransport {
public:
    FileTransport(std::map<std::string, std::string> files, std::size_t chunk)
        : files_(std::move(files)), chunk_(chunk) {}

    void SendString(const std::string& text) override { SendBytes(text.data(), text.size()); }
    void SendBytes(const void* data, std::size_t length) override {
        inbox_.append(static_cast<const char*>(data), length);
        for (;;) {
            const std::size_t start = inbox_.find('$');
            const std::size_t end = inbox_.find('#', start == std::string::npos ? 0 : start);
            if (start == std::string::npos || end == std::string::npos || inbox_.size() < end + 3) {
                if (start == std::string::npos)
                    inbox_.clear();
                return;
            }
            const std::string payload = inbox_.substr(start + 1, end - start - 1);
            inbox_.erase(0, end + 3);
            outbox_ += "+" + CGdbPacketLayer::Frame(Answer(payload));
        }
    }
    std::size_t Receive(void* buffer, std::size_t capacity) override {
        const std::size_t n = std::min(capacity, outbox_.size());
        outbox_.copy(static_cast<char*>(buffer), n);
        outbox_.erase(0, n);
        return n;
    }
    bool HasData() override { return !outbox_.empty(); }
    bool IsConnected() override { return true; }

private:
    std::string Answer(const std::string& payload) {
        static const std::string read = "qXfer:features:read:";
        if (payload.compare(0, read.size(), read) != 0)
            return std::string();
        const std::size_t colon = payload.rfind(':');
        const std::string annex = payload.substr(read.size(), colon - read.size());
        unsigned long long offset = 0, length = 0;
        if (std::sscanf(payload.c_str() + colon + 1, "%llx,%llx", &offset, &length) != 2)
            return "E01";
        const auto found = files_.find(annex);
        if (found == files_.end())
            return "E00";
        const std::string& text = found->second;
        if (offset >= text.size())
            return "l";
        const std::string part = text.substr(offset, std::min<unsigned long long>(length, chunk_));
        std::string reply = offset + part.size() == text.size() ? "l" : "m";
        for (const char c : part) {
            if (c == '$' || c == '#' || c == '}' || c == '*')
                reply += {'}', static_cast<char>(c ^ 0x20)};
            else
                reply += c;
        }
        return reply;
    }

    std::map<std::string, std::string> files_;
    std::size_t chunk_;
    std::string inbox_;
    std::string outbox_;
};

bool SameFeatures(const std::map<std::string, GdbFeature>& a,
                  const std::map<std::string, GdbFeature>& b) {
    if (a.size() != b.size())
        return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        if (i->first != j->first || i->second.name != j->second.name ||
            i->second.registers.size() != j->second.registers.size())
            return false;
        for (auto r = i->second.registers.begin(), s = j->second.registers.begin();
             r != i->second.registers.end(); ++r, ++s)
            if (r->first != s->first || r->second.number != s->second.number ||
                r->second.size != s->second.size || r->second.offset != s->second.offset ||
                r->second.type != s->second.type)
                return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::size_t chunk = 16 + std::size_t(data[0]) * 16;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::map<std::string, std::string> files;
    std::size_t from = 0;
    for (bool first = true;; first = false) {
        const std::size_t nul = rest.find('\0', from);
        const std::string piece = rest.substr(from, nul == std::string::npos ? nul : nul - from);
        if (first) {
            files["target.xml"] = piece;
        } else {
            const std::size_t line = piece.find('\n');
            if (line != std::string::npos)
                files[piece.substr(0, line)] = piece.substr(line + 1);
        }
        if (nul == std::string::npos)
            break;
        from = nul + 1;
    }

    CGDBClient client(std::make_shared<FileTransport>(std::move(files), chunk));
    const std::map<std::string, GdbFeature> features = client.GetTargetFeatures();
    for (const auto& feature : features) {
        for (const auto& r : feature.second.registers) {
            const GdbRegister& reg = r.second;
            if (reg.size < 1 || reg.size > CGDBClient::kMaxBitSize ||
                reg.number > CGDBClient::kMaxRegisterNumber ||
                std::uint64_t(reg.offset) > std::uint64_t(reg.number) * CGDBClient::kMaxBitSize / 8)
                std::abort();
        }
    }
    const std::uint32_t core = client.CoreRegisterSize();
    const int kind = client.AddressKind();
    if (core > CGDBClient::kMaxBitSize || kind != (core == 0 ? 0 : core == 32 ? 1 : 2))
        std::abort();
    client.ReadTargetDescription();
    if (!SameFeatures(features, client.GetTargetFeatures()))
        std::abort();
    return 0;
}
