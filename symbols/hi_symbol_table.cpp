#include "symbols/hi_symbol_table.h"

#include <algorithm>
#include <limits>

#include "objfile/obj_file.h"

namespace symbols {

namespace {

bool IsBasicKind(int kind) {
    return kind >= 0 && kind < CHiSymbolTable::kBasicTypeCount &&
           kind != CHiSymbolTableTypes::bt_invalid;
}

// The size a constant expression gives, as an unsigned number; 0 for no constant and for a
// signed constant below zero, which is no size.
std::uint64_t ConstantSizeOf(const ObjFileExprPtr& expression) {
    if (!expression || !expression->IsConstant())
        return 0;
    CObjFileExpr::Operand value;
    expression->Next(value);
    switch (value.Kind()) {
    case CObjFileExpr::ok_literal64s:
    case CObjFileExpr::ok_const_type:
        return static_cast<std::int64_t>(value.Value()) < 0 ? 0 : value.Value();
    case CObjFileExpr::ok_literal64u:
        return value.Value();
    case CObjFileExpr::ok_literal32s:
        return value.Signed() < 0 ? 0 : value.Unsigned();
    default:
        return value.Unsigned();
    }
}

TargetAddress AllOnesAddress(CObjFile* file) {
    const auto kind = static_cast<std::uint32_t>(file == nullptr ? 0 : file->address_kind());
    return TargetAddress(~std::uint64_t(0), kind);
}

// The evaluation of constant size expressions, which needs no thread.
class TableSizeContext : public CHiSymbolTable::CSizeContext {
public:
    explicit TableSizeContext(CHiSymbolTable& table) : table_(table) {}

    int SymbolSize(const CHiSymbolTable::SymH& symbol) override {
        return ConstantOf(table_.SizeExpression(symbol, AllOnes()));
    }
    int ElementCount(const CHiSymbolTable::TypeH& type) override {
        return ConstantOf(table_.ElementCountExpression(type, AllOnes()));
    }
    int TypeSize(const CHiSymbolTable::TypeH& type) override {
        return ConstantOf(table_.SizeExpression(type, AllOnes()));
    }

private:
    TargetAddress AllOnes() { return AllOnesAddress(table_.ObjFile()); }

    static int ConstantOf(const ObjFileExprPtr& expression) {
        if (!expression || !expression->IsConstant())
            return 0;
        CObjFileExpr::Operand value;
        expression->Next(value);
        // A 64-bit size that an int cannot hold is unknown, not its low half.
        const auto whole = static_cast<std::int64_t>(value.Value());
        switch (value.Kind()) {
        case CObjFileExpr::ok_literal64s:
        case CObjFileExpr::ok_const_type:
            if (whole < std::numeric_limits<int>::min() || whole > std::numeric_limits<int>::max())
                return 0;
            break;
        case CObjFileExpr::ok_literal64u:
            if (value.Value() > std::uint64_t(std::numeric_limits<int>::max()))
                return 0;
            break;
        default:
            break;
        }
        return static_cast<int>(value.Unsigned());
    }

