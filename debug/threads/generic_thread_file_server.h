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
// A library function through which the thread model serves the target's file requests
// (program_file_context.h, where the program-file context keeps the ones it found).
using FileServerFunction = ::FileServerFunction;
// The functions the model traps for its file server, unresolved; the base traps none.
virtual std::vector<FileServerFunction> FileServerFunctions();
// The bytes written over a file-server function at the address: the break instruction of the
// thread's OS information when it has one (as many bytes as it holds, at most eight), else
// FileServerPatch.
std::vector<std::uint8_t> ReadOSStructure(const TargetAddress& address);
// The model's bytes for a file-server function at the address; the base has none.
virtual std::vector<std::uint8_t> FileServerPatch(const TargetAddress& address);
// Whether the bytes at the address are the model's request for the file server; the base has
// no such instruction.
virtual bool IsSemihostingBreakInstruction(const TargetAddress& address,
                                           const std::vector<std::uint8_t>& bytes);

private:
std::unique_ptr<FileServer> fileServer_;

public:
