// Fuzzes the save-file reader: the binary object-graph parser and the save
// record's decoding on top of it. Besides the sanitisers, it checks that an
// accepted graph holds every object it refers to and that a decoded record
// survives being written and read again.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "engine/save/NrbfReader.h"
#include "state/DATA.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

void checkValues(const tr::NrbfGraph& g, const std::vector<tr::NrbfGraph::Value>& values) {
    for (const auto& v : values)
        if (v.kind == tr::NrbfGraph::Value::Kind::Reference) check(g.find(v.ref) != nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);

    tr::NrbfGraph g;
    tr::NrbfReader reader;
    if (reader.read(bytes, g)) {
        check(g.rootId == 0 || g.find(g.rootId) != nullptr);
        for (const auto& [id, o] : g.objects) {
            if (const auto* c = std::get_if<tr::NrbfGraph::Class>(&o)) {
                check(c->values.size() == c->memberNames().size());
                checkValues(g, c->values);
            } else if (const auto* a = std::get_if<tr::NrbfGraph::Array>(&o)) {
                checkValues(g, a->elements);
            }
        }
    } else {
        check(!reader.error().empty());
        check(g.objects.empty());
    }

    DATA::PlayerSave record;
    std::string error;
    DATA::PlayerSave::Decoded d = DATA::PlayerSave::decode(bytes, record, error);
    check((d == DATA::PlayerSave::Decoded::Failed || d == DATA::PlayerSave::Decoded::OtherRecord) ==
          !error.empty());
    if (d == DATA::PlayerSave::Decoded::Record) {
        DATA::PlayerSave again;
        check(DATA::PlayerSave::decode(record.encode(), again, error) ==
              DATA::PlayerSave::Decoded::Record);
        check(again.lastLvlN == record.lastLvlN);
    }
    return 0;
}
