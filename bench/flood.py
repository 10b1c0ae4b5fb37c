#!/usr/bin/python3
"""Floods an exporter over loopback as an attacker would and prints what
its scrapers and its process saw.

    bench/flood.py forget PORT PID USER:PW FRESH:PW...
        2,000 connections a second for 10 s, each sending a wrong password
        and closing at once; meanwhile USER, whose grant is cached, scrapes
        every 0.1 s, and each FRESH, whose grant is not, once, 2.5 s apart.
        Prints the cached scrapes' median and 90th percentile, each fresh
        scrape's time, and the descriptors and RSS before, at the end and
        once they are back.
    bench/flood.py rounds PORT PID
        Four rounds of 10,000 connections that each send half a request,
        then close; prints RSS before and after each round.
"""
import base64
import http.client
import resource
import socket
import statistics
import sys
import threading
import time


def proc(pid):
    """Returns the descriptors and the RSS in MiB of process pid."""
    import os
    with open("/proc/%s/status" % pid) as f:
        rss = next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))
    return len(os.listdir("/proc/%s/fd" % pid)), rss / 1024


def source(i):
    """The loopback source address of connection i, 200 each, so that a
    flood does not use up one address's ephemeral ports."""
    n = i // 200
    return "127.%d.%d.%d" % (1 + n // 65536 % 254, n // 256 % 256, 1 + n % 254)


def auth(user, pw):
    return "Basic " + base64.b64encode(("%s:%s" % (user, pw)).encode()).decode()


def scrape(port, who):
    """Returns the status and seconds of a scrape with who's credentials."""
    start = time.time()
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    try:
        c.request("GET", "/metrics", headers={"Authorization": auth(*who.split(":", 1))})
        status = c.getresponse().status
    except OSError:
        status = 0
    c.close()
    return status, time.time() - start


def fire(port, first, rate, seconds, sent):
    """Sends wrong passwords on connections closed at once, rate a second."""
    start, i = time.time(), 0
    while time.time() - start < seconds:
        while i < int((time.time() - start) * rate):
            s = socket.socket()
            try:
                s.bind((source(first + i), 0))
                s.connect(("127.0.0.1", port))
                s.sendall(("GET /metrics HTTP/1.1\r\nHost: b\r\nAuthorization: %s\r\n\r\n"
                           % auth("prom", "wrong-%d" % (first + i))).encode())
            except OSError:
                pass
            s.close()
            i += 1
        time.sleep(0.005)
    sent.append(i)


def forget(port, pid, user, fresh):
    before = proc(pid)
    sent = []
    threads = [threading.Thread(target=fire, args=(port, n * 100000, 1000, 10, sent))
               for n in range(2)]
    for t in threads:
        t.start()
    cached, fresh_times, start = [], [], time.time()
    while time.time() - start < 10:
        cached.append(scrape(port, user))
        if fresh and time.time() - start > 2 + 2.5 * len(fresh_times):
            fresh_times.append(scrape(port, fresh.pop(0)))
        time.sleep(0.1)
    for t in threads:
        t.join()
    end = proc(pid)
    times = sorted(t for s, t in cached if s == 200)
    print("sent %d; cached: %d of %d answered 200, median %.1f ms, p90 %.1f ms" % (
        sum(sent), len(times), len(cached), statistics.median(times) * 1000,
        times[int(len(times) * 0.9)] * 1000))
    print("not cached: " + ", ".join("%d in %.2f s" % st for st in fresh_times))
    back = time.time()
    while proc(pid)[0] > before[0] + 4 and time.time() - back < 30:
        time.sleep(0.1)
    print("descriptors %d, RSS %.1f MiB before; %d, %.1f at the end; %d, %.1f after %.1f s" % (
        before + end + proc(pid) + (time.time() - back,)))


def rounds(port, pid):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 10200), hard))
    line = ["RSS %.1f MiB before" % proc(pid)[1]]
    for r in range(4):
        crowd = []
        for i in range(10000):
            s = socket.socket()
            s.bind((source(r * 10000 + i), 0))
            s.connect(("127.0.0.1", port))
            s.sendall(b"GET /metrics HTTP/1.1\r\nHost: b\r\nX-Pad: " + b"p" * 4000)
            crowd.append(s)
        peak = proc(pid)[1]
        for s in crowd:
            s.close()
        while proc(pid)[0] > 50:
            time.sleep(0.1)
        time.sleep(1)
        line.append("round %d: %.1f at the peak, %.1f after" % (r + 1, peak, proc(pid)[1]))
    print("; ".join(line))


if __name__ == "__main__":
    mode, port, pid = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    if mode == "forget":
        forget(port, pid, sys.argv[4], sys.argv[5:])
    else:
        rounds(port, pid)
