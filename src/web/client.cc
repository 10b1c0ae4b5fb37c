// How a client stands.
#include "web/client.h"

#include <poll.h>
#include <sys/ioctl.h>

namespace web {

clientstate clientof(int fd, short revents) {
  // Tested first, since a connection shut both ways reports POLLRDHUP along with POLLHUP.
  if (revents & (POLLHUP | POLLERR))
    return clientstate::gone;
  if (!(revents & POLLRDHUP))
    return clientstate::there;
  int unread = 0;
  if (ioctl(fd, FIONREAD, &unread) == 0 && unread > 0)
    return clientstate::there;
  // Also reached when the ioctl fails, whatever is unread.
  return clientstate::halfclosed;
}

}  // namespace web
