#!/usr/bin/python3
"""Holds a crowd of clients on web servers over loopback until it is
ended: idle ones that connect and send nothing, or slow ones that send a
request's first line and then a header line every 2 seconds, never
ending it. Prints "ready" once every connection is open.

    bench/load.py idle|slow COUNT PORT ...
"""
import resource
import signal
import socket
import sys
import time


def main():
    kind, count, ports = sys.argv[1], int(sys.argv[2]), [int(p) for p in sys.argv[3:]]
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, count * len(ports) + 256), hard))
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    conns = []
    for port in ports:
        for _ in range(count):
            s = socket.create_connection(("127.0.0.1", port))
            if kind == "slow":
                s.sendall(b"GET /metrics HTTP/1.1\r\nHost: bench\r\n")
            conns.append(s)
    print("ready", flush=True)
    n = 0
    while True:
        time.sleep(2)
        if kind == "slow":
            for s in conns:
                try:
                    s.sendall(b"X-Slow-%d: 1\r\n" % n)
                except OSError:
                    pass
            n += 1


if __name__ == "__main__":
    main()
