#pragma once

// The reporter through which the raw readers and the debug-information readers hand problems
// and progress to the object file they read.

#include <cstdint>
#include <set>
#include <string>
#include <utility>

class CObjFile;

class CRawReporter {
public:
    virtual ~CRawReporter() = default;
    // Reports the message and ends the processing; never returns.
    [[noreturn]] virtual void Abort(int id, const std::string& text, bool fatal) = 0;
    virtual void ResetStatus() = 0;
    virtual void Warning(int id, const std::string& text, const void* object) = 0;
    virtual int OperatingMode() = 0;
    virtual void StartStage(int id, std::int64_t total, const std::int64_t* step,
                            const std::int64_t* every_n) = 0;
    virtual void Advance(int count) = 0;
    virtual void NoteOverlayBranches() = 0;
    virtual void SetStatus(int status) = 0;
    virtual bool IsFatal() = 0;
    virtual std::string FormatAddress(std::uint64_t address) = 0;
    virtual bool IsInOverlayArea(std::uint64_t address) = 0;
    // Whether the optional warnings (an unknown tag, an ignored attribute) are wanted; no object
    // file has a setting for them yet, so none is.
    virtual bool WarningsEnabled() { return false; }

    // The text of a numbered message, empty when the number is unknown.
    static std::string MessageText(int id);
};

// The reporter of one object file; it passes everything to the file's multiplexer.
class CObjFileReporter : public CRawReporter {
public:
    explicit CObjFileReporter(CObjFile& file) : file_(file) {}

    [[noreturn]] void Abort(int id, const std::string& text, bool fatal) override;
    void ResetStatus() override;
    // A warning about an object, and each of the two unknown-DWARF warnings, reaches the
    // multiplexer once per file; any other warning every time.
    void Warning(int id, const std::string& text, const void* object) override;
    int OperatingMode() override;
    void StartStage(int id, std::int64_t total, const std::int64_t* step,
                    const std::int64_t* every_n) override;
    void Advance(int count) override;
    void NoteOverlayBranches() override;
    void SetStatus(int status) override;
    bool IsFatal() override;
    std::string FormatAddress(std::uint64_t address) override;
    bool IsInOverlayArea(std::uint64_t address) override;

private:
    CObjFile& file_;
    std::set<std::pair<int, const void*>> reported_;
};

// A reporter that discards everything; its Abort still ends the processing (it throws
// ObjFile::processing_aborted), as every caller of Abort relies on it not returning. A reporter
// that keeps some of what it is told derives from it.
class CSilentRawReporter : public CRawReporter {
public:
    [[noreturn]] void Abort(int id, const std::string& text, bool fatal) override;
    void ResetStatus() override {}
    void Warning(int, const std::string&, const void*) override {}
    int OperatingMode() override { return 0; }
    void StartStage(int, std::int64_t, const std::int64_t*, const std::int64_t*) override {}
    void Advance(int) override {}
    void NoteOverlayBranches() override {}
    void SetStatus(int) override {}
    bool IsFatal() override { return false; }
    std::string FormatAddress(std::uint64_t) override { return std::string(); }
    bool IsInOverlayArea(std::uint64_t) override { return false; }
};

// The shared reporter that discards everything.
CRawReporter& SilentRawReporter();
