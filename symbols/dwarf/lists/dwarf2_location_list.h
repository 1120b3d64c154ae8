#pragma once

// Location lists: the reader of the .debug_loc lists of DWARF 2 to 4, and the iterator through
// which the lists of every version are walked, entry by entry, each entry an address range
// [LowAddress, HighAddress) and the expression that holds over it.
//
// Every iterator yields absolute addresses: a .debug_loc list starts from the base address that
// its unit registered, and a base address selection entry (begin all ones) sets the base for
// the entries after it without being an entry itself; the DWARF 5 reader applies its base
// entries the same way. The location resolver uses the addresses as they come.

#include <cstdint>
#include <memory>
#include <ostream>
#include <stdexcept>

#include <boost/shared_ptr.hpp>

#include "symbols/dwarf/lists/dwarf2_raw_lists.h"
#include "symbols/dwarf/records/dwarf_generic_defs.h"

namespace symbols {

class CDWARF2LocationList {
public:
    // A failure of an iterator; the location resolver takes it as no location.
    class iterator_error : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // One position in one list.
    class range_iterator_impl {
    public:
        virtual ~range_iterator_impl() = default;
        // A new iterator of the same kind and state, owned by the caller.
        virtual range_iterator_impl* Clone() const = 0;
        virtual bool Equals(const range_iterator_impl& other) const = 0;
        // The current entry ends the list.
        virtual bool AtEnd() const = 0;
        virtual void Rewind() = 0;
        virtual std::uint64_t LowAddress() const = 0;
        virtual std::uint64_t HighAddress() const = 0;
        virtual unsigned ExpressionLength() const = 0;
        virtual const std::uint8_t* ExpressionData() const = 0;
        virtual void Advance() = 0;
        // The list's entries from its first one, one per line after indent blanks; the
        // position does not change.
        virtual std::ostream& Print(std::ostream& out, DWARFGenericDefs::e_PRODUCER_values producer,
                                    int indent) const = 0;
    };

    // A .debug_loc list. An entry whose fields or expression would pass the section's end ends
    // the list as its end entry does.
    class dw2_range_iterator : public range_iterator_impl {
    public:
        // limit is where the entries may be read up to; base the unit's base address.
        dw2_range_iterator(bool wide, bool swap, const std::uint8_t* first,
                           const std::uint8_t* limit, std::uint64_t base);

        range_iterator_impl* Clone() const override;
        bool Equals(const range_iterator_impl& other) const override;
        bool AtEnd() const override;
        void Rewind() override;
        std::uint64_t LowAddress() const override;
        std::uint64_t HighAddress() const override;
        unsigned ExpressionLength() const override;
        const std::uint8_t* ExpressionData() const override;
        void Advance() override;
        std::ostream& Print(std::ostream& out, DWARFGenericDefs::e_PRODUCER_values producer,
                            int indent) const override;

        const std::uint8_t* First() const { return first_; }
        const std::uint8_t* Current() const { return current_; }
        // Whether this iterator stands on the static end entry of its width.
        bool IsEndIterator() const;

    private:
        // The raw begin and end of the entry at p (which the caller knows to fit).
        std::uint64_t BeginAt(const std::uint8_t* p) const;
        std::uint64_t EndAt(const std::uint8_t* p) const;
        std::uint32_t Width() const { return wide_ != 0 ? 8 : 4; }
        // The whole entry at p lies before the limit (an end entry needs no length field).
        bool Whole(const std::uint8_t* p) const;
        bool EndsListAt(const std::uint8_t* p) const;
        // Applies the base address selection entries from current_ on.
        void SkipBaseSelections();

        std::uint8_t wide_;
        std::uint8_t swap_;
        const std::uint8_t* first_;
        const std::uint8_t* current_;
        const std::uint8_t* limit_;
        std::uint64_t initial_base_;
        std::uint64_t base_;
    };

    // A handle to any iterator.
    class range_iterator {
    public:
        // Takes ownership.
        explicit range_iterator(range_iterator_impl* impl) : impl_(impl) {}
        // An independent position: a clone of the other's iterator.
        range_iterator(const range_iterator& other) : impl_(other.impl_->Clone()) {}
        range_iterator& operator=(const range_iterator& other) {
            if (this != &other)
                impl_.reset(other.impl_->Clone());
            return *this;
        }

        range_iterator& operator++() {
            impl_->Advance();
            return *this;
        }
        range_iterator operator++(int) {
            range_iterator before(*this);
            impl_->Advance();
            return before;
        }
        bool operator==(const range_iterator& other) const { return impl_->Equals(*other.impl_); }
        bool operator!=(const range_iterator& other) const { return !(*this == other); }

        bool AtEnd() const { return impl_->AtEnd(); }
        void Rewind() { impl_->Rewind(); }
        std::uint64_t LowAddress() const { return impl_->LowAddress(); }
        std::uint64_t HighAddress() const { return impl_->HighAddress(); }
        unsigned ExpressionLength() const { return impl_->ExpressionLength(); }
        const std::uint8_t* ExpressionData() const { return impl_->ExpressionData(); }
        std::ostream& Print(std::ostream& out, DWARFGenericDefs::e_PRODUCER_values producer,
                            int indent) const {
            return impl_->Print(out, producer, indent);
        }
        const range_iterator_impl& Impl() const { return *impl_; }

    private:
        boost::shared_ptr<range_iterator_impl> impl_;
    };

    // The .debug_loc section; big_endian is the file's byte order, wide says that addresses are
    // 8 bytes.
    CDWARF2LocationList(CRawReporter* reporter, const std::uint8_t* data, std::uint64_t size,
                        bool big_endian, bool wide);
    virtual ~CDWARF2LocationList();

    // Registers the base address of the unit whose root entry lies at unitKey (an all-ones
    // base counts as 0); the list-table base is the DWARF 5 reader's.
    virtual void SetUnitBase(std::uint32_t unitKey, std::uint32_t listBase,
                             std::uint64_t baseAddress);
    // The list that the attribute value names, read with the base of the unit holding
    // offsetInUnit. In .debug_loc the value is always a section offset; an offset outside the
    // section is an empty list.
    virtual range_iterator ListAt(std::uint32_t value, std::uint32_t offsetInUnit,
                                  DWARFListForm form);
    // An end iterator of the reader's width.
    virtual range_iterator ListEnd();

    bool IsWide() const { return wide_; }
    bool IsBigEndian() const { return big_endian_; }
    const CDWARF2RawLocationLists* Raw() const { return raw_.get(); }

protected:
    // Only for the DWARF 5 reader: no .debug_loc.
    CDWARF2LocationList(bool big_endian, bool wide);

    CDWARFUnitBases unit_bases_;

private:
    bool big_endian_;
    bool wide_;
    std::unique_ptr<CDWARF2RawLocationLists> raw_;
};

} // namespace symbols
