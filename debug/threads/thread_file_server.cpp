// The thread's file server.

#include "debug/threads/generic_thread.h"
#include "debug/threads/no_file_server.h"
#include "debug/threads/target_thread_context.h"

#include <stdexcept>
#include <utility>

const char* const CGenericThread::kCommandLineNotInitialised =
    "Setting the command line failed. The file server has not been initialised";

void CGenericThread::SetFileServer(std::unique_ptr<FileServer> server) {
    if (!server) {
        throw std::invalid_argument("a thread needs a file server");
    }
    fileServer_ = std::move(server);
}

std::string CGenericThread::SetCommandLine(const std::string& commandLine) {
    if (!fileServer_->IsActive()) {
        return kCommandLineNotInitialised;
    }
    return fileServer_->SetCommandLine(commandLine);
}

// An OS thread that does not own its breakpoints shares those of the thread it runs on, and
// with them the asserts passed over.
CGenericThread& CGenericThread::AssertOwner() {
    const COSInfo& info = *osInfo_;
    bool owns = true;
    if (info.osKind == COSInfo::kThreadContext) {
        owns = id_.tc == 0;
    } else if (id_.NamesThread()) {
        if (info.osKind >= COSInfo::kFirstRTOS && info.osKind <= COSInfo::kLastRTOS) {
            owns = false;
        } else {
            owns = !(info.osKind == COSInfo::kLinux && info.kernelThread);
        }
    }
    return owns || parent_ == nullptr ? *this : *parent_;
}

void CGenericThread::ResetAsserts() {
    AssertOwner().GetFileServer().ClearSuppressedAsserts();
}

bool CGenericThread::HasAsserts() {
    return AssertOwner().GetFileServer().HasSuppressedAsserts();
}
