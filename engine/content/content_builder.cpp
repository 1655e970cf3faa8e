/*
 * Turns JSON descriptions of object trees into live scene objects. Text read by ReadWholeFile and
 * parsed by ParseJson is checked for shape by ValidateDocument and ValidateTree; BuildObjects then
 * checks component types and field names against the type registry and builds. Building runs in
 * passes over one shared Build: objects, components, field values, activation, so a field may
 * refer by local id to something described later. BuildObjects does not check the shape itself, so
 * ValidateTree must have accepted the same roots first. The build keeps pointers into the JSON,
 * which must stay in place and unchanged until it returns.
 */
#include "engine/content/content_builder.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "engine/core/behaviour.h"
#include "engine/core/errors.h"
#include "engine/core/logger.h"
#include "engine/core/math.h"
#include "engine/core/player.h"
#include "engine/core/settings.h"
#include "engine/core/world.h"

namespace engine::content::detail {

namespace {

// Layer indices run from 0 to 31. The error text in ValidateObject spells the 31 out, so the two
// change together.
constexpr int kLayerCount = 32;
const char* const kDefaultName = "New Object";
// Objects nest at most this many levels, the root being the first: the readers recurse once per
// level, and hostile content must not overflow the stack.
constexpr std::size_t kMaxDepth = 256;

// Error paths call this on objects not validated yet, so a "name" that is not a text gives the
// default instead of throwing.
std::string NameOf(const Json& object) {
  auto it = object.find("name");
  return it != object.end() && it->is_string() ? it->get<std::string>() : kDefaultName;
}

// One step of the way from a root down to an object, kept on the reader's stack: going down a
// level copies nothing, and the path text is made only for an error.
struct PathLink {
  const Json* object; // not a JSON object: "?" in the path
  // Null for a root. Otherwise it points into the stack frame of the caller one level up, so a
  // link must not outlive the call that made it.
  const PathLink* parent;
  std::size_t depth; // 1 for a root
};

// A root gets depth 1, its child 2, and so on; the depth limit counts by this.
PathLink Below(const PathLink* parent, const Json& object) {
  return {&object, parent, parent == nullptr ? 1 : parent->depth + 1};
}

// The names of `chain`, an object and those above it up to its root, from the root down,
// separated by "/".
std::string JoinPath(const std::vector<const Json*>& chain) {
  std::string path;
  // The chain starts at the object and ends at its root, so it is walked backwards: {C, B, A}
  // gives "A/B/C".
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (!path.empty()) {
      path += '/';
    }
    path += (*it)->is_object() ? NameOf(**it) : "?";
  }
  return path;
}

// The names from the root down to `link`, separated by "/".
std::string PathText(const PathLink* link) {
  std::vector<const Json*> chain;
  for (; link != nullptr; link = link->parent) {
    chain.push_back(link->object);
  }
  return JoinPath(chain);
}

// Start of the error texts, for example: level.json: object 'A/B'.
std::string Where(const std::string& source, const std::string& path) {
  return source + ": object '" + path + "'";
}

[[noreturn]] void FailObject(const std::string& source, const std::string& path,
                             const std::string& problem) {
  throw FormatError(Where(source, path) + ": " + problem);
}

// Takes the link rather than a text, so that the path is put together only once a check has
// failed.
[[noreturn]] void FailObject(const std::string& source, const PathLink& at,
                             const std::string& problem) {
  FailObject(source, PathText(&at), problem);
}

[[noreturn]] void FailComponent(const std::string& source, const std::string& path,
                                const std::string& type, const std::string& problem) {
  throw FormatError(Where(source, path) + ", component '" + type + "': " + problem);
}

// Integers and fractions both count as numbers. ToVec3 and ToVec2 index without a check of their
// own and rely on this one having passed.
bool IsNumberList(const Json& j, std::size_t n) {
  if (!j.is_array() || j.size() != n) {
    return false;
  }
  for (const auto& v : j) {
    if (!v.is_number()) {
      return false;
    }
  }
  return true;
}

Vec3 ToVec3(const Json& j) {
  return {j[0].get<float>(), j[1].get<float>(), j[2].get<float>()};
}
Vec2 ToVec2(const Json& j) {
  return {j[0].get<float>(), j[1].get<float>()};
}

// Objects and components share one set of ids, so an object and a component both called "door" are
// refused. `fail` must throw: if it returned, the code below would read a text from a value that
// is not one.
void CheckId(const Json& holder, std::unordered_set<std::string>& ids,
             const std::function<void(const std::string&)>& fail) {
  auto it = holder.find("id");
  if (it == holder.end()) {
    return;
  }
  if (!it->is_string() || it->get<std::string>().empty()) {
    fail("\"id\" must be a non-empty text");
  }
  if (!ids.insert(it->get<std::string>()).second) {
    fail("the local id '" + it->get<std::string>() + "' is used twice");
  }
}

void ValidateComponent(const Json& c, const std::string& source, const PathLink& at,
                       std::unordered_set<std::string>& ids) {
  if (!c.is_object()) {
    FailObject(source, at, "a component must be a JSON object");
  }
  auto type = c.find("type");
  if (type == c.end() || !type->is_string() || type->get<std::string>().empty()) {
    FailObject(source, at, "a component needs a \"type\" text");
  }
  const std::string typeName = type->get<std::string>();
  // From here on the type name is known, so errors name the component as well as the object.
  auto fail = [&](const std::string& problem) {
    FailComponent(source, PathText(&at), typeName, problem);
  };
  for (const auto& [key, value] : c.items()) {
    if (key == "type" || key == "id") {
      continue;
    }
    if (key == "enabled") {
      if (!value.is_boolean()) {
        fail("\"enabled\" must be true or false");
      }
    } else if (key == "fields") {
      if (!value.is_object()) {
        fail("\"fields\" must be a JSON object");
      }
    } else {
      fail("unknown key '" + key + "'");
    }
  }
  CheckId(c, ids, fail);
}

// Checks an object's own keys first, then its id, its components and its children, depth first.
// Unknown keys are errors, so a misspelt key is reported rather than ignored.
void ValidateObject(const Json& o, const std::string& source, const PathLink* parent,
                    std::unordered_set<std::string>& ids) {
  const PathLink at = Below(parent, o);
  auto fail = [&](const std::string& problem) { FailObject(source, at, problem); };
  // Checked before anything else, so the recursion stops at the first object too deep: one at
  // level 256 passes, its child at 257 fails.
  if (at.depth > kMaxDepth) {
    // Named by its root alone: the path down to here is hundreds of names long.
    const PathLink* root = &at;
    while (root->parent != nullptr) {
      root = root->parent;
    }
    FailObject(source, *root, "objects nest deeper than " + std::to_string(kMaxDepth) + " levels");
  }
  if (!o.is_object()) {
    fail("an object must be a JSON object");
  }
  for (const auto& [key, value] : o.items()) {
    if (key == "name") {
      if (!value.is_string()) {
        fail("\"name\" must be a text");
      }
    } else if (key == "id") {
      // Checked below with the other ids.
    } else if (key == "active") {
      if (!value.is_boolean()) {
        fail("\"active\" must be true or false");
      }
    } else if (key == "layer") {
      // 0 and 31 pass; -1, 32 and 3.0 fail, the last because it is not an integer. A name need
      // only be non-empty here; whether such a layer exists is found out in MakeObject.
      bool index = value.is_number_integer() && value.get<std::int64_t>() >= 0 &&
                   value.get<std::int64_t>() < kLayerCount;
      if (!index && !(value.is_string() && !value.get<std::string>().empty())) {
        fail("\"layer\" must be an index from 0 to 31 or a layer name");
      }
    } else if (key == "position" || key == "rotation" || key == "scale") {
      if (!IsNumberList(value, 3)) {
        fail("\"" + key + "\" must be a list of 3 numbers");
      }
    } else if (key == "rect") {
      if (!value.is_object()) {
        fail("\"rect\" must be a JSON object");
      }
      // Both keys are optional, and an empty "rect" is valid: its mere presence decides how
      // MakeObject creates the object.
      for (const auto& [rkey, rvalue] : value.items()) {
        if (rkey != "size" && rkey != "pivot") {
          fail("unknown rect key '" + rkey + "'");
        }
        if (!IsNumberList(rvalue, 2)) {
          fail("\"rect\"." + rkey + " must be a list of 2 numbers");
        }
      }
    } else if (key == "components" || key == "children") {
      if (!value.is_array()) {
        fail("\"" + key + "\" must be a list");
      }
    } else {
      fail("unknown key '" + key + "'");
    }
  }
  CheckId(o, ids, fail);
  if (auto it = o.find("components"); it != o.end()) {
    for (const auto& c : *it) {
      ValidateComponent(c, source, at, ids);
    }
  }
  if (auto it = o.find("children"); it != o.end()) {
    for (const auto& child : *it) {
      ValidateObject(child, source, &at, ids);
    }
  }
}

// Runs on validated trees only, so its depth is bounded.
void CheckObjectTypes(const Json& o, const std::string& source, const PathLink* parent) {
  const PathLink at = Below(parent, o);
  if (auto it = o.find("components"); it != o.end()) {
    for (const auto& c : *it) {
      const std::string typeName = c["type"].get<std::string>();
      auto fail = [&](const std::string& problem) {
        FailComponent(source, PathText(&at), typeName, problem);
      };
      // Looked up before any object is made, so a wrong type or field name costs no clean-up.
      // Field values are not checked here; they are first looked at when SetFields reads them.
      auto type = TypeRegistry::Find(typeName);
      if (!type) {
        fail("unknown component type");
      }
      if (!type->CanCreate()) {
        fail("the type cannot be created");
      }
      if (auto f = c.find("fields"); f != c.end()) {
        for (const auto& [field, value] : f->items()) {
          if (type->FindField(field) == nullptr) {
            fail("field '" + field + "': unknown field");
          }
        }
      }
    }
  }
  if (auto it = o.find("children"); it != o.end()) {
    for (const auto& child : *it) {
      CheckObjectTypes(child, source, &at);
    }
  }
}

// The largest std::size_t, which no index into the build's objects can reach.
constexpr std::size_t kNoParent = static_cast<std::size_t>(-1);

// The parent is an index, not a pointer, because the list may move its entries as it grows. With a
// root 0, its child 1 and grandchild 2, a second child of the root is entry 3 with parent 0.
struct BuiltObject {
  const Json* desc;
  std::shared_ptr<SceneObject> object;
  std::size_t parent; // index in the build's objects, kNoParent for a root
};

struct BuiltComponent {
  const Json* desc;
  std::shared_ptr<Component> component;
  std::shared_ptr<const TypeInfo> type;
  std::size_t owner; // index in the build's objects
};

// One build: the copies made so far and what their local ids stand for.
class Build {
public:
  explicit Build(std::string source) : source_(std::move(source)) {}

