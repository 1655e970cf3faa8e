#pragma once

namespace engine::hotupdate {

/// The symbol that every code module exports: `extern "C" void GcModuleRegister()`, run once,
/// right after the module is loaded, to register its component types.
inline constexpr const char* kModuleEntryName = "GcModuleRegister";

/// The signature of a module's entry.
using ModuleEntry = void (*)();

} // namespace engine::hotupdate

/// Defines a code module's entry: `GC_MODULE_ENTRY { TypeRegistry::Register<Foo>("Foo"); }`.
#define GC_MODULE_ENTRY extern "C" __attribute__((visibility("default"))) void GcModuleRegister()
