/*
 * Checks multicast delegates: how they are built from functions, object and method pairs or
 * callables, and how they compare, join, subtract and run. Many targets append a short mark to the
 * shared string trace, so its text shows which targets ran and in what order. Run clears trace
 * before the call and returns the text; a test that calls a delegate directly relies on SetUp
 * having cleared it.
 */
#include "engine/core/delegate.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/errors.h"

namespace engine {
namespace {

std::string trace;

void A() {
  trace += "a";
}
void B() {
  trace += "b";
}
void C() {
  trace += "c";
}
int Twice(int x) {
  return 2 * x;
}

// The marks carry the id, so a trace such as "p9" tells both the method and the object it ran on.
// Get is const so that it can also be bound to a const object.
struct Base {
  explicit Base(int i = 0) : id(i) {}
  virtual ~Base() = default;
  void Plain() { trace += "p" + std::to_string(id); }
  virtual void Virtual() { trace += "v" + std::to_string(id); }
  int Get() const { return id; }
  int id = 0;
};

// The constructor taking an id is not inherited, so a Derived has id 0 and its override leaves
// "d0".
struct Derived : Base {
  void Virtual() override { trace += "d" + std::to_string(id); }
};

using Action = Delegate<void()>;

// Concatenates single-target delegates into one.
Action Chain(std::initializer_list<Action> parts) {
  Action out;
  for (const Action& part : parts) {
    out += part;
  }
  return out;
}

class DelegateTest : public testing::Test {
protected:
  void SetUp() override { trace.clear(); }
  static std::string Run(const Action& d) {
    trace.clear();
    // Calling an empty delegate throws NullReferenceError. Skipping the call lets the removal
    // cases that end up empty compare against "".
    if (d) {
      d();
    }
    return trace;
  }
};

TEST_F(DelegateTest, IdentityOfTargets) {
  Base x(1);
  Base y(2);
  const Base constant(3);
  Derived z;
  auto lambda = [] { trace += "l"; };
  const Action fromLambda = lambda;
  const Action copyOfLambda = fromLambda;

  EXPECT_EQ(Action(&A), Action(&A));
  EXPECT_NE(Action(&A), Action(&B));
  EXPECT_EQ(Action(&x, &Base::Plain), Action::Bind(&x, &Base::Plain));
  EXPECT_NE(Action(&x, &Base::Plain), Action(&y, &Base::Plain)) << "other object";
  EXPECT_NE(Action(&x, &Base::Plain), Action(&x, &Base::Virtual)) << "other method";
  // Both sides name the same object and method, one through a Derived pointer and one through a
  // Base pointer; the pointer's static type must not affect equality.
  EXPECT_EQ(Action(&z, &Base::Virtual), Action(static_cast<Base*>(&z), &Base::Virtual));
  EXPECT_EQ(fromLambda, copyOfLambda) << "copies share the lambda's identity";
  EXPECT_NE(fromLambda, Action(lambda)) << "each conversion of a lambda is a new identity";
  EXPECT_EQ(Action(), Action(nullptr));
  EXPECT_NE(Action(), Action(&A));
  EXPECT_TRUE(Action() == nullptr);

  EXPECT_EQ(Run(Action(&z, &Base::Virtual)), "d0") << "virtual call reaches the override";
  EXPECT_EQ(Delegate<int()>::Bind(&x, &Base::Get)(), 1);
  EXPECT_EQ(Delegate<int()>(&constant, &Base::Get)(), 3);
}

TEST_F(DelegateTest, RemovalTakesTheLastContiguousOccurrence) {
  const Action a = &A;
  const Action b = &B;
  const Action c = &C;
  struct Case {
    Action from;
    Action removed;
    const char* expected;
  };
  // The removed list is searched for as one unbroken run, and the last match goes: a b a b minus a
  // drops the third entry and leaves "abb". Without a match the delegate stays as it was.
  const Case cases[] = {
      {Chain({a, b, c}), b, "ac"},
      {Chain({a, b, a, b}), a, "abb"},
      {Chain({a, b, a, b}), Chain({a, b}), "ab"},
      {Chain({a, b, c, a, b}), Chain({a, b}), "abc"},
      {Chain({a, b, c}), Chain({a, c}), "abc"}, // not contiguous: nothing removed
      {Chain({a, b, c}), Chain({c, b}), "abc"}, // order matters
      {Chain({a, b}), Chain({a, b, c}), "ab"},  // longer than the list
      {Chain({a, b}), Chain({a, b}), ""},       // all of it: empty
      {Chain({a}), Action(), "a"},
      {Action(), a, ""},
      {Chain({a, b, c}), Chain({b, c}), "a"},
  };
  for (const Case& k : cases) {
    Action d = k.from;
    d -= k.removed;
    EXPECT_EQ(Run(d), k.expected) << "from " << Run(k.from) << " minus " << Run(k.removed);
    // The binary minus must agree with the in-place form.
    EXPECT_EQ(Run(k.from - k.removed), k.expected);
  }
  Action all = Chain({a, b});
  all -= Chain({a, b});
  EXPECT_TRUE(all.IsEmpty());
  EXPECT_EQ(all, Action());
}

TEST_F(DelegateTest, CombiningKeepsOrderAndLeavesOperandsUnchanged) {
  const Action ab = Action(&A) + Action(&B);
  Action abc = ab;
  // abc began as a copy of ab, so appending here must not reach the list that ab still holds.
  abc += &C;
  EXPECT_EQ(Run(ab), "ab");
  EXPECT_EQ(Run(abc), "abc");
  EXPECT_EQ(abc.Count(), 3U);
  EXPECT_EQ(abc, Chain({&A, &B, &C}));
  EXPECT_NE(abc, Chain({&A, &C, &B}));
  EXPECT_EQ(abc.GetInvocationList().size(), 3U);
  EXPECT_EQ(abc.GetInvocationList()[1], Action(&B));

  Action empty;
  empty += Action();
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_EQ(empty.Count(), 0U);
  EXPECT_FALSE(static_cast<bool>(empty));
}

TEST_F(DelegateTest, InvocationRunsAllTargetsAndReturnsTheLastResult) {
  Delegate<int(int)> d = &Twice;
  d += [](int x) { return x + 100; };
  // Twice gives 10 first, but that result is dropped and the last target's 5 + 100 is returned.
  EXPECT_EQ(d(5), 105);

  int count = 0;
  Delegate<void(const std::string&)> counter = [&count](const std::string& s) {
    count += static_cast<int>(s.size());
  };
  // Appending a delegate to itself doubles its list, so one call with "abc" adds 3 twice and count
  // reaches 6.
  counter += counter;
  counter("abc");
  EXPECT_EQ(count, 6);

  // A mutable lambda keeps its own state between calls.
  Delegate<int()> next = [n = 0]() mutable { return ++n; };
  EXPECT_EQ(next(), 1);
  EXPECT_EQ(next(), 2);
}

TEST_F(DelegateTest, EmptyOrInvalidDelegates) {
  EXPECT_THROW(Action()(), NullReferenceError);
  // A null function pointer or an empty std::function makes an empty delegate, whereas a null
  // object or a null method pointer is an error at construction.
  EXPECT_TRUE(Action(static_cast<void (*)()>(nullptr)).IsEmpty());
  EXPECT_TRUE(Action(std::function<void()>()).IsEmpty());
  Base* none = nullptr;
  EXPECT_THROW(Action(none, &Base::Plain), ArgumentError);
  EXPECT_THROW(Action(&trace, static_cast<void (std::string::*)()>(nullptr)), ArgumentError);
}

TEST_F(DelegateTest, TargetMayReassignTheDelegateItRunsFrom) {
  Action self;
  self = [&self] {
    trace += "1";
    self = nullptr; // the running list stays alive until the call ends
  };
  self += &B;
  // The first target clears self, yet B, second in the list, still runs, hence "1b"; the clearing
  // shows only once the call has ended.
  self();
  EXPECT_EQ(trace, "1b");
  EXPECT_TRUE(self.IsEmpty());
}

TEST_F(DelegateTest, SharedObjectIsKeptAlive) {
  auto object = std::make_shared<Base>(9);
  // Binding through a shared_ptr makes the delegate a co-owner, so the object outlives the reset
  // below. Equality still goes by the object's address, as the comparison with the raw-pointer
  // form shows.
  const Action d(object, &Base::Plain);
  const std::weak_ptr<Base> watch = object;
  EXPECT_EQ(d, Action(object.get(), &Base::Plain));
  object.reset();
  EXPECT_FALSE(watch.expired());
  EXPECT_EQ(Run(d), "p9");
}

} // namespace
} // namespace engine
