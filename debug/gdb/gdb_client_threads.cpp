// The process side of the GDB remote protocol client: feature negotiation, thread selection and
// listing, killing, the symbol lookups the server asks for, the dynamic linker read out of
// target memory, the auxiliary vector, shared-library lists and the shader objects. Every walk
// over what the server or the target's memory gives ends after a fixed count.

#include "debug/gdb/gdb_client.h"

#include "debug/gdb/raw_file_from_image.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "symbols/lo_symbol_table.h"
#include "xml/dom_exception.h"
#include "xml/node.h"
#include "xml/parser.h"

#include <boost/algorithm/string/split.hpp>
#include <cstdio>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <set>

namespace {

// Bounds of the walks over what the server and the target's memory give.
constexpr int kMaxThreadListReplies = 4096;
constexpr std::size_t kMaxListedThreads = 65536;
constexpr int kMaxSymbolRequests = 4096;
constexpr int kMaxLinkMapEntries = 4096;
// ReadCString fetches text this many bytes at a time, so that a short string costs one memory read
// rather than one per character.
constexpr std::size_t kCStringWindow = 32;

// The auxiliary-vector type of the program interpreter's load base.
constexpr std::uint64_t kAuxvInterpreterBase = 7;

const char* const kShaderObject = "Drevan";

// The pieces between the separators, empty ones kept.
std::vector<std::string> Pieces(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    // Because empty pieces are kept, "a::b" yields three pieces and an empty text yields one empty
    // piece, so the result has at least one element.
    boost::algorithm::split(pieces, text, [separator](char c) { return c == separator; });
    return pieces;
}

// An unsigned word of `size` bytes (at most 8) in the byte order named.
std::uint64_t TargetWord(const std::uint8_t* bytes, std::size_t size, bool big_endian) {
    std::uint64_t value = 0;
    // The loop starts with the most significant byte. For the bytes 12 34, big-endian takes 12
    // first and shifts it by 8, giving 0x1234, while little-endian takes 34 first and gives
    // 0x3412. The cast to 64 bits must come before the shift, which reaches 56 for an 8-byte word.
    for (std::size_t i = 0; i < size; ++i)
        value |= std::uint64_t(bytes[big_endian ? i : size - 1 - i]) << (8 * (size - 1 - i));
    return value;
}

// Overwrites four bytes that must already be in the string. ReadLinkMap relies on this to change
// its leading word after the block has been started.
void PutBigEndian32(std::string& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (24 - 8 * i));
}

void AppendBigEndian32(std::string& out, std::uint32_t value) {
    // The string grows first because PutBigEndian32 only writes in place.
    out.append(4, '\0');
    PutBigEndian32(out, out.size() - 4, value);
}

} // namespace

// Announces the client's features and acts on the server's semicolon-separated answer in the order
// it lists them. A ClientError from one of the commands ends the negotiation and reaches
// UpdateThreadList, which by then has a complete thread list and keeps it.
void CGDBClient::NegotiateFeatures() {
    // An x86 gdbserver describes its registers in XML only to a client that announces it reads
    // them ("xmlRegisters"); asked for "target.xml" without that, it stops with an internal error.
    const std::string features =
        SendCommand("qSupported:Qzel.shaders+;ConditionalBreakpoints+;xmlRegisters=i386;");
    for (const std::string& feature : Pieces(features, ';')) {
        if (feature.compare(0, 11, "PacketSize=") == 0) {
            char* end = nullptr;
            const std::string digits = feature.substr(11);
            const unsigned long long size = std::strtoull(digits.c_str(), &end, 16);
            // The number is hexadecimal and must run to the end of the text: "PacketSize=3fff"
            // gives 16383, while an empty value or one with trailing characters leaves the packet
            // size as it was.
            if (!digits.empty() && end != nullptr && *end == '\0') {
                // A server may ask for any size; the ring grows no further than its bound.
                packetSize_ =
                    static_cast<std::size_t>(std::min<unsigned long long>(size, kMaxReceiveRing));
                GrowReceiveRing(*packetSize_);
            }
        } else if (feature == "QStartNoAckMode+") {
            // Acknowledgements are dropped only once the server has agreed with "OK"; another
            // answer passes false.
            SetNoAcknowledgement(SendCommand("QStartNoAckMode") == "OK");
        } else if (feature == "QNonStop+") {
            // Zero selects all-stop mode, in which a stop halts every thread of the program.
            SendCommand("QNonStop:0");
        } else if (feature == "QPassSignals+") {
            // These are signal numbers in hexadecimal which the server is to hand to the program
            // without reporting a stop.
            SendCommand("QPassSignals:e;10;14;17;1a;1b;1c;21;24;25;2c;4c;");
        }
    }
    // Asks for extended mode, in which the server outlives the program and can start another. The
    // reply is not looked at.
    SendCommand("!");
}