    CHiSymbolTable& table_;
};

} // namespace

BasicTypeSizes DefaultBasicTypeSizes(int address_kind) {
    BasicTypeSizes sizes(CHiSymbolTable::kBasicTypeCount);
    for (int k = 0; k < CHiSymbolTable::kBasicTypeCount; ++k)
        sizes[k] = BasicTypeSize{k, BaseTypeByteSize(k, address_kind), FixedPointBitSize(k),
                                 FixedPointFractionBits(k)};
    return sizes;
}

std::shared_ptr<CHiSymbolTable::CSizeContext>
CHiSymbolTable::CSizeContext::Create(CHiSymbolTable& table) {
    return std::make_shared<TableSizeContext>(table);
}

CHiSymbolTable::CHiSymbolTable(CObjFile* file)
    : TCTable(file), overridden_(kBasicTypeCount, false) {
    basic_sizes_ = DefaultBasicTypeSizes(FileAddressKind());
}

int CHiSymbolTable::FileAddressKind() {
    CObjFile* file = ObjFile();
    return file == nullptr ? 0 : file->address_kind();
}

int CHiSymbolTable::LineBreakAddresses(const SrcH& source, std::vector<std::uint64_t>& out,
                                       AddressPairs* code) {
    std::vector<SrcH> instances;
    ObjectInstances(source, instances);
    const std::size_t before = out.size();
    for (const SrcH& instance : instances)
        out.push_back(LineStartAddrImpl(instance));
    const auto first = out.begin() + static_cast<std::ptrdiff_t>(before);
    std::sort(first, out.end());
    out.erase(std::unique(first, out.end()), out.end());
    if (code != nullptr)
        code->resize(code->size() + (out.size() - before), {~std::uint64_t(0), 0});
    return static_cast<int>(out.size() - before);
}

TargetAddress CHiSymbolTable::Address(std::uint64_t value) {
    return TargetAddress(value, static_cast<std::uint32_t>(FileAddressKind()));
}

std::uint64_t CHiSymbolTable::Narrow(const TargetAddress& at) {
    CObjFile* file = ObjFile();
    return file == nullptr ? at.value : file->ReduceAddress(at.value);
}

std::ostream& CHiSymbolTable::Print(std::ostream& out, const SymH& symbol, std::uint64_t address,
                                    std::uint64_t fallback) {
    return PrintSymbol(out, symbol, address, fallback);
}

const char* CHiSymbolTable::ObjfileName(const SymH& symbol) {
    return IsABadHandle(symbol) ? nullptr : ObjfileSimpleName();
}

CHiSymbolTableTypes::BasicType CHiSymbolTable::Type(const SymH& symbol) {
    return Type(TypeHandle(symbol));
}

int CHiSymbolTable::Size(const SymH& symbol) {
    TableSizeContext context(*this);
    return context.SymbolSize(symbol);
}

int CHiSymbolTable::Size(const SymH& symbol, CSizeContext& context) {
    return context.SymbolSize(symbol);
}

std::uint64_t CHiSymbolTable::ByteSize(const SymH& symbol) {
    return ConstantSizeOf(SizeExpression(symbol, AllOnesAddress(ObjFile())));
}

ObjFileExprPtr CHiSymbolTable::Location(const SymH&, bool*, bool) {
    return {};
}

CHiSymbolTable::TypeH CHiSymbolTable::ReturnTypeHandle(const SymH& symbol) {
    return ReturnTypeHandle(TypeHandle(symbol));
}

std::int32_t CHiSymbolTable::IntegerValue(const SymH& symbol) {
    const ObjFileExprPtr value = Value(symbol);
    if (!value || !value->IsSimple())
        return -1;
    CObjFileExpr::Operand piece;
    switch (value->NextSkippingEntryValues(piece)) {
    case CObjFileExpr::ok_literal32s:
    case CObjFileExpr::ok_literal32u:
    case CObjFileExpr::ok_frame_offset:
    case CObjFileExpr::ok_stack_offset:
    case CObjFileExpr::ok_register_offset:
    case CObjFileExpr::ok_register:
        return piece.Signed();
    case CObjFileExpr::ok_abs_address: {
        const TargetAddress address = piece.Address();
        return address.kind == TargetAddress::kind_32 ? static_cast<std::int32_t>(address.value)
                                                      : -1;
    }
    default:
        return -1;
    }
}

std::uint64_t CHiSymbolTable::IntegerValue64(const SymH& symbol) {
    const ObjFileExprPtr value = Value(symbol);
    if (!value)
        return ~std::uint64_t(0);
    CObjFileExpr::Operand piece;
    switch (value->Next(piece)) {
    case CObjFileExpr::ok_literal32s:
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(piece.Signed()));
    case CObjFileExpr::ok_literal32u:
        return piece.Unsigned();
    case CObjFileExpr::ok_literal64s:
    case CObjFileExpr::ok_literal64u:
    case CObjFileExpr::ok_SUC_offset:
        return piece.Value();
    case CObjFileExpr::ok_abs_address: {
        const TargetAddress address = piece.Address();
        return address.kind == TargetAddress::kind_64 ? address.value : ~std::uint64_t(0);
    }
    default:
        return ~std::uint64_t(0);
    }
}

int CHiSymbolTable::Size(const TypeH& type) {
    const std::shared_ptr<CSizeContext> context = CSizeContext::Create(*this);
    return Size(type, *context);
}

int CHiSymbolTable::Size(const TypeH& type, CSizeContext& context) {
    return context.TypeSize(type);
}

ObjFileExprPtr CHiSymbolTable::SizeExpression(const TypeH& type, const TargetAddress& at) {
    return SizeExpressionImpl(type, at.value);
}

