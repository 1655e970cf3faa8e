/*
 * Keeps one process-wide table of simulated Java classes, with their methods, static fields and
 * objects, and runs calls against it. Registration fills the table; a call finds its method by
 * name, static flag, result kind and arguments, copies the body out under the mutex, then runs it
 * with the mutex free and checks what it returns. The same mutex guards the activity call record,
 * the system log with its sink, and the messages waiting for the main thread. Functions ending in
 * `Locked` take the state as an argument and do no locking themselves, since the mutex is not
 * recursive.
 */
#include "engine/android/runtime.h"

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "engine/android/java_class.h"
#include "engine/android/java_error.h"
#include "engine/android/java_signature.h"
#include "engine/core/errors.h"

namespace engine::android {

namespace {

constexpr const char* kCurrentActivityField = "currentActivity";
constexpr const char* kActivityDescriptor = "Landroid/app/Activity;";
// Two texts in, one int out: the tag comes first and the message second, which is the order
// `LogMethod` reads them in.
constexpr const char* kLogSignature = "(Ljava/lang/String;Ljava/lang/String;)I";

// One overload. The name, the static flag and the signature text together identify it within its
// class, so "(I)V" and "(Ljava/lang/String;)V" can stand side by side under one name.
struct MethodEntry {
  std::string name;
  bool isStatic = false;
  detail::Signature signature;
  // Static methods are stored in this form too, wrapped to ignore `self`; `CallStatic` passes them
  // a null object.
  InstanceMethod body;
};

struct FieldEntry {
  detail::JavaType type;
  Value value;
};

struct ClassEntry {
  std::vector<MethodEntry> methods;
  std::map<std::string, FieldEntry> fields;
};

struct RuntimeState {
  std::mutex mutex;
  // Everything below is guarded by `mutex`.
  std::map<std::string, ClassEntry> classes;
  // The activity made by the last reset. `SetCurrentActivity` changes only the player's field, so
  // the two can differ.
  JavaObject activity;
  // Left alone by `ResetLocked`, so objects made before and after a reset never share an id.
  std::uint64_t nextObjectId = 1;
  std::vector<ActivityCall> activityCalls;
  std::deque<LogRecord> systemLog;
  // Shared, so that a writer can keep the sink alive and call it after releasing the mutex; null
  // when there is none.
  std::shared_ptr<const LogSink> sink;
  std::vector<detail::QueuedMessage> messages;
};

void ResetLocked(RuntimeState& s);

// Never destroyed: other threads and static destructors may still reach the bridge.
RuntimeState& State() {
  // The reset runs here without the mutex, because no other thread gets the pointer until this
  // initialisation ends. `ResetLocked` must therefore not call `State()` itself, which would
  // re-enter the initialisation.
  static RuntimeState* state = [] {
    auto* made = new RuntimeState();
    ResetLocked(*made);
    return made;
  }();
  return *state;
}

// Makes the class known on the way; `try_emplace` leaves the members of a class that already
// exists untouched.
JavaObject NewObjectLocked(RuntimeState& s, const std::string& className) {
  s.classes.try_emplace(className);
  auto object = std::make_shared<detail::ObjectState>();
  object->className = className;
  object->id = s.nextObjectId++;
  return JavaObject(std::move(object));
}

// A null object travels as null.
Value Normalised(Value value) {
  // Leaves one form of null, `Value{}`, for the type checks and for callers reading the value.
  if (const auto* object = std::get_if<JavaObject>(&value); object != nullptr && object->IsNull()) {
    return Value{};
  }
  return value;
}

// Creates the class when it is new. A replaced method keeps its place in the list, which matters
// because `FindMethodLocked` takes the first overload that fits.
void AddMethodLocked(RuntimeState& s, const std::string& className, MethodEntry entry) {
  auto& methods = s.classes[className].methods;
  for (auto& m : methods) {
    if (m.name == entry.name && m.isStatic == entry.isStatic &&
        m.signature.text == entry.signature.text) {
      m = std::move(entry);
      return;
    }
  }
  methods.push_back(std::move(entry));
}

std::string ClassNotFound(const std::string& className) {
  return "java.lang.ClassNotFoundException: " + className;
}

// The shared body of the five log methods. A null message raises a Java exception, while a null
// tag is written as an empty one.
Value LogMethod(LogPriority priority, const std::vector<Value>& args) {
  const std::string* message = std::get_if<std::string>(&args.at(1));
  if (message == nullptr) {
    throw JavaError("java.lang.NullPointerException: println needs a message");
  }
  const std::string* tag = std::get_if<std::string>(&args.at(0));
  const std::string tagText = tag != nullptr ? *tag : std::string();
  // Takes the state's mutex, so this body works only because `CallStatic` has released it before
  // running the body. For the tag "Net" and the message "up" the answer is 1 + 3 + 1 + 2 + 1 = 8.
  Runtime::WriteSystemLog(priority, tagText, *message);
  // Android answers the bytes written: priority, tag and message with their terminators.
  return Value{std::in_place_type<std::int32_t>,
               static_cast<std::int32_t>(1 + tagText.size() + 1 + message->size() + 1)};
}

// The class table must be emptied first: `NewObjectLocked` then puts the activity class back, and
// the lines after it add the player and log classes. Clearing later would drop them again.
void ResetLocked(RuntimeState& s) {
  s.classes.clear();
  s.activityCalls.clear();
  s.systemLog.clear();
  s.sink = nullptr;
  s.messages.clear();
  s.activity = NewObjectLocked(s, Runtime::kActivityClass);
  s.classes[Runtime::kPlayerClass].fields[kCurrentActivityField] = {
      detail::ParseType(kActivityDescriptor), Value{s.activity}};
  const std::pair<const char*, LogPriority> levels[] = {{"v", LogPriority::Verbose},
                                                        {"d", LogPriority::Debug},
                                                        {"i", LogPriority::Info},
                                                        {"w", LogPriority::Warn},
                                                        {"e", LogPriority::Error}};
  for (const auto& [name, priority] : levels) {
    // Each lambda holds its own copy of the priority, so it outlives the `levels` array.
    AddMethodLocked(s, Runtime::kLogClass,
                    {name, true, detail::ParseSignature(kLogSignature),
                     [p = priority](const JavaObject&, const std::vector<Value>& args) {
                       return LogMethod(p, args);
                     }});
  }
}

// Takes the first overload, in registration order, whose result kind is equal and whose parameters
// accept the arguments one by one. Asking for an int from a method declared void therefore finds
// nothing. The pointer leads into the class's vector, so it may be used only while the mutex is
// held.
const MethodEntry* FindMethodLocked(const ClassEntry& cls, const std::string& name, bool isStatic,
                                    detail::JavaKind result, const std::vector<Value>& args) {
  for (const auto& m : cls.methods) {
    if (m.name != name || m.isStatic != isStatic || m.signature.result.kind != result ||
        m.signature.parameters.size() != args.size()) {
      continue;
    }
    bool fits = true;
    for (std::size_t i = 0; i < args.size() && fits; ++i) {
      fits = detail::Accepts(m.signature.parameters[i], args[i]);
    }
    if (fits) {
      return &m;
    }
  }
  return nullptr;
}

// Runs a method body as Java code would: what it throws arrives as a Java exception.
Value RunBody(const InstanceMethod& body, const JavaObject& self, const std::vector<Value>& args,
              detail::JavaKind result, const std::string& where) {
  Value value;
  try {
    // Normalised before the check below, so a body may return a null object handle where a null is
    // meant.
    value = Normalised(body(self, args));
  } catch (const JavaError&) {
    // Passed on unchanged, so a Java exception keeps its own text and does not get the
    // RuntimeException prefix that other standard exceptions get.
    throw;
  } catch (const std::exception& e) {
    throw JavaError(std::string("java.lang.RuntimeException: ") + e.what());
  }
  // Whatever a void body returned is discarded without a type check.
  if (result == detail::JavaKind::Void) {
    return Value{};
  }
  if (!detail::Fits(result, value)) {
    throw JavaError("java.lang.ClassCastException: " + where +
                    " returned a value that does not match its signature");
  }
  return value;
}

} // namespace

char PriorityLetter(LogPriority priority) {
  switch (priority) {
  case LogPriority::Verbose:
    return 'V';
  case LogPriority::Debug:
    return 'D';
  case LogPriority::Info:
    return 'I';
  case LogPriority::Warn:
    return 'W';
  case LogPriority::Error:
    return 'E';
  }
  // Reached only by a value cast to the enum from outside its five names.
  return '?';
}

void Runtime::Reset() {
  auto& s = State();
  // Bodies and the sink are released outside the lock, in case their captures call back in.
  std::map<std::string, ClassEntry> oldClasses;
  std::shared_ptr<const LogSink> oldSink;
  // Declared after the two old holders, so it is destroyed before them; moving it above them would
  // run the destructors of captures with the mutex held.
  std::lock_guard lock(s.mutex);
  oldClasses.swap(s.classes);
  oldSink.swap(s.sink);
  ResetLocked(s);
}

void Runtime::RegisterClass(const std::string& className) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  s.classes.try_emplace(className);
}

