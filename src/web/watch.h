// The connections' watch, on a thread of its own: a request's headers
// must come within a bound however the client trickles them, and the
// memory that a crowd of connections took is given back once it leaves.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace web {

struct watched;

/// The connections awaiting a request's headers, by when they began to:
/// ordered, as a connection handed over began before others that the
/// server watched first.
using waitlist = std::multimap<std::chrono::steady_clock::time_point, watched*>;

/// A connection the watch knows.
struct watched {
  int fd;
  bool waiting;           // in the watch's list
  waitlist::iterator at;  // its place there, and since when it waits
};

/// The watch of one door's connections, and its thread.
struct connwatch {
  std::mutex lock;  // guards what follows
  std::condition_variable wake;
  waitlist waiting;  // awaiting a request's headers, oldest first
  /// When the connections handed over on each socket opened, until the
  /// server watches them: a sniffer held them before.
  std::unordered_map<int, std::chrono::steady_clock::time_point> handed;
  std::chrono::milliseconds bound{0};
  bool stopping = false;
  size_t open = 0, peak = 0;  // connections open, and the most since the last trim
  std::thread watcher;
};

/// Starts watching: a request's headers must all be in within bound of
/// the connection's opening or, on a connection kept alive, of the
/// previous answer; a connection that overruns it is shut down, and so is
/// one whose client closed its side while it waits for a request.
void watchstart(connwatch& c, std::chrono::milliseconds bound);

/// Stops watching, once every watched connection is closed.
void watchstop(connwatch& c);

/// Notes that the connection on socket fd, which a server is about to
/// watch, opened at opened: its request's headers are due within the
/// bound of that. A note that no watchopen takes stays until the next of
/// fd, which replaces it: each socket of a server that takes connections
/// handed over must be noted so.
void watchhanded(connwatch& c, int fd, std::chrono::steady_clock::time_point opened);

/// Watches the connection on socket fd, just opened or handed over as
/// noted; null when out of memory (it goes unwatched).
watched* watchopen(connwatch& c, int fd);

/// Notes that w's request's headers are in.
void watchheaders(connwatch& c, watched* w);

/// Notes that w's request is answered: it awaits the next request.
void watchanswered(connwatch& c, watched* w);

/// Forgets w, closed, and frees it.
void watchclose(connwatch& c, watched* w);

}  // namespace web