int CHiSymbolTable::Size(int kind) {
    return IsBasicKind(kind) ? basic_sizes_[kind].byte_size : CHiSymbolTableTypes::no_size;
}

int CHiSymbolTable::BitSize(int kind) {
    return IsBasicKind(kind) ? basic_sizes_[kind].bit_size : CHiSymbolTableTypes::no_size;
}

int CHiSymbolTable::BitScale(int kind) {
    return IsBasicKind(kind) ? basic_sizes_[kind].scale : CHiSymbolTableTypes::no_size;
}

void CHiSymbolTable::SetSize(int kind, int byte_size, int bit_size, int scale) {
    if (!IsBasicKind(kind))
        return;
    overridden_[kind] = true;
    const BasicTypeSize defaults = DefaultBasicTypeSizes(FileAddressKind())[kind];
    if (byte_size < 0)
        byte_size = defaults.byte_size;
    const bool takes_bits = kind >= bt_sfract;
    if (!takes_bits || bit_size < 0)
        bit_size = defaults.bit_size;
    if (!takes_bits || scale < 0)
        scale = defaults.scale;
    basic_sizes_[kind] = BasicTypeSize{kind, byte_size, bit_size, scale};
}

bool CHiSymbolTable::IsOverridden(int kind) const {
    return IsBasicKind(kind) && overridden_[kind];
}

bool CHiSymbolTable::IsDSPType(const TypeH& type) {
    return !IsABadHandle(type) && is_extended_ptr_handle(type) && is_ext_handle_dsp_type(type);
}

int CHiSymbolTable::BitSize(const TypeH& type) {
    if (IsABadHandle(type))
        return -1;
    if (is_extended_ptr_handle(type)) {
        const int bits = bit_size_from_ext_handle(type);
        if (bits != -1)
            return bits;
    }
    return BitSize(static_cast<int>(Type(type)));
}

int CHiSymbolTable::BitScale(const TypeH& type) {
    if (IsABadHandle(type))
        return -1;
    if (is_extended_ptr_handle(type)) {
        const int scale = scale_from_ext_handle(type);
        if (scale != -1)
            return scale;
    }
    return BitScale(static_cast<int>(Type(type)));
}

handles::HiScopeHandle
WalkScopesOutward(CHiSymbolTable& table, const handles::HiScopeHandle& scope,
                  const std::function<bool(const handles::HiScopeHandle&)>& stop) {
    handles::HiScopeHandle current = scope;
    for (int step = 0; step < kMaxScopeSteps; ++step) {
        if (stop(current))
            return current;
        if (table.IsABadHandle(current) || current == handles::GlobalScopeHandle())
            return handles::NullHiScopeHandle();
        current = table.EnclosingScope(current, true);
    }
    return handles::NullHiScopeHandle();
}

CHiSymbolTable::ScopeH CHiSymbolTable::FileScope(const ScopeH& scope) {
    return WalkScopesOutward(*this, scope, [this](const ScopeH& s) { return Kind(s) == sc_file; });
}

CHiSymbolTable::ScopeH CHiSymbolTable::FuncScope(const ScopeH& scope) {
    return WalkScopesOutward(*this, scope, [this](const ScopeH& s) { return Kind(s) == sc_func; });
}

int CHiSymbolTable::LookUpAllScopes(const char* name, std::vector<SymH>& out, int address_space) {
    return LookUp(handles::AllScopesHandle(), name, out, address_space);
}

int CHiSymbolTable::FileLineCount(const char* file_name) {
    return FileLineCount(FileIndex(FileScope(file_name)));
}

int CHiSymbolTable::FileLineCount(const FileH& file) {
    const SrcH last = SourceInfo(file, 0x7fffffff, 1, false);
    if (IsABadHandle(last))
        return -1;
    return LineNo(last) + 1;
}

ObjFileExprPtr CHiSymbolTable::LocationImpl(const SymH& symbol, std::uint64_t) {
    bool scratch = false;
    return Location(symbol, &scratch, false);
}

// The multiplexer's own table, whose type store makes the run-time types of every member, is not
// one of these tables yet; until it is, a member table recognises none.
bool CHiSymbolTable::is_extended_ptr_handle(const TypeH&) {
    return false;
}

