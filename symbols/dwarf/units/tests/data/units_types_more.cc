// A second unit sharing a type of the first, so that one type unit serves both.
namespace shapes {
struct point {
    int x, y;
};
} // namespace shapes

shapes::point corner = {4, 5};

extern "C" void __cxa_pure_virtual() {}
void operator delete(void *, unsigned) {}