  // Runs on validated trees only, so its depth is bounded.
  std::shared_ptr<SceneObject> MakeObject(const Json& desc, std::size_t parentIndex,
                                          const std::shared_ptr<Node>& parent) {
    const bool isRoot = parentIndex == kNoParent;
    // Taken before the push below, so it is this object's own place; the children receive it as
    // their parent index.
    const std::size_t index = objects_.size();
    // The second argument is true for a description with "rect"; the size and pivot are set
    // further down only in that case.
    auto object = SceneObject::Create(NameOf(desc), desc.contains("rect"));
    objects_.push_back({&desc, object, parentIndex});
    bool active = desc.value("active", true);
    // A root is held inactive until everything is built, so no hook sees a half-made copy.
    object->SetActive(isRoot ? false : active);
    // Both lists grow together, so entry i of one belongs to entry i of the other; Activate relies
    // on this.
    if (isRoot) {
      roots_.push_back(object);
      rootDescs_.push_back(&desc);
    }
    if (parent) {
      object->GetNode()->SetParent(parent, false);
    }
    if (auto it = desc.find("id"); it != desc.end()) {
      // An empty component marks the id as an object's. An id met twice would silently replace the
      // first, which validation has ruled out.
      ids_[it->get<std::string>()] = {object, nullptr};
    }
    if (auto it = desc.find("layer"); it != desc.end()) {
      int layer = 0;
      if (it->is_string()) {
        layer = Settings::Current().LayerIndex(it->get<std::string>());
        // Validation cannot catch this one, so it may fail with part of the tree already made;
        // BuildObjects then abandons the build.
        if (layer < 0) {
          FailObject(source_, PathOf(index), "no layer is named '" + it->get<std::string>() + "'");
        }
      } else {
        layer = it->get<int>();
      }
      object->Layer(layer);
    }
    const auto& node = object->GetNode();
    if (auto it = desc.find("position"); it != desc.end()) {
      node->LocalPosition(ToVec3(*it));
    }
    if (auto it = desc.find("rotation"); it != desc.end()) {
      node->LocalRotation(Quat::Euler(ToVec3(*it)));
    }
    if (auto it = desc.find("scale"); it != desc.end()) {
      node->LocalScale(ToVec3(*it));
    }
    if (auto it = desc.find("rect"); it != desc.end()) {
      auto rect = object->GetUIRect();
      if (auto s = it->find("size"); s != it->end()) {
        rect->Size(ToVec2(*s));
      }
      if (auto p = it->find("pivot"); p != it->end()) {
        rect->Pivot(ToVec2(*p));
      }
    }
    if (auto it = desc.find("children"); it != desc.end()) {
      for (const auto& child : *it) {
        MakeObject(child, index, node);
      }
    }
    return object;
  }

