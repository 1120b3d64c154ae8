/*
 * Presents a main program and the shared objects loaded beside it as one object file. Members live
 * in three maps that have to agree: by_base_ orders them by load address with the main program at
 * 0, by_owner_ finds them by number, and records_ holds the number, base and load flags of a file.
 * A load goes from OpenAndAttach through AttachFile and AddMember to the tables; an extended file,
 * rebuilt when the members change, stands among them at extended_base. Queries open a
 * CObjFileMuxContext and pass the question to the member concerned. A cancelled or aborted read
 * arrives as an exception, which guarded turns into a dropped member or a stopped load.
 */
#include "objfile/obj_file_mux.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "objfile/extended_obj_file.h"
#include "objfile/obj_file_errors.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_messages.h"
#include "objfile/obj_file_mux_context.h"
#include "objfile/section_table_mux.h"

namespace {

// The limit for clamped sums, and also the mark for no address: FileAtAddress gives it as the base
// of a miss, and a refused overlay starts there.
constexpr std::uint64_t all_ones = ~std::uint64_t(0);

// a + b, held at all ones instead of wrapping past the top of the address space.
std::uint64_t add_clamped(std::uint64_t a, std::uint64_t b) {
    // The test subtracts, so it cannot wrap itself. With a = 0xFFFFFFFFFFFFFFF0 and b = 0x20 the
    // difference is 0xFFFFFFFFFFFFFFDF, a is larger, and the result is all ones instead of 0x10.
    return a > all_ones - b ? all_ones : a + b;
}

} // namespace

// ---- construction ----

std::unique_ptr<CObjFileMux> CObjFileMux::Create(CObjFileManager* manager, int manager_lock,
                                                 int address_kind) {
    // A null manager ends up here as well, because dynamic_cast of a null pointer yields null. A
    // multiplexer made by this method therefore starts with a manager of the expected class.
    auto* impl = dynamic_cast<CObjFileManagerImpl*>(manager);
    if (impl == nullptr)
        throw ObjFile::internal_processing_error("check_objfile_manager");
    return std::unique_ptr<CObjFileMux>(new CObjFileMux(impl, manager_lock, address_kind));
}

// Members are initialised in the order the class declares them, not in the order of this list, so
// tables_ has to be declared ahead of default_ and of the table multiplexers that are obtained
// through it.
CObjFileMux::CObjFileMux(CObjFileManagerImpl* manager, int manager_lock, int address_kind)
    : manager_(manager), manager_lock_(manager_lock), tables_(manager->SharedSymbolTables()),
      default_(std::make_shared<CDefaultObjFile>(address_kind, *tables_)),
      address_kind_(address_kind), sections_(std::make_unique<CSectionTableMux>(*this)),
      linkage_(tables_->LoSymbolTableMux(*this, false)),
      dynamic_linkage_(tables_->LoSymbolTableMux(*this, true)),
      debug_(tables_->HiSymbolTableMux(*this)), files_(tables_->FileTableMux(*this)),
      translator_(IdentityAddressTranslator()) {}

// Shares the member files, the default file and the symbol table service with the original, but
// builds its own section, linkage, debug and file tables, since those are bound to one multiplexer
// by reference. The error record, the kept warnings and load_stopped_ are not carried over. The
// base class is default-constructed, which is why the settings are copied by value in the body.
CObjFileMux::CObjFileMux(const CObjFileMux& o)
    : CObjFile(), manager_(o.manager_), manager_lock_(o.manager_lock_), tables_(o.tables_),
      default_(o.default_), depth_(o.depth_), last_owner_(o.last_owner_),
      extended_owner_(o.extended_owner_), by_base_(o.by_base_), by_owner_(o.by_owner_),
      records_(o.records_), options_(o.options_), address_kind_(o.address_kind_),
      mixed_widths_(o.mixed_widths_), tables_set_up_(o.tables_set_up_),
      section_fetched_(o.section_fetched_), linkage_fetched_(o.linkage_fetched_),
      dynamic_fetched_(o.dynamic_fetched_), suppress_debug_(o.suppress_debug_),
      suppress_linkage_(o.suppress_linkage_), suppress_dynamic_(o.suppress_dynamic_),
      sections_(std::make_unique<CSectionTableMux>(*this)),
      linkage_(tables_->LoSymbolTableMux(*this, false)),
      dynamic_linkage_(tables_->LoSymbolTableMux(*this, true)),
      debug_(tables_->HiSymbolTableMux(*this)), files_(tables_->FileTableMux(*this)),
      translator_reset_pending_(o.translator_reset_pending_), translator_(o.translator_) {
    *Settings() = *o.Settings();
}

// Holds the operation lock over both the unloading and the flush, so that no other thread using
// the same lock gets in between the two.
CObjFileMux::~CObjFileMux() {
    const auto hold = hold_operation_lock();
    try {
        UnloadAll();
    } catch (const ObjFile::internal_processing_error&) {
        // A member claimed by another multiplexer still leaves this one.
    }
    if (manager_)
        manager_->FlushReleased();
}

// Copies the multiplexer, then replaces the extended file that came along with it. That one was
// built for the original, so the copy needs one constructed on itself under the same owner number.
// The caller owns the returned pointer.
CObjFileMux* CObjFileMux::Clone() {
    // The copy shares the members and, for a locking multiplexer, the lock.
    const auto hold = hold_operation_lock();
    auto* copy = new CObjFileMux(*this);
    auto at = copy->by_owner_.find(extended_owner_);
    if (at != copy->by_owner_.end()) {
        if (auto* old = at->second->AsExtendedObjFile()) {
            auto fresh = std::make_shared<CExtendedObjFile>(*copy, extended_owner_, *old);
            // The record goes first because its key is read through the iterator, which the next
            // erase invalidates. The original multiplexer still holds the old extended file.
            copy->records_.erase(at->second.get());
            copy->by_owner_.erase(at);
            copy->by_base_.erase(extended_base);
            copy->AddMember(fresh, extended_base, false);
        }
    }
    return copy;
}

// ---- member bookkeeping ----

std::recursive_mutex* CObjFileMux::OperationLock() const {
    // Null means that no locking is done, either because the multiplexer was created with
    // manager_lock 0 or because it has no manager.
    return manager_lock_ != 0 && manager_ != nullptr ? &manager_->CacheLock() : nullptr;
}

// Returns an empty lock when there is nothing to lock or this thread's operation already holds it.
// The result has to be kept in a local variable; a discarded one would release the lock at once.
std::unique_lock<std::recursive_mutex> CObjFileMux::hold_operation_lock() const {
    std::recursive_mutex* lock = OperationLock();
    return lock != nullptr && !operation_lock_held_here()
               ? std::unique_lock<std::recursive_mutex>(*lock)
               : std::unique_lock<std::recursive_mutex>();
}

// The pointer serves only as a lookup key and is not dereferenced, so null, EndFile or a file that
// has already left can be passed. The returned pointer is good only until that record is erased.
const CObjFileMux::Record* CObjFileMux::record_of(const CObjFile* f) const {
    auto at = records_.find(f);
    return at == records_.end() ? nullptr : &at->second;
}

CObjFile* CObjFileMux::FirstFile() {
    return by_base_.empty() ? EndFile() : by_base_.begin()->second.get();
}

// Continues from the recorded base rather than from an iterator, so a walk holds no iterator into
// the map. With members at 0 and 0x10000, the one at 0 is followed by the one at 0x10000, and that
// one by EndFile. A file that is not a member ends the walk.
CObjFile* CObjFileMux::NextFile(CObjFile* f) {
    const Record* r = record_of(f);
    if (r == nullptr)
        return EndFile();
    auto at = by_base_.upper_bound(r->base);
    return at == by_base_.end() ? EndFile() : at->second.get();
}

