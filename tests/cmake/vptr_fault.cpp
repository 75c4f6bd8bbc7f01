// Faults of the project's own code that the undefined-behaviour sanitizer's type check must
// report, chosen by the first argument:
//   member-call    a virtual member called on an object of another type
//   control-block  a shared_ptr whose control block is an object of another type, released
// The second is reported inside the standard library's shared_ptr code, which no suppression
// may hide.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

struct Shape {
  virtual ~Shape() = default;
  [[nodiscard]] virtual int corners() const { return 0; }
};

struct Colour {
  virtual ~Colour() = default;
  [[nodiscard]] virtual int shade() const { return 1; }
};

int call_on_another_type() {
  const Colour colour;
  const auto* shape = reinterpret_cast<const Shape*>(&colour);  // NOLINT: the fault under test
  return shape->corners();
}

int release_a_foreign_control_block() {
  Colour colour;
  std::shared_ptr<int> pointer;
  struct Parts {
    int* object;
    void* control;
  } parts{nullptr, &colour};
  static_assert(sizeof(parts) == sizeof(pointer));
  std::memcpy(static_cast<void*>(&pointer), &parts, sizeof(parts));  // NOLINT: the fault
  pointer.reset();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view fault = argc > 1 ? argv[1] : "";
  if (fault == "member-call") return call_on_another_type();
  if (fault == "control-block") return release_a_foreign_control_block();
  std::fputs("usage: vptr_fault member-call|control-block\n", stderr);
  return 2;
}
