#pragma once
// A UI control's binding to an operation of a component, with its one argument:
//   {"target": "GENERAL#MainMenu", "op": "setMenuPanel", "arg": 3}
// The loader checks that the operation exists and that the argument fits it.
#include <string>

#include "engine/core/Registry.h"

namespace tr {

struct Binding {
    Ref<Component> target;
    std::string op;
    OpArg arg;
    bool empty() const { return op.empty(); }
    // Calls the operation; false (and a log line) when the target is gone.
    bool invoke() const;
};

// Calls `op` on `c` with an argument given as text ("" for none); returns an
// error text, empty on success. Used by scripts and bindings alike.
std::string invokeOperation(Component* c, const std::string& op, const std::string& argText,
                            bool hasArg);
std::string invokeOperation(Component* c, const std::string& op, const OpArg& arg);

// A binding's "arg" from scene data: an integer, a number, a string or null.
// False (with `error` set) for anything else, or a number out of its type's range.
bool readOpArg(const json& j, OpArg& out, std::string& error);

// The fields every kind of binding shares, for the controls' codecs. The read
// reports a malformed binding and returns false; nothing is read for null.
bool readBindingFields(const json& j, Ref<Component>& target, std::string& op, OpArg& arg,
                       LoadContext& ctx);
json writeBindingFields(const Ref<Component>& target, const std::string& op, const OpArg& arg);
// Once references are resolved: the target's operation `op`, or null after reporting
// that it has none (or nothing, when the reference already reported its error).
const OpInfo* boundOperation(const Ref<Component>& target, const std::string& op, LoadContext& ctx);

template <> struct Codec<Binding> {
    static void read(const json& j, Binding& v, LoadContext& ctx);
    static json write(const Binding& v);
};

} // namespace tr
