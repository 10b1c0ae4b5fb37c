// Preloaded into the exporter: each response header that libmicrohttpd is
// given takes WHOSON_SLOW_HEADER_US microseconds longer, so that a request
// adding its configured headers is still at it when the configuration is
// read again; the first bcrypt hash (the decoy of the configuration read
// at the start) takes WHOSON_SLOW_FIRST_HASH_MS milliseconds longer.
#include <dlfcn.h>
#include <microhttpd.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace {
/// Sleeps for the microseconds in the environment variable name, if set.
void slow(const char* name, long scale) {
  if (const char* v = std::getenv(name))
    usleep(static_cast<useconds_t>(std::atol(v) * scale));
}
}  // namespace

extern "C" enum MHD_Result MHD_add_response_header(struct MHD_Response* r,
                                                   const char* header,
                                                   const char* content) {
  using fn = enum MHD_Result (*)(struct MHD_Response*, const char*, const char*);
  static fn real = reinterpret_cast<fn>(dlsym(RTLD_NEXT, "MHD_add_response_header"));
  slow("WHOSON_SLOW_HEADER_US", 1);
  return real(r, header, content);
}

extern "C" char* crypt_rn(const char* phrase, const char* setting, void* data, int size) {
  using fn = char* (*)(const char*, const char*, void*, int);
  static fn real = reinterpret_cast<fn>(dlsym(RTLD_NEXT, "crypt_rn"));
  static std::atomic<bool> first{true};
  if (first.exchange(false))
    slow("WHOSON_SLOW_FIRST_HASH_MS", 1000);
  return real(phrase, setting, data, size);
}
