#pragma once
// One car of the catalogue's car list.
#include <string>

#include "engine/core/Registry.h"

struct rcCar {
    std::string id; // car identifier: its template is "Cars/" + id

    rcCar() = default;
    rcCar(std::string conId, std::string conName)
        : id(std::move(conId)), name(std::move(conName)) {}
    const std::string& displayName() const { return name; }

  private:
    std::string name;
};
TR_RECORD_DECL(rcCar)
