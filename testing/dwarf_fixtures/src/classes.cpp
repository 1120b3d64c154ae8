// Classes, bases, namespaces and out-of-line members, with no C++ library.
namespace geometry {

// The deleting destructor and the pure Area slot make this class need run-time symbols, which the
// unit defines itself further down.
class Shape {
public:
    Shape(int sides) : sides_(sides) {}
    virtual ~Shape() {}
    virtual int Area() const = 0;
    int Sides() const;
    static int count;

protected:
    int sides_;
};

class Square : public Shape {
public:
    explicit Square(int side) : Shape(4), side_(side) {}
    int Area() const override;

private:
    int side_;
};

namespace {
struct Hidden {
    int secret;
};
} // namespace

namespace detail {
enum class Kind : unsigned char { flat, solid };
struct Tagged : Square {
    Tagged() : Square(2), kind(Kind::solid) {}
    Kind kind;
};
} // namespace detail

int Shape::count = 0;

int Shape::Sides() const {
    return sides_;
}

int Square::Area() const {
    return side_ * side_;
}

} // namespace geometry

// Shape's vtable can refer to this for the pure Area, and no C++ library supplies it.
extern "C" void __cxa_pure_virtual() {
    for (;;) {
    }
}
// The virtual destructors refer to operator delete, but no object here comes from new, so an empty
// body is enough.
void operator delete(void*) noexcept {}
void operator delete(void*, unsigned int) noexcept {}

int use_shapes() {
    geometry::Square s(3);
    geometry::detail::Tagged t;
    geometry::Hidden h{s.Area()};
    // 4 sides + 2 * 2 + 3 * 3 + a count of 0 gives 17.
    return s.Sides() + t.Area() + h.secret + geometry::Shape::count;
}

extern "C" void _start() {
    use_shapes();
    for (;;) {
    }
}
