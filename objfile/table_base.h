#pragma once

// The root of every table of an object file, and the cursor with which all tables are walked:
//   for (TableRange<H> r = t.begin(); r != t.end(); r.current = t.iterate(r.next)) ...

#include <cstdint>

class CObjFile;

class CTableBase {
public:
    explicit CTableBase(CObjFile* file) : file_(file) {}
    CTableBase(const CTableBase&) = delete;
    CTableBase& operator=(const CTableBase&) = delete;
    virtual ~CTableBase() = default;
    virtual CObjFile* ObjFile() { return file_; }
    virtual std::int32_t Elements() = 0;

    CObjFile* OwningObjFile() const { return file_; }

private:
    CObjFile* const file_;
};

template <class H>
struct TableRange {
    const void* table = nullptr;
    H current;
    H next;

    friend bool operator==(const TableRange& a, const TableRange& b) {
        return a.table == b.table && a.current == b.current && a.next == b.next;
    }
    friend bool operator!=(const TableRange& a, const TableRange& b) { return !(a == b); }
};

template <class H, bool Unused>
class TCTable : public CTableBase {
public:
    using handle_type = H;
    using CTableBase::CTableBase;

    // The cursor on the first element, whose next handle already stands on the second.
    virtual TableRange<H> begin() {
        const H first = first_symbol();
        TableRange<H> r{this, first.Copy(), first.Copy()};
        if (!at_end(r.next))
            iterate(r.next);
        return r;
    }
    virtual TableRange<H> end() = 0;
    virtual bool at_end(const H& h) = 0;
    virtual H first_symbol() = 0;
    // Moves `h` on to the next element (the null handle after the last) and answers its
    // previous value.
    virtual H iterate(H& h) = 0;
};
