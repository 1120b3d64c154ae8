// The thread's file server (inside CGenericThread).

// ---- File server. ----
// The thread's own server; the thread keeps it.
FileServer& GetFileServer() {
    return *fileServer_;
}
// The thread takes the new server and destroys the old one. A null server is refused
// (std::invalid_argument) and the old one stays.
void SetFileServer(std::unique_ptr<FileServer> server);
// The server's answer when it is active, else kCommandLineNotInitialised.
std::string SetCommandLine(const std::string& commandLine);
static const char* const kCommandLineNotInitialised;
// Forget, or tell whether there are, the asserts the user passes over; they are kept by the
// file server of the thread that owns the thread's breakpoints.
void ResetAsserts();
bool HasAsserts();

private:
CGenericThread& AssertOwner();

std::unique_ptr<FileServer> fileServer_;

public:
