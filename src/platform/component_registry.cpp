/*
 * Keeps one process-wide table from type name to a factory and a set of named methods. Either kind
 * of registration creates the entry on demand, so the two may come in any order, and a later one
 * under the same name replaces the earlier. An entry may thus hold methods but no factory, which
 * is why lookups test both.
 */
#include "component_registry.hpp"

#include <map>

#include "log.hpp"

namespace {
struct TypeEntry {
    ComponentRegistry::Factory factory;
    std::map<std::string, ComponentRegistry::Method> methods;
};
// Built on first use, so registrations made while other files' statics initialise find it ready.
std::map<std::string, TypeEntry>& Types() {
    static std::map<std::string, TypeEntry> types;
    return types;
}
} // namespace

void ComponentRegistry::Register(const std::string& type, Factory factory) {
    Types()[type].factory = std::move(factory);
}

void ComponentRegistry::RegisterMethod(const std::string& type, const std::string& method, Method call) {
    Types()[type].methods[method] = std::move(call);
}

bool ComponentRegistry::Has(const std::string& type) {
    auto it = Types().find(type);
    return it != Types().end() && it->second.factory;
}

std::unique_ptr<Component> ComponentRegistry::Create(const std::string& type) {
    auto it = Types().find(type);
    if (it == Types().end() || !it->second.factory) return nullptr;
    return it->second.factory();
}

// The target's own TypeName() picks the entry: a method registered under a different name, such as
// a base class's, is not found.
bool ComponentRegistry::Invoke(Component& target, const std::string& method, const MethodArg& arg) {
    auto it = Types().find(target.TypeName());
    if (it == Types().end()) return false;
    auto m = it->second.methods.find(method);
    if (m == it->second.methods.end()) return false;
    m->second(target, arg);
    return true;
}