bool Runtime::HasClass(const std::string& className) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  return s.classes.contains(className);
}

void Runtime::RegisterStaticMethod(const std::string& className, const std::string& name,
                                   const std::string& signature, StaticMethod body) {
  // The signature is parsed before the mutex is taken, so a malformed one throws with the table
  // unchanged.
  MethodEntry entry{name, true, detail::ParseSignature(signature),
                    [body = std::move(body)](const JavaObject&, const std::vector<Value>& args) {
                      return body(args);
                    }};
  auto& s = State();
  std::lock_guard lock(s.mutex);
  AddMethodLocked(s, className, std::move(entry));
}

void Runtime::RegisterMethod(const std::string& className, const std::string& name,
                             const std::string& signature, InstanceMethod body) {
  MethodEntry entry{name, false, detail::ParseSignature(signature), std::move(body)};
  auto& s = State();
  std::lock_guard lock(s.mutex);
  AddMethodLocked(s, className, std::move(entry));
}

void Runtime::SetStaticField(const std::string& className, const std::string& name,
                             const std::string& descriptor, Value value) {
  detail::JavaType type = detail::ParseType(descriptor);
  value = Normalised(std::move(value));
  // Checked before the table is touched, so a value that does not fit leaves the old field in
  // place.
  if (!detail::Fits(type.kind, value)) {
    throw ArgumentError("SetStaticField: the value does not fit the type " + descriptor);
  }
  auto& s = State();
  std::lock_guard lock(s.mutex);
  // Creates the class and the field as needed. Both type and value are replaced, so setting an "I"
  // field again with a text descriptor changes its type.
  s.classes[className].fields[name] = {std::move(type), std::move(value)};
}