CObjFile* CObjFileMux::FileOfOwner(std::uint32_t owner) {
    auto at = by_owner_.find(owner);
    return at == by_owner_.end() ? EndFile() : at->second.get();
}

// -3 stands for a file that is not a member; DropFailedMember tests for exactly this value.
int CObjFileMux::FileIndexOf(const CObjFile* f) const {
    const Record* r = record_of(f);
    return r ? static_cast<int>(r->owner) : -3;
}

CObjFile* CObjFileMux::PrimaryFile() {
    auto at = by_base_.find(0);
    return at == by_base_.end() ? EndFile() : at->second.get();
}

int CObjFileMux::PrimaryOwner() {
    return FileIndexOf(PrimaryFile());
}

// A result of 0 is ambiguous: it is the base of the main program and also the answer for a file
// that is not a member.
std::uint64_t CObjFileMux::BaseAddressOf(const CObjFile* f) {
    const Record* r = record_of(f);
    return r ? r->base : 0;
}

// The first member that describes a program; the extended file asks the multiplexer back.
CObjFile* CObjFileMux::first_member() {
    for (CObjFile* m = FirstFile(); m != EndFile(); m = NextFile(m))
        if (!m->AsExtendedObjFile())
            return m;
    return EndFile();
}

// Enters the file in all three maps. With new_number it takes the next owner number; without, it
// goes in under extended_owner_, as is done for the extended file. The record starts with its load
// flags clear, so a cancel during the first read drops the member.
std::uint32_t CObjFileMux::AddMember(Member file, std::uint64_t base, bool new_number) {
    // An operation open now is this thread's own: the new member joins it bound.
    const auto hold = hold_operation_lock();
    // The new member may hold a progress of its own.
    note_progress_given();
    std::uint32_t number = extended_owner_;
    if (new_number) {
        last_owner_ = handles::NextOwnerId(last_owner_);
        number = last_owner_;
    }
    auto old = by_base_.find(base);
    // Another file at the same base loses its record, since by_base_ can name only one file for an
    // address.
    if (old != by_base_.end() && old->second != file)
        records_.erase(old->second.get());
    by_base_[base] = file;
    by_owner_[number] = file;
    records_[file.get()] = Record{number, base, false};
    // depth_ above 0 means an operation is open. The extended file is left out of the binding.
    if (depth_ > 0 && !file->AsExtendedObjFile())
        file->SetObjFileMux(this);
    return number;
}

// The key under which the manager keeps the file, so that an unload finds that very file.
FileKey CObjFileMux::key_of(CObjFile& file) {
    // RemoveMember and AttachFile take this key while they still hold the file, because they let
    // go of their reference before they call the manager's Unload.
    if (manager_)
        return manager_->KeyOf(file);
    const char* name = file.SimpleName();
    return MakeFileKey(name ? name : "", static_cast<std::uint32_t>(file.Time()));
}

// Takes the member out of the maps and then has the manager unload it. An unknown number does
// nothing, so a caller may pass one that has already gone. The extended file is not rebuilt here;
// callers that go on using the multiplexer do that themselves.
void CObjFileMux::RemoveMember(std::uint32_t owner) {
    const auto hold = hold_operation_lock();
    auto at = by_owner_.find(owner);
    if (at == by_owner_.end())
        return;
    // This reference keeps the file alive while its map entries are erased, as the steps below
    // still use it.
    Member member = at->second;
    const FileKey key = key_of(*member);
    const Record* r = record_of(member.get());
    if (r) {
        // The base may meanwhile belong to another file that AddMember put there, so the entry is
        // erased only if it still names this member. The record pointer r must be used before the
        // record is erased.
        auto b = by_base_.find(r->base);
        if (b != by_base_.end() && b->second == member)
            by_base_.erase(b);
    }
    records_.erase(member.get());
    by_owner_.erase(at);
    // A file leaving in the middle of an operation must not keep pointing at this multiplexer.
    if (!member->AsExtendedObjFile() && member->OwningMux() == this)
        member->SetObjFileMux(nullptr);
    // The local reference is given up before the manager is told to unload, so that this method no
    // longer holds the file at that point.
    member.reset();
    if (manager_)
        manager_->Unload(key);
}

// Puts a new extended file in place of the present one. Number 0 takes the next free owner number;
// any other value is used as given, which lets a caller keep the number the extended file had. The
// old file is removed first because it is found by the old extended_owner_.
void CObjFileMux::RebuildExtendedFile(std::uint32_t number) {
    RemoveMember(extended_owner_);
    if (number != 0) {
        extended_owner_ = number;
    } else {
        last_owner_ = handles::NextOwnerId(last_owner_);
        extended_owner_ = last_owner_;
    }
    AddMember(std::make_shared<CExtendedObjFile>(*this, extended_owner_), extended_base, false);
}

// Changes whichever of the two separators was not asked for, so "lib\a/b" with '/' becomes
// "lib/a/b".
std::string CObjFileMux::ConvertPathSeparators(const std::string& text, char separator) {
    const char other = separator == '/' ? '\\' : '/';
    std::string copy = text;
    std::replace(copy.begin(), copy.end(), other, separator);
    return copy;
}

// Rewrites the caller's string to forward slashes and compares without regard to case, so
// "LIB\A.so" finds "lib/a.so". If several members match, the one with the lowest base wins.
// Members without a name are passed over, and 0 means not found.
std::uint32_t CObjFileMux::FindByName(std::string& path) {
    const auto hold = hold_operation_lock();
    path = ConvertPathSeparators(path, '/');
    for (CObjFile* m = FirstFile(); m != EndFile(); m = NextFile(m)) {
        const char* name = m->SimpleName();
        if (name == nullptr)
            continue;
        if (strcasecmp(ConvertPathSeparators(name, '/').c_str(), path.c_str()) == 0)
            return static_cast<std::uint32_t>(FileIndexOf(m));
    }
    return 0;
}

// ---- error state ----

void CObjFileMux::SetProcessingStatus(int status) {
    // A value outside 0 to 3 is ignored and the earlier status stays.
    if (status >= 0 && status <= 3)
        status_ = status;
}

// Only the last error is kept. With append the detail becomes part of the text after a blank;
// otherwise it is stored beside the text.
void CObjFileMux::ReportError(int number, const std::string& detail, bool append) {
    error_number_ = number;
    error_text_ = ObjFileMessageText(number);
    if (append)
        error_text_ += " " + detail;
    else
        error_detail_ = detail;
}

// A number without text in the message table is dropped, as are all warnings while they are
// suppressed. Once kKeptWarnings are stored, further ones are only counted, which bounds the
// memory a faulty file can use up.
void CObjFileMux::ReportWarning(int number, const std::string& detail) {
    if (EffectiveSuppressAllWarnings() || ObjFileMessageText(number).empty())
        return;
    if (warnings_.size() >= kKeptWarnings) {
        ++warnings_not_kept_;
        return;
    }
    warnings_.push_back(ObjFileWarning{number,
                                       ObjFileMessagePrefix(number) + ObjFileMessageText(number),
                                       detail, ObjFileMessageExplanation(number)});
}

void CObjFileMux::ClearError() {
    status_ = 0;
    ClearErrorRecord();
    ClearWarnings();
}

// Differs from ClearError in that the status becomes 3 instead of 0 and the collected warnings
// stay.
void CObjFileMux::KeepLoadAfterError() {
    status_ = 3;
    ClearErrorRecord();
}

void CObjFileMux::ClearErrorRecord() {
    error_number_ = 0;
    error_text_.clear();
    error_detail_.clear();
}

// ---- loading ----

void CObjFileMux::SetAddressTranslator(CBrenmoorAddressTranslatorInterface* t) {
    // Null selects the identity translator, so translator_ is not left null here.
    translator_ = t ? t : IdentityAddressTranslator();
}

