// The target's file-server requests, and the file server's answers from the script (inside
// CGenericTarget). A target without a file server of its own takes the answers and does nothing.

// ---- File server requests and answers. ----
// Serves the request the thread stopped at, as its file server decodes it; false when the
// identifier names no thread of the target, the stop is no request, or the operation failed
// other than with an answer for the target. status: 1 after a host transfer or find, 2 while
// the request waits on the script, else 0; stop: the thread is to stay stopped.
bool HandleFileServerRequest(const STPID& id, int& status, bool& stop);
// The script's answer to an assertion the target's program raised.
virtual void HandleAssert(const STPID& thread, std::uint32_t mode) {
    HandleFileServerAssert(thread, mode);
}
// Text for a pending standard-input request; 0: no request took it.
virtual std::uint32_t SetStdinput(const STPID& thread, const std::string& text, bool flag) {
    return SetFileServerStdinput(thread, text, flag) ? 1 : 0;
}
// How a thread that waits on the script for an assert decision goes on: 0 stops it at the
// assert, 2 passes over this assert from now on, anything else lets it go on. Nothing happens
// unless the thread waits.
void HandleFileServerAssert(const STPID& id, std::uint32_t action);
// Answers the standard-input request a thread waits on with text (supply), or abandons it and
// leaves the thread stopped; false when the thread does not wait or the answer fails.
bool SetFileServerStdinput(const STPID& id, const std::string& text, bool supply);
// Sets a thread that waited on the script going again.
void ResumeAfterFileServer(CGenericThread& thread);