JavaObject Runtime::NewObject(const std::string& className) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  return NewObjectLocked(s, className);
}

JavaObject Runtime::Activity() {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  return s.activity;
}

void Runtime::SetCurrentActivity(const JavaObject& activity) {
  // A null handle becomes `Value{}` on the way, so the field still exists and reads as null
  // instead of raising NoSuchFieldError.
  SetStaticField(kPlayerClass, kCurrentActivityField, kActivityDescriptor, Value{activity});
}

void Runtime::RegisterActivityMethod(const std::string& name, const std::string& signature,
                                     StaticMethod body) {
  RegisterMethod(kActivityClass, name, signature,
                 [body = std::move(body)](const JavaObject&, const std::vector<Value>& args) {
                   return body(args);
                 });
}

std::vector<ActivityCall> Runtime::ActivityCalls() {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  return s.activityCalls;
}

void Runtime::ClearActivityCalls() {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  s.activityCalls.clear();
}

std::vector<LogRecord> Runtime::SystemLog() {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  return {s.systemLog.begin(), s.systemLog.end()};
}

void Runtime::ClearSystemLog() {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  s.systemLog.clear();
}

void Runtime::SetSystemLogSink(LogSink sink) {
  auto made = sink ? std::make_shared<const LogSink>(std::move(sink)) : nullptr;
  auto& s = State();
  std::lock_guard lock(s.mutex);
  // The old sink ends up in `made`, which was declared before the lock and so is released after
  // it; its captures may then call back into the runtime.
  s.sink.swap(made);
}

