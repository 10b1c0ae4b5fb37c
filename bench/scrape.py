#!/usr/bin/python3
"""Scrapes web servers in turn over loopback and prints, for each, the
median and 90th percentile scrape time of those answered, how many were
answered within Prometheus's default scrape timeout of 10 s, and its
resident memory after the first scrape and at the end (VmRSS, KiB), and
its proportional set size at the end (Pss, KiB: each shared page counted
as a share among the processes that map it). With --gap, each round of
scrapes begins SECONDS after the one before, as Prometheus spaces them,
so that every scrape is a cold one. A target may name the path it GETs
(/metrics when it names none), so that one server's landing page can be
timed beside its scrape. With two targets, the second's figures over the
first's follow; each --ratio A/B gives A's median over B's besides.

    bench/scrape.py RUNS [--gap SECONDS] [--ratio A/B]... NAME=PORT:PID[:PATH] ...
"""
import http.client
import statistics
import sys
import time

# What Debian's Prometheus (2.42) asks with at every scrape.
HEADERS = {"Accept": "application/openmetrics-text;version=1.0.0,application/openmetrics-text;"
                     "version=0.0.1;q=0.75,text/plain;version=0.0.4;q=0.5,*/*;q=0.1",
           "Accept-Encoding": "gzip"}


def procfield(pid, name, field):
    """Returns field (KiB) of /proc/PID/name, 0 when it has none."""
    with open("/proc/%s/%s" % (pid, name)) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def rss(pid):
    return procfield(pid, "status", "VmRSS")


def pss(pid):
    return procfield(pid, "smaps_rollup", "Pss")


def scrape(t):
    """GETs /metrics on a kept-alive connection with Prometheus's
    headers, as Prometheus does; returns whether it was answered in time."""
    try:
        if t["conn"] is None:
            t["conn"] = http.client.HTTPConnection("127.0.0.1", t["port"], timeout=10)
        t["conn"].request("GET", t["path"], headers=HEADERS)
        r = t["conn"].getresponse()
        r.read()
        if r.status != 200:
            raise SystemExit("scrape.py: %s answered %d" % (t["port"], r.status))
        return True
    except OSError:
        t["conn"] = None  # a new connection for the next, as Prometheus makes one
        return False


def main():
    runs = int(sys.argv[1])
    args = sys.argv[2:]
    gap, ratios = 0.0, []
    while args and args[0] in ("--gap", "--ratio"):
        if args[0] == "--gap":
            gap = float(args[1])
        else:
            ratios.append(args[1].split("/"))
        args = args[2:]
    targets = []
    for arg in args:
        name, rest = arg.split("=")
        port, pid, *path = rest.split(":", 2)
        targets.append({"name": name, "port": int(port), "conn": None, "pid": pid, "times": [],
                        "path": path[0] if path else "/metrics"})
    for i in range(runs):
        if gap and i:
            time.sleep(gap)
        # Each round begins one target further on, so that each takes
        # each place in turn: the first after the gap finds the client
        # cold too, and reversing the order every other round left the
        # middle one of three always warm.
        order = targets[i % len(targets):] + targets[:i % len(targets)]
        for t in order:
            start = time.perf_counter()
            if scrape(t):
                t["times"].append(time.perf_counter() - start)
            if i == 0:
                t["rss0"] = rss(t["pid"])
    for t in targets:
        ts = sorted(t["times"]) or [float("nan")]
        t["median"], t["pss"] = statistics.median(ts), pss(t["pid"])
        print("%-14s median %8.3f ms  p90 %8.3f ms  answered %4d of %d  rss %6d KiB after one "
              "scrape, %6d KiB at the end  pss %6d KiB"
              % (t["name"], statistics.median(ts) * 1000, ts[int(len(ts) * 0.9)] * 1000,
                 len(t["times"]), runs, t["rss0"], rss(t["pid"]), t["pss"]))
    if len(targets) == 2:
        a, b = targets
        print("%s over %s: median %.2fx  rss %.2fx at the end  pss %.2fx"
              % (b["name"], a["name"], b["median"] / a["median"], rss(b["pid"]) / rss(a["pid"]),
                 b["pss"] / a["pss"]))
    byname = {t["name"]: t for t in targets}
    for a, b in ratios:
        print("%s over %s: median %.2fx" % (a, b, byname[a]["median"] / byname[b]["median"]))


if __name__ == "__main__":
    main()
