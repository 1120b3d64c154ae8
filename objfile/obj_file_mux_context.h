#pragma once

// The scope of one operation of a multiplexer. For the outermost operation the members learn
// which multiplexer they belong to, so that their problems can be reported; a multiplexer made
// with the manager-lock flag holds its operation lock (the manager's lock) for as long as an
// operation runs, so that the operations of two threads, and the changes of the members, take
// turns.

#include <mutex>
#include <string>

class CObjFileMux;

class CObjFileMuxContext {
public:
    // The member-refresh flag is the multiplexer's tables-set-up flag.
    CObjFileMuxContext(CObjFileMux& mux, const char* name);
    CObjFileMuxContext(CObjFileMux& mux, bool refresh, const char* name);
    // Enters only when the operation lock is free or this thread's already: a thread that holds
    // a lock another thread's operation may wait for (the target's, during a download) must not
    // wait for that operation, and goes without what it asked when Entered() is false.
    CObjFileMuxContext(CObjFileMux& mux, const char* name, std::try_to_lock_t);
    CObjFileMuxContext(const CObjFileMuxContext&) = delete;
    CObjFileMuxContext& operator=(const CObjFileMuxContext&) = delete;
    // Throws on an unbalanced exit, which only a fault of the multiplexer can cause.
    ~CObjFileMuxContext() noexcept(false);

    bool Entered() const { return entered_; }

private:
    void enter();

    CObjFileMux& mux_;
    bool refresh_;
    // The operation's name (a text that outlives the context); the multiplexer is named in
    // messages by its address, made only when a message is.
    const char* name_;
    std::unique_lock<std::recursive_mutex> lock_;
    bool entered_ = false;
};
