#!/usr/bin/python3
"""Scrapes web servers in turn over loopback and prints, for each, the
median and 90th percentile scrape time and its resident memory after the
first scrape and at the end (VmRSS, KiB).

    bench/scrape.py RUNS NAME=PORT:PID ...
"""
import http.client
import statistics
import sys
import time


def rss(pid):
    with open("/proc/%s/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def scrape(conn):
    """GETs /metrics on a kept-alive connection, as Prometheus does."""
    conn.request("GET", "/metrics")
    r = conn.getresponse()
    body = r.read()
    if r.status != 200:
        raise SystemExit("scrape.py: %s answered %d" % (conn.port, r.status))
    return len(body)


def main():
    runs = int(sys.argv[1])
    targets = []
    for arg in sys.argv[2:]:
        name, rest = arg.split("=")
        port, pid = rest.split(":")
        conn = http.client.HTTPConnection("127.0.0.1", int(port), timeout=30)
        targets.append({"name": name, "conn": conn, "pid": pid, "times": []})
    for i in range(runs):
        order = targets if i % 2 == 0 else targets[::-1]
        for t in order:
            start = time.perf_counter()
            scrape(t["conn"])
            t["times"].append(time.perf_counter() - start)
            if i == 0:
                t["rss0"] = rss(t["pid"])
    for t in targets:
        ts = sorted(t["times"])
        print("%-14s median %8.3f ms  p90 %8.3f ms  rss %6d KiB after one scrape, %6d KiB after %d"
              % (t["name"], statistics.median(ts) * 1000, ts[int(len(ts) * 0.9)] * 1000,
                 t["rss0"], rss(t["pid"]), runs))


if __name__ == "__main__":
    main()
