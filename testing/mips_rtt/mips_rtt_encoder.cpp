#include "mips_rtt_encoder.h"

#include <cstdio>
#include <map>
#include <tuple>

namespace mips_rtt_stand_in {

namespace {

void Put(std::string& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFFu));
    }
}

std::uint64_t Get(const std::string& in, std::size_t at, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        value = (value << 8) | static_cast<unsigned char>(in[at + i]);
    }
    return value;
}

std::size_t RecordSize(std::uint32_t version) {
    return version <= 1 ? 32 : 56;
}

// The Ulvix events the encoder writes in turn: the kind and what the text says.
struct UlvixPlan {
    std::uint32_t kind;
    const char* format;
};
const UlvixPlan ulvix_plans[] = {
    {0, "enter isr = 0x%08x 0x%08x"},
    {1, "exit isr = 0x%08x 0x%08x"},
    {3, "hot wire = 0x%08x 0x%08x"},
    {7, nullptr},
    {8, "back trace = 0x%08x"},
    {9, "raise isr = 0x%08x"},
    {10, "lower isr = 0x%08x 0x%08x"},
    {2, ""},
    // Kinds that start no event; their id still leaves a start sample in the store.
    {5, nullptr},
    {16, nullptr},
};

std::size_t WordsOf(std::uint32_t kind, bool newEncoding) {
    switch (kind) {
    case 0:
    case 1:
    case 3:
    case 10:
        return 2;
    case 2:
    case 8:
    case 9:
        return 1;
    case 7:
        return newEncoding ? 3 : 5;
    default:
        return 0;
    }
}

std::uint64_t IdOf(std::uint32_t kind, bool newEncoding) {
    if (kind == 0) {
        return 0;
    }
    if (kind == 16) {
        // Bits 31 and 63 equal and not zero.
        return 0x1234;
    }
    return 0x80000000u | (newEncoding ? kind - 1 : kind);
}

std::string Text(std::uint32_t kind, const std::vector<std::uint64_t>& words) {
    char text[160];
    if (kind == 7) {
        std::string all = "context switch = ";
        for (const std::uint64_t word : words) {
            std::snprintf(text, sizeof text, "0x%08x ", static_cast<unsigned>(word));
            all += text;
        }
        return all;
    }
    for (const UlvixPlan& plan : ulvix_plans) {
        if (plan.kind == kind && plan.format != nullptr) {
            std::snprintf(text, sizeof text, plan.format, static_cast<unsigned>(words[0]),
                          words.size() > 1 ? static_cast<unsigned>(words[1]) : 0u);
            return text;
        }
    }
    return std::string();
}

// What the loader must make of the records: the thread of each key in order of first
// appearance, counter records and the Ulvix words an event takes dropped, the ASID of the
// latest mode record up to version 1.
std::vector<std::vector<Stored>> Model(const std::vector<Record>& records, std::uint32_t version,
                                       bool newEncoding) {
    std::vector<std::vector<Stored>> stored;
    std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>, std::size_t> threads;
    std::map<std::size_t, std::uint64_t> lastMode;
    struct Open {
        std::size_t thread, position;
        std::uint32_t kind;
        std::vector<std::uint64_t> words;
        bool started = false;
    };
    std::map<std::size_t, Open> open;
    for (const Record& r : records) {
        const std::uint32_t asid = version >= 2 ? r.asid : (r.attributes >> 8) & 0xFFu;
        const auto key = std::make_tuple(asid, r.attributes >> 24, (r.attributes >> 16) & 0xFFu);
        const auto [found, added] = threads.emplace(key, stored.size());
        if (added) {
            stored.emplace_back();
        }
        const std::size_t t = found->second;
        if (r.kind == kCounterKind) {
            continue;
        }
        if (r.kind == kUserTraceKind) {
            if (r.address == 2) {
                auto event = open.find(t);
                if (event != open.end() && event->second.started &&
                    event->second.words.size() < WordsOf(event->second.kind, newEncoding)) {
                    event->second.words.push_back(r.data);
                    if (event->second.words.size() == WordsOf(event->second.kind, newEncoding)) {
                        stored[t][event->second.position].event =
                            Text(event->second.kind, event->second.words);
                    }
                    continue;
                }
            } else if (r.address != 1) {
                continue;
            }
        }
        Stored s{r.frame, r.address, r.data, r.kind, asid, {}};
        if (r.kind == kInitModeKind || r.kind == kModeChangeKind) {
            lastMode[t] = r.data;
        }
        if (version <= 1 && lastMode.count(t) != 0) {
            s.task = static_cast<std::uint32_t>(lastMode[t] & 0xFFu);
        }
        if (r.kind == kUserTraceKind && r.address == 1) {
            // The kind the loader decodes from the id under its encoding.
            const std::uint64_t id = r.data;
            const bool b31 = (id >> 31) & 1;
            const bool b63 = (id >> 63) & 1;
            std::uint32_t kind = 16;
            if (b31 != b63 || id == 0) {
                std::uint64_t m = id & ~((std::uint64_t{1} << 31) | (std::uint64_t{1} << 63));
                m += newEncoding && b31 != b63 ? 1 : 0;
                kind = m <= 15 ? static_cast<std::uint32_t>(m) : 16;
            }
            if (WordsOf(kind, newEncoding) > 0) {
                open[t] = Open{t, stored[t].size(), kind, {}, true};
            }
        }
        stored[t].push_back(s);
    }
    return stored;
}

} // namespace

