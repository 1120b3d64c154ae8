/*
 * Keeps up to four corners in the order added, sums dot products of neighbours, and steps a
 * heading round in a circle.
 */
#include "geo.h"

namespace geo {

int Polygon::made;

Vec::Vec(int x0, int y0) : x(x0), y(y0) {}

int Vec::dot(const Vec& other) const {
    return x * other.x + y * other.y;
}

Polygon::Polygon() : corners_{Vec(0, 0), Vec(0, 0), Vec(0, 0), Vec(0, 0)}, count_(0) {
    ++made;
}

void Polygon::add(const Vec& corner) {
    if (count_ < 4)
        corners_[count_++] = corner;
}

int Polygon::perimeter_hint() const {
    int sum = 0;
    // No pair joins last to first; under two corners the sum is 0.
    for (int i = 0; i + 1 < count_; ++i)
        sum += corners_[i].dot(corners_[i + 1]);
    return sum;
}

int turn(Dir d) {
    // East is 1 but South is 7, so adding one would not do.
    switch (d) {
    case North:
        return East;
    case East:
        return South;
    case South:
        return West;
    default:
        return North;
    }
}

} // namespace geo
