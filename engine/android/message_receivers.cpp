#include "engine/android/message_receivers.h"

#include <map>
#include <memory>
#include <mutex>
#include <typeindex>
#include <vector>

namespace engine::android {

namespace {

struct Entry {
  std::type_index type;
  std::function<bool(Component&, const std::string&)> receiver;
};
using EntryList = std::vector<Entry>;

struct Table {
  std::mutex mutex;
  // Lists are replaced on change, never edited, so a delivery holds a stable copy.
  std::map<std::string, std::shared_ptr<const EntryList>> byMethod;
};

Table& TheTable() {
  static auto* table = new Table();
  return *table;
}

} // namespace

void MessageReceivers::Add(const std::string& method, const std::type_info& type,
                           Receiver receiver) {
  auto& table = TheTable();
  std::lock_guard lock(table.mutex);
  auto& slot = table.byMethod[method];
  auto list = slot ? std::make_shared<EntryList>(*slot) : std::make_shared<EntryList>();
  const std::type_index index(type);
  std::erase_if(*list, [&index](const Entry& e) { return e.type == index; });
  list->push_back({index, std::move(receiver)});
  slot = std::move(list);
}

int MessageReceivers::Deliver(SceneObject& object, const std::string& method,
                              const std::string& message) {
  std::shared_ptr<const EntryList> entries;
  {
    auto& table = TheTable();
    std::lock_guard lock(table.mutex);
    auto it = table.byMethod.find(method);
    if (it == table.byMethod.end()) {
      return 0;
    }
    entries = it->second;
  }
  int called = 0;
  // A copy: a receiver may add or destroy components.
  const auto components = object.Components();
  for (const auto& component : components) {
    if (component->IsDestroyed()) {
      continue;
    }
    for (const Entry& entry : *entries) {
      if (entry.receiver(*component, message)) {
        ++called;
        break; // one call per component, even when a base and a derived class both registered
      }
    }
  }
  return called;
}

} // namespace engine::android