  // Runs after every MakeObject call, so the list of objects no longer grows and the reference
  // into it stays valid throughout the loop.
  void MakeComponents() {
    for (std::size_t index = 0; index < objects_.size(); ++index) {
      const BuiltObject& built = objects_[index];
      auto it = built.desc->find("components");
      if (it == built.desc->end()) {
        continue;
      }
      for (const auto& desc : *it) {
        auto type = TypeRegistry::Find(desc["type"].get<std::string>());
        auto component = type->Create();
        // "enabled" has an effect on a Behaviour only; on other components it is accepted and not
        // read. It is set before the component joins its object.
        if (auto b = std::dynamic_pointer_cast<Behaviour>(component)) {
          b->Enabled(desc.value("enabled", true));
        }
        built.object->AddComponent(component);
        components_.push_back({&desc, component, type, index});
        if (auto id = desc.find("id"); id != desc.end()) {
          // Holds the owner too, so a resolved reference has an object whether the id names an
          // object or a component.
          ids_[id->get<std::string>()] = {built.object, component};
        }
      }
    }
  }

  void SetFields();

  // Roots described as inactive are left as they are. A std::exception from one root is logged and
  // the next root still gets its turn, so one failure does not undo the build.
  void Activate() {
    for (std::size_t i = 0; i < roots_.size(); ++i) {
      if (!rootDescs_[i]->value("active", true)) {
        continue;
      }
      try {
        roots_[i]->SetActive(true);
      } catch (const std::exception& e) {
        Logger::LogException(e);
      }
    }
  }

