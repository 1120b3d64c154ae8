#include "objfile/obj_file_mux_context.h"

#include <cstdio>
#include <exception>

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

std::string member_text(CObjFile* member) {
    const char* name = member->SimpleName();
    return name ? name : pointer_text(member);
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

CObjFileMuxContext::CObjFileMuxContext(CObjFileMux& mux, const char* name)
    : CObjFileMuxContext(mux, mux.TablesSetUp(), name) {}

CObjFileMuxContext::CObjFileMuxContext(CObjFileMux& mux, bool refresh, const char* name)
    : mux_(mux), refresh_(refresh), name_(name), identity_(pointer_text(&mux)) {
    if (mux.manager_lock_ != 0 && mux.manager_ != nullptr)
        lock_ = std::unique_lock<std::recursive_mutex>(mux.manager_->CacheLock());
    enter();
}

void CObjFileMuxContext::enter() {
    if (mux_.depth_ > 1000)
        throw ObjFile::internal_processing_error(
            format("CObjFileMuxContext::setup_context(%s) context depth excessively large in %s",
                   name_, identity_));
    if (++mux_.depth_ == 1) {
        for (CObjFile* m = mux_.FirstFile(); m != mux_.EndFile(); m = mux_.NextFile(m)) {
            if (m->AsExtendedObjFile())
                continue;
            if (m->OwningMux() != nullptr && m->OwningMux() != &mux_) {
                --mux_.depth_;
                throw ObjFile::internal_processing_error(
                    format("%s(%s) %s in %s already has a multiplexer %s", "setup_context", name_,
                           member_text(m), identity_, pointer_text(m->OwningMux())));
            }
        }
        for (CObjFile* m = mux_.FirstFile(); m != mux_.EndFile(); m = mux_.NextFile(m)) {
            if (m->AsExtendedObjFile())
                continue;
            m->SetObjFileMux(&mux_);
            if (refresh_)
                m->ResetLookupCaches();
        }
        return;
    }
    for (CObjFile* m = mux_.FirstFile(); m != mux_.EndFile(); m = mux_.NextFile(m)) {
        if (m->AsExtendedObjFile() || m->OwningMux() != nullptr)
            continue;
        --mux_.depth_;
        throw ObjFile::internal_processing_error(
            format("CObjFileMuxContext::setup_context(%s) %s doesn't have a multiplexer", name_,
                   member_text(m)));
    }
}

CObjFileMuxContext::~CObjFileMuxContext() noexcept(false) {
    if (mux_.depth_ <= 0) {
        if (std::uncaught_exceptions() == 0)
            throw ObjFile::internal_processing_error(
                format("~CObjFileMuxContext(%s) context depth negative %s", name_, identity_));
        return;
    }
    if (--mux_.depth_ != 0)
        return;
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
                   identity_));
}
