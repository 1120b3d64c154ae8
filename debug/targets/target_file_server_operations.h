// The file server's answers from the script (inside CGenericTarget). A target without a file
// server of its own takes them and does nothing.

// ---- File server answers. ----
// The script's answer to an assertion the target's program raised.
virtual void HandleAssert(const STPID& /*thread*/, std::uint32_t /*mode*/) {}
// Text for a pending standard-input request; 0: no request took it.
virtual std::uint32_t SetStdinput(const STPID& /*thread*/, const std::string& /*text*/,
                                  bool /*flag*/) {
    return 0;
}
