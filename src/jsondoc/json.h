// The sessions' JSON document, for whoson-export and whoson-top.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "reading/session.h"

namespace jsondoc {

/// Returns the opening of the JSON document, up to its sessions.
std::string jsonhead(int64_t time, int slots);

/// Returns one session as a JSON object; invalid UTF-8 becomes U+FFFD.
std::string jsonsession(const reading::session& s);

/// Returns the object that jsonsession writes out, its fields in their
/// order; it stands until the next call.
const nlohmann::ordered_json& sessionobject(const reading::session& s);

/// Returns the closing of the JSON document, its line feed included,
/// after sessions one a line when there were any.
std::string jsontail(bool sessions);

}  // namespace jsondoc