void CGDBClient::SetThread(const std::string& id) {
    // The id counts as selected here whatever the server answers below.
    currentThread_ = id;
    // The replies are of no consequence, refusals too: an extended-mode server without a
    // process refuses every thread.
    for (const char* packet : {"Hc", "Hg"}) {
        // The try block sits inside the loop so that a refused "Hc" (thread to continue) does not
        // keep "Hg" (thread for registers and memory) from being sent.
        try {
            SendCommand(packet + id);
        } catch (const ClientError&) {
        }
    }
}

// Asks the server for its threads and stores the result. An empty stored list marks the first
// contact with a process, and then the connection's setup runs as well. If the listing fails, the
// previous list is stored again; if only the setup fails, the new list stands.
std::vector<std::string> CGDBClient::UpdateThreadList() {
    std::vector<std::string> previous;
    {
        std::lock_guard<std::recursive_mutex> hold(threadsLock_);
        // The swap leaves the stored list empty and the lock is released before the exchange, so a
        // call to Threads() in the meantime gets no threads.
        previous.swap(threads_);
    }
    const bool first_listing = previous.empty();
    std::vector<std::string> listed;
    bool complete = false;
    try {
        std::string reply = SendCommand("qfThreadInfo");
        for (int replies = 0; !reply.empty() && reply != "l"; ++replies) {
            // The error thrown here is caught below in this method, so an endless listing ends in
            // the previous list.
            if (replies == kMaxThreadListReplies || listed.size() > kMaxListedThreads)
                throw ClientError("thread list does not end");
            // A reply "m1,2" adds the ids 1 and 2; "l" ends the listing.
            if (reply[0] == 'm')
                for (const std::string& id : Pieces(reply.substr(1), ','))
                    listed.push_back(id);
            reply = SendCommand("qsThreadInfo");
        }
        // A server that names no thread still yields one entry, since id 0 stands for an arbitrary
        // thread in the protocol. The list is then not empty, so the next call does not take
        // itself for the first.
        if (listed.empty())
            listed.push_back("0");
        // From here on a failure concerns the setup alone and must not discard the list.
        complete = true;
        // The order matters. The features are announced before the description is requested, the
        // address size and architecture must be known before the auxiliary vector can be decoded,
        // and the vector supplies the base at which the linker is looked for.
        if (first_listing) {
            SetThread(listed.front());
            NegotiateFeatures();
            ReadTargetDescription();
            auxv_ = ReadAuxv();
            linkerBreakpoint_ = TargetAddress();
            linkerDebug_ = TargetAddress();
            FindDynamicLinker(linkerBreakpoint_, linkerDebug_);
        }
    } catch (const ClientError&) {
        if (!complete)
            listed = previous;
    }
    std::lock_guard<std::recursive_mutex> hold(threadsLock_);
    threads_ = listed;
    return listed;
}

// Returns nothing when the command itself fails, otherwise the threads listed afterwards. The text
// of the reply is not examined.
std::optional<std::vector<std::string>> CGDBClient::KillProcess(const std::string& id) {
    try {
        SendCommand("vKill;" + id);
    } catch (const ClientError&) {
        return std::nullopt;
    }
    return UpdateThreadList();
}

void CGDBClient::KillAll() {
    // KillProcess takes this lock again through UpdateThreadList on the same thread, so the mutex
    // has to be recursive.
    std::lock_guard<std::recursive_mutex> hold(threadsLock_);
    std::vector<std::string> ids;
    // The ids are moved out first because every kill rewrites threads_. With the stored list
    // empty, the next listing counts as a first one and runs the setup again.
    ids.swap(threads_);
    for (const std::string& id : ids)
        KillProcess(id);
}

std::vector<std::string> CGDBClient::Threads() const {
    std::lock_guard<std::recursive_mutex> hold(threadsLock_);
    return threads_;
}

