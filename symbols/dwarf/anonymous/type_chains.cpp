// The chains of unnamed members (paths through nested unnamed structure and union members) and
// the dumps that show them: entries with their indentation, the chain of siblings from an entry
// with the type references it follows, the members tree and the chains.

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "objfile/obj_file.h"
#include "objfile/support/debug_output.h"
#include "symbols/dwarf/dwarf_entry_line.h"
#include "symbols/dwarf/dwarf_reader.h"

namespace symbols {

namespace {

bool ChainEntryNamed(const CDWARFEntry& entry) {
    return entry.name != nullptr && *entry.name != '\0';
}

// Three blanks a level, written from a fixed run of blanks: a deep chain's indentation is long.
void WriteChainIndent(std::ostream& out, unsigned depth) {
    static const std::string blanks(240, ' ');
    for (std::size_t left = std::size_t(depth) * 3; left != 0;) {
        const std::size_t part = std::min(left, blanks.size());
        out.write(blanks.data(), static_cast<std::streamsize>(part));
        left -= part;
    }
}

// One sibling walk of the chain printer under way.
struct TypeChainWalk {
    const CDWARFEntry* entry;
    const CDWARFEntry* bound;
    // The parent of the walk's first entry.
    std::uint32_t parent;
    unsigned depth;
    bool descend;
    // 0 print the entry, 1 descend into its children, 2 move to its next sibling.
    int stage;
};

} // namespace

void CDWARF::InvertTypeChains() {
    const Guard guard(mutex_);
    temp_s* state = TempState();
    if (state == nullptr)
        return;
    for (auto& element : state->anonymous_members_tree)
        for (auto& pair : element.second)
            pair.second = resolver_.IndexOf(pair.second);
    DumpAnonymousMembersTree(ObjFileDebug::DebugStream(), -1, 0);
    inverted_chains_.clear();
    // Each chain may be as long as the unnamed members are deep: all of them together stay
    // within a few times the store.
    const std::size_t limit = entries_.size() * 16 + 1024;
    std::size_t pairs = 0;
    for (const auto& element : state->anonymous_members_tree) {
        for (const auto& pair : element.second) {
            if (pairs >= limit)
                break;
            MemberChain chain;
            BuildMemberChain(pair, chain);
            pairs += chain.size();
            inverted_chains_.push_back(chain);
        }
    }
    DumpInvertedTypeChains(ObjFileDebug::DebugStream(), -1);
}

void CDWARF::PrintTypeChainEntry(std::ostream& out, unsigned depth, const CDWARFEntry& entry,
                                 bool raw_attributes, bool named_too) {
    const Guard guard(mutex_);
    const bool named = ChainEntryNamed(entry);
    if (!named_too && named)
        return;
    WriteChainIndent(out, depth);
    // "^": the name index holds the name for this entry or a later one.
    bool later = false;
    if (named) {
        const NameIndex::Numbers& numbers = name_index_->Find(entry.name);
        later = std::lower_bound(numbers.begin(), numbers.end(), entry.index) != numbers.end();
    }
    out << (later ? '^' : ' ');
    WriteEntryLine(entry, out, elp_all);
    if (entry.IsSynthetic() && entry.symbol_kind == CDWARFEntry::ek_suc_memb) {
        const auto found = synthetic_locations_.find(entry.offset);
        if (found != synthetic_locations_.end()) {
            out << ' ';
            if (found->second != nullptr)
                found->second->Print(out, objfile_ == nullptr ? 0 : objfile_->Machine());
            out << '\n';
            return;
        }
    }
    if (raw_attributes) {
        out << '\n';
        if (!entry.IsSynthetic() && die_reader_->Seek(entry.offset)) {
            const bool listing = die_reader_->ListingAttributes();
            die_reader_->SetListingAttributes(true);
            MakeDIEWriter(*die_reader_, CreateDIEExtras(), static_cast<int>(3 * depth))(out);
            die_reader_->SetListingAttributes(listing);
        }
        out << '\n';
        return;
    }
    out << '\n';
}

void CDWARF::PrintTypeChain(std::ostream& out, const CDWARFEntry& entry, const CDWARFEntry* bound,
                            unsigned depth, bool descend, bool raw_attributes, bool named_too) {
    const Guard guard(mutex_);
    const bool follow = objfile_ != nullptr && objfile_->FollowRefChain();
    // The type an entry refers to; a made entry's is its origin's.
    const auto type_of = [&](const CDWARFEntry& e) -> const CDWARFEntry* {
        const CDWARFEntry* read = e.IsSynthetic() ? entries_.At(e.target) : &e;
        if (read == nullptr || read->IsSynthetic() || !die_reader_->Seek(read->offset) ||
            !die_reader_->FindAttribute(at_type))
            return nullptr;
        const std::uint64_t reference = die_reader_->ReadReference();
        return reference > 0xFFFFFFFFu ? nullptr
                                       : FindDIE(static_cast<std::uint32_t>(reference), false);
    };
    // Links that do not lead up the store count as missing, as in every walk of the store.
    const auto below = [&](const CDWARFEntry& e, std::uint32_t link) -> const CDWARFEntry* {
        return link != kNoEntry && link > e.index ? entries_.At(link) : nullptr;
    };
    // Outside the bound: a made entry under another parent, or a read entry past the bound.
    const auto outside = [](const TypeChainWalk& w, const CDWARFEntry& e, bool at_bound) {
        if (w.bound == nullptr)
            return false;
        if (e.IsSynthetic())
            return e.parent != w.parent;
        return at_bound ? e.index >= w.bound->index : e.index > w.bound->index;
    };
    // Every entry printed counts against a budget of a few times the store: a hostile file's
    // chains end.
    std::size_t budget = entries_.size() * 16 + 64;
    std::vector<TypeChainWalk> walks{{&entry, bound, entry.parent, depth, descend, 0}};
    while (!walks.empty()) {
        TypeChainWalk& walk = walks.back();
        const CDWARFEntry& at = *walk.entry;
        if (walk.stage == 0) {
            if (outside(walk, at, false) || budget == 0) {
                walks.pop_back();
                continue;
            }
            --budget;
            PrintTypeChainEntry(out, walk.depth, at, raw_attributes, named_too);
            walk.stage = 1;
            const CDWARFEntry* type = follow ? type_of(at) : nullptr;
            if (type != nullptr &&
                (named_too || (!ChainEntryNamed(at) && !ChainEntryNamed(*type)))) {
                WriteChainIndent(out, walk.depth + 4);
                out << "** type chain **";
                if (printed_chain_types_.insert(type->index).second) {
                    out << '\n';
                    const unsigned inner = walk.depth + 1;
                    walks.push_back({type, type, type->parent, inner, true, 0});
                    continue;
                }
                out << " already seen ";
                WriteEntryLine(*type, out, elp_all);
                out << '\n';
            }
            continue;
        }
        if (walk.stage == 1) {
            walk.stage = 2;
            const CDWARFEntry* child = walk.descend ? below(at, at.first_child) : nullptr;
            if (child != nullptr) {
                const CDWARFEntry* inner_bound =
                    walk.bound != nullptr && walk.depth == 0 ? below(at, at.next_sibling) : nullptr;
                const unsigned inner = walk.depth + 1;
                walks.push_back({child, inner_bound, child->parent, inner, true, 0});
            }
            continue;
        }
        const CDWARFEntry* next = below(at, at.next_sibling);
        if (next == nullptr || outside(walk, *next, true)) {
            walks.pop_back();
            continue;
        }
        if (at.IsSynthetic() && !next->IsSynthetic())
            out << '\n';
        walk.entry = next;
        walk.stage = 0;
    }
}

void CDWARF::PrintInvertedChain(std::ostream& out, const MemberChain& chain) {
    const Guard guard(mutex_);
    unsigned depth = 0;
    const CDWARFEntry* last_owner = nullptr;
    for (const auto& [type, owner] : chain) {
        if (const CDWARFEntry* t = entries_.At(type))
            PrintTypeChainEntry(out, depth, *t, false, true);
        if (const CDWARFEntry* o = entries_.At(owner)) {
            PrintTypeChainEntry(out, depth + 1, *o, false, true);
            last_owner = o;
        }
        depth += 2;
    }
    if (!chain.empty() && last_owner != nullptr)
        if (const CDWARFEntry* parent = entries_.At(last_owner->parent))
            PrintTypeChainEntry(out, depth, *parent, false, true);
    out << '\n';
}

void CDWARF::DumpInvertedTypeChains(std::ostream& out, std::int64_t index) {
    const Guard guard(mutex_);
    if (objfile_ == nullptr || !objfile_->DisplayAnonymousMembersTypeChains())
        return;
    const ObjFileDebug::DebugIndentGuard indentation(false, objfile_->OperatingMode());
    const temp_s* state = TempState();
    out << '\n'
        << "Inverted type chains total = " << (state == nullptr ? 0u : state->member_chain_pairs)
        << '\n';
    for (const MemberChain& chain : inverted_chains_)
        if (index == -1 || (!chain.empty() && std::int64_t(chain.front().first) == index))
            PrintInvertedChain(out, chain);
}

void CDWARF::DumpAnonymousMembersTree(std::ostream& out, std::int64_t index, unsigned depth) {
    const Guard guard(mutex_);
    if (objfile_ == nullptr || !objfile_->DisplayAnonymousMembersTree())
        return;
    const ObjFileDebug::DebugIndentGuard indentation(false, objfile_->OperatingMode());
    out << '\n' << "Anonymous members tree" << '\n';
    const bool follow = objfile_->FollowRefChain();
    objfile_->SetFollowRefChain(true);
    if (const temp_s* state = TempState()) {
        for (const auto& [key, pairs] : state->anonymous_members_tree) {
            if (index != -1 && std::int64_t(key) != index)
                continue;
            if (const CDWARFEntry* root = entries_.At(key))
                PrintTypeChainEntry(out, depth, *root, false, true);
            for (const auto& pair : pairs)
                if (const CDWARFEntry* owner = entries_.At(pair.first))
                    PrintTypeChain(out, *owner, owner, depth + 1, true, false, false);
            out << '\n';
        }
    }
    objfile_->SetFollowRefChain(follow);
}

} // namespace symbols
