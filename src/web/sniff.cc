// A TLS listener that answers plain HTTP.
#include "web/sniff.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <list>
#include <new>
#include <system_error>
#include <thread>

#include "web/watch.h"

namespace web {

namespace {
using steady = std::chrono::steady_clock;

/// The first byte of a TLS record that carries a handshake.
constexpr unsigned char handshake = 22;

/// How long an answered connection is drained before it is closed: its
/// client's request is read, not left unread, so that the close is no
/// reset that could overtake the answer.
constexpr std::chrono::milliseconds linger{1000};

/// How long accepting pauses when the process is out of descriptors: the
/// waiting connection stays in the kernel's queue rather than wake the
/// thread again at once.
constexpr std::chrono::milliseconds backoff{100};

/// A connection held until its first byte tells what it is.
struct held {
  int fd = -1;
  sockaddr_storage addr{};
  socklen_t len = 0;
  steady::time_point opened, deadline;
  bool answered = false;          // the 400 is sent; drained until its client closes
  std::list<held>* in = nullptr;  // the queue it is in
  std::list<held>::iterator at;   // its place there
};
}  // namespace

struct sniffer {
  int listenfd = -1, stopfd = -1, epollfd = -1;
  MHD_Daemon* daemon = nullptr;
  sniffbounds bounds;
  std::string answer;  // the 400, whole
  /// The connections held, each queue in the order of its deadlines,
  /// soonest first: one waits bounds.wait from its opening for its first
  /// byte, and one answered drains for linger from its answer, so a queue
  /// keeps its order by taking each at its end, and a wake-up looks at no
  /// more of them than expire. A walk of every connection held on each
  /// wake-up made the last 4,000 of 16,000 silent connections cost 4-5
  /// times the CPU of the first 4,000 (scripts/bench sniff). The epoll
  /// set's entries point at them.
  std::list<held> waiting, draining;
  steady::time_point paused{};  // accepting again from then, when paused
  bool accepting = false;       // listenfd is in the epoll set
  std::thread thread;