namespace {

template <class H>
std::ostream& HandleWithDetail(CHiSymbolTable& table, std::ostream& out, const H& h) {
    out << h;
    table.PrintHandleDetail(out, h);
    return out;
}

} // namespace

std::ostream& CHiSymbolTable::PrintHandle(std::ostream& out, const SymH& h) {
    return HandleWithDetail(*this, out, h);
}
std::ostream& CHiSymbolTable::PrintHandle(std::ostream& out, const TypeH& h) {
    return HandleWithDetail(*this, out, h);
}
std::ostream& CHiSymbolTable::PrintHandle(std::ostream& out, const ScopeH& h) {
    return HandleWithDetail(*this, out, h);
}
std::ostream& CHiSymbolTable::PrintHandle(std::ostream& out, const SrcH& h) {
    return HandleWithDetail(*this, out, h);
}
std::ostream& CHiSymbolTable::PrintHandle(std::ostream& out, const ListH& h) {
    return HandleWithDetail(*this, out, h);
}

ObjFileExprPtr CHiSymbolTable::SizeExpression(const SymH& symbol, const TargetAddress& at) {
    return SizeExpressionImpl(symbol, Narrow(at));
}

ObjFileExprPtr CHiSymbolTable::ElementCountExpression(const TypeH& type, const TargetAddress& at) {
    return ElementCountExpressionImpl(type, at.kind == TargetAddress::kind_unset ? ~std::uint64_t(0)
                                                                                 : Narrow(at));
}

ObjFileExprPtr CHiSymbolTable::Location(const SymH& symbol, const TargetAddress& at) {
    return LocationImpl(symbol, Narrow(at));
}

ObjFileExprPtr CHiSymbolTable::Location(int register_number, const TargetAddress& at) {
    return LocationImpl(register_number, Narrow(at));
}

std::vector<int> CHiSymbolTable::RegistersWithLocations(const TargetAddress& at, bool& found) {
    return RegistersWithLocationsImpl(Narrow(at), found);
}

CHiSymbolTable::ScopeH CHiSymbolTable::ScopeHandle(const TargetAddress& at) {
    return ScopeHandleImpl(Narrow(at));
}

CHiSymbolTable::SrcH CHiSymbolTable::SourceInfo(const TargetAddress& at, int mode,
                                                const TargetAddress& second) {
    return SourceInfoImpl(Narrow(at), mode, Narrow(second));
}

CHiSymbolTable::SrcH CHiSymbolTable::SourceInfo(const TargetAddress& at, int mode) {
    return SourceInfo(at, mode, Address(mode > 1 ? ~std::uint64_t(0) : 0));
}

int CHiSymbolTable::AddressKind(const TargetAddress& at) {
    return AddressKindImpl(Narrow(at));
}

int CHiSymbolTable::Labels(const TargetAddress& at, int kind, SymDeque& out, int address_space) {
    return LabelsImpl(Narrow(at), kind, out, address_space);
}

int CHiSymbolTable::Labels(const TargetAddress& from, const TargetAddress& to, LabelEntries& out,
                           int address_space) {
    return LabelsImpl(Narrow(from), Narrow(to), out, address_space);
}

std::vector<zel::address_range> CHiSymbolTable::AddressRanges(const ScopeH& scope) {
    const auto kind = static_cast<std::uint32_t>(FileAddressKind());
    std::vector<zel::address_range> ranges;
    for (const auto& pair : AddressRangesImpl(scope)) {
        zel::address_range range;
        range.start = pair.first;
        range.end = pair.second;
        range.kind = kind;
        if (kind == TargetAddress::kind_32) {
            range.start &= 0xffffffffu;
            range.end &= 0xffffffffu;
        }
        const bool to_top = range.end == 0 && range.start != 0;
        if (range.start > range.end && !to_top)
            throw zel::invalid_range_error("Address range invalid : " + range.text());
        ranges.push_back(range);
    }
    return ranges;
}

const char* CHiSymbolTable::BaseTypeName(int kind) {
    return BasicTypeName(static_cast<BasicType>(kind));
}

std::function<std::ostream&(std::ostream&)> CHiSymbolTable::IndexText(std::uint64_t index) {
    return [index](std::ostream& out) -> std::ostream& {
        out.setf(std::ios::dec, std::ios::basefield);
        out.unsetf(std::ios::adjustfield | std::ios::showpos);
        return out << "IDX_" << index;
    };
}

} // namespace symbols