// Stores the first match in value and leaves value untouched when nothing matches. With
// underscoreRetry, a miss on "main" is followed by a try for "_main".
bool CGDBClient::LookupSymbol(symbols::CLoSymbolTable* table, const std::string& name,
                              std::uint64_t& value, bool underscoreRetry) {
    if (table == nullptr)
        return false;
    std::deque<symbols::CLoSymbolTable::H> found;
    table->LookUp(name.c_str(), found, -2);
    if (found.empty() && underscoreRetry)
        table->LookUp(("_" + name).c_str(), found, -2);
    if (found.empty())
        return false;
    value = table->Value(found.front());
    return true;
}

// Earlier names take precedence. The result 0 means that none was found, and a symbol whose value
// is 0 looks the same to the caller.
std::uint64_t CGDBClient::LookupFirstSymbol(symbols::CLoSymbolTable* table,
                                            const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        std::uint64_t value = 0;
        if (LookupSymbol(table, name, value, true))
            return value;
    }
    return 0;
}

void CGDBClient::ServeSymbolLookups(symbols::CLoSymbolTable* table) {
    // A symbol found in an earlier table keeps its address, so calls with several tables fill the
    // gaps one after another. A null table finds nothing.
    for (auto& [name, wanted] : wantedSymbols_)
        if (!wanted.found)
            wanted.found = LookupSymbol(table, name, wanted.address, false);
    std::string reply = SendCommand("qSymbol::");
    // The exchange ends on "OK", and on anything that is not a request (a server without
    // symbol lookups answers the empty reply).
    for (int requests = 0; reply != "OK" && reply.compare(0, 8, "qSymbol:") == 0; ++requests) {
        if (requests == kMaxSymbolRequests)
            throw ClientError("symbol lookups do not end");
        // The request "qSymbol:6d61696e" splits into "qSymbol" and the hexadecimal form of "main".
        // The prefix tested by the loop contains the colon, so the second piece exists. The answer
        // carries the name back, with an empty value field when it is unknown, and its reply is
        // the next request or the end.
        const std::vector<std::string> pieces = Pieces(reply, ':');
        const std::string& hex_name = pieces[1];
        std::uint64_t value = 0;
        if (LookupSymbol(table, HexDecode(hex_name), value, false))
            reply = SendCommand("qSymbol:" + HexNumber(value) + ":" + hex_name);
        else
            reply = SendCommand("qSymbol::" + hex_name);
    }
}

bool CGDBClient::FindDynamicLinker(TargetAddress& breakpoint, TargetAddress& debug) {
    breakpoint = TargetAddress();
    debug = TargetAddress();
    const auto base = auxv_.find(kAuxvInterpreterBase);
    // A program without an interpreter has none, or a base of 0.
    if (base == auxv_.end() || base->second == 0 || !objMux_)
        return false;
    try {
        const TargetAddress load_base(base->second, static_cast<std::uint32_t>(AddressKind()));
        // A linker read for an earlier process would answer for this one.
        objMux_->UnloadAll();
        auto image = std::make_shared<CRawFileFromImage>(*this, load_base, 0x7fffffff, false);
        if (objMux_->LoadRawFile(image, 0).second == 0)
            return false;
        // The image gives the address size when the server's description did not (qemu's
        // stub sends none).
        const auto kind = static_cast<std::uint32_t>(AddressKind());
        symbols::CLoSymbolTable* table = objMux_->DynamicLoSymbolTable();
        ServeSymbolLookups(table);
        // The dynamic linker calls _dl_debug_state around changes to its list of loaded objects,
        // and _r_debug is the structure that leads to that list.
        breakpoint = TargetAddress(LookupFirstSymbol(table, {"_dl_debug_state"}), kind);
        debug = TargetAddress(LookupFirstSymbol(table, {"_r_debug", "_dl_debug_addr"}), kind);
        if (breakpoint.kind == 0 || debug.kind == 0)
            return false;
        // The table's values are relative to the image: a symbol at 0x1140 in a linker loaded at
        // 0x7ffff7fc0000 ends up at 0x7ffff7fc1140.
        breakpoint += integer_variant(base->second);
        debug += integer_variant(base->second);
        return true;
    } catch (const ClientError&) {
        return false;
    }
}

