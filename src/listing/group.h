// Group names from the system's group database.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace listing {

/// Group names by gid, for a caller that looks each up once.
using groupcache = std::unordered_map<uint32_t, std::optional<std::string>>;

/// Returns the name of group gid, none when the group database has none;
/// with a cache, each gid is looked up once in it.
std::optional<std::string> groupof(uint32_t gid, groupcache* cache = nullptr);

}  // namespace listing
