// The namespace a::b opened in two units, with a class whose static data member and static
// member function are defined outside it, structures with a constructor and a base, an
// enumeration, and an anonymous namespace; its first unit.
namespace a {
namespace b {
int f(int x);
int g(int x);
enum class Mode { off, on, blink };
struct Pair {
    Pair(int left, int right) : first(left), second(right) {}
    int Sum() const { return first + second; }
    int first;
    int second;
};
struct Triple : Pair {
    Triple() : Pair(1, 2), third(3) {}
    int third;
};
} // namespace b
class C {
public:
    static int s;
    static int twice(int x);
    int k;
};
namespace b {
int f(int x) {
    return x + C::s;
}
} // namespace b
int C::s = 7;
int C::twice(int x) {
    return 2 * x;
}
} // namespace a
namespace {
int hidden_first = 3;
}
extern "C" void _start() {
    a::b::Pair pair(a::b::f(hidden_first), a::b::g(2));
    a::b::Mode mode = a::b::Mode::blink;
    a::b::Triple triple;
    if (pair.Sum() + triple.third + static_cast<int>(mode) == 0)
        a::C::s = 1;
    for (;;) {
    }
}
