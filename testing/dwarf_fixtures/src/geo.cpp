// A namespace with a class whose constructor and members are defined outside it, an enumeration
// and a class whose member an optimised build copies out of line: the names and type texts a
// debugger gives them.
namespace geo {

enum Dir { north, east, south, west };

struct Vec {
    int x;
    int y;
    Vec(int x0, int y0);
    int dot(const Vec& other) const;
};

class Polygon {
public:
    void add(const Vec& point);
    int count() const { return n_; }

private:
    Vec points_[4] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}};
    int n_ = 0;
};

Vec::Vec(int x0, int y0) : x(x0), y(y0) {}

int Vec::dot(const Vec& other) const {
    return x * other.x + y * other.y;
}

void Polygon::add(const Vec& point) {
    if (n_ < 4)
        points_[n_++] = point;
}

} // namespace geo

const geo::Vec g_origin(0, 0);
geo::Dir g_heading = geo::east;
geo::Polygon g_shape;

int use_geo(int a, int b) {
    geo::Vec v(a, b);
    g_shape.add(v);
    g_shape.add(g_origin);
    return v.dot(g_origin) + g_shape.count() + g_heading;
}

extern "C" void _start() {
    use_geo(3, 4);
    for (;;) {
    }
}