// Sets the three suppressions together. They govern the main program's tables; a member at a
// nonzero base is still read, as HiSymbolTableOf and LinkageTableOf show.
void CObjFileMux::SetLoadSymbols(bool load) {
    suppress_debug_ = suppress_linkage_ = suppress_dynamic_ = !load;
}

// Lends the multiplexer's progress to the main program, closes the stage there and then takes the
// progress back from the members. The closing is guarded because it may raise a cancel.
void CObjFileMux::FinishLoadStages() {
    CObjFileMuxContext context(*this, "FinishLoadStages");
    give_primary_progress();
    guarded([&] { PrimaryFile()->Progress().FinishStage(progress_phase_not_required); });
    UpdateMembers();
}

// Replaces everything loaded by one program. The tables are not read here: with base 0 and
// attach_now false, AttachFile only enters the file, and the first table query does the reading.
// An empty path clears the error, stores the options and returns number 0 without unloading
// anything.
std::pair<CObjFile*, std::uint32_t> CObjFileMux::LoadProgram(const std::string& path,
                                                             bool dsp_types, bool overlays,
                                                             bool load_addresses,
                                                             CBrenmoorProgress* progress) {
    const auto hold = hold_operation_lock();
    ClearError();
    options_ = LoadOptions_s{dsp_types, overlays, load_addresses};
    if (path.empty()) {
        ResetAddressTranslator();
        return {this, 0};
    }
    const std::uint32_t n = FindByName(path);
    // A member whose file has changed on disk since it was read is read anew.
    if (n == 0 || (manager_ && !manager_->IsCurrent(*by_owner_[n]))) {
        UnloadAll();
        return {this, OpenAndAttach(path, 0, progress, false)};
    }
    // This reference carries the open file through UnloadAll, so it is attached again without
    // being opened a second time.
    Member keep = by_owner_[n];
    UnloadAll();
    return {this, AttachFile(keep, 0, progress, false)};
}

// Adds a file at a nonzero base beside the main program and returns its owner number, or 0 with an
// error recorded. Asking again for a file already at that base returns its present number without
// loading anything.
std::uint32_t CObjFileMux::LoadSharedObject(const std::string& path, std::uint64_t base,
                                            CBrenmoorAddressTranslatorInterface* translator,
                                            CBrenmoorProgress* progress, bool attach_now) {
    const auto hold = hold_operation_lock();
    SetAddressTranslator(translator);
    ClearError();
    // The translator given by the caller is meant for this load only. The destructor resets it on
    // every way out, including the early returns and an exception.
    struct Restore {
        CObjFileMux& mux;
        ~Restore() { mux.ResetAddressTranslator(); }
    } restore{*this};
    // Base 0 is refused because that key belongs to the main program, and a program with overlays
    // takes no shared objects.
    if (HasOverlays() || path.empty() || base == 0) {
        // The longest result is "0x", 16 digits and the terminator, 19 characters in all. Address
        // kind 1 prints 8 digits, so 0x1000 appears as 0x00001000; other kinds print 16.
        char digits[24];
        if (address_kind_ == 1)
            std::snprintf(digits, sizeof digits, "0x%08x", static_cast<unsigned>(base));
        else
            std::snprintf(digits, sizeof digits, "0x%016llx",
                          static_cast<unsigned long long>(base));
        ReportError(47098, path + " " + digits, false);
        return 0;
    }
    std::uint32_t n = FindByName(path);
    // A shared object whose file has changed on disk since it was read is read anew.
    if (n != 0 && manager_ && !manager_->IsCurrent(*by_owner_[n])) {
        Unload(path);
        n = 0;
    }
    if (n != 0) {
        // The same file at a different address is an error here; RelocateSharedObject is the way
        // to move it.
        if (StartAddressImpl(static_cast<int>(n)) == base)
            return n;
        ReportError(47097, path, false);
        return 0;
    }
    // A different file already occupies this base. Going on would make AddMember replace it in
    // by_base_.
    if (by_base_.count(base) != 0) {
        ReportError(47099,
                    path + " " +
                        TargetAddress(base, static_cast<std::uint32_t>(address_kind_)).ToString(),
                    false);
        return 0;
    }
    return OpenAndAttach(path, base, progress, attach_now);
}

// Takes a file that is already open instead of a path, and attaches it at once without a progress.
// The number is 0 when there is no manager, when the manager gives no file, or when the load was
// refused, cancelled or aborted.
std::pair<CObjFile*, std::uint32_t> CObjFileMux::LoadRawFile(std::shared_ptr<CRawFile> raw,
                                                             std::uint64_t base) {
    const auto hold = hold_operation_lock();
    Member file;
    try {
        file = manager_ ? manager_->Add(std::move(raw), *this) : nullptr;
        // Handed on, not copied: a file the attachment refuses must leave the manager's cache.
        return {this, file ? AttachFile(std::move(file), base, nullptr, true) : 0};
    } catch (const ObjFile::processing_cancelled& e) {
        DropFailedMember(e.file);
    } catch (const ObjFile::processing_aborted& e) {
        DropFailedMember(e.file);
    }
    return {this, 0};
}

// A cancel or an abort during opening or attaching ends here: the file named by the exception is
// dropped and the caller gets 0. Other exceptions pass through to the caller.
std::uint32_t CObjFileMux::OpenAndAttach(const std::string& path, std::uint64_t base,
                                         CBrenmoorProgress* progress, bool attach_now) {
    try {
        Member file = manager_ ? manager_->Load(path, *this) : nullptr;
        return file ? AttachFile(std::move(file), base, progress, attach_now) : 0;
    } catch (const ObjFile::processing_cancelled& e) {
        DropFailedMember(e.file);
    } catch (const ObjFile::processing_aborted& e) {
        DropFailedMember(e.file);
    }
    return 0;
}

// Enters the file as a member and, unless the reading is put off, reads its tables and checks its
// address range. An executable is checked for overlap before its tables are read, any other file
// after its tables are read. On failure the file is unloaded, the extended file is rebuilt and the
// remaining members' tables are set up again.
std::uint32_t CObjFileMux::AttachFile(Member file, std::uint64_t base, CBrenmoorProgress* progress,
                                      bool attach_now) {
    const FileKey key = key_of(*file);
    const std::uint32_t n = AddMember(file, base, true);
    // The deferred path for a main program: the progress stays with the multiplexer, which lends
    // it to the program when a table is first asked for.
    if (!attach_now && base == 0) {
        SetProgress(progress);
        RebuildExtendedFile(0);
        return n;
    }
    // The progress goes straight to the file, bypassing SetProgress of the multiplexer, so it has
    // to be counted by hand or UpdateMembers might see no reason to take it back.
    note_progress_given();
    file->SetProgress(progress);
    bool ok = true;
    const bool executable = file->IsExecutable();
    if (!executable)
        ok = setup_tables(file.get(), n, base != 0);
    const std::uint32_t saved = extended_owner_;
    if (doesnt_overlap_loaded_objfiles(file.get(), base)) {
        if (executable)
            ok = setup_tables(file.get(), n, base != 0);
        if (ok) {
            file->SetProgress(nullptr);
            // From now on a cancelled read stops the load but keeps the member; see
            // StopCancelledLoad.
            records_[file.get()].loaded = true;
            return n;
        }
        // The local reference must go before the unload, and for that reason the key was taken at
        // the top.
        file.reset();
        if (manager_)
            manager_->Unload(key);
        // Gives the number back, so the next file loaded can receive it.
        last_owner_ = n - 1;
    } else {
        file.reset();
        Unload(key.name);
    }
    RebuildExtendedFile(saved);
    tables_set_up_ = false;
    SetupTables();
    return 0;
}

