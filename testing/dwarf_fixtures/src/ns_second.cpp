// The second unit of a::b: it opens the namespace again, with a variable and a structure with a
// base of its own, and has an anonymous namespace of its own.
namespace a {
namespace b {
int counter = 5;
int g(int x);
struct Window {
    int left, top, width, height;
};
struct Frame : Window {
    int border;
};
} // namespace b
} // namespace a
namespace {
int hidden_second = 4;
a::b::Frame frame = {{1, 2, 3, 4}, 5};
} // namespace
namespace a {
namespace b {
int g(int x) {
    return x + counter + hidden_second + frame.width + frame.border;
}
} // namespace b
} // namespace a
