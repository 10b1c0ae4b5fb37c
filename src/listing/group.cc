// Group names from the system's group database.
#include "listing/group.h"

#include <grp.h>

namespace listing {

std::optional<std::string> groupof(uint32_t gid, groupcache* cache) {
  if (cache) {
    auto [it, added] = cache->try_emplace(gid);
    if (added)
      it->second = groupof(gid);
    return it->second;
  }
  const group* g = getgrgid(gid);
  if (!g || !g->gr_name)
    return std::nullopt;
  return g->gr_name;
}

}  // namespace listing
