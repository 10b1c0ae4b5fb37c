// Basic authentication against bcrypt hashes: answers kept in a cache,
// the hashing on a thread of its own so that no connection waits on it
// but the one that asked, in a queue ordered by what each client address
// did before, so that no crowd can hold it against a scraper.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "web/client.h"

namespace web {

/// What a check found. busy: the queue was full and this check made room,
/// or it waited beyond its bound; gone: the client left while it waited.
enum class authresult { granted, denied, pending, busy, gone };

/// The queue's bounds.
struct authbounds {
  size_t queue = 100;                      // checks waiting at most
  std::chrono::milliseconds wait{10'000};  // the longest a check waits
  size_t lifo = 10;                        // beyond this many waiting, the newest of equals first
  size_t peers = 4096;                     // records kept of granted addresses, and of others
};

/// The users of one configuration: user name to bcrypt hash, and a decoy
/// hash at their cost for names it does not know. makeusers costs one
/// bcrypt hash when there are users.
struct userset {
  std::map<std::string, std::string> hashes;
  std::string decoy;
};
userset makeusers(const std::map<std::string, std::string>& hashes);

/// A check waiting for the hashing thread.
struct authjob {
  std::string key, hash, password;  // key: the cache's
  std::string peer;                 // the client's address
  bool known;                       // the user exists: a match grants
  int fd;                           // the client's socket, -1 for none
  std::chrono::steady_clock::time_point queued;
  void (*done)(void*, authresult);
  void* arg;
  /// Its client half-closed, or gone without a reset: it is hashed after
  /// every other check, and makes room before any other.
  bool halfclosed = false;
};

/// An answer to give outside the lock.
struct authanswer {
  void (*done)(void*, authresult);
  void* arg;
  authresult answer;
};

/// What an address's checks came to: whether the last one hashed was
/// granted, and how many failed since (denied, or answered busy).
struct peerrecord {
  bool granted = false;
  uint32_t failed = 0;  // saturates
};

/// The records of the addresses seen lately, in two lists, most recently
/// noted first: those whose last check was granted, and the others. Beyond
/// most in a list, its least recently noted is forgotten, so that a crowd
/// of spoofed addresses costs a bounded memory, and cannot push out the
/// records of addresses that were granted. Not to be copied: index views
/// the names in the lists.
struct peerrecords {
  using list = std::list<std::pair<std::string, peerrecord>>;
  size_t most;
  list granted, failed;
  std::unordered_map<std::string_view, list::iterator> index;
};

/// Returns where peer's checks stand, lower first: 0 for an address whose
/// last hashed check was granted, 1 for one with no record, then 1 and
/// the number of its checks that failed.
uint64_t peerrank(const peerrecords& r, std::string_view peer);

/// Notes answer a to a check of peer's in r: granted clears the failures,
/// denied and busy add one; gone and the rest change nothing.
void peernote(peerrecords& r, std::string_view peer, authresult a);

/// Returns the index in q (not empty; oldest first) of the check to hash
/// next: of the lowest rank's checks, the newest while more than lifo
/// wait, else the oldest; one whose client is half-closed ranks below
/// every other.
size_t nextcheck(const std::vector<authjob>& q, const peerrecords& r, size_t lifo);

/// Returns the index in q (oldest first) of the check to answer busy to
/// make room for a new one of peer's: the highest rank's oldest, a
/// half-closed client's before any other; q.size()
/// when the new one ranks above every check in q, or q is empty, and the
/// new one is to be refused.
size_t dropcheck(const std::vector<authjob>& q, const peerrecords& r, std::string_view peer);

/// What a gate's hashing thread shares with it: a thread let go in the
/// middle of a hash keeps this until the hash is done, then touches
/// nothing else.
struct authstate {
  authbounds bounds;
  std::mutex lock;  // guards what follows
  std::condition_variable wake;
  std::vector<authjob> queue;                   // oldest first
  std::unordered_map<std::string, bool> cache;  // digest of user, hash, password to answer
  peerrecords peers;
  std::minstd_rand pick;  // which cached denials make room
  bool stopping = false;
  authanswer hashing{};  // the check being hashed, to answer; done null for none
};

/// The cache, the queue and its hashing thread; one per door.
struct authgate {
  explicit authgate(authbounds b = {});
  ~authgate();
  authgate(const authgate&) = delete;
  authgate& operator=(const authgate&) = delete;
  std::shared_ptr<authstate> state;
  std::thread hasher;
};

/// Stops g's hashing thread; every check still queued is denied, and the
/// one being hashed too, without waiting for its hash.
void authstop(authgate& g);

/// Returns the cached answer for user and password against u, granted or
/// denied, or pending when it must be hashed. An unknown user is checked
/// against u's decoy, so that the time taken tells nothing. A cached
/// answer holds while the user keeps its hash.
authresult authcached(authgate& g,
                      const userset& u,
                      std::string_view user,
                      std::string_view password);

/// Returns the check of user and password against u for the client at
/// address peer (without its port) on socket fd (-1 for none), to be
/// answered by done(arg, answer). Copies all it needs, the one hash (or
/// the decoy) from u too, so u need not outlive it. Made before the
/// client's connection waits for it: it may throw.
authjob authcheck(const userset& u,
                  std::string_view user,
                  std::string_view password,
                  std::string_view peer,
                  int fd,
                  void (*done)(void* arg, authresult answer),
                  void* arg);

/// Queues check j for the hashing thread, which calls its done once the
/// answer is known, on the hashing thread or on one that queues a check;
/// never fails once it returned true, so that a connection suspended for
/// it has an owner that resumes it. Room for the bound is kept from the
/// start. A check whose client has gone (clientof) is dropped as gone,
/// one that waited beyond the bound as busy, neither hashed; a check
/// whose client is half-closed is hashed after every other. When the
/// queue is full, the check that dropcheck picks is answered busy to make
/// room. False, with nothing queued and done not called, when the new
/// check is the one refused, or the hashing is stopping.
bool authqueue(authgate& g, authjob&& j) noexcept;

/// Makes a check with authcheck and queues it.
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

}  // namespace web
