// C++ types for the type-unit fixture: classes with methods and bases, a template, a
// namespace, references of both kinds; each named type gets a type unit of its own.
namespace shapes {

struct point {
    int x, y;
};

class shape {
public:
    virtual ~shape() {}
    virtual int area() const = 0;
    point origin;
};

template <class T> struct box : shape {
    T w, h;
    int area() const override { return int(w * h); }
};

} // namespace shapes

static int measure(const shapes::shape &s, shapes::point &&p) {
    return s.area() + p.x;
}

int main() {
    shapes::box<short> b;
    b.w = 2;
    b.h = 3;
    return measure(b, shapes::point{1, 2});
}