  ~sniffer() {
    for (auto* q : {&waiting, &draining})
      for (held& h : *q)
        close(h.fd);
    for (int fd : {listenfd, stopfd, epollfd})
      if (fd >= 0)
        close(fd);
  }
};

namespace {
/// Watches fd for input in s's epoll set, its events carrying data;
/// false when it cannot.
bool watchfd(sniffer& s, int fd, void* data) {
  epoll_event e{};
  e.events = EPOLLIN | EPOLLRDHUP;
  e.data.ptr = data;
  return epoll_ctl(s.epollfd, EPOLL_CTL_ADD, fd, &e) == 0;
}

/// Closes the connection h that s holds, and forgets it.
void drop(held& h) {
  close(h.fd);  // which takes it out of the epoll set too
  h.in->erase(h.at);
}

/// Returns how many connections the daemon serves now.
unsigned serving(MHD_Daemon* d) {
  const MHD_DaemonInfo* i = MHD_get_daemon_info(d, MHD_DAEMON_INFO_CURRENT_CONNECTIONS);
  return i ? i->num_connections : 0;
}

/// Accepts what waits on the listening socket, within the bound.
void acceptsome(sniffer& s) {
  for (int n = 0; n < 64; n++) {
    held h;
    h.len = sizeof h.addr;
    h.fd = accept4(s.listenfd, reinterpret_cast<sockaddr*>(&h.addr), &h.len,
                   SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (h.fd < 0) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        epoll_ctl(s.epollfd, EPOLL_CTL_DEL, s.listenfd, nullptr);
        s.accepting = false;
        s.paused = steady::now() + backoff;
      }
      if (errno == EINTR || errno == ECONNABORTED)
        continue;
      return;
    }
    unsigned limit = s.bounds.limit;
    if (limit && s.waiting.size() + s.draining.size() + serving(s.daemon) >= limit) {
      close(h.fd);
      continue;
    }
    h.opened = steady::now();
    h.deadline = h.opened + s.bounds.wait;
    h.in = &s.waiting;
    std::list<held>::iterator at;
    try {
      at = s.waiting.insert(s.waiting.end(), h);
    } catch (const std::bad_alloc&) {
      close(h.fd);
      continue;
    }
    at->at = at;
    if (!watchfd(s, at->fd, &*at))
      drop(*at);
  }
}

/// Reads and drops what the client of fd sent, short of blocking; false
/// once it closed its side or its connection failed.
bool drain(int fd) {
  char buf[4096];
  for (int n = 0; n < 16; n++) {
    ssize_t r = recv(fd, buf, sizeof buf, 0);
    if (r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
      return false;
    if (r < 0)
      return true;
  }
  return true;
}

/// Looks at connection h, which has input: hands it to the daemon when
/// it opens with a TLS handshake, answers it 400 when it does not.
void look(sniffer& s, held& h) {
  if (h.answered) {
    if (!drain(h.fd))
      drop(h);
    return;
  }
  unsigned char first;
  ssize_t r = recv(h.fd, &first, 1, MSG_PEEK);
  if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
    return;
  if (r <= 0) {
    drop(h);
    return;
  }
  if (first == handshake) {
    int fd = h.fd;
    sockaddr_storage addr = h.addr;
    socklen_t len = h.len;
    epoll_ctl(s.epollfd, EPOLL_CTL_DEL, fd, nullptr);
    if (s.bounds.watch)
      watchhanded(*s.bounds.watch, fd, h.opened);
    h.in->erase(h.at);
    // The daemon closes it when it cannot take it, at its limit say.
    MHD_add_connection(s.daemon, fd, reinterpret_cast<sockaddr*>(&addr), len);
    return;
  }
  // The request is read first, so that it is not left unread at the close;
  // the answer fits in a socket's buffer, so it goes whole or not at all.
  bool open = drain(h.fd);
  send(h.fd, s.answer.data(), s.answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  shutdown(h.fd, SHUT_WR);
  h.answered = true;
  if (!open) {
    drop(h);
    return;
  }
  // Drained for linger at most; one whose wait ends sooner keeps its place.
  auto now = steady::now();
  if (h.deadline > now + linger) {
    h.deadline = now + linger;
    s.draining.splice(s.draining.end(), *h.in, h.at);
    h.in = &s.draining;
  }
}

/// Closes the connections whose time is up; returns the milliseconds to
/// the next deadline, -1 for none.
int expire(sniffer& s) {
  auto now = steady::now();
  auto next = steady::time_point::max();
  for (auto* q : {&s.waiting, &s.draining}) {
    while (!q->empty() && q->front().deadline <= now) {
      close(q->front().fd);
      q->pop_front();
    }
    if (!q->empty())
      next = std::min(next, q->front().deadline);
  }
  if (!s.accepting && s.paused <= now)
    s.accepting = watchfd(s, s.listenfd, &s.listenfd);
  if (!s.accepting)
    next = std::min(next, s.paused);
  if (next == steady::time_point::max())
    return -1;
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
  return static_cast<int>(std::clamp<int64_t>(ms, 1, 60000));
}

/// The sniffer's thread: until its stop is signalled.
void run(sniffer& s) {
  pthread_setname_np(pthread_self(), "tls-sniffer");
  epoll_event events[64];
  for (;;) {
    int n = epoll_wait(s.epollfd, events, 64, expire(s));
    for (int i = 0; i < n; i++) {
      void* data = events[i].data.ptr;
      if (data == &s.stopfd)
        return;
      if (data == &s.listenfd)
        acceptsome(s);
      else
        look(s, *static_cast<held*>(data));
    }
  }
}
}  // namespace

void sniffstop::operator()(sniffer* s) const {
  if (s->thread.joinable()) {
    uint64_t one = 1;
    if (write(s->stopfd, &one, sizeof one) == sizeof one)
      s->thread.join();
    else
      s->thread.detach();  // cannot be: an eventfd takes a write until it overflows
  }
  delete s;
}

sniffhandle sniffstart(int fd, MHD_Daemon* d, sniffbounds bounds, std::string& why) {
  sniffhandle s(new sniffer);
  s->listenfd = fd;
  s->daemon = d;
  s->bounds = bounds;
  s->answer =
      "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\n"
      "Content-Length: " +
      std::to_string(plainline.size()) + "\r\nConnection: close\r\n\r\n" + std::string(plainline);
  s->stopfd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  s->epollfd = epoll_create1(EPOLL_CLOEXEC);
  int flags = fcntl(fd, F_GETFL);
  if (s->stopfd < 0 || s->epollfd < 0 || flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0 ||
      !watchfd(*s, s->stopfd, &s->stopfd) || !(s->accepting = watchfd(*s, fd, &s->listenfd))) {
    why = std::string("cannot watch the listening socket: ") + std::strerror(errno);
    return nullptr;
  }
  try {
    s->thread = std::thread(run, std::ref(*s));
  } catch (const std::system_error& e) {
    why = std::string("cannot start its thread: ") + e.what();
    return nullptr;
  }
  return s;
}

}  // namespace web
