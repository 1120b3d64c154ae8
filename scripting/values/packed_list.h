#pragma once

// A list of values kept as one flat run of tagged items instead of a tree of values, for results
// made of very many small records (one per disassembled instruction): filling it allocates
// nothing per element, the script converters read it straight into the script's own objects, and
// everything else reads it as a list of values whose elements are made on demand. Each item
// stands for the value it would be in the tree: a u32 or u64 for the native unsigned integers of
// that width, a text for a string, a list of texts for a list of strings, a list of bytes for a
// list of unsigned 8-bit integers, and a list of values for a list whose elements are the items
// that follow it.

#include "scripting/values/any.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Scripting {

class PackedList {
public:
    enum Tag : std::uint8_t {
        tag_uint32 = 1,
        tag_uint64 = 2,
        tag_text = 3,
        tag_texts = 4,
        tag_bytes = 5,
        tag_values = 6,
    };

    // One item as the reader meets it. A number holds its value; a text, a list of bytes its
    // bytes and their count; a list of texts and a list of values their element count, the
    // elements following (texts through Reader::text, values as the next items).
    struct Item {
        Tag tag;
        std::uint64_t number = 0;
        const char* data = nullptr;
        std::uint32_t count = 0;
    };

    // Every chunk has this many bytes past its last item, so that a reader may load a short text's
    // bytes as one word (keeping only the text's own bytes of it).
    static constexpr std::size_t slack = 8;

    // Reads items in order from where it was made.
    class Reader {
    public:
        explicit Reader(const char* at) : at_(at) {}

        Item next() {
            Item item{static_cast<Tag>(*at_++)};
            switch (item.tag) {
            case tag_uint32:
                item.number = word();
                break;
            case tag_uint64:
                std::memcpy(&item.number, at_, sizeof item.number);
                at_ += sizeof item.number;
                break;
            case tag_text:
            case tag_bytes:
                item.count = word();
                item.data = at_;
                at_ += item.count;
                break;
            case tag_texts:
            case tag_values:
                item.count = word();
                break;
            }
            return item;
        }

        // The next element of a list of texts.
        std::string_view text() {
            const std::uint32_t length = word();
            const char* first = at_;
            at_ += length;
            return std::string_view(first, length);
        }

    private:
        std::uint32_t word() {
            std::uint32_t value = 0;
            std::memcpy(&value, at_, sizeof value);
            at_ += sizeof value;
            return value;
        }

        const char* at_;
    };

    // Room for about this many bytes of items in this many elements.
    void reserve(std::size_t bytes, std::size_t elements);

    // Each item is the next element of the innermost list of values still open, or else the next
    // element of the packed list itself.
    void add_uint32(std::uint32_t value) {
        put_word(append(tag_uint32, sizeof value), value);
        counted();
    }
    void add_uint64(std::uint64_t value) {
        std::memcpy(append(tag_uint64, sizeof value), &value, sizeof value);
        counted();
    }
    void add_text(const std::string& text);
    void add_texts(const std::vector<std::string>& texts);
    void add_bytes(const std::uint8_t* bytes, std::size_t count);
    // A list of values whose elements are the next count items.
    void begin_values(std::uint32_t count) {
        put_word(append(tag_values, 4), count);
        // The list takes its place in the list around it now; the items that follow are its own.
        counted();
        if (count != 0) {
            open_.push_back(count);
        }
    }

    // Fills a part of a list made in parts (the part is empty when called) and answers whether
    // another part follows it. It runs on the list's own thread and may throw: the failure then
    // reaches whoever reads past the parts made before it.
    using PartFiller = std::function<bool(PackedList& part)>;

    // A list whose elements are those of the parts fill makes, one after another, on a thread of
    // its own: readers convert the parts made so far while the later ones are being made. The
    // filler, and whatever it holds, must need nothing of the thread that asked for the list.
    // Readers of the whole list (size, element) wait until it is complete.
    static std::shared_ptr<const PackedList> MakeInParts(PartFiller fill);

    PackedList() = default;
    PackedList(const PackedList&) = delete;
    PackedList& operator=(const PackedList&) = delete;
    // A list made in parts stops its thread after the part in hand and waits for it.
    ~PackedList();

    bool in_parts() const noexcept { return parts_ != nullptr; }
    // Of a list made in parts: its part of that index once made, or null when the list ended
    // with fewer parts. Waits while the part is being made; throws the failure that ended the
    // list before the part. The part lives as long as the list.
    const PackedList* part(std::size_t index) const;

    std::size_t size() const {
        if (parts_ != nullptr) {
            return parts_size();
        }
        return starts_.size();
    }
    // A reader at the element's first item.
    Reader element_reader(std::size_t index) const {
        if (parts_ != nullptr) {
            return parts_reader(index);
        }
        return Reader(starts_[index]);
    }
    // The element as a value of its own (a list of values as a native list of values).
    Any element(std::size_t index) const;

private:
    struct parts_state;
    std::size_t parts_size() const;
    Reader parts_reader(std::size_t index) const;

    // Room for an item of the tag and bytes more, its tag written.
    char* append(Tag tag, std::size_t bytes) {
        if (static_cast<std::size_t>(limit_ - at_) < 1 + bytes) {
            new_chunk(1 + bytes);
        }
        if (open_.empty()) {
            starts_.push_back(at_);
        }
        char* item = at_;
        *item = static_cast<char>(tag);
        at_ += 1 + bytes;
        return item + 1;
    }
    // A new chunk with room for bytes more, holding the part of the element being written.
    void new_chunk(std::size_t bytes);
    static void put_word(char* at, std::uint32_t value) { std::memcpy(at, &value, sizeof value); }
    // Counts one item towards the innermost open list of values, closing it when it is full.
    void counted() {
        if (!open_.empty() && --open_.back() == 0) {
            open_.pop_back();
        }
    }

    // The items lie in chunks, each element wholly in one, so that the list grows without copying
    // what it holds and without clearing the room ahead.
    struct chunk_free {
        void operator()(char* chunk) const noexcept;
    };
    std::vector<std::unique_ptr<char[], chunk_free>> chunks_;
    std::size_t chunk_bytes_ = 4096;
    char* at_ = nullptr;
    char* limit_ = nullptr;
    std::vector<const char*> starts_;
    // The elements each open list of values still waits for, innermost last.
    std::vector<std::uint32_t> open_;
    // Of a list made in parts, the parts and the thread making them.
    std::shared_ptr<parts_state> parts_;
};

// The list as a native value (type word any_list_packed) sharing it; it cannot be changed.
Any MakePackedList(std::shared_ptr<const PackedList> list, const std::string& name = std::string());

} // namespace Scripting