// Renumbers the extended file and reads the new member's tables. For a shared object only the
// linkage tables are read and its debug information relocated; its debug tables wait until
// HiSymbolTableOf or FileTableOf asks for them. For a main program the debug tables are read too,
// and a failure removes the member.
bool CObjFileMux::setup_tables(CObjFile* file, std::uint32_t owner, bool shared) {
    tables_set_up_ = false;
    RebuildExtendedFile(0);
    CObjFileMuxContext context(*this, false, "setup_tables");
    file->LoSymbolTable();
    if (shared)
        file->RelocateDebugInfo();
    file->DynamicLoSymbolTable();
    if (shared)
        return true;
    const bool ok = LoadDebugTables(file);
    if (!ok)
        RemoveMember(owner);
    return ok;
}

bool CObjFileMux::LoadDebugTables(CObjFile* file) {
    // The returned tables are not needed; the calls are made so that the member reads them before
    // SetupTables joins the members' tables. SetupTables reports success as 0.
    file->HiSymbolTable();
    file->FileTable();
    return SetupTables() == 0;
}

// Half-open ranges that share an address overlap; ranges that only touch do not. Ends are
// held at the top of the address space rather than wrapped.
bool CObjFileMux::doesnt_overlap_loaded_objfiles(CObjFile* file, std::uint64_t base) {
    CObjFileMuxContext context(*this, false, "doesnt_overlap_loaded_objfiles");
    file->SectionTable();
    // A shared object's end address counts from its base: base 0x10000 with end 0x2000 covers
    // 0x10000 up to 0x12000. A member starting at 0x12000 only touches it and is accepted, while
    // one starting at 0x11000 makes the answer false.
    const std::uint64_t end = add_clamped(base, file->EndAddressImpl());
    for (const auto& entry : by_base_) {
        CObjFile* m = entry.second.get();
        if (entry.first == base || entry.first == extended_base || m == file)
            continue;
        std::uint64_t m_start, m_end;
        if (entry.first != 0) {
            m_start = entry.first;
            m_end = add_clamped(entry.first, m->EndAddressImpl());
        } else {
            // The main program is entered under 0, which is not where its code begins, so its own
            // start and end addresses are used as they are.
            m_start = m->StartAddressImpl();
            m_end = m->EndAddressImpl();
        }
        if (std::max(base, m_start) < std::min(end, m_end))
            return false;
    }
    return true;
}

// Removes a member whose reading failed and brings the rest back to a usable state. Null or a file
// that never became a member is accepted; then only the translator, the extended file and the
// tables are renewed. SetupTables is guarded itself, so a further member that fails there is
// dropped in the same way.
void CObjFileMux::DropFailedMember(CObjFile* file) {
    const int n = FileIndexOf(file);
    // Has to happen before RemoveMember, which may release the last reference to the file.
    if (file)
        file->SetProgress(nullptr);
    ResetAddressTranslator();
    if (n != -3)
        RemoveMember(static_cast<std::uint32_t>(n));
    RebuildExtendedFile(0);
    SetupTables();
}

// Decides what a cancel costs. A member not yet marked loaded is dropped altogether; a loaded one
// stays with what it has, and load_stopped_ keeps the table queries from starting the read again
// until a new progress is set or everything is unloaded.
void CObjFileMux::StopCancelledLoad(CObjFile* file) {
    const Record* record = record_of(file);
    if (record == nullptr || !record->loaded) {
        DropFailedMember(file);
        return;
    }
    file->SetProgress(nullptr);
    ResetAddressTranslator();
    load_stopped_ = true;
}

void CObjFileMux::mark_primary_loaded() {
    // Uses find rather than the index operator, so that EndFile does not get a record when there
    // is no main program.
    auto at = records_.find(PrimaryFile());
    if (at != records_.end())
        at->second.loaded = true;
}

// Moves a loaded file to a free, nonzero base and returns false if the base is taken or the file
// is unknown. The owner numbers of the file and of the extended file stay as they were, so numbers
// already handed out keep their meaning.
bool CObjFileMux::RelocateSharedObject(const std::string& path, std::uint64_t base) {
    const auto hold = hold_operation_lock();
    if (base == 0 || by_base_.count(base) != 0)
        return false;
    const std::uint32_t n = FindByName(path);
    if (n == 0)
        return false;
    Member member = by_owner_[n];
    Record& r = records_[member.get()];
    // The old key must be erased before r.base changes, since the record is what remembers it.
    // Afterwards the record and by_base_ have to name the same address, or NextFile would continue
    // from the wrong place.
    by_base_.erase(r.base);
    r.base = base;
    by_base_[base] = member;
    RebuildExtendedFile(extended_owner_);
    SetupTables();
    return true;
}

// Returns nonzero on success. The main program is refused here, and it leaves through UnloadAll.
int CObjFileMux::Unload(const std::string& path) {
    const auto hold = hold_operation_lock();
    const std::uint32_t n = FindByName(path);
    if (n == 0 || static_cast<int>(n) == PrimaryOwner())
        return false;
    RemoveMember(n);
    RebuildExtendedFile(0);
    SetupTables();
    return true;
}

// Empties the multiplexer and puts the load state and the owner numbering back to their beginning,
// so that the next program is numbered as in a new multiplexer.
void CObjFileMux::UnloadAll() {
    const auto hold = hold_operation_lock();
    UpdateMembers();
    // The numbers are collected first because RemoveMember erases from by_owner_, which would
    // invalidate the iterator of a loop running over it.
    std::vector<std::uint32_t> owners;
    for (const auto& entry : by_owner_)
        owners.push_back(entry.first);
    for (std::uint32_t owner : owners)
        RemoveMember(owner);
    tables_set_up_ = section_fetched_ = linkage_fetched_ = dynamic_fetched_ = false;
    load_stopped_ = false;
    depth_ = 0;
    last_owner_ = 0;
    extended_owner_ = 0;
    mixed_widths_ = false;
    ClearError();
}

// Lists the members in ascending order of base, leaving out the extended file, which is no file
// the user loaded. A missing name is given as an empty string.
ObjFileMembers CObjFileMux::Members() {
    const auto hold = hold_operation_lock();
    ObjFileMembers list;
    for (const auto& entry : by_base_) {
        if (entry.first == extended_base)
            continue;
        const char* name = entry.second->SimpleName();
        list.push_back(
            ObjFileMember{name ? name : "",
                          TargetAddress(entry.first, static_cast<std::uint32_t>(address_kind_))});
    }
    return list;
}

namespace {
// Starts at 1: a multiplexer that never took its members' progress back has noted 0.
std::atomic<std::uint64_t> progresses_given{1};
} // namespace

// The counter is shared by all multiplexers in the process, because a clone shares its members and
// either side may give them a progress. Only the value is compared and no other data is published
// through it, so relaxed order is enough.
void CObjFileMux::note_progress_given() {
    progresses_given.fetch_add(1, std::memory_order_relaxed);
}

// Takes the progress back from the multiplexer and all members, and returns at once if none has
// been given since the last time. With the counter at 5 and 5 noted nothing is done; after another
// progress is given it stands at 6 and the walk is made again.
void CObjFileMux::UpdateMembers() {
    const auto hold = hold_operation_lock();
    const std::uint64_t given = progresses_given.load(std::memory_order_relaxed);
    if (progress_taken_back_at_ == given)
        return;
    // The base class version is called on purpose: this class's own SetProgress would advance the
    // counter past the value read above, and the shortcut would fail on the next call.
    CObjFile::SetProgress(nullptr);
    for (const auto& entry : by_base_)
        entry.second->SetProgress(nullptr);
    progress_taken_back_at_ = given;
}

