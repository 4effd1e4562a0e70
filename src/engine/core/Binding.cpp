/*
 * Calls a component's operation by name with at most one argument, and reads and writes such
 * bindings as JSON. Both invokeOperation overloads look the name up in the target's type, match
 * the argument to the declared kind, and return an error text that is empty once the call was
 * made. Reading has two stages: the fields are parsed at once, while the check that the operation
 * exists and accepts the argument waits until references are resolved.
 */
#include "engine/core/Binding.h"

#include <cmath>

#include "engine/core/Log.h"
#include "engine/core/Object.h"

namespace tr {

namespace {
// A Float operation also accepts an int, so 3 in scene data works for it, but an Int operation
// refuses 3.0. Nothing is converted here: the operation's invoke may receive an int where a number
// is declared.
bool fits(ArgKind k, const OpArg& a) {
    switch (k) {
    case ArgKind::None:
        return std::holds_alternative<std::monostate>(a);
    case ArgKind::Int:
        return std::holds_alternative<int>(a);
    case ArgKind::Float:
        return std::holds_alternative<int>(a) || std::holds_alternative<float>(a);
    case ArgKind::String:
        return std::holds_alternative<std::string>(a);
    }
    return false;
}
const char* kindName(ArgKind k) {
    switch (k) {
    case ArgKind::None:
        return "no argument";
    case ArgKind::Int:
        return "an integer";
    case ArgKind::Float:
        return "a number";
    case ArgKind::String:
        return "a string";
    }
    return "?";
}
} // namespace

std::string invokeOperation(Component* c, const std::string& op, const OpArg& arg) {
    if (!c) return "target is gone";
    const OpInfo* info = c->type().findOp(op);
    if (!info) return "component '" + c->typeName() + "' has no operation '" + op + "'";
    if (!fits(info->arg, arg)) return "operation '" + op + "' takes " + kindName(info->arg);
    info->invoke(c, arg);
    return {};
}

// With hasArg true, an empty text still counts as an argument: a String operation receives "",
// while the numeric kinds reject it because the conversion throws.
std::string invokeOperation(Component* c, const std::string& op, const std::string& text,
                            bool hasArg) {
    if (!c) return "target is gone";
    const OpInfo* info = c->type().findOp(op);
    if (!info) return "component '" + c->typeName() + "' has no operation '" + op + "'";
    OpArg arg;
    if (hasArg) {
        try {
            switch (info->arg) {
            case ArgKind::None:
                return "operation '" + op + "' takes no argument";
            case ArgKind::Int: {
                size_t used = 0;
                int v = std::stoi(text, &used);
                // stoi stops at the first character it can't use: "12ab" gives 12 with used = 2
                // against a size of 4, so it is refused rather than cut short.
                if (used != text.size()) return "operation '" + op + "' takes an integer";
                arg = v;
                break;
            }
            case ArgKind::Float: {
                size_t used = 0;
                float v = std::stof(text, &used);
                // stof also parses "inf" and "nan", hence the finite check.
                if (used != text.size() || !std::isfinite(v))
                    return "operation '" + op + "' takes a number";
                arg = v;
                break;
            }
            case ArgKind::String:
                arg = text;
                break;
            }
        } catch (...) {
            // stoi and stof throw on text without a number and on values out of range; both end in
            // the same message.
            return std::string("operation '") + op + "' takes " + kindName(info->arg);
        }
    } else if (info->arg != ArgKind::None) {
        return "operation '" + op + "' takes " + kindName(info->arg);
    }
    info->invoke(c, arg);
    return {};
}

// An unbound control (empty op) returns false without logging; a failed call logs its reason.
bool Binding::invoke() const {
    if (op.empty()) return false;
    Component* c = target.get();
    std::string err = invokeOperation(c, op, arg);
    if (!err.empty()) {
        log("binding " + op + ": " + err);
        return false;
    }
    return true;
}

bool readOpArg(const json& a, OpArg& out, std::string& error) {
    out = std::monostate{};
    int i = 0;
    float f = 0;
    if (a.is_null()) return true;
    if (a.is_string()) {
        out = a.get<std::string>();
        return true;
    }
    // An integer that does not fit an int is not retried as a float, since is_number_float is
    // false for it; it falls through to the out of range error.
    if ((a.is_number_integer() || a.is_number_unsigned()) && jsonToInt(a, i)) {
        out = i;
        return true;
    }
    if (a.is_number_float() && jsonToFloat(a, f)) {
        out = f;
        return true;
    }
    error = a.is_number() ? "a binding's argument " + a.dump() + " is out of range"
                          : "a binding's argument is an integer, a number or a string";
    return false;
}

// Callers must go by the return value: when the argument is bad, op has already been filled in and
// target has not been read. A missing "arg" leaves the caller's arg untouched, so pass in a fresh
// one.
bool readBindingFields(const json& j, Ref<Component>& target, std::string& op, OpArg& arg,
                       LoadContext& ctx) {
    if (j.is_null()) return false;
    if (!j.is_object() || !j.contains("target") || !j.contains("op") || !j["op"].is_string()) {
        ctx.error("expected a binding {\"target\": \"path#Type\", \"op\": name, \"arg\": value}");
        return false;
    }
    op = j["op"].get<std::string>();
    std::string err;
    if (j.contains("arg") && !readOpArg(j["arg"], arg, err)) {
        ctx.error(err);
        return false;
    }
    Codec<Ref<Component>>::read(j["target"], target, ctx);
    return true;
}

json writeBindingFields(const Ref<Component>& target, const std::string& op, const OpArg& arg) {
    // An unbound control becomes null, which readBindingFields accepts silently. Likewise an empty
    // argument matches none of the branches below and "arg" is left out.
    if (op.empty()) return json();
    json j = {{"target", writeComponentRef(target.get())}, {"op", op}};
    if (auto* i = std::get_if<int>(&arg))
        j["arg"] = *i;
    else if (auto* f = std::get_if<float>(&arg))
        j["arg"] = *f;
    else if (auto* s = std::get_if<std::string>(&arg))
        j["arg"] = *s;
    return j;
}

const OpInfo* boundOperation(const Ref<Component>& target, const std::string& op,
                             LoadContext& ctx) {
    Component* t = target.get();
    if (!t) return nullptr; // the reference already reported its error
    const OpInfo* info = t->type().findOp(op);
    if (!info) ctx.error("component '" + t->typeName() + "' has no operation '" + op + "'");
    return info;
}

void Codec<Binding>::read(const json& j, Binding& v, LoadContext& ctx) {
    v = Binding{};
    if (!readBindingFields(j, v.target, v.op, v.arg, ctx)) return;
    // The queued check keeps this address, so the Binding must not move or be freed before the
    // loader has run its later work.
    Binding* b = &v;
    // Runs after the target reference is resolved (queued after it).
    ctx.later([b](LoadContext& c) {
        const OpInfo* info = boundOperation(b->target, b->op, c);
        if (info && !fits(info->arg, b->arg))
            c.error("operation '" + b->op + "' takes " + kindName(info->arg));
    });
}

json Codec<Binding>::write(const Binding& v) { return writeBindingFields(v.target, v.op, v.arg); }

} // namespace tr
