// Basic authentication against bcrypt hashes: answers kept in a cache,
// the hashing on a thread of its own so that no connection waits on it
// but the one that asked, in a queue that no crowd can fill for long.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <string_view>

/// What a check found. busy: the queue was full, or the check waited
/// beyond its bound; gone: the client left while it waited.
enum class authresult { granted, denied, pending, busy, gone };

/// The queue's bounds.
struct authbounds {
  size_t queue = 100;                      // checks waiting at most
  std::chrono::milliseconds wait{10'000};  // the longest a check waits
};

/// The users of one configuration: user name to bcrypt hash, and a decoy
/// hash at their cost for names it does not know.
struct userset {
  std::map<std::string, std::string> hashes;
  std::string decoy;
};

/// Returns the userset of hashes; costs one bcrypt hash when there are
/// users, for the decoy.
userset makeusers(const std::map<std::string, std::string>& hashes);

/// What a gate shares with its hashing thread, which may outlive it.
struct authshared;

/// The cache, the queue and its hashing thread; one per door. The cache
/// starts empty; the destructor stops the hashing as authstop does.
struct authgate {
  explicit authgate(authbounds b = {});
  ~authgate();
  authgate(const authgate&) = delete;
  authgate& operator=(const authgate&) = delete;

  std::shared_ptr<authshared> s;
};

/// Stops g's hashing thread; every check still queued is denied, and the
/// one being hashed too, without waiting for its hash.
void authstop(authgate& g);

/// Returns the cached answer for user and password against u, granted or
/// denied, or pending when it must be hashed. An unknown user is checked
/// against u's decoy, so that the time taken tells nothing. A cached answer
/// holds while the user keeps its hash.
authresult authcached(authgate& g,
                      const userset& u,
                      std::string_view user,
                      std::string_view password);

/// Queues the hashing of user and password against u for the client at
/// peer (its address without the port) on socket fd (-1 for none);
/// done(arg, answer) is called on the hashing thread once the answer is
/// known. A check whose client has closed its side is dropped as gone,
/// one that waited beyond the bound as busy, neither hashed. False, with
/// nothing queued, when the queue is full even without the gone ones, or
/// the hashing is stopping.
bool authqueue(authgate& g,
               const userset& u,
               std::string_view user,
               std::string_view password,
               std::string_view peer,
               int fd,
               void (*done)(void* arg, authresult answer),
               void* arg);

/// Returns how many checks wait in g's queue, the one being hashed aside.
size_t authwaiting(authgate& g);

/// Reads the user and password of an Authorization header's value in the
/// Basic scheme; false when it is no such value, or either holds a NUL,
/// which a hash would take for the password's end.
bool basiccredentials(std::string_view header, std::string& user, std::string& password);

/// The most answers the cache keeps, as the exporter toolkit's.
constexpr size_t authcachesize = 100;