void CObjFileMux::SetProgress(CBrenmoorProgress* progress) {
    note_progress_given();
    // A new progress marks a new attempt, so a load stopped by a cancel may go on. Setting null
    // leaves it stopped.
    if (progress != nullptr)
        load_stopped_ = false;
    CObjFile::SetProgress(progress);
}

// ---- tables ----

void CObjFileMux::give_primary_progress() {
    note_progress_given();
    PrimaryFile()->SetProgress(ProgressObject());
}

template <class F>
void CObjFileMux::guarded(F&& load) {
    try {
        load();
    } catch (const ObjFile::processing_cancelled& e) {
        StopCancelledLoad(e.file);
    } catch (const ObjFile::processing_aborted& e) {
        DropFailedMember(e.file);
    }
}

// Has the extended file, or the default file when there is none, join the members' tables. Returns
// 0 on success.
int CObjFileMux::SetupTables() {
    CObjFileMuxContext context(*this, "SetupTables");
    // The union of source files reads the members' file tables, the main program's reporting to
    // the multiplexer's progress; a member that cancels or aborts there is dropped.
    give_primary_progress();
    // Stays 1 if an exception cuts the set-up short, so LoadDebugTables sees a failure.
    int result = 1;
    guarded([&] {
        auto at = by_owner_.find(extended_owner_);
        CObjFile* extended = at == by_owner_.end() ? default_.get() : at->second.get();
        result = extended->SetupTables();
    });
    // Set after a failure too; otherwise every call of HiSymbolTable would start the whole load
    // again.
    tables_set_up_ = true;
    return result;
}

template <class T>
void CObjFileMux::read_primary(T* (CObjFile::*read)()) {
    CObjFileMuxContext context(*this, "get_table");
    give_primary_progress();
    (PrimaryFile()->*read)();
}

// Reads a table of the main program on first use. The flag is set only after the read has
// returned, so an aborted read is tried again on the next call, while a stopped load is left
// alone.
template <class T>
void CObjFileMux::fetch_once(bool& fetched, T* (CObjFile::*read)()) {
    guarded([&] {
        if (!fetched && !load_stopped_) {
            read_primary(read);
            fetched = true;
            mark_primary_loaded();
        }
    });
    // Until the tables are set up the members keep their progress, as the rest of the load still
    // reports through it.
    if (tables_set_up_)
        UpdateMembers();
}

// The multiplexer's own table is returned even when the read was stopped or the member dropped, so
// callers can keep the pointer across loads.
CSectionTable* CObjFileMux::SectionTable() {
    fetch_once(section_fetched_, &CObjFile::SectionTable);
    return sections_.get();
}

symbols::CLoSymbolTable* CObjFileMux::LoSymbolTable() {
    if (!suppress_linkage_)
        fetch_once(linkage_fetched_, &CObjFile::LoSymbolTable);
    return linkage_.get();
}

symbols::CLoSymbolTable* CObjFileMux::DynamicLoSymbolTable() {
    if (!suppress_dynamic_)
        fetch_once(dynamic_fetched_, &CObjFile::DynamicLoSymbolTable);
    return dynamic_linkage_.get();
}

// Triggers the deferred load of the main program: the debug table, then the file table, then the
// joining of all members' tables. Once tables_set_up_ is true, later calls only tidy up and return
// the table.
symbols::CHiSymbolTable* CObjFileMux::HiSymbolTable() {
    if (suppress_debug_)
        return debug_.get();
    if (!tables_set_up_ && !load_stopped_) {
        // A cancel skips the file table as well. After an abort the failed program has been
        // dropped, and the next step goes on with whatever PrimaryFile then returns.
        bool cancelled = false;
        try {
            read_primary(&CObjFile::HiSymbolTable);
            mark_primary_loaded();
        } catch (const ObjFile::processing_cancelled& e) {
            cancelled = true;
            StopCancelledLoad(e.file);
        } catch (const ObjFile::processing_aborted& e) {
            DropFailedMember(e.file);
        }
        if (!cancelled)
            guarded([&] { read_primary(&CObjFile::FileTable); });
        // A stopped load leaves the tables to be set up by the next one.
        if (!load_stopped_)
            guarded([&] { SetupTables(); });
    }
    UpdateMembers();
    // A pending reset of the translator waits until the tables are set up, since the reading may
    // still need it.
    if (tables_set_up_ && translator_reset_pending_) {
        ResetAddressTranslator();
        translator_reset_pending_ = false;
    }
    return debug_.get();
}

symbols::CFileTable* CObjFileMux::FileTable() {
    // The file table is read in the course of the debug table's load, so that load is run first
    // and its result ignored.
    HiSymbolTable();
    return files_.get();
}

// For a member at a nonzero base this is where the debug tables put off by setup_tables get
// loaded. Suppression applies only to the main program and to files that are not members; they are
// then answered from the default file's empty-handed stand-by table.
symbols::CHiSymbolTable* CObjFileMux::HiSymbolTableOf(CObjFile* f) {
    auto at = records_.find(f);
    if (at != records_.end() && at->second.base != 0) {
        if (!at->second.debug_tables_loaded) {
            // Set before the loading, so that a nested request for the same file does not start it
            // a second time and a failed load is not repeated.
            at->second.debug_tables_loaded = true;
            LoadDebugTables(f);
        }
        return f->HiSymbolTable();
    }
    return suppress_debug_ ? default_->HiSymbolTable() : f->HiSymbolTable();
}

symbols::CFileTable* CObjFileMux::FileTableOf(CObjFile* f) {
    auto at = records_.find(f);
    if (at != records_.end() && at->second.base != 0) {
        if (!at->second.debug_tables_loaded) {
            at->second.debug_tables_loaded = true;
            LoadDebugTables(f);
        }
        return f->FileTable();
    }
    return suppress_debug_ ? default_->FileTable() : f->FileTable();
}

// A member at a nonzero base gives its own table even when linkage symbols are suppressed;
// otherwise the suppression sends the question to the default file.
symbols::CLoSymbolTable* CObjFileMux::LinkageTableOf(CObjFile* f) {
    const Record* r = record_of(f);
    if ((r && r->base != 0) || !suppress_linkage_)
        return f->LoSymbolTable();
    return default_->LoSymbolTable();
}

symbols::CLoSymbolTable* CObjFileMux::DynamicLinkageTableOf(CObjFile* f) {
    const Record* r = record_of(f);
    if ((r && r->base != 0) || !suppress_dynamic_)
        return f->DynamicLoSymbolTable();
    return default_->DynamicLoSymbolTable();
}

symbols::CLoSymbolTable* CObjFileMux::LinkageTableOfOwner(CObjFileMux& mux, std::uint32_t owner) {
    return mux.LinkageTableOf(mux.FileOfOwner(owner));
}

symbols::CLoSymbolTable* CObjFileMux::DynamicLinkageTableOfOwner(CObjFileMux& mux,
                                                                 std::uint32_t owner) {
    return mux.DynamicLinkageTableOf(mux.FileOfOwner(owner));
}

void CObjFileMux::ResetLookupCaches() {
    tables_->ResetCaches(*linkage_);
    tables_->ResetCaches(*dynamic_linkage_);
    tables_->ResetCaches(*debug_);
}

// ---- description ----

bool CObjFileMux::HasFilesInfo() {
    CObjFileMuxContext context(*this, "HasFilesInfo");
    for (CObjFile* m = FirstFile(); m != EndFile(); m = NextFile(m))
        if (m->HasFilesInfo())
            return true;
    return false;
}

bool CObjFileMux::HasDSPTypes() {
    CObjFileMuxContext context(*this, "HasDSPTypes");
    for (CObjFile* m = FirstFile(); m != EndFile(); m = NextFile(m))
        if (m->HasDSPTypes())
            return true;
    return false;
}

