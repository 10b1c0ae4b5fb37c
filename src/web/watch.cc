// The connections' watch.
#include "web/watch.h"

#include <malloc.h>
#include <poll.h>
#include <sys/socket.h>

#include <functional>
#include <new>
#include <vector>

#include "web/client.h"
#include "web/stopthread.h"

namespace web {

namespace {
using steady = std::chrono::steady_clock;

/// Puts w on the list, awaiting a request since since: at its end, as
/// the latest, unless it was handed over.
void await(connwatch& c, watched* w, steady::time_point since) {
  auto& waiting = c.waiting;
  if (w->waiting) {
    auto n = waiting.extract(w->at);
    n.key() = since;
    w->at = waiting.insert(waiting.end(), std::move(n));
  } else {
    w->at = waiting.emplace_hint(waiting.end(), since, w);
  }
  w->waiting = true;
}

/// Takes w off the list.
void unwait(connwatch& c, watched* w) {
  auto& waiting = c.waiting;
  if (w->waiting)
    waiting.erase(w->at);
  w->waiting = false;
}

/// Gives the heap's free pages back once the connections open fell to half
/// the peak, and by more than a crowd's worth. glibc keeps the pages that
/// a crowd of connections freed in the middle of the heap: rounds of
/// 10,000 connections took RSS from 9 to 320 MB and it stayed there;
/// malloc_trim gives them back, in about 8 ms after 10,000 connections
/// (timed around the call in the web test's rounds), when allocations wait.
void trim(connwatch& c) {
  if (c.peak < c.open + 256 || c.open > c.peak / 2)
    return;
  c.peak = c.open;
  malloc_trim(0);
}

/// Shuts down the waiting connections whose clients have closed their
/// side and sent nothing that is still unread: no request can come on
/// them. libmicrohttpd misses that end when it came with the last data
/// before the connection was accepted, as when clients leave a full
/// backlog: such a connection would then wait for its timeout, holding a
/// descriptor, and the backlog drained by a connection limit's worth each
/// idle timeout. Unread bytes are the server's to read first: a whole
/// request sent before its client's end is served.
void shutgone(connwatch& c) {
  auto& waiting = c.waiting;
  std::vector<pollfd> fds;
  for (auto [since, w] : waiting)
    fds.push_back({w->fd, POLLRDHUP, 0});
  if (fds.empty() || poll(fds.data(), fds.size(), 0) <= 0)
    return;
  size_t i = 0;
  for (auto it = waiting.begin(); it != waiting.end(); i++) {
    watched* w = it++->second;
    if (clientof(w->fd, fds[i].revents) != clientstate::there) {
      unwait(c, w);
      shutdown(w->fd, SHUT_RDWR);
    }
  }
}

/// The watch's thread, four times a second: shuts down the connections
/// past their bound and those whose clients have gone. Shutting a socket
/// down leaves its closing to the server, which sees its end; the watch
/// is told before the socket is closed, so that a socket shut down here
/// is never another's.
void watchloop(connwatch& c) {
  std::unique_lock<std::mutex> hold(c.lock);
  while (!c.stopping) {
    c.wake.wait_for(hold, std::chrono::milliseconds(250));
    auto now = steady::now();
    while (!c.waiting.empty() && now - c.waiting.begin()->first >= c.bound) {
      watched* w = c.waiting.begin()->second;
      unwait(c, w);
      shutdown(w->fd, SHUT_RDWR);
    }
    try {
      shutgone(c);
    } catch (const std::bad_alloc&) {
      // Looked at again next time.
    }
    trim(c);
  }
}
}  // namespace

void watchstart(connwatch& c, std::chrono::milliseconds b) {
  std::lock_guard<std::mutex> hold(c.lock);
  c.bound = b;
  c.stopping = false;
  if (!c.watcher.joinable())
    c.watcher = std::thread(watchloop, std::ref(c));
}

void watchstop(connwatch& c) {
  stopthread(c.watcher, c.lock, c.wake, c.stopping);
}

void watchhanded(connwatch& c, int fd, steady::time_point opened) {
  std::lock_guard<std::mutex> hold(c.lock);
  try {
    c.handed[fd] = opened;
  } catch (const std::bad_alloc&) {
    c.handed.erase(fd);  // its bound then runs from the server's watching it
  }
}

watched* watchopen(connwatch& c, int fd) {
  auto* w = new (std::nothrow) watched{fd, false, {}};
  if (!w)
    return nullptr;
  std::lock_guard<std::mutex> hold(c.lock);
  auto since = steady::now();
  if (auto h = c.handed.find(fd); h != c.handed.end()) {
    since = std::min(since, h->second);
    c.handed.erase(h);
  }
  try {
    await(c, w, since);
  } catch (const std::bad_alloc&) {
    delete w;
    return nullptr;
  }
  c.open++;
  c.peak = std::max(c.peak, c.open);
  return w;
}

void watchheaders(connwatch& c, watched* w) {
  if (!w)
    return;
  std::lock_guard<std::mutex> hold(c.lock);
  unwait(c, w);
}

void watchanswered(connwatch& c, watched* w) {
  if (!w)
    return;
  std::lock_guard<std::mutex> hold(c.lock);
  try {
    await(c, w, steady::now());
  } catch (const std::bad_alloc&) {
    // Unwatched until its next request.
  }
}

void watchclose(connwatch& c, watched* w) {
  if (!w)
    return;
  {
    std::lock_guard<std::mutex> hold(c.lock);
    unwait(c, w);
    c.open--;
  }
  delete w;
}

}  // namespace web