void Runtime::WriteSystemLog(LogPriority priority, const std::string& tag,
                             const std::string& message) {
  LogRecord record{priority, tag, message};
  std::shared_ptr<const LogSink> sink;
  {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.systemLog.push_back(record);
    // The line is added first, so the log briefly holds 10001 lines before the oldest goes.
    if (s.systemLog.size() > kSystemLogCapacity) {
      s.systemLog.pop_front();
    }
    sink = s.sink;
  }
  // Called without the mutex, so a sink may read the log or replace itself. The local pointer
  // keeps it alive if another thread swaps it meanwhile. Lines written at the same time by two
  // threads may reach the sink in another order than the log's.
  if (sink) {
    (*sink)(record);
  }
}

void Runtime::SendMessage(const std::string& objectName, const std::string& method,
                          const std::string& message) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  // The object and method names are not checked here; that waits for delivery.
  s.messages.push_back({objectName, method, message});
}

std::size_t Runtime::PendingMessageCount() {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  return s.messages.size();
}

namespace detail {

std::vector<QueuedMessage> TakeMessages() {
  auto& s = State();
  std::vector<QueuedMessage> taken;
  std::lock_guard lock(s.mutex);
  // The swap empties the queue in one step, so a message sent afterwards, even by a receiver
  // during delivery, waits for the next take.
  taken.swap(s.messages);
  return taken;
}

void RequireClass(const std::string& className) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  if (!s.classes.contains(className)) {
    throw JavaError(ClassNotFound(className));
  }
}

Value CallStatic(const std::string& className, const std::string& method, JavaKind result,
                 const std::vector<Value>& args) {
  InstanceMethod body;
  {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    auto cls = s.classes.find(className);
    if (cls == s.classes.end()) {
      throw JavaError(ClassNotFound(className));
    }
    const MethodEntry* m = FindMethodLocked(cls->second, method, true, result, args);
    if (m == nullptr) {
      throw JavaError("java.lang.NoSuchMethodError: no static method \"" +
                      ClassDescriptor(className) + "." + method + CallSignature(args, result) +
                      "\"");
    }
    // A copy, not the pointer: once the mutex is free, another thread or the body itself may
    // replace the method or reset the runtime.
    body = m->body;
  }
  return RunBody(body, JavaObject(), args, result, className + "." + method);
}

Value CallInstance(const JavaObject& self, const std::string& method, JavaKind result,
                   const std::vector<Value>& args) {
  if (self.IsNull()) {
    throw JavaError("java.lang.NullPointerException: Attempt to invoke method '" + method +
                    "' on a null object reference");
  }
  const std::string& className = self.ClassName();
  InstanceMethod body;
  {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    // Recorded before the lookup, so a call that then fails is kept too. A call on a null object
    // has already thrown and leaves no record.
    if (className == Runtime::kActivityClass) {
      s.activityCalls.push_back({method, args, CallSignature(args, result)});
    }
    auto cls = s.classes.find(className);
    // The class is looked up by name at each call, so an older handle sees methods registered
    // after a reset. If its class is no longer known, the error is the one for a missing method,
    // not ClassNotFoundException as in `CallStatic`.
    const MethodEntry* m = cls == s.classes.end()
                               ? nullptr
                               : FindMethodLocked(cls->second, method, false, result, args);
    if (m == nullptr) {
      throw JavaError("java.lang.NoSuchMethodError: no non-static method \"" +
                      ClassDescriptor(className) + "." + method + CallSignature(args, result) +
                      "\"");
    }
    body = m->body;
  }
  return RunBody(body, self, args, result, className + "." + method);
}

Value GetStaticField(const std::string& className, const std::string& field, JavaKind kind) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  auto cls = s.classes.find(className);
  if (cls == s.classes.end()) {
    throw JavaError(ClassNotFound(className));
  }
  auto f = cls->second.fields.find(field);
  // Only the kind is compared, not the class named in the descriptor; a field of another kind is
  // reported as missing.
  if (f == cls->second.fields.end() || f->second.type.kind != kind) {
    throw JavaError("java.lang.NoSuchFieldError: no \"" + KindDescriptor(kind) + "\" field \"" +
                    field + "\" in class \"" + ClassDescriptor(className) +
                    "\" or its superclasses");
  }
  // The copy is made before the lock guard is destroyed, so a concurrent `SetStaticField` cannot
  // change it halfway.
  return f->second.value;
}

} // namespace detail

} // namespace engine::android