// The kind given at construction takes precedence. Only when that is 0 is the first member asked,
// leaving out the extended file; with no such member the answer is 0.
int CObjFileMux::address_kind() {
    if (address_kind_ != 0)
        return address_kind_;
    CObjFileMuxContext context(*this, "address_kind");
    CObjFile* first = first_member();
    return first == EndFile() ? 0 : first->address_kind();
}

// Questions answered by one member, in a context of the question's name.
#define XQ_ASK(member, name, ...)                                                                  \
    CObjFileMuxContext context(*this, #name);                                                      \
    return member->name(__VA_ARGS__)

// The macro opens the context before the member expression is evaluated, so the member is looked
// up inside the operation. With no main program loaded, EndFile answers.
int CObjFileMux::endian() {
    XQ_ASK(PrimaryFile(), endian);
}
// first_member also finds a shared object when no main program is there: with a single file at
// 0x10000, PrimaryFile gives EndFile but first_member gives that file.
int CObjFileMux::Kind() {
    XQ_ASK(first_member(), Kind);
}
int CObjFileMux::ABI() {
    XQ_ASK(first_member(), ABI);
}
int CObjFileMux::ArchitectureEndian() {
    XQ_ASK(first_member(), ArchitectureEndian);
}
int CObjFileMux::Architecture() {
    XQ_ASK(first_member(), Architecture);
}
int CObjFileMux::ArchitectureASE() {
    XQ_ASK(first_member(), ArchitectureASE);
}
ObjFileDescription CObjFileMux::Information() {
    XQ_ASK(first_member(), Information);
}
const char* CObjFileMux::SimpleName() {
    XQ_ASK(PrimaryFile(), SimpleName);
}
int CObjFileMux::Time() {
    XQ_ASK(PrimaryFile(), Time);
}
bool CObjFileMux::IsExecutable() {
    XQ_ASK(PrimaryFile(), IsExecutable);
}
bool CObjFileMux::IsAnOverlay() {
    XQ_ASK(PrimaryFile(), IsAnOverlay);
}
bool CObjFileMux::HasOverlays() {
    XQ_ASK(PrimaryFile(), HasOverlays);
}
handles::OverlayAreaHandle CObjFileMux::OverlayArea(const TargetAddress& at) {
    XQ_ASK(PrimaryFile(), OverlayArea, at);
}
void CObjFileMux::ResetOverlays() {
    XQ_ASK(PrimaryFile(), ResetOverlays);
}
std::string CObjFileMux::LoaderName() {
    XQ_ASK(PrimaryFile(), LoaderName);
}
// A handle carries the number of the member it came from, so the question goes to that member and
// not to the main program.
bool CObjFileMux::IDAddressImpl(const handles::SectionHandle& h, std::uint64_t& out) {
    XQ_ASK(owner_of(h.Owner()), IDAddressImpl, h, out);
}
std::ostream& CObjFileMux::Print(std::ostream& out, const handles::OverlayAreaHandle& area) {
    XQ_ASK(owner_of(area.Owner()), Print, out, area);
}
std::ostream& CObjFileMux::Print(std::ostream& out, const handles::OverlayHandle& overlay,
                                 bool verbose) {
    XQ_ASK(owner_of(overlay.Owner()), Print, out, overlay, verbose);
}

#undef XQ_ASK

int CObjFileMux::Machine() {
    return PrimaryFile()->Machine();
}
bool CObjFileMux::IsELF64() {
    return PrimaryFile()->IsELF64();
}

// ---- overlays ----

bool CObjFileMux::IsABadOverlayHandle(const handles::OverlayHandle& h) {
    // The wildcard handle is valid everywhere and belongs to no particular member, so it is
    // answered before an owner is looked up.
    if (h == handles::AnyOverlayHandle())
        return false;
    CObjFileMuxContext context(*this, "IsABadOverlayHandle");
    return owner_of(h.Owner())->IsABadOverlayHandle(h);
}

bool CObjFileMux::IsABadOverlayAreaHandle(const handles::OverlayAreaHandle& h) {
    if (h == handles::AnyOverlayAreaHandle())
        return false;
    CObjFileMuxContext context(*this, "IsABadOverlayAreaHandle");
    return owner_of(h.Owner())->IsABadOverlayAreaHandle(h);
}

// Members append to the same list, so entries already in it stay; the result is the sum of what
// the members report as added.
int CObjFileMux::OverlayAreas(std::vector<handles::OverlayAreaHandle>& list) {
    CObjFileMuxContext context(*this, "OverlayAreas");
    int added = 0;
    for (CObjFile* m = FirstFile(); m != EndFile(); m = NextFile(m))
        added += m->OverlayAreas(list);
    return added;
}

int CObjFileMux::Overlays(const handles::OverlayAreaHandle& area,
                          std::vector<handles::OverlayHandle>& list) {
    if (area == handles::AnyOverlayAreaHandle())
        return 0;
    CObjFileMuxContext context(*this, "Overlays");
    return owner_of(area.Owner())->Overlays(area, list);
}

handles::OverlayAreaHandle CObjFileMux::OverlayArea(const handles::OverlayHandle& h) {
    if (h == handles::AnyOverlayHandle())
        return handles::AnyOverlayAreaHandle();
    CObjFileMuxContext context(*this, "OverlayArea");
    return owner_of(h.Owner())->OverlayArea(h);
}

int CObjFileMux::OverlayID(const handles::OverlayHandle& h) {
    // The wildcard needs a test of its own, because IsABadOverlayHandle does not count it as bad,
    // yet it has no single number.
    if (!HasOverlays() || IsABadOverlayHandle(h) || h == handles::AnyOverlayHandle())
        return InvalidOverlayID();
    CObjFileMuxContext context(*this, "OverlayID");
    return owner_of(h.Owner())->OverlayID(h);
}

const char* CObjFileMux::OverlayName(const handles::OverlayHandle& h) {
    if (IsABadOverlayHandle(h) || h == handles::AnyOverlayHandle())
        return nullptr;
    CObjFileMuxContext context(*this, "OverlayName");
    return owner_of(h.Owner())->OverlayName(h);
}

handles::OverlayHandle CObjFileMux::GetOverlayHandle(const handles::OverlayAreaHandle& area,
                                                     int number) {
    // A program without overlays or a bad area gives the null handle, while the wildcard area
    // gives the wildcard overlay, whatever the number.
    if (!HasOverlays() || IsABadOverlayAreaHandle(area))
        return handles::NullOverlayHandle();
    if (area == handles::AnyOverlayAreaHandle())
        return handles::AnyOverlayHandle();
    CObjFileMuxContext context(*this, "GetOverlayHandle");
    return owner_of(area.Owner())->GetOverlayHandle(area, number);
}

// Returns null for the areas that have no single member to ask: bad ones, the wildcard, and any
// area when the program has no overlays. The address and overlay methods below turn that null into
// their own neutral answers.
CObjFile* CObjFileMux::area_owner(const handles::OverlayAreaHandle& area) {
    if (!HasOverlays() || IsABadOverlayAreaHandle(area) || area == handles::AnyOverlayAreaHandle())
        return nullptr;
    return owner_of(area.Owner());
}

CObjFile* CObjFileMux::overlay_owner(const handles::OverlayHandle& overlay) {
    if (!HasOverlays() || IsABadOverlayHandle(overlay) || overlay == handles::AnyOverlayHandle())
        return nullptr;
    return owner_of(overlay.Owner());
}

handles::OverlayHandle CObjFileMux::SetOverlay(const handles::OverlayAreaHandle& area,
                                               const handles::OverlayHandle& overlay) {
    // The owner is looked up before the context is opened; the checks behind it open and close
    // contexts of their own.
    CObjFile* m = area_owner(area);
    CObjFileMuxContext context(*this, "SetOverlay");
    return m ? m->SetOverlay(area, overlay) : handles::NullOverlayHandle();
}

handles::OverlayHandle CObjFileMux::GetOverlay(const handles::OverlayAreaHandle& area) {
    CObjFile* m = area_owner(area);
    CObjFileMuxContext context(*this, "GetOverlay");
    return m ? m->GetOverlay(area) : handles::AnyOverlayHandle();
}

std::uint64_t CObjFileMux::StartAddrImpl(const handles::OverlayAreaHandle& area) {
    CObjFile* m = area_owner(area);
    CObjFileMuxContext context(*this, "StartAddrImpl");
    // A refused area starts and ends at 0, so its range is empty.
    return m ? m->StartAddrImpl(area) : 0;
}

std::uint64_t CObjFileMux::EndAddrImpl(const handles::OverlayAreaHandle& area) {
    CObjFile* m = area_owner(area);
    CObjFileMuxContext context(*this, "EndAddrImpl");
    return m ? m->EndAddrImpl(area) : 0;
}

std::uint64_t CObjFileMux::StartAddrImpl(const handles::OverlayHandle& overlay) {
    CObjFile* m = overlay_owner(overlay);
    CObjFileMuxContext context(*this, "StartAddrImpl");
    // Together with the end of 0 from EndAddrImpl, a refused overlay starts above its end, so no
    // address can fall within it.
    return m ? m->StartAddrImpl(overlay) : all_ones;
}

std::uint64_t CObjFileMux::EndAddrImpl(const handles::OverlayHandle& overlay) {
    CObjFile* m = overlay_owner(overlay);
    CObjFileMuxContext context(*this, "EndAddrImpl");
    return m ? m->EndAddrImpl(overlay) : 0;
}

// ---- addresses ----

std::uint64_t CObjFileMux::EntryPointImpl() {
    CObjFileMuxContext context(*this, "EntryPointImpl");
    // The entry point is widened in the same way as other addresses, so that it can be compared
    // with them when widths are mixed.
    return ExtendAddress(PrimaryFile()->EntryPointImpl());
}

std::uint64_t CObjFileMux::EndAddressImpl() {
    CObjFileMuxContext context(*this, "EndAddressImpl");
    return by_base_.empty() ? 0 : by_base_.rbegin()->second->EndAddressImpl();
}

std::uint64_t CObjFileMux::StartAddressImpl(int owner) {
    // Owner 1 answers with the file's own start address; any other number gives the base it was
    // loaded at, and an unknown number 0. The count keeps the index operator from inserting an
    // empty member.
    if (owner == 1 && by_owner_.count(1) != 0)
        return by_owner_[1]->StartAddressImpl();
    return BaseAddressOf(FileOfOwner(static_cast<std::uint32_t>(owner)));
}

std::uint64_t CObjFileMux::EndAddressImpl(int owner) {
    CObjFileMuxContext context(*this, "EndAddressImpl");
    CObjFile* f = FileOfOwner(static_cast<std::uint32_t>(owner));
    const std::uint64_t base = BaseAddressOf(f);
    const std::uint64_t end = f->EndAddressImpl();
    // An end not above the base is taken as counted from it: base 0x10000 with end 0x2000 gives
    // 0x12000. With base 0 and end 0x405000 the end is returned unchanged.
    return base >= end ? add_clamped(base, end) : end;
}

// A file with a start address of its own is taken to lie there; one that starts at 0 lies at its
// load base.
std::uint64_t CObjFileMux::start_of(CObjFile* m) {
    const std::uint64_t start = m->StartAddressImpl();
    return start != 0 ? start : BaseAddressOf(m);
}

std::uint64_t CObjFileMux::end_of(CObjFile* m) {
    // Follows the same choice as start_of. A file starting at 0x400000 with end 0x405000 ends at
    // 0x405000, while one starting at 0, loaded at 0x10000 with end 0x2000, ends at 0x12000.
    return m->StartAddressImpl() != 0 ? m->EndAddressImpl()
                                      : add_clamped(start_of(m), m->EndAddressImpl());
}

// Returns null when nothing matches, where the lookups by number return EndFile. Among several
// candidates the one with the lowest base wins.
CObjFile* CObjFileMux::FileContaining(std::uint64_t a) {
    for (CObjFile* m = FirstFile(); m != EndFile(); m = NextFile(m))
        if (start_of(m) <= a && a <= end_of(m))
            return m;
    return nullptr;
}

// Finds the member by load base and end address, and gives that base back through the second
// argument. On a miss the base is all ones and the result EndFile.
CObjFile* CObjFileMux::FileAtAddress(std::uint64_t a, std::uint64_t& base) {
    base = all_ones;
    if (by_base_.empty())
        return EndFile();
    // The search starts at the first base not below a and walks down. With bases 0, 0x10000 and
    // 0x20000 and a = 0x11000, it starts at 0x20000, which lies above a, and steps to 0x10000,
    // which matches if that file's end is above 0x1000. The empty map is excluded earlier, since
    // stepping back from its end would be invalid.
    auto at = by_base_.lower_bound(a);
    if (at == by_base_.end())
        --at;
    for (;;) {
        const std::uint64_t b = at->first;
        if (b <= a && a < add_clamped(b, at->second->EndAddressImpl())) {
            base = b;
            return at->second.get();
        }
        if (at == by_base_.begin())
            break;
        --at;
    }
    return EndFile();
}

// Lists the members starting strictly above a, nearest first. Of several with the same start only
// the first in order of base is kept. The sort is needed because start_of may use the file's own
// start, which need not follow the order of the bases.
std::vector<CObjFile*> CObjFileMux::FilesAbove(std::uint64_t a) {
    std::vector<std::pair<std::uint64_t, CObjFile*>> found;
    for (CObjFile* m = FirstFile(); m != EndFile(); m = NextFile(m)) {
        const std::uint64_t s = start_of(m);
        if (s > a && s != all_ones &&
            std::none_of(found.begin(), found.end(), [&](auto& p) { return p.first == s; }))
            found.emplace_back(s, m);
    }
    std::stable_sort(found.begin(), found.end(),
                     [](auto& x, auto& y) { return x.first < y.first; });
    std::vector<CObjFile*> list;
    for (auto& p : found)
        list.push_back(p.second);
    return list;
}

// Lists the members that lie wholly below a, nearest first, hence the descending order. A member
// that begins below a but reaches past it is left out.
std::vector<CObjFile*> CObjFileMux::FilesBelow(std::uint64_t a) {
    std::vector<std::pair<std::uint64_t, CObjFile*>> found;
    for (CObjFile* m = FirstFile(); m != EndFile(); m = NextFile(m)) {
        const std::uint64_t s = start_of(m);
        if (s < a && end_of(m) <= a &&
            std::none_of(found.begin(), found.end(), [&](auto& p) { return p.first == s; }))
            found.emplace_back(s, m);
    }
    std::stable_sort(found.begin(), found.end(),
                     [](auto& x, auto& y) { return x.first > y.first; });
    std::vector<CObjFile*> list;
    for (auto& p : found)
        list.push_back(p.second);
    return list;
}

// Joins the members below q, those above p and those containing either address, in ascending order
// of start. With one file from 0x1000 to 0x2000 and another from 0x5000 to 0x6000, p = 0x1800 and
// q = 0x5800 give both: each is found twice and kept once.
std::vector<CObjFile*> CObjFileMux::FilesAround(std::uint64_t p, std::uint64_t q) {
    std::vector<CObjFile*> all = FilesBelow(q);
    for (CObjFile* m : FilesAbove(p))
        all.push_back(m);
    if (CObjFile* m = FileContaining(p))
        all.push_back(m);
    if (CObjFile* m = FileContaining(q))
        all.push_back(m);
    std::vector<std::pair<std::uint64_t, CObjFile*>> found;
    for (CObjFile* m : all) {
        const std::uint64_t s = start_of(m);
        if (std::none_of(found.begin(), found.end(), [&](auto& e) { return e.first == s; }))
            found.emplace_back(s, m);
    }
    std::stable_sort(found.begin(), found.end(),
                     [](auto& x, auto& y) { return x.first < y.first; });
    std::vector<CObjFile*> list;
    for (auto& e : found)
        list.push_back(e.second);
    return list;
}

// An address outside all members gives mode 0.
int CObjFileMux::InstructionModeImpl(std::uint64_t address) {
    CObjFileMuxContext context(*this, "InstructionModeImpl");
    CObjFile* m = FileContaining(address);
    return m ? m->InstructionModeImpl(address) : 0;
}

// Sign-extends a 32-bit address when members of both widths are loaded: 0x80001000 becomes
// 0xFFFFFFFF80001000, while 0x00401000 has bit 31 clear and stays. A value with any upper bit set
// is taken as already 64 bits wide.
std::uint64_t CObjFileMux::ExtendAddress(std::uint64_t x) {
    if (address_kind_ == 0 || !mixed_widths_ || (x >> 32) != 0)
        return x;
    return (x & 0x80000000u) ? (x | 0xFFFFFFFF00000000ull) : x;
}

// Drops the upper half only where ExtendAddress would restore it: 0xFFFFFFFF80001000 becomes
// 0x80001000. A value such as 0x100401000, whose upper half is no sign extension, is returned
// whole, since cutting it would give a different address.
std::uint64_t CObjFileMux::ReduceAddress(std::uint64_t x) {
    if (address_kind_ == 0 || !mixed_widths_)
        return x;
    const std::uint64_t upper = x >> 32;
    const bool bit31 = (x & 0x80000000u) != 0;
    if ((upper == 0 && !bit31) || (upper == 0xFFFFFFFFu && bit31))
        return x & 0xFFFFFFFFu;
    return x;
}

// ---- settings: each runs in a context of its own name on the shared record ----

#define XQ_SETTER(name, ...)                                                                       \
    CObjFileMuxContext context(*this, #name);                                                      \
    CObjFile::name(__VA_ARGS__)

// The macro names the base class explicitly. An unqualified call would reach this same method
// again and recurse without end.
void CObjFileMux::SetDisplayRawSymbolTable() {
    XQ_SETTER(SetDisplayRawSymbolTable);
}
void CObjFileMux::SetDisplayRawSectionTable() {
    XQ_SETTER(SetDisplayRawSectionTable);
}
void CObjFileMux::SetDisplayScopeMap() {
    XQ_SETTER(SetDisplayScopeMap);
}
// Arguments are handed to the base class as they come. The context is a local of the method, so it
// stays open until the base call has returned.
void CObjFileMux::SetDisplaySymbolMap(std::uint64_t offset) {
    XQ_SETTER(SetDisplaySymbolMap, offset);
}
void CObjFileMux::SetDisplaySymbolDIEMap(std::uint64_t offset, bool add) {
    XQ_SETTER(SetDisplaySymbolDIEMap, offset, add);
}
void CObjFileMux::SetDisplaySymbolDIEMap(const std::vector<std::uint64_t>& offsets, bool follow) {
    XQ_SETTER(SetDisplaySymbolDIEMap, offsets, follow);
}
void CObjFileMux::SetDisplayFileSymbolsDIEMap() {
    XQ_SETTER(SetDisplayFileSymbolsDIEMap);
}
void CObjFileMux::SetDisplayElements() {
    XQ_SETTER(SetDisplayElements);
}
void CObjFileMux::SetDisplayTempSAddrScope() {
    XQ_SETTER(SetDisplayTempSAddrScope);
}
void CObjFileMux::SetDisplayTempAddrScope() {
    XQ_SETTER(SetDisplayTempAddrScope);
}
void CObjFileMux::SetDisplayAddrScope() {
    XQ_SETTER(SetDisplayAddrScope);
}
void CObjFileMux::SetDisplayTempAddrFileLine() {
    XQ_SETTER(SetDisplayTempAddrFileLine);
}
void CObjFileMux::SetDisplayTempAddrFileLineScope() {
    XQ_SETTER(SetDisplayTempAddrFileLineScope);
}
void CObjFileMux::SetDisplayTempScopeAddrs() {
    XQ_SETTER(SetDisplayTempScopeAddrs);
}
void CObjFileMux::SetDisplayScopeAddrs() {
    XQ_SETTER(SetDisplayScopeAddrs);
}
void CObjFileMux::SetDisplayAddrFileLineScope() {
    XQ_SETTER(SetDisplayAddrFileLineScope);
}
void CObjFileMux::SetDisplayFileLineIndex() {
    XQ_SETTER(SetDisplayFileLineIndex);
}
void CObjFileMux::SetDisplayTempFileLineIndex() {
    XQ_SETTER(SetDisplayTempFileLineIndex);
}
void CObjFileMux::SetDisplayLabels() {
    XQ_SETTER(SetDisplayLabels);
}
void CObjFileMux::SetDisplaySymbolNames(bool on) {
    XQ_SETTER(SetDisplaySymbolNames, on);
}
void CObjFileMux::SetDisplayProducerOverlayMap() {
    XQ_SETTER(SetDisplayProducerOverlayMap);
}
void CObjFileMux::SetDisplayFileMap() {
    XQ_SETTER(SetDisplayFileMap);
}
void CObjFileMux::SetDisplayProxyStaticMap() {
    XQ_SETTER(SetDisplayProxyStaticMap);
}
void CObjFileMux::SetDisplayStaticProxyMap() {
    XQ_SETTER(SetDisplayStaticProxyMap);
}
void CObjFileMux::SetDisplayNamespaceMap() {
    XQ_SETTER(SetDisplayNamespaceMap);
}
void CObjFileMux::SetFollowRefChain(bool on) {
    XQ_SETTER(SetFollowRefChain, on);
}
void CObjFileMux::SetInteractive(bool on) {
    XQ_SETTER(SetInteractive, on);
}
void CObjFileMux::SetDisplayAnonymousMembersTree() {
    XQ_SETTER(SetDisplayAnonymousMembersTree);
}
void CObjFileMux::SetDisplayAnonymousMembersTypeChains(bool on) {
    XQ_SETTER(SetDisplayAnonymousMembersTypeChains, on);
}
void CObjFileMux::SetDisplayOneDefinitionViolations() {
    XQ_SETTER(SetDisplayOneDefinitionViolations);
}
void CObjFileMux::SetDisplayDeclarationCoordinates() {
    XQ_SETTER(SetDisplayDeclarationCoordinates);
}
void CObjFileMux::SetDisplayMemoryStats() {
    XQ_SETTER(SetDisplayMemoryStats);
}
void CObjFileMux::SetDisplayTempMacroMap() {
    XQ_SETTER(SetDisplayTempMacroMap);
}
void CObjFileMux::SetDisplayMacroMap() {
    XQ_SETTER(SetDisplayMacroMap);
}
void CObjFileMux::SetDisplayFramesMap() {
    XQ_SETTER(SetDisplayFramesMap);
}
void CObjFileMux::SetNoLoadMacros() {
    XQ_SETTER(SetNoLoadMacros);
}
void CObjFileMux::SetNoSource() {
    XQ_SETTER(SetNoSource);
}
void CObjFileMux::SetSuppressAllWarnings() {
    XQ_SETTER(SetSuppressAllWarnings);
}
void CObjFileMux::SetSuppressAfterFirstWarning() {
    XQ_SETTER(SetSuppressAfterFirstWarning);
}
void CObjFileMux::SetOperatingMode(int mode) {
    XQ_SETTER(SetOperatingMode, mode);
}

#undef XQ_SETTER
