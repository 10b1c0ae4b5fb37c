// Basic authentication against bcrypt hashes: answers kept in a cache,
// the hashing on threads of their own so that no connection waits on it
// but the one that asked, in a queue ordered by what each client address
// and its network did before, so that no crowd can hold it against a
// scraper.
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

#include <poll.h>

#include "web/client.h"
#include "web/peer.h"

namespace web {

/// What a check found. busy: the queue was full and this check made room,
/// it waited beyond its bound, or the door could not check it; gone: the
/// client left while it waited.
enum class authresult { granted, denied, pending, busy, gone };

/// The queue's bounds.
struct authbounds {
  size_t queue = 100;                      // checks waiting at most, for each hashing thread
  std::chrono::milliseconds wait{10'000};  // the longest a check waits
  size_t threads = 0;                      // hashing threads at most; 0: hashthreads(usablecpus())
  size_t peers = 16384;  // records kept of denied addresses; a quarter as many of granted
                         // addresses, and of networks
};

/// Returns how many hashing threads a door has on cpus CPUs: about half,
/// so that a crowd's hashing leaves the rest to the scrapes and to the
/// rest of the machine, and at least one.
size_t hashthreads(size_t cpus);

/// Returns how many CPUs this process may run on, at least 1.
size_t usablecpus();

/// The users of one configuration: user name to bcrypt hash, and a decoy
/// hash at their cost for names it does not know. makeusers costs one
/// bcrypt hash when there are users.
struct userset {
  std::map<std::string, std::string> hashes;
  std::string decoy;
};
userset makeusers(const std::map<std::string, std::string>& hashes);

/// A check to hash: all it needs, copied, so that queueing it allocates
/// nothing.
struct authjob {
  std::string key, hash, password;  // key: the cache's
  peerkeys peer;                    // the client's
  bool known = false;               // the user exists: a match grants
  int fd = -1;                      // the client's socket, -1 for none
  std::chrono::steady_clock::time_point queued{};
  void (*done)(void*, authresult) = nullptr;
  void* arg = nullptr;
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

/// What the door knows of the clients whose checks it hashed: the
/// addresses whose last check was granted, those denied since (how many
/// times), and the networks with denials since their last grant (how
/// many). Only a hashed check makes or moves a record, so that a crowd
/// makes records no faster than the door hashes, and cannot push out
/// those of its own addresses it made; the grants are kept apart, so that
/// no crowd pushes a scraper's out.
struct peerrecords {
  explicit peerrecords(size_t most = 16384, uint64_t seed = 0)
      : granted(most / 4, seed), denied(most, seed), networks(most / 4, seed) {}
  peerlru<bool> granted;
  peerlru<uint32_t> denied, networks;  // saturating counts
};

/// Returns where a check of peer's stands, lower first: 0 for an address
/// whose last hashed check was granted; 1 for an address with no record
/// in a network with none; 2 for one with no record in a network with
/// denials; 2 and the number of denials for an address denied since its
/// last grant. An answer 503 or a client's leaving is no record: what
/// the door itself refused never ranks an address below one it knows
/// nothing of.
uint64_t peerrank(const peerrecords& r, const peerkeys& peer);

/// Notes answer a to a hashed check of peer's in r: granted clears the
/// address's denials and its network's, denied adds one to each; busy,
/// gone and the rest change nothing.
void peernote(peerrecords& r, const peerkeys& peer, authresult a);

/// Returns the index in q (not empty) of the check to hash next: one of
/// the lowest rank's checks, the one that random picks among them, so
/// that neither the first nor the last to come can count on its turn; one
/// whose client is half-closed ranks below every other.
size_t nextcheck(const std::vector<authjob>& q, const peerrecords& r, uint64_t random);

/// Returns the index in q of the check to answer busy to make room for a
/// new one of peer's: one of the highest rank's checks, a half-closed
/// client's before any other, the new one among them when it ranks alike,
/// as random picks; q.size() when the new one is picked, ranks below
/// every check in q, or q is empty, and the new one is to be refused.
size_t dropcheck(const std::vector<authjob>& q,
                 const peerrecords& r,
                 const peerkeys& peer,
                 uint64_t random);

/// What a gate's hashing threads share with it: a thread let go in the
/// middle of a hash keeps this until the hash is done, then touches
/// nothing else.
struct authstate {
  explicit authstate(const authbounds& b);
  authbounds bounds;  // threads at least 1
  std::mutex lock;    // guards what follows
  std::condition_variable wake;
  std::vector<authjob> queue;                   // the room for all of them made at the first
  std::vector<pollfd> polls;                    // room to poll the whole queue, made with it
  std::unordered_map<std::string, bool> cache;  // digest of user, hash, password to answer
  peerrecords peers;
  std::minstd_rand pick;  // which check goes next, which makes room, which denials go
  bool stopping = false;
  size_t idle = 0;  // threads waiting for a check
  std::vector<authanswer>
      hashing;  // each thread's check being hashed, to answer; done null for none
};

/// The cache, the queue and its hashing threads, each started when a
/// check finds none idle, with the 32 KiB it hashes in; one per door.
struct authgate {
  explicit authgate(authbounds b = {});
  ~authgate();
  authgate(const authgate&) = delete;
  authgate& operator=(const authgate&) = delete;
  std::shared_ptr<authstate> state;
  std::vector<std::thread> threads;  // guarded by state->lock
};

/// Stops g's hashing threads; every check still queued is denied, and
/// those being hashed too, without waiting for their hashes.
void authstop(authgate& g);

/// Returns the cached answer for user and password against u, granted or
/// denied, or pending when it must be hashed. An unknown user is checked
/// against u's decoy, so that the time taken tells nothing. A cached
/// answer holds while the user keeps its hash. A grant is noted in the
/// records of peer, when given, as a hashed one is: a scraper whose login
/// was cached when it was first checked from another address is one
/// granted. Throws what an allocation throws.
authresult authcached(authgate& g,
                      const userset& u,
                      std::string_view user,
                      std::string_view password,
                      const peerkeys* peer = nullptr);

/// Returns the check of user and password against u for the client at
/// address peer (numeric, without its port) on socket fd (-1 for none),
/// to be answered by done(arg, answer). Copies all it needs, the one hash
/// (or the decoy) from u too, so u need not outlive it. Made before the
/// client's connection waits for it: it may throw.
authjob authcheck(const userset& u,
                  std::string_view user,
                  std::string_view password,
                  std::string_view peer,
                  int fd,
                  void (*done)(void* arg, authresult answer),
                  void* arg);

/// Queues check j for the hashing threads, one of which calls its done
/// once the answer is known (or the thread that queues a check, or
/// stops); never fails once it returned true, so that a connection
/// suspended for it has an owner that resumes it. Allocates nothing but
/// the queue's room, once, at the first check, and a hashing thread with
/// what it works with when none is idle and the pool is not all started.
/// A check whose client has gone (clientof) is dropped as gone, one that
/// waited beyond the bound as busy, neither hashed; one whose client is
/// half-closed is hashed after every other. When the queue is full, a
/// check whose client has gone makes room, else the one that dropcheck
/// picks, answered busy. False, with nothing queued and done not called,
/// when the new check is the one refused, no hashing thread can be
/// started, or the hashing is stopping.
bool authqueue(authgate& g, authjob&& j) noexcept;

/// Returns how many checks wait in g's queue, the one being hashed aside.
size_t authwaiting(authgate& g);

/// Reads the user and password of an Authorization header's value in the
/// Basic scheme; false when it is no such value, or either holds a NUL,
/// which a hash would take for the password's end.
bool basiccredentials(std::string_view header, std::string& user, std::string& password);

/// The most answers the cache keeps, as the exporter toolkit's.
constexpr size_t authcachesize = 100;

}  // namespace web