  // Undoes a failed build by destroying its roots in the current player's world. Without a current
  // player there is no world to ask, and the roots are merely let go.
  void Abandon() {
    auto* player = Player::TryCurrent();
    for (const auto& root : roots_) {
      if (player != nullptr) {
        player->World().DestroyNow(root);
      }
    }
    roots_.clear();
  }

  [[nodiscard]] const std::vector<std::shared_ptr<SceneObject>>& Roots() const { return roots_; }
  [[nodiscard]] const std::string& Source() const { return source_; }

  // The names from the root down to object `index`, for an error text.
  [[nodiscard]] std::string PathOf(std::size_t index) const {
    std::vector<const Json*> chain;
    // Ends because a parent is listed before its children: each step goes to a smaller index until
    // kNoParent.
    for (; index != kNoParent; index = objects_[index].parent) {
      chain.push_back(objects_[index].desc);
    }
    return JoinPath(chain);
  }

  // An unknown id gives an empty reference; Reader::Resolve turns that into an error with the
  // field's name.
  ContentRef Resolve(const std::string& id) const {
    auto it = ids_.find(id);
    return it == ids_.end() ? ContentRef{} : it->second;
  }

private:
  std::string source_;
  std::vector<BuiltObject> objects_;
  std::vector<BuiltComponent> components_;
  std::vector<std::shared_ptr<SceneObject>> roots_;
  std::vector<const Json*> rootDescs_;
  std::unordered_map<std::string, ContentRef> ids_;
};

// What a field's read function gets to look up ids and report problems. Made for one field of one
// component, so its errors can name both.
class Reader final : public FieldReader {
public:
  Reader(const Build& build, std::size_t owner, const std::string& type, const std::string& field)
      : build_(build), owner_(owner), type_(type), field_(field) {}

  [[noreturn]] void Fail(const std::string& problem) const override {
    FailComponent(build_.Source(), build_.PathOf(owner_), type_,
                  "field '" + field_ + "': " + problem);
  }

  ContentRef Resolve(const std::string& id) const override {
    auto ref = build_.Resolve(id);
    if (!ref.object) {
      Fail("no object or component has the local id '" + id + "'");
    }
    return ref;
  }

