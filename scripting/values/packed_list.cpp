#include "scripting/values/packed_list.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include <sys/mman.h>

namespace Scripting {

namespace {

// Chunks are no larger than this unless one element needs more: a huge page, so that a long
// list's memory comes to it a huge page at a time; page by page, the faults were a good part of
// the time a long listing took.
constexpr std::size_t max_chunk = 2 << 20;

char* allocate_chunk(std::size_t size) {
    if (size == max_chunk) {
        if (void* chunk = std::aligned_alloc(max_chunk, max_chunk)) {
#ifdef MADV_HUGEPAGE
            // Only advice: without huge pages the chunk is an ordinary one.
            madvise(chunk, max_chunk, MADV_HUGEPAGE);
#endif
            return static_cast<char*>(chunk);
        }
    }
    if (void* chunk = std::malloc(size)) {
        return static_cast<char*>(chunk);
    }
    throw std::bad_alloc();
}

// The value of the item the reader has just given, its elements read from the reader.
Any value_of(const PackedList::Item& item, PackedList::Reader& reader) {
    switch (item.tag) {
    case PackedList::tag_uint32:
        return Any(static_cast<std::uint32_t>(item.number));
    case PackedList::tag_uint64:
        return Any(static_cast<std::uint64_t>(item.number));
    case PackedList::tag_text:
        return Any(std::string(item.data, item.count));
    case PackedList::tag_texts: {
        std::vector<std::string> texts;
        texts.reserve(item.count);
        for (std::uint32_t i = 0; i < item.count; ++i) {
            texts.emplace_back(reader.text());
        }
        return Any(texts);
    }
    case PackedList::tag_bytes: {
        const auto* first = reinterpret_cast<const std::uint8_t*>(item.data);
        return Any(std::vector<std::uint8_t>(first, first + item.count));
    }
    case PackedList::tag_values:
    default: {
        std::vector<Any> values;
        values.reserve(item.count);
        for (std::uint32_t i = 0; i < item.count; ++i) {
            values.push_back(value_of(reader.next(), reader));
        }
        return Any(values);
    }
    }
}

} // namespace

// The parts of a list made in parts, as far as they are made, and the thread that makes them.
struct PackedList::parts_state {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::unique_ptr<PackedList>> parts;
    // The count of elements up to the end of each part.
    std::vector<std::size_t> ends;
    bool complete = false;
    std::exception_ptr failure;
    std::atomic<bool> stopping{false};
    std::thread worker;

    void run(const PartFiller& fill) noexcept {
        std::exception_ptr failed;
        try {
            bool more = true;
            while (more && !stopping.load(std::memory_order_relaxed)) {
                auto part = std::make_unique<PackedList>();
                more = fill(*part);
                const std::lock_guard<std::mutex> lock(mutex);
                ends.push_back((ends.empty() ? 0 : ends.back()) + part->size());
                parts.push_back(std::move(part));
                changed.notify_all();
            }
        } catch (...) {
            failed = std::current_exception();
        }
        const std::lock_guard<std::mutex> lock(mutex);
        failure = failed;
        complete = true;
        changed.notify_all();
    }

    // Waits until every part is made; throws the failure that ended the list early.
    void wait_complete() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return complete; });
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
};

std::shared_ptr<const PackedList> PackedList::MakeInParts(PartFiller fill) {
    auto list = std::make_shared<PackedList>();
    list->parts_ = std::make_shared<parts_state>();
    parts_state& state = *list->parts_;
    auto job = [&state, fill = std::move(fill)] { state.run(fill); };
    try {
        state.worker = std::thread(job);
    } catch (const std::system_error&) {
        // No thread to be had: the list is made here, whole, before anyone reads it.
        job();
    }
    return list;
}

PackedList::~PackedList() {
    if (parts_ != nullptr && parts_->worker.joinable()) {
        parts_->stopping.store(true, std::memory_order_relaxed);
        parts_->worker.join();
    }
}

const PackedList* PackedList::part(std::size_t index) const {
    if (parts_ == nullptr) {
        return index == 0 ? this : nullptr;
    }
    parts_state& state = *parts_;
    std::unique_lock<std::mutex> lock(state.mutex);
    state.changed.wait(lock, [&] { return state.parts.size() > index || state.complete; });
    if (state.parts.size() > index) {
        return state.parts[index].get();
    }
    if (state.failure) {
        std::rethrow_exception(state.failure);
    }
    return nullptr;
}

std::size_t PackedList::parts_size() const {
    parts_->wait_complete();
    return parts_->ends.empty() ? 0 : parts_->ends.back();
}

PackedList::Reader PackedList::parts_reader(std::size_t index) const {
    parts_->wait_complete();
    const std::vector<std::size_t>& ends = parts_->ends;
    const auto k =
        static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), index) - ends.begin());
    const std::size_t first = k == 0 ? 0 : ends[k - 1];
    return parts_->parts.at(k)->element_reader(index - first);
}

void PackedList::chunk_free::operator()(char* chunk) const noexcept {
    std::free(chunk);
}

void PackedList::reserve(std::size_t bytes, std::size_t elements) {
    chunk_bytes_ = std::clamp<std::size_t>(bytes, 4096, max_chunk);
    starts_.reserve(elements);
}

void PackedList::new_chunk(std::size_t bytes) {
    // An element that is still open moves to the new chunk whole.
    const char* open = open_.empty() ? at_ : starts_.back();
    const auto moved = static_cast<std::size_t>(at_ - open);
    const std::size_t size = std::max(chunk_bytes_, moved + bytes + PackedList::slack);
    std::unique_ptr<char[], chunk_free> chunk(allocate_chunk(size));
    if (moved != 0) {
        std::memcpy(chunk.get(), open, moved);
        starts_.back() = chunk.get();
    }
    at_ = chunk.get() + moved;
    limit_ = chunk.get() + size - PackedList::slack;
    chunks_.push_back(std::move(chunk));
}

void PackedList::add_text(const std::string& text) {
    char* at = append(tag_text, 4 + text.size());
    put_word(at, static_cast<std::uint32_t>(text.size()));
    std::memcpy(at + 4, text.data(), text.size());
    counted();
}

void PackedList::add_texts(const std::vector<std::string>& texts) {
    std::size_t bytes = 4;
    for (const std::string& text : texts) {
        bytes += 4 + text.size();
    }
    char* at = append(tag_texts, bytes);
    put_word(at, static_cast<std::uint32_t>(texts.size()));
    at += 4;
    for (const std::string& text : texts) {
        put_word(at, static_cast<std::uint32_t>(text.size()));
        std::memcpy(at + 4, text.data(), text.size());
        at += 4 + text.size();
    }
    counted();
}

void PackedList::add_bytes(const std::uint8_t* bytes, std::size_t count) {
    char* at = append(tag_bytes, 4 + count);
    put_word(at, static_cast<std::uint32_t>(count));
    if (count != 0) {
        std::memcpy(at + 4, bytes, count);
    }
    counted();
}

Any PackedList::element(std::size_t index) const {
    Reader reader = element_reader(index);
    const Item item = reader.next();
    return value_of(item, reader);
}

Any MakePackedList(std::shared_ptr<const PackedList> list, const std::string& name) {
    return Any(nullptr, any_list_packed, std::const_pointer_cast<PackedList>(std::move(list)),
               name);
}

} // namespace Scripting
