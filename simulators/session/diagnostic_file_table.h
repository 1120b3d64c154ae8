#pragma once

// The named diagnostic files that a host lists and reads (read_diagnostic_file_list and
// read_diagnostic_file): each name has a source that produces the file's text when it is read.
// The replies are built in both framings, the Tamsel one (16-byte header, 16-bit total length
// at 0) and the older one (10-byte header, 32-bit payload length at 6). No reply ever grows past
// its buffer or past what its length field can say: a list or a read that would is cut there.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

class command_view;
class reply_buffer;

namespace zel {
class read_logger;
} // namespace zel

namespace simulator {

class diagnostic_file_table {
public:
    using text_source = std::function<std::string()>;

    // Replaces a file of the same name.
    void set_diagnostic_file(const std::string& name, text_source source);
    // The four rings of the log as "<prefix> Boot Log", " Trace Log", " Warnings Log" and
    // " Errors Log". The log outlives the table.
    void add_log_files(const std::string& prefix, zel::read_logger& log);

    // The names in byte order, joined with "\n".
    std::string list_text() const;

    // Tamsel framing: the list from 16, with its NUL.
    void write_list_reply(reply_buffer& reply) const;
    // Tamsel framing. Request: offset at 16, maximum length at 20, name from 24. Reply: total
    // size at 16, data from 20.
    void write_read_reply(const command_view& command, reply_buffer& reply) const;

    // Older framing: the list from 10, with its NUL.
    void write_older_list_reply(reply_buffer& reply) const;
    // Older framing. Request: offset at 12, maximum length at 16, name from 20. Reply: total size
    // at 12, data from 16.
    void write_older_read_reply(const command_view& command, reply_buffer& reply) const;

    // Where the fields of a read lie in one framing; the length field counts the data and
    // length_overhead bytes beside them.
    struct read_layout {
        std::size_t offset_field;
        std::size_t maximum_field;
        std::size_t name_field;
        std::size_t total_size_field;
        std::size_t data_field;
        std::size_t length_overhead;
    };

private:
    // Writes the part of the file that the request asks for; returns its data bytes.
    std::size_t write_part(const command_view& command, reply_buffer& reply,
                           const read_layout& layout) const;
    // The text of the named file: empty for an unknown name; for the empty name a line of
    // dashes one shorter than the maximum length (no longer than the reply can hold).
    std::string file_text(const std::string& name, std::uint32_t maximum, std::size_t room) const;

    std::map<std::string, text_source> files_;
};

} // namespace simulator
