// How a client stands, as its socket shows it at a look.
#pragma once

namespace web {

/// A client as one look at its socket, without waiting, shows it: there;
/// half-closed, its side shut with nothing it sent left unread (as `nc -N`
/// leaves it after its request: it still reads its answer, and so a client
/// that closed its socket altogether looks the same until an answer is
/// written); or gone, its connection reset or shut both ways.
enum class clientstate { there, halfclosed, gone };

/// Returns how the client on socket fd stands, given what poll found
/// there when asked for POLLRDHUP; when its side is shut, FIONREAD tells
/// whether bytes of it are still to be read (it is there then).
clientstate clientof(int fd, short revents);

}  // namespace web
