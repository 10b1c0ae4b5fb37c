// The connections' watch, on a thread of its own: a request's headers
// must come within a bound however the client trickles them, and the
// memory that a crowd of connections took is given back once it leaves.
#pragma once

#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

namespace web {

/// A connection the watch knows.
struct watched {
  int fd;
  std::chrono::steady_clock::time_point since;  // when it began to await its request
  bool waiting;                                 // in the watch's list
  std::list<watched*>::iterator at;             // its place there
};

/// The watch of one door's connections, and its thread.
struct connwatch {
  std::mutex lock;  // guards what follows
  std::condition_variable wake;
  std::list<watched*> waiting;  // awaiting a request's headers, oldest first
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

/// Watches the connection on socket fd, just opened; null when out of
/// memory (it goes unwatched).
watched* watchopen(connwatch& c, int fd);

/// Notes that w's request's headers are in.
void watchheaders(connwatch& c, watched* w);

/// Notes that w's request is answered: it awaits the next request.
void watchanswered(connwatch& c, watched* w);

/// Forgets w, closed, and frees it.
void watchclose(connwatch& c, watched* w);

}  // namespace web