std::string HeaderBytes(char endian, std::uint32_t version) {
    std::string out = "MIP";
    out.push_back(endian);
    Put(out, version, 4);
    return out;
}

std::string RecordBytes(const Record& r, std::uint32_t version) {
    std::string out;
    Put(out, r.frame, 8);
    Put(out, r.address, 8);
    Put(out, r.data, 8);
    Put(out, r.kind, 4);
    Put(out, r.attributes, 4);
    if (version >= 2) {
        Put(out, r.counterIndex, 4);
        Put(out, r.eventId, 4);
        // Two words the loader does not read.
        Put(out, 0x5A5A5A5Au, 4);
        Put(out, 0xA5A5A5A5u, 4);
        Put(out, r.asid, 4);
        Put(out, r.instruction, 4);
    }
    return out;
}

Encoded Encode(const Scenario& scenario, const std::vector<std::uint64_t>& pcs) {
    Encoded encoded;
    std::vector<Record>& records = encoded.records;
    const auto attributes = [&](const Thread& thread, std::uint32_t flags) {
        // From version 2 on the attribute byte is not the ASID: it must not be taken for it.
        const std::uint32_t byte =
            scenario.version >= 2 ? (thread.asid + 0x55u) & 0xFFu : thread.asid & 0xFFu;
        return (thread.core << 24) | ((thread.tc & 0xFFu) << 16) | (byte << 8) | flags;
    };
    const auto add = [&](const Thread& thread, std::uint32_t kind, std::uint64_t address,
                         std::uint64_t data, std::uint32_t flags) -> Record& {
        Record r;
        r.frame = records.size();
        r.kind = kind;
        r.address = address;
        r.data = data;
        r.attributes = attributes(thread, flags);
        r.asid = thread.asid;
        records.push_back(r);
        return records.back();
    };
    struct Progress {
        std::size_t next = 0;
        std::size_t plan = 0;
        std::vector<std::uint64_t> pending;
        std::uint32_t mode = 0;
        std::uint32_t events = 0;
    };
    std::vector<Progress> progress(scenario.threads.size());
    for (std::size_t t = 0; t < scenario.threads.size(); ++t) {
        const Thread& thread = scenario.threads[t];
        // Every other thread starts with an init mode record; the others carry their own ASID
        // until their first mode change.
        if (t % 2 == 0) {
            add(thread, kInitModeKind, 0, 0x100u | ((thread.asid + 1) & 0xFFu), 0);
        }
        // A data word with no event before it stays in the store.
        add(thread, kUserTraceKind, 2, 0xDEAD0000u + t, 0);
    }
    bool more = true;
    while (more) {
        more = false;
        for (std::size_t t = 0; t < scenario.threads.size(); ++t) {
            const Thread& thread = scenario.threads[t];
            Progress& p = progress[t];
            for (std::uint32_t k = 0; k < scenario.chunk && p.next < pcs.size(); ++k) {
                Record& pc = add(thread, kPcKind, pcs[p.next], 0, 1);
                pc.instruction = static_cast<std::uint32_t>(pcs[p.next] * 2654435761u);
                ++p.next;
                // One waiting word of the thread's event after each PC.
                if (!p.pending.empty()) {
                    add(thread, kUserTraceKind, 2, p.pending.front(), 0);
                    p.pending.erase(p.pending.begin());
                    if (p.pending.empty() && p.events % 3 == 0) {
                        // A word past the complete event stays.
                        add(thread, kUserTraceKind, 2, 0xFEED0000u + p.events, 0);
                    }
                }
                if (scenario.modeEvery != 0 && p.next % scenario.modeEvery == 0) {
                    ++p.mode;
                    add(thread, kModeChangeKind, 0,
                        0x300u | ((thread.asid + 0x20u + p.mode % 7) & 0xFFu), 0);
                }
                if (scenario.counterEvery != 0 && p.next % scenario.counterEvery == 0) {
                    Record& counter = add(thread, kCounterKind, p.next % 4, p.next * 3, 0);
                    counter.counterIndex = p.next % 4;
                    counter.eventId = 0x40u + p.next % 4;
                }
                if (scenario.ulvixEvery != 0 && p.next % scenario.ulvixEvery == 0 &&
                    p.pending.empty()) {
                    const UlvixPlan& plan =
                        ulvix_plans[p.plan++ % (sizeof ulvix_plans / sizeof ulvix_plans[0])];
                    ++p.events;
                    add(thread, kUserTraceKind, 1, IdOf(plan.kind, scenario.newEncoding), 0);
                    const std::size_t words = WordsOf(plan.kind, scenario.newEncoding);
                    for (std::size_t w = 0; w < words; ++w) {
                        p.pending.push_back((std::uint64_t{0xABC00000u + t} << 32) |
                                            (0x1000u * p.events + w));
                    }
                }
            }
            more = more || p.next < pcs.size();
        }
    }
    const std::size_t size = RecordSize(scenario.version);
    std::string& bytes = encoded.bytes;
    if (scenario.header) {
        bytes = HeaderBytes(scenario.endian, scenario.version);
    }
    for (const Record& r : records) {
        bytes += RecordBytes(r, scenario.version);
    }
    std::uint32_t cut = scenario.cut;
    if (cut >= size) {
        cut = static_cast<std::uint32_t>(size - 1);
    }
    if (cut > 0 && !records.empty()) {
        bytes.resize(bytes.size() - cut);
        // The last record reads as its bytes with zeros in place of those cut.
        std::string last = bytes.substr(bytes.size() - (size - cut));
        last.append(cut, '\0');
        Record& r = records.back();
        r.frame = Get(last, 0, 8);
        r.address = Get(last, 8, 8);
        r.data = Get(last, 16, 8);
        r.kind = static_cast<std::uint32_t>(Get(last, 24, 4));
        r.attributes = static_cast<std::uint32_t>(Get(last, 28, 4));
        if (size > 32) {
            r.asid = static_cast<std::uint32_t>(Get(last, 48, 4));
        }
    }
    encoded.stored = Model(records, scenario.version, scenario.newEncoding);
    return encoded;
}

std::string StoredJson(const Encoded& encoded) {
    std::string out = "[";
    char text[128];
    for (std::size_t t = 0; t < encoded.stored.size(); ++t) {
        out += t == 0 ? "[" : ",\n[";
        for (std::size_t s = 0; s < encoded.stored[t].size(); ++s) {
            const Stored& stored = encoded.stored[t][s];
            std::snprintf(text, sizeof text, "%s[%llu,%llu,%llu,%u,%u,\"", s == 0 ? "" : ",",
                          static_cast<unsigned long long>(stored.frame),
                          static_cast<unsigned long long>(stored.address),
                          static_cast<unsigned long long>(stored.data), stored.kind, stored.task);
            out += text;
            out += stored.event;
            out += "\"]";
        }
        out += "]";
    }
    return out + "]\n";
}

} // namespace mips_rtt_stand_in