bool CGDBClient::TargetIsBigEndian() const {
    // A byte order that is already known wins over the architecture's name; the host's own order
    // is the last resort.
    if (bigEndian_)
        return *bigEndian_;
    if (architecture_.find("i386") != std::string::npos)
        return false;
    const std::uint16_t probe = 1;
    // The value 1 has its set byte first on a little-endian host, so a first byte of 0 means
    // big-endian.
    return *reinterpret_cast<const std::uint8_t*>(&probe) == 0;
}

std::size_t CGDBClient::TargetWordSize() const {
    switch (AddressKind()) {
    case 1:
        return 4;
    case 2:
        return 8;
    default:
        // Without a known address kind the architecture's name decides: "i386:x86-64" contains
        // "64" and gives 8, a name without it gives 4.
        return architecture_.find("64") != std::string::npos ? 8 : 4;
    }
}

std::map<std::uint32_t, std::uint64_t> CGDBClient::ReadAuxv() {
    std::map<std::uint32_t, std::uint64_t> entries;
    const std::string data = ReadObject("auxv", "", 0, 0);
    const std::size_t word = TargetWordSize();
    const bool big = TargetIsBigEndian();
    // The vector is a row of pairs of type and value, 16 bytes each with 8-byte words. Data that
    // is empty or not made of whole pairs is rejected as a whole.
    if (data.size() < 2 * word || data.size() % (2 * word) != 0)
        return entries;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
    for (std::size_t at = 0; at < data.size(); at += 2 * word) {
        const std::uint64_t type = TargetWord(bytes + at, word, big);
        // Type 0 closes the vector, and what follows it is not read.
        if (type == 0)
            break;
        // emplace keeps the first value when a type occurs twice.
        entries.emplace(static_cast<std::uint32_t>(type), TargetWord(bytes + at + word, word, big));
    }
    return entries;
}

bool CGDBClient::ReadLibrariesSvr4(std::uint8_t* buffer, std::size_t length,
                                   std::size_t& outLength) {
    outLength = 0;
    const std::string text = ReadObject("libraries-svr4", "", 0, 0);
    if (text.empty())
        return false;
    try {
        const std::shared_ptr<xml::Document> document = xml::parseString(text);
        const xml::NodeList& children = document->documentElement().childNodes();
        std::size_t at = 4;
        for (long i = 0; i < children.length(); ++i) {
            const xml::Node& child = children.item(i);
            if (child.nodeType() != xml::ELEMENT_NODE || child.nodeName() != "library")
                continue;
            const std::string name = child.getAttribute("name");
            const std::uint64_t offset =
                std::strtoull(child.getAttribute("l_addr").c_str(), nullptr, 16);
            // A record holds its size, the load address, the name and zero padding, rounded down
            // to a multiple of 8 from a sum with room to spare. A name of 10 characters gives 29,
            // rounded to 24, of which 8 + 10 are used. At least four zero bytes follow the name.
            const std::size_t size = (name.size() + 19) & ~std::size_t(7);
            // The first test guards the second: with at beyond length the unsigned subtraction
            // would wrap to a huge number.
            if (at > length || size > length - at)
                return false;
            std::string record(size, '\0');
            PutBigEndian32(record, 0, static_cast<std::uint32_t>(size));
            PutBigEndian32(record, 4, static_cast<std::uint32_t>(offset));
            record.replace(8, name.size(), name);
            std::copy(record.begin(), record.end(), buffer + at);
            at += size;
            outLength += size;
        }
        return true;
    } catch (const xml::DOMException& e) {
        std::cout << e.what() << std::endl;
        return false;
    }
}

