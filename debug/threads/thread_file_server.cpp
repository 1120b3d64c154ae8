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
    if (!fileServer_->IsInitialised()) {
        return kCommandLineNotInitialised;
    }
    return fileServer_->SetCommandLine(commandLine);
}

void CGenericThread::ResetAsserts() {
    FileServer::ClearSuppressedAsserts(*this);
}

bool CGenericThread::HasAsserts() {
    return FileServer::HasSuppressedAsserts(*this);
}
