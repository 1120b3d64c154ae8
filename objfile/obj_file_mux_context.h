#pragma once

// The scope of one operation of a multiplexer. For the outermost operation the members learn
// which multiplexer they belong to, so that their problems can be reported; a multiplexer made
// with the manager-lock flag holds the manager's lock for as long as an operation runs.

#include <mutex>
#include <string>

class CObjFileMux;

class CObjFileMuxContext {
public:
    // The member-refresh flag is the multiplexer's tables-set-up flag.
    CObjFileMuxContext(CObjFileMux& mux, const char* name);
    CObjFileMuxContext(CObjFileMux& mux, bool refresh, const char* name);
    CObjFileMuxContext(const CObjFileMuxContext&) = delete;
    CObjFileMuxContext& operator=(const CObjFileMuxContext&) = delete;
    // Throws on an unbalanced exit, which only a fault of the multiplexer can cause.
    ~CObjFileMuxContext() noexcept(false);

private:
    void enter();

    CObjFileMux& mux_;
    bool refresh_;
    // The operation's name (a text that outlives the context); the multiplexer is named in
    // messages by its address, made only when a message is.
    const char* name_;
    std::unique_lock<std::recursive_mutex> lock_;
};