std::string CGDBClient::ReadLinkMap() {
    std::string block;
    // The leading word tells the reader whether a list follows. It stays 0xffffffff on the early
    // returns and becomes 0 once the linker's structure has been found consistent.
    AppendBigEndian32(block, 0xffffffffu);
    const std::size_t word = TargetWordSize();
    const bool big = TargetIsBigEndian();
    const auto kind = static_cast<std::uint32_t>(AddressKind());
    std::uint8_t words[5 * 8];
    std::uint32_t got = 0;
    // Without the linker's debug structure there is no map to walk.
    if (linkerDebug_.kind == 0)
        return block;
    // The structure is read as five words. Word 1 points to the first map entry, and word 3 is the
    // linker's state, where a nonzero value means that the list is just being changed.
    ReadMemory(linkerDebug_, static_cast<std::uint32_t>(5 * word), words, got);
    if (got < 5 * word || TargetWord(words + 3 * word, word, big) != 0)
        return block;
    PutBigEndian32(block, 0, 0);
    std::set<std::uint64_t> seen;
    std::uint64_t entry = TargetWord(words + word, word, big);
    // The set of visited addresses ends the walk when the target's list loops back on itself.
    for (int entries = 0; entries < kMaxLinkMapEntries && seen.insert(entry).second; ++entries) {
        // An entry holds, word by word, the load address, the pointer to the name, the dynamic
        // section, the next entry and the previous one.
        ReadMemory(TargetAddress(entry, kind), static_cast<std::uint32_t>(5 * word), words, got);
        if (got < 5 * word)
            break;
        const std::string name =
            ReadCString(TargetAddress(TargetWord(words + word, word, big), kind));
        // Entries without a name are left out, but the walk goes on through them.
        if (!name.empty()) {
            // The length counts itself, the address word, the name and its closing zero:
            // "libc.so.6" has 9 characters and gives 18.
            AppendBigEndian32(block, static_cast<std::uint32_t>(name.size() + 9));
            AppendBigEndian32(block, static_cast<std::uint32_t>(TargetWord(words, word, big)));
            block += name;
            block += '\0';
        }
        entry = TargetWord(words + 3 * word, word, big);
        if (entry == 0)
            break;
    }
    return block;
}

// Collects characters up to a zero byte, unreadable memory or kMaxCString, and returns what it has
// by then, so a cut-off string looks like a complete one.
std::string CGDBClient::ReadCString(const TargetAddress& address) {
    std::string text;
    std::uint8_t window[kCStringWindow];
    TargetAddress window_start;
    std::uint32_t window_length = 0;
    TargetAddress at = address;
    while (text.size() < kMaxCString) {
        const std::uint64_t into = at.value - window_start.value;
        if (window_length == 0 || at.value < window_start.value || into >= window_length) {
            window_start = at;
            ReadMemory(at, kCStringWindow, window, window_length);
            // A full window may reach past the end of readable memory although the string ends
            // before it, so a single byte is tried before giving up.
            if (window_length == 0)
                ReadMemory(at, 1, window, window_length);
            if (window_length == 0)
                break;
            // No character is taken on this round; the offset has to be computed again against the
            // new window.
            continue;
        }
        const char c = static_cast<char>(window[into]);
        if (c == '\0')
            break;
        text += c;
        at += integer_variant(std::uint64_t(1));
    }
    return text;
}

TargetAddress CGDBClient::GetNotificationAddress() const {
    const auto symbol = wantedSymbols_.find(kShaderNotificationSymbol);
    // The address is 0 when the symbol is not among the wanted ones.
    const std::uint64_t address = symbol != wantedSymbols_.end() ? symbol->second.address : 0;
    return TargetAddress(address, static_cast<std::uint32_t>(AddressKind()));
}

bool CGDBClient::ShaderDisassemble(const TargetAddress& address, std::string& text,
                                   std::uint32_t& size, bool littleEndian) {
    if (address.value & 1)
        return false;
    try {
        const std::string reply =
            ReadObject(kShaderObject, "disassemble-simple", 512, address.value);
        // The reply starts with two 4-byte words, the instruction's size and the text's length,
        // and the text follows.
        if (reply.size() < 8)
            return false;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(reply.data());
        const std::uint64_t instruction_size = TargetWord(bytes, 4, !littleEndian);
        const std::uint64_t n = TargetWord(bytes + 4, 4, !littleEndian);
        // Counted in 64 bits, so that a length near 2^32 cannot wrap below the reply's size.
        if (instruction_size > 255 || n + 9 > reply.size())
            return false;
        size = static_cast<std::uint32_t>(instruction_size);
        text = reply.substr(8, static_cast<std::size_t>(n));
        return true;
    } catch (const ClientError&) {
        return false;
    }
}

bool CGDBClient::ReadInstancesValid(std::uint32_t& value, bool littleEndian) {
    value = 0;
    try {
        const std::string reply = ReadObject(kShaderObject, "instances_valid", 4, 0);
        // A short reply counts as a failure, with value left at 0.
        if (reply.size() < 4)
            return false;
        value = static_cast<std::uint32_t>(
            TargetWord(reinterpret_cast<const std::uint8_t*>(reply.data()), 4, !littleEndian));
        return true;
    } catch (const ClientError&) {
        return false;
    }
}