  std::shared_ptr<Component> ResolveMethodTarget(const std::string& id,
                                                 const std::string& method) const override {
    auto ref = Resolve(id);
    // An id of a component means that very component, with no search among its neighbours; an id
    // of an object takes the first of its components whose type has the method.
    if (ref.component) {
      auto type = TypeRegistry::FindFor(*ref.component);
      if (!type || type->FindMethod(method) == nullptr) {
        Fail("the component '" + id + "' has no method '" + method + "'");
      }
      return ref.component;
    }
    for (const auto& c : ref.object->Components()) {
      auto type = TypeRegistry::FindFor(*c);
      if (type && type->FindMethod(method) != nullptr) {
        return c;
      }
    }
    Fail("no component of object '" + id + "' has a method '" + method + "'");
  }

private:
  const Build& build_;
  std::size_t owner_;
  const std::string& type_;
  const std::string& field_;
};

// Needs MakeObject and MakeComponents finished for all roots, since a value may name an id from
// any of them, even the last.
void Build::SetFields() {
  for (const auto& built : components_) {
    auto it = built.desc->find("fields");
    if (it == built.desc->end()) {
      continue;
    }
    for (const auto& [name, value] : it->items()) {
      const FieldInfo* field = built.type->FindField(name);
      Reader reader(*this, built.owner, built.type->Name(), name);
      if (field == nullptr) {
        reader.Fail("unknown field");
      }
      field->read(*built.component, value, reader);
    }
  }
}

} // namespace

// Rewords the library's errors as FormatError, with the source in front.
Json ParseJson(std::string_view text, const std::string& source) {
  try {
    return Json::parse(text);
  } catch (const Json::parse_error& e) {
    throw FormatError(source + ": not valid JSON: " + e.what());
  } catch (const Json::out_of_range&) {
    // A number beyond a double ("1e400"); the library's text would quote all its digits.
    throw FormatError(source + ": not valid JSON: a number is out of range");
  }
}

std::string ReadWholeFile(const std::string& path) {
  // Binary mode keeps the bytes as they are, with no line-end conversion.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // The overload with an error code does not throw. When the query itself fails it answers
    // false, so that case is reported as not found too.
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
      throw FileNotFoundError("Could not find file '" + path + "'");
    }
    throw IOError("Could not read file '" + path + "'");
  }
  std::ostringstream out;
  // An empty file sets the fail state on `out`, not on `in`, and so comes back as an empty string
  // rather than an error.
  out << in.rdbuf();
  if (in.bad()) {
    throw IOError("Could not read file '" + path + "'");
  }
  return out.str();
}

// Checks the top level alone: "format" may be missing, `rootsKey` may not, and no other key is
// allowed. What `rootsKey` holds is left to the caller.
void ValidateDocument(const Json& document, const std::string& rootsKey,
                      const std::string& source) {
  if (!document.is_object()) {
    throw FormatError(source + ": the document must be a JSON object");
  }
  for (const auto& [key, value] : document.items()) {
    if (key == "format") {
      if (!value.is_number_integer() || value.get<int>() != kFormatVersion) {
        throw FormatError(source + ": unsupported \"format\" (this engine reads format " +
                          std::to_string(kFormatVersion) + ")");
      }
    } else if (key != rootsKey) {
      throw FormatError(source + ": unknown key '" + key + "'");
    }
  }
  if (!document.contains(rootsKey)) {
    throw FormatError(source + ": missing \"" + rootsKey + "\"");
  }
}

void ValidateTree(const std::vector<const Json*>& roots, const std::string& source) {
  // One set for all roots, so a local id must be unique across the whole call, not just within its
  // tree.
  std::unordered_set<std::string> ids;
  for (const Json* root : roots) {
    ValidateObject(*root, source, nullptr, ids);
  }
}

void CheckTypes(const std::vector<const Json*>& roots, const std::string& source) {
  for (const Json* root : roots) {
    CheckObjectTypes(*root, source, nullptr);
  }
}

std::vector<std::shared_ptr<SceneObject>> BuildObjects(const std::vector<const Json*>& roots,
                                                       const std::string& source,
                                                       const std::shared_ptr<Node>& parent) {
  // Covers every root before the first object is made, and stands outside the try because there is
  // nothing to abandon yet.
  CheckTypes(roots, source);
  Build build(source);
  try {
    for (const Json* root : roots) {
      build.MakeObject(*root, kNoParent, parent);
    }
    build.MakeComponents();
    build.SetFields();
  } catch (...) {
    // Without this, the inactive, half-made roots would stay behind in the world after the error.
    build.Abandon();
    throw;
  }
  // Past the try on purpose of order: the copies are complete here, and activation may run code
  // that looks at other objects of the same build.
  build.Activate();
  // In the order of `roots`, one object for each, including those left inactive.
  return build.Roots();
}

} // namespace engine::content::detail
