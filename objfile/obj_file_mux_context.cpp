#include "objfile/obj_file_mux_context.h"

#include <cstdio>
#include <exception>

#include <boost/container/small_vector.hpp>

#include "objfile/obj_file_errors.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"

namespace {

std::string pointer_text(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "%08llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p)));
    return text;
}

// A member is named by the last component of its simple name: after the last separator of
// either kind, else after the first drive colon.
std::string member_text(CObjFile* member) {
    const char* name = member->SimpleName();
    if (name == nullptr)
        return pointer_text(member);
    const std::string text = name;
    std::size_t cut = text.find_last_of("/\\");
    if (cut == std::string::npos)
        cut = text.find(':');
    return cut == std::string::npos ? text : text.substr(cut + 1);
}

std::string format(const char* pattern, const std::string& a, const std::string& b,
                   const std::string& c = std::string(), const std::string& d = std::string(),
                   const std::string& e = std::string()) {
    const int size =
        std::snprintf(nullptr, 0, pattern, a.c_str(), b.c_str(), c.c_str(), d.c_str(), e.c_str());
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(&text[0], text.size(), pattern, a.c_str(), b.c_str(), c.c_str(), d.c_str(),
                  e.c_str());
    text.resize(static_cast<std::size_t>(size));
    return text;
}

} // namespace

// The flag is read under the lock: another thread's operation may be setting the tables up.
CObjFileMuxContext::CObjFileMuxContext(CObjFileMux& mux, const char* name)
    : mux_(mux), refresh_(false), name_(name), lock_(mux.hold_operation_lock()) {
    refresh_ = mux.TablesSetUp();
    enter();
    entered_ = true;
}

CObjFileMuxContext::CObjFileMuxContext(CObjFileMux& mux, bool refresh, const char* name)
    : mux_(mux), refresh_(refresh), name_(name), lock_(mux.hold_operation_lock()) {
    enter();
    entered_ = true;
}

CObjFileMuxContext::CObjFileMuxContext(CObjFileMux& mux, const char* name, std::try_to_lock_t)
    : mux_(mux), refresh_(false), name_(name) {
    std::recursive_mutex* lock = mux.OperationLock();
    if (lock != nullptr && !mux.operation_lock_held_here()) {
        lock_ = std::unique_lock<std::recursive_mutex>(*lock, std::try_to_lock);
        if (!lock_.owns_lock())
            return;
    }
    refresh_ = mux.TablesSetUp();
    enter();
    entered_ = true;
}

void CObjFileMuxContext::enter() {
    if (mux_.depth_ > 1000)
        throw ObjFile::internal_processing_error(
            format("CObjFileMuxContext::setup_context(%s) context depth excessively large in %s",
                   name_, pointer_text(&mux_)));
    if (++mux_.depth_ == 1) {
        if (lock_.owns_lock())
            mux_.lock_holder_.store(std::this_thread::get_id(), std::memory_order_relaxed);
        // A failure part-way leaves no member bound to this multiplexer: the context never
        // existed, so no end would unbind them, and every later context of another multiplexer
        // over those members would fail.
        boost::container::small_vector<CObjFile*, 8> bound;
        try {
            for (CObjFile* m = mux_.FirstFile(); m != mux_.EndFile(); m = mux_.NextFile(m)) {
                if (m->AsExtendedObjFile())
                    continue;
                if (m->OwningMux() == &mux_)
                    continue;
                if (m->OwningMux() != nullptr)
                    throw ObjFile::internal_processing_error(format(
                        "%s(%s) %s in %s already has a multiplexer %s", "setup_context", name_,
                        member_text(m), pointer_text(&mux_), pointer_text(m->OwningMux())));
                m->SetObjFileMux(&mux_);
                bound.push_back(m);
                if (refresh_)
                    m->ResetLookupCaches();
            }
        } catch (...) {
            for (CObjFile* m : bound)
                if (m->OwningMux() == &mux_)
                    m->SetObjFileMux(nullptr);
            --mux_.depth_;
            mux_.lock_holder_.store(std::thread::id(), std::memory_order_relaxed);
            throw;
        }
        return;
    }
    // Every table operation inside an outer scope comes here: the members are walked in the
    // base map's own order rather than found again one by one (FirstFile, NextFile).
    for (const auto& entry : mux_.by_base_) {
        CObjFile* m = entry.second.get();
        if (m == mux_.EndFile())
            break;
        if (m->AsExtendedObjFile() || m->OwningMux() != nullptr)
            continue;
        --mux_.depth_;
        throw ObjFile::internal_processing_error(
            format("CObjFileMuxContext::setup_context(%s) %s doesn't have a multiplexer", name_,
                   member_text(m)));
    }
}

CObjFileMuxContext::~CObjFileMuxContext() noexcept(false) {
    if (!entered_)
        return;
    if (mux_.depth_ <= 0) {
        if (std::uncaught_exceptions() == 0)
            throw ObjFile::internal_processing_error(format(
                "~CObjFileMuxContext(%s) context depth negative %s", name_, pointer_text(&mux_)));
        return;
    }
    if (--mux_.depth_ != 0)
        return;
    // The lock stays held until the members are unbound, after this body.
    mux_.lock_holder_.store(std::thread::id(), std::memory_order_relaxed);
    std::string stranger;
    for (CObjFile* m = mux_.FirstFile(); m != mux_.EndFile(); m = mux_.NextFile(m)) {
        if (m->AsExtendedObjFile())
            continue;
        if (refresh_)
            m->ResetLookupCaches();
        if (m->OwningMux() != &mux_) {
            if (stranger.empty())
                stranger = member_text(m);
            continue;
        }
        m->SetObjFileMux(nullptr);
    }
    if (!stranger.empty() && std::uncaught_exceptions() == 0)
        throw ObjFile::internal_processing_error(
            format("~CObjFileMuxContext(%s) %s has a multiplexer not same as %s", name_, stranger,
                   pointer_text(&mux_)));
}
