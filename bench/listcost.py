#!/usr/bin/python3
"""The hidden list's cost in the readers that hold it compactly: with a
list of 10 MB in 2.5 M lines (three random bytes each, nearly all
distinct), the median wall time and the peak RSS of whoson-export and of
one refresh of whoson-top -b; then the exporter's median scrape with a
list of 10 lines and with the 10 MB list unchanged (each scrape reads
the list), its RSS at its start, the time of the scrapes in rounds of
three at once, the list rewritten before each round, and its RSS once
the scrapes have ended. Run it where the table is, as scripts/bench list
does.

    bench/listcost.py BUILD_DIR WORK_DIR PORT [RUNS]
"""
import http.client
import os
import random
import resource
import statistics
import subprocess
import sys
import threading
import time


def makelist(path, seed):
    """Writes 2.5 M lines of three bytes and a line feed: 10,000,000 bytes."""
    rnd = random.Random(seed)
    alphabet = bytes(b for b in range(1, 256) if b not in (10, 13, 35))
    out = bytearray()
    for _ in range(2_500_000):
        out += bytes(rnd.choice(alphabet) for _ in range(3)) + b"\n"
    with open(path + ".new", "wb") as f:
        f.write(out)
    os.rename(path + ".new", path)


def timed(argv):
    """Runs argv; returns its wall time in seconds and its peak RSS in KiB."""
    start = time.perf_counter()
    p = subprocess.Popen(argv, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(p.pid, 0)
    if status != 0:
        raise SystemExit("listcost.py: %s ended with %d" % (argv[0], status))
    return time.perf_counter() - start, usage.ru_maxrss


def rss(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def scrape(port, times=None):
    start = time.perf_counter()
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    c.request("GET", "/metrics")
    r = c.getresponse()
    r.read()
    c.close()
    if times is not None:
        times.append(time.perf_counter() - start)


def waitup(port):
    for _ in range(100):
        try:
            c = http.client.HTTPConnection("127.0.0.1", port, timeout=1)
            c.request("GET", "/")
            c.getresponse().read()
            return
        except OSError:
            time.sleep(0.05)


def warm(port, n):
    """Returns the median of n scrapes one after another, after one."""
    scrape(port)
    times = []
    for _ in range(n):
        scrape(port, times)
    return statistics.median(times)


def main():
    build, work, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    lst = os.path.join(work, "biglist")
    makelist(lst, 1)
    for name, argv in (("whoson-export", [build + "/whoson-export", "--hidden-list", lst]),
                       ("whoson-top -b", [build + "/whoson-top", "-b", "-n", "1",
                                          "--hidden-list", lst])):
        figures = [timed(argv) for _ in range(runs)]
        print("%-14s 10 MB list of 2.5 M lines: median %.3f s, peak RSS %.1f MiB (most %.1f)"
              % (name, statistics.median(t for t, _ in figures),
                 statistics.median(m for _, m in figures) / 1024,
                 max(m for _, m in figures) / 1024))
    ten = os.path.join(work, "tenlist")
    with open(ten, "w") as f:
        f.writelines("/site/private%d/\n" % i for i in range(10))
    for name, path in (("10 lines", ten), ("10 MB unchanged", lst)):
        e = subprocess.Popen([build + "/prometheus-whoson-exporter",
                              "--web.listen-address=127.0.0.1:%d" % port,
                              "--hidden-list=" + path], stderr=subprocess.DEVNULL)
        try:
            waitup(port)
            print("exporter       list of %s: median warm scrape %.3f ms (200 scrapes)"
                  % (name, warm(port, 200) * 1000))
        finally:
            e.terminate()
            e.wait()
    os.unlink(ten)
    e = subprocess.Popen([build + "/prometheus-whoson-exporter",
                          "--web.listen-address=127.0.0.1:%d" % port,
                          "--hidden-list=" + lst], stderr=subprocess.DEVNULL)
    try:
        waitup(port)
        start = rss(e.pid)
        peak = 0
        firsts = []
        for i in range(4):
            if i:
                makelist(lst, i + 1)  # a change: read again at the next scrape
            times = []
            threads = [threading.Thread(target=scrape, args=(port, times)) for _ in range(3)]
            for t in threads:
                t.start()
            while any(t.is_alive() for t in threads):
                peak = max(peak, rss(e.pid))
                time.sleep(0.01)
            for t in threads:
                t.join()
            if i:
                firsts.append(max(times))
        time.sleep(0.5)
        end = rss(e.pid)
        print("exporter       the 10 MB list changed, three scrapes at once: the slowest %s ms"
              % ", ".join("%.0f" % (t * 1000) for t in firsts))
        print("exporter       RSS at its start %.1f MiB, at most %.1f while three scrapes ran at "
              "once, %.1f once they ended: %+.1f MiB (4 rounds, the list changed before each)"
              % (start / 1024, peak / 1024, end / 1024, (end - start) / 1024))
    finally:
        e.terminate()
        e.wait()
    os.unlink(lst)


if __name__ == "__main__":
    main()
