/*
 * Settles the scopes, names and addresses of functions and blocks from records the address pass
 * has checked, then strips names from the leftover descriptions. `AnalyseFunctions` sends a record
 * to `SetBlockScope`, `definition` or `plainFunction`; the last two fill the lists of function
 * instances and of possible noise in the temporary state. The noise passes read those lists and so
 * run after it, phase 1 first, because phase 2 skips what phase 1 has recorded. A name lives both
 * as the entry's text and in the name index, and the helpers can drop the index part alone.
 */
#include "symbols/dwarf/functions/function_analysis.h"

#include <boost/format.hpp>

#include <algorithm>
#include <set>
#include <utility>

#include "objfile/obj_file_errors.h"
#include "objfile/obj_file_messages.h"

namespace symbols {

namespace {

constexpr std::uint64_t kNoLowAddress = ~std::uint64_t(0);

// Function types count as well, because the address pass turns a function without a usable range
// into one and `plainFunction` does the same to method declarations.
bool IsFunctionOrFunctionType(const CDWARFEntry& e) {
    return e.symbol_kind == CDWARFEntry::ek_func ||
           (e.symbol_kind == CDWARFEntry::ek_typedef && e.type_kind == CDWARFEntry::tk_func);
}

bool IsNamed(const CDWARFEntry& e) {
    return e.name != nullptr && *e.name != '\0';
}

} // namespace

std::int64_t CFunctionAnalysis::FunctionInstanceCount(std::int64_t& step) {
    step = 1;
    return static_cast<std::int64_t>(s_.Temp().function_instances.size());
}

std::int64_t CFunctionAnalysis::NoiseFunctionCount(std::int64_t& step) {
    step = 1;
    return static_cast<std::int64_t>(s_.Temp().possible_noise_functions.size());
}

// Unlike `FollowSpecifications` of the address pass, this walk starts from the entry itself and
// does not look at `pending`. For a chain f to d to c, the result is d without `follow` and c with
// it. A link to a missing entry gives null, even after good links.
CDWARFEntry* CFunctionAnalysis::SpecificationEntry(CDWARFEntry& e, bool follow) {
    const std::uint32_t offset = s_.SpecificationOffset(e);
    if (offset == 0)
        return nullptr;
    CDWARFEntry* at = s_.EntryAt(offset);
    if (!follow)
        return at;
    // The starting entry counts as met, so a link back to it ends the walk.
    std::set<std::uint32_t> visited{e.offset};
    while (at != nullptr && visited.insert(at->offset).second) {
        const std::uint32_t next = s_.SpecificationOffset(*at);
        if (next == 0)
            break;
        at = s_.EntryAt(next);
    }
    return at;
}

// Works on offsets so that it can still name a target that has no entry, as the message of
// `abortBadOffset` needs. If 0x40 links to 0x80 and that to 0xC0, where no entry exists, the
// result is 0xC0, while `SpecificationEntry` gives null.
std::uint32_t CFunctionAnalysis::SpecificationTarget(CDWARFEntry& e, bool follow) {
    std::uint32_t offset = s_.SpecificationOffset(e);
    if (offset == 0)
        return kNoEntry;
    if (!follow)
        return offset;
    std::set<std::uint32_t> visited{e.offset};
    for (CDWARFEntry* at = s_.EntryAt(offset); at != nullptr && visited.insert(offset).second;
         at = s_.EntryAt(offset)) {
        const std::uint32_t next = s_.SpecificationOffset(*at);
        if (next == 0)
            break;
        offset = next;
    }
    return offset;
}

// A declaration that is a class member decides the scope outright, since its definition usually
// stands outside the class. Otherwise a known scope of the declaration is taken over for an entry
// directly under its unit. In the remaining cases the parent's kind decides, and an entry without
// a parent becomes global.
void CFunctionAnalysis::SetScopeKind(CDWARFEntry& e, const CDWARFEntry* declaration) {
    const CDWARFEntry* parent = s_.Entries().At(e.parent);
    if (declaration != nullptr) {
        if (declaration->class_member) {
            e.class_member = 1;
            e.scope_kind = declaration->scope_kind;
            return;
        }
        if (parent != nullptr && parent->symbol_kind == CDWARFEntry::ek_src_file &&
            declaration->scope_kind != CDWARFEntry::sk_unknown) {
            e.scope_kind = declaration->scope_kind;
            return;
        }
    } else if (e.scope_kind != CDWARFEntry::sk_unknown || e.class_member) {
        // Without a declaration, a scope that is already known is kept, so a repeated call changes
        // nothing.
        return;
    }
    switch (parent == nullptr ? -1 : int(parent->symbol_kind)) {
    case CDWARFEntry::ek_tag:
        e.class_member = 1;
        e.scope_kind = CDWARFEntry::sk_class;
        break;
    case CDWARFEntry::ek_func:
        e.scope_kind = CDWARFEntry::sk_func;
        break;
    case CDWARFEntry::ek_lexblk:
        e.scope_kind = CDWARFEntry::sk_block;
        break;
    case CDWARFEntry::ek_src_file:
        e.scope_kind = CDWARFEntry::sk_file;
        break;
    default:
        e.scope_kind = CDWARFEntry::sk_global;
        break;
    }
}

void CFunctionAnalysis::addName(CDWARFEntry& e) {
    if (!IsNamed(e))
        return;
    // When the index returns a pointer, the entry uses that one for its text from here on.
    const char* kept = s_.Names().Add(e.name, e.offset, true);
    if (kept != nullptr)
        e.name = kept;
}

// The entry keeps its text, so others can still inherit the name from it; only the index loses the
// pair of name and offset.
void CFunctionAnalysis::removeName(CDWARFEntry& e) {
    if (IsNamed(e))
        s_.Names().Remove(e.name, e.offset);
}

void CFunctionAnalysis::clearName(CDWARFEntry& e) {
    // The index entry is removed by its text, so this has to happen before the text is emptied.
    removeName(e);
    e.name = EmptyText();
}

void CFunctionAnalysis::NameParameters(CDWARFEntry& e) {
    s_.Entries().ForEachChild(e, [&](CDWARFEntry& c) {
        if (c.symbol_kind != CDWARFEntry::ek_parm && c.symbol_kind != CDWARFEntry::ek_var)
            return true;
        CDWARFEntry* s = SpecificationEntry(c, true);
        if (s == nullptr) {
            addName(c);
            return true;
        }
        // An own name wins over that of the specification. If neither has one, the text becomes
        // the empty string and the index is left alone.
        if (!IsNamed(c))
            c.name = IsNamed(*s) ? s->name : EmptyText();
        if (IsNamed(c)) {
            addName(c);
            // The name now belongs to this entry's offset, so the same name is taken from the
            // offset of the entry it came from.
            s_.Names().Remove(c.name, s->offset);
        }
        return true;
    });
}

void CFunctionAnalysis::SetBlockScope(CDWARFEntry& block) {
    const CDWARFEntry* parent = s_.Entries().At(block.parent);
    // A block directly inside a function gets function scope; a block nested in another block, or
    // one without a parent, gets block scope.
    block.scope_kind = parent != nullptr && IsFunctionOrFunctionType(*parent)
                           ? CDWARFEntry::sk_func
                           : CDWARFEntry::sk_block;
    NameParameters(block);
    s_.RecordScopeCode(block.offset, 5);
}

void CFunctionAnalysis::AnalyseFunctions() {
    CDWARFBaseTypes::temp_s& state = s_.Temp();
    if (state.funcs_blocks.empty())
        return;
    std::int64_t step = 1;
    const std::int64_t total = FunctionRecordCount(state, step);
    s_.StartProgress(kFunctionsStage, total, step);
    for (Record& r : state.funcs_blocks) {
        s_.AdvanceProgress();
        CDWARFEntry* e = s_.Entries().At(r.entry);
        if (e == nullptr)
            continue;
        e->address_space = 0;
        // Entries made by the reader get their address space reset but take no part in naming or
        // merging.
        if (e->IsSynthetic())
            continue;
        if (e->symbol_kind == CDWARFEntry::ek_lexblk)
            SetBlockScope(*e);
        else if (r.specification != 0)
            definition(r, *e);
        else
            plainFunction(r, *e);
    }
    s_.ReportMemory("AnalyseFunctions");
    // Swapping with an empty vector releases the memory, which `clear` need not do. The records
    // are gone afterwards, so a second call returns at once.
    std::vector<Record>().swap(state.funcs_blocks);
}

void CFunctionAnalysis::plainFunction(Record& r, CDWARFEntry& f) {
    const bool has_low = r.low != kNoLowAddress;
    if (has_low) {
        s_.EnterAddress(0, r.low, f.index, true);
    } else if (f.class_member && IsFunctionOrFunctionType(f)) {
        const CDWARFEntry* parent = s_.Entries().At(f.parent);
        // This singles out a function without code inside a class that is named or is itself
        // completed by a specification. An unnamed function there becomes a typedef but goes on to
        // the noise list below.
        if (parent != nullptr && parent->symbol_kind == CDWARFEntry::ek_tag &&
            parent->type_kind == CDWARFEntry::tk_sc &&
            (IsNamed(*parent) || parent->pending == CDWARFEntry::pk_spec)) {
            f.symbol_kind = CDWARFEntry::ek_typedef;
            if (IsNamed(f)) {
                // A method declaration: the linkage name is kept by entry index.
                f.type_kind = CDWARFEntry::tk_func;
                if (r.linkage_name != nullptr)
                    s_.SetLinkageName(f.index, r.linkage_name);
                f.value = 0;
                f.value2 = 0;
                // A declaration in its class is no leftover of removed code: it stays a member
                // of the class, whether or not a definition has code.
                SetScopeKind(f, nullptr);
                return;
            }
        }
    }
    SetScopeKind(f, nullptr);
    // A function at a single address, such as 0x1000 to 0x1000, has had that address entered above
    // but still counts as possible noise.
    if (has_low && r.low < r.high) {
        NameParameters(f);
        s_.RecordScopeCode(f.offset, 4);
        return;
    }
    s_.Temp().possible_noise_functions.Insert(f.index);
}

void CFunctionAnalysis::definition(Record& r, CDWARFEntry& f) {
    // A definition without code is not merged, so its declaration keeps its name and address
    // values.
    if (r.low == kNoLowAddress || r.high == 0) {
        s_.Temp().possible_noise_functions.Insert(f.index);
        return;
    }
    // The temporary analysis object serves for the chain walk alone; its scope lists stay empty.
    const CDWARFEntry* declaration =
        CFunctionAddressAnalysis(s_).FollowSpecifications(r.specification);
    if (r.linkage_name == nullptr && declaration != nullptr && IsNamed(*declaration))
        r.linkage_name = s_.LinkageName(declaration->index);
    SetScopeKind(f, declaration);
    // The linkage name has to be filled in before this call, because merging copies it to a member
    // declaration.
    MergeWithDeclaration(r, f);
    if (r.low < r.high)
        s_.Temp().function_instances.Insert(f.index);
}

// A function may be split into pieces, kept under its index. With its own value at 0x2000 and
// pieces at 0x1800 and 0x3000, the result is 0x1800. Pieces whose value is not an address are
// passed over.
std::uint64_t CFunctionAnalysis::lowestAddress(CDWARFEntry& f) {
    std::uint64_t lowest = f.value;
    const auto& pieces = s_.Temp().synthetic[2];
    const auto own = pieces.find(f.index);
    if (own != pieces.end())
        for (const CDWARFEntry& piece : own->second)
            if (piece.value_kind == CDWARFEntry::vk_av)
                lowest = std::min(lowest, piece.value);
    return lowest;
}

void CFunctionAnalysis::abortBadOffset(CDWARFEntry& f, bool follow) {
    boost::format detail(ObjFileMessageText(kBadOffsetDetail));
    detail.exceptions(boost::io::no_error_bits);
    detail % ".debug_info" % f.offset % SpecificationTarget(f, follow);
    s_.Abort(kBadOffsetMessage, detail.str());
    // Keeps the `[[noreturn]]` promise even if an implementation of `Abort` comes back. The
    // callers rely on it, as they use the entry without another null test.
    throw ObjFile::internal_processing_error(detail.str());
}

void CFunctionAnalysis::MergeWithDeclaration(Record& r, CDWARFEntry& f) {
    // Both the nearest link and the end of the chain must be a function or function type; either
    // one failing ends the build. Only the end, q, is used for the merge.
    CDWARFEntry* p = SpecificationEntry(f, false);
    if (p == nullptr || !IsFunctionOrFunctionType(*p))
        abortBadOffset(f, false);
    CDWARFEntry* q = SpecificationEntry(f, true);
    if (q == nullptr || !IsFunctionOrFunctionType(*q))
        abortBadOffset(f, true);
    // The name must be inherited before f is entered in the index below, and before phase 1 of the
    // noise passes empties the declarations' texts.
    if (!IsNamed(f))
        f.name = IsNamed(*q) ? q->name : EmptyText();
    const std::uint64_t a = lowestAddress(f);
    if (!f.IsSynthetic() && q->class_member)
        s_.RecordMemberDefinition(q->index, f.index, a);
    // Outside a namespace the declaration leaves the name index, though its text stays. A
    // declaration inside a namespace is entered instead, so both it and the definition can be
    // listed.
    const CDWARFEntry* q_parent = s_.Entries().At(q->parent);
    if (q_parent == nullptr || q_parent->namespace_kind == CDWARFEntry::nk_none) {
        removeName(*q);
        if (q->class_member) {
            // The declaration keeps its definition's linkage name by entry index.
            if (r.linkage_name != nullptr)
                s_.SetLinkageName(q->index, r.linkage_name);
            // The declaration has no address of its own; the definition holds the range.
            q->value = 0;
            q->value2 = 0;
        }
    } else {
        addName(*q);
    }
    // A made instance that is still a function is taken out of the name index and gets no label or
    // scope code here. Everything else is listed under its own offset.
    if (!f.IsMadeInstance() || f.symbol_kind != CDWARFEntry::ek_func) {
        addName(f);
        // A copy inlined into another function is no label: its code starts inside the code
        // of the function it was inlined into, whose label that address is.
        if (!f.inlined)
            s_.EnterAddress(0, a, f.index, false);
        s_.RecordScopeCode(f.offset, 4);
    } else {
        removeName(f);
    }
    NameParameters(f);
}

// The parameters of both entries lose their names as well, even when `keep_m_name` leaves the text
// of m in place. Without m, the parameters of l are untouched.
void CFunctionAnalysis::StripDeclarationNames(CDWARFEntry& l, CDWARFEntry* m, bool keep_m_name) {
    clearName(l);
    if (m == nullptr)
        return;
    if (keep_m_name)
        removeName(*m);
    else
        clearName(*m);
    std::vector<CDWARFEntry*> left, right;
    const auto parameters = [](std::vector<CDWARFEntry*>& out) {
        return [&out](CDWARFEntry& c) {
            if (c.symbol_kind == CDWARFEntry::ek_parm)
                out.push_back(&c);
            return true;
        };
    };
    s_.Entries().ForEachChild(l, parameters(left));
    s_.Entries().ForEachChild(*m, parameters(right));
    // Parameters are paired by position. If one side has three and the other two, the third keeps
    // its name.
    for (std::size_t i = 0; i < left.size() && i < right.size(); ++i) {
        CDWARFEntry& a = *left[i];
        CDWARFEntry& b = *right[i];
        // The left name may already be gone: in a chain o to a to d, the pair o and a empties the
        // parameters of a, so for the pair a and d the name comes from d.
        const char* name = IsNamed(a) ? a.name : IsNamed(b) ? b.name : nullptr;
        if (name != nullptr) {
            s_.Names().Remove(name, a.offset);
            s_.Names().Remove(name, b.offset);
        }
        a.name = EmptyText();
        b.name = EmptyText();
    }
}

void CFunctionAnalysis::AnalyseFunctionsNoisePhase1() {
    CDWARFBaseTypes::temp_s& state = s_.Temp();
    if (state.function_instances.empty())
        return;
    s_.StartProgress(kNoisePass1Stage, static_cast<std::int64_t>(state.function_instances.size()),
                     1);
    for (const std::uint32_t x : state.function_instances) {
        CDWARFEntry* f = s_.Entries().At(x);
        if (f != nullptr) {
            CDWARFEntry* first = SpecificationEntry(*f, true);
            CDWARFEntry* l = SpecificationEntry(*f, false);
            std::set<std::uint32_t> visited{f->index};
            // For a chain f to o to a to d, the loop handles o with a and then a with d, and stops
            // at d. A function linked straight to its first declaration skips the loop, so that
            // declaration keeps its text. The visited set ends a looping chain that does not come
            // back to `first`.
            while (l != nullptr && l != first && visited.insert(l->index).second) {
                CDWARFEntry* m = SpecificationEntry(*l, false);
                // A member function's declaration in its class (a constructor's or destructor's,
                // reached through an abstract instance) stays the member that the class lists:
                // only its index name goes.
                StripDeclarationNames(*l, m, m != nullptr && m == first && m->class_member);
                // Marks the entry as done, so phase 2 does not strip it again if it is also on the
                // list of possible noise.
                state.noise_functions.insert(l->index);
                l = m;
            }
        }
        s_.AdvanceProgress();
    }
}

void CFunctionAnalysis::AnalyseFunctionsNoisePhase2() {
    CDWARFBaseTypes::temp_s& state = s_.Temp();
    if (!state.possible_noise_functions.empty()) {
        s_.StartProgress(kNoisePass2Stage,
                         static_cast<std::int64_t>(state.possible_noise_functions.size()), 1);
        for (const std::uint32_t x : state.possible_noise_functions) {
            CDWARFEntry* e = s_.Entries().At(x);
            // Method declarations that `plainFunction` settled early were not put on this list by
            // it, which is how they keep their names.
            if (e != nullptr && state.noise_functions.count(x) == 0) {
                clearName(*e);
                s_.Entries().ForEachChild(*e, [&](CDWARFEntry& c) {
                    // Parameters lose their names here, while local variables, which
                    // `NameParameters` also enters, are left alone.
                    if (c.symbol_kind == CDWARFEntry::ek_parm)
                        clearName(c);
                    return true;
                });
            }
            s_.AdvanceProgress();
        }
        state.noise_functions.clear();
    }
    s_.ReportMemory("AnalyseFunctionsNoisePhase2");
}

} // namespace symbols
