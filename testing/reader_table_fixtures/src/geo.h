// Classes in a namespace that two units of the C++ program share.
#ifndef GEO_H
#define GEO_H

namespace geo {

enum Dir { North, East, South = 7, West };

struct Vec {
    int x, y;
    Vec(int x0, int y0);
    int dot(const Vec& other) const;
};

class Polygon {
public:
    Polygon();
    void add(const Vec& corner);
    int perimeter_hint() const;
    static int made;

private:
    Vec corners_[4];
    int count_;
};

typedef Polygon Shape;

int turn(Dir d);

} // namespace geo

extern geo::Vec g_unit;
extern geo::Shape g_poly;

#endif
