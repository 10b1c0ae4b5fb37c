// The export's two formats: JSON and the Prometheus text format.
#include "export/format.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

std::string jsonhead(int64_t time, int slots) {
  return "{\"time\": " + std::to_string(time) + ", \"slots\": " + std::to_string(slots) +
         ", \"sessions\": [";
}

std::string jsonsession(const session& s) {
  bool moving = s.action == doing::upload || s.action == doing::download;
  json j = {
      {"slot", s.slot},
      {"pid", s.pid},
      {"user", s.user},
      {"group", s.group ? json(*s.group) : json(nullptr)},
      {"gid", s.gid},
      {"tagline", s.tagline},
      {"directory", s.cwd},
      {"command", s.command},
      {"login_time", s.login},
      {"activity_time", s.actsec + s.actusec / 1e6},
      {"action", doingname(s.action)},
      {"file", moving ? json(s.file) : json(nullptr)},
      {"bytes", moving ? json(s.bytes) : json(nullptr)},
      {"bytes_per_second", moving && std::isfinite(s.rate) ? json(s.rate) : json(nullptr)},
      {"hidden", s.hidden},
  };
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string jsontail(bool sessions) {
  return sessions ? "\n]}\n" : "]}\n";
}

std::string promnum(double x) {
  if (std::isnan(x))
    return "NaN";
  if (std::isinf(x))
    return x > 0 ? "+Inf" : "-Inf";
  char buf[64];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, x).ptr);
}

namespace {
/// Appends one metric family's HELP and TYPE lines to out.
void family(std::string& out, const char* name, const char* help) {
  out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " gauge\n";
}
}  // namespace

std::string promtext(int slots, const tally& t) {
  std::string out;
  family(out, "whoson_slots", "Slots in the FTP server's online table, used and free.");
  out += "whoson_slots " + std::to_string(slots) + "\n";
  family(out, "whoson_sessions", "Slots in use, by what their user is doing.");
  for (doing d : {doing::upload, doing::download, doing::idle, doing::snooping, doing::command})
    out += std::string("whoson_sessions{action=\"") + doingname(d) + "\"} " +
           std::to_string(t.doing[static_cast<int>(d)]) + "\n";
  family(out, "whoson_hidden_sessions", "Slots in use whose directory is hidden.");
  out += "whoson_hidden_sessions " + std::to_string(t.hidden) + "\n";
  family(out, "whoson_transfer_bytes_per_second",
         "Sum of the running transfers' average rates, in bytes per second.");
  out += "whoson_transfer_bytes_per_second{direction=\"upload\"} " + promnum(t.uprate) + "\n";
  out += "whoson_transfer_bytes_per_second{direction=\"download\"} " + promnum(t.downrate) + "\n";
  return out;
}
