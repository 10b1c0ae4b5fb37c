// The sessions' JSON document, for whoson-export and whoson-top.
#include "jsondoc/json.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace jsondoc {

using json = nlohmann::ordered_json;

std::string jsonhead(int64_t time, int slots) {
  return "{\"time\": " + std::to_string(time) + ", \"slots\": " + std::to_string(slots) +
         ", \"sessions\": [";
}

namespace {
/// The fields of a session's object, in their order.
enum field {
  slot,
  pid,
  user,
  group,
  gid,
  tagline,
  directory,
  command,
  login,
  activitytime,
  action,
  file,
  bytes,
  rate,
  hidden,
  nfields
};
constexpr const char* fieldnames[nfields] = {
    "slot",    "pid",        "user",          "group",  "gid",  "tagline", "directory",
    "command", "login_time", "activity_time", "action", "file", "bytes",   "bytes_per_second",
    "hidden"};

/// Sets v to the text s, reusing v's string when it holds one.
void settext(json& v, std::string_view s) {
  if (v.is_string())
    v.get_ref<std::string&>().assign(s);
  else
    v = s;
}
}  // namespace

const json& sessionobject(const reading::session& s) {
  // One object, its keys and strings made once and refilled for every
  // session: an object built afresh for each made the export 1.57 times
  // the report's time at 10,000 slots instead of 1.2 (700 against 348
  // million instructions; scripts/bench with WHOSON_BENCH_EXPORT=1), when
  // it still looked every slot's group up.
  static json j = [] {
    json o = json::object();
    for (const char* name : fieldnames)
      o[name] = nullptr;
    return o;
  }();
  auto& fields = j.get_ref<json::object_t&>();
  auto v = [&](field f) -> json& { return (fields.begin() + f)->second; };
  bool moving = listing::istransfer(s.action);
  v(slot) = s.slot;
  v(pid) = s.pid;
  settext(v(user), s.user);
  if (s.group)
    settext(v(group), *s.group);
  else
    v(group) = nullptr;
  v(gid) = s.gid;
  settext(v(tagline), s.tagline);
  settext(v(directory), s.cwd);
  settext(v(command), s.command);
  v(login) = s.login;
  v(activitytime) = s.actsec + s.actusec / 1e6;
  settext(v(action), listing::doingname(s.action));
  if (moving)
    settext(v(file), s.file);
  else
    v(file) = nullptr;
  v(bytes) = moving ? json(s.bytes) : json(nullptr);
  v(rate) = moving && std::isfinite(s.rate) ? json(s.rate) : json(nullptr);
  v(hidden) = s.hidden;
  return j;
}

std::string jsonsession(const reading::session& s) {
  return sessionobject(s).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string jsontail(bool sessions) {
  return sessions ? "\n]}\n" : "]}\n";
}

}  // namespace jsondoc
