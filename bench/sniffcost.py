#!/usr/bin/python3
"""Opens silent connections on an exporter's TLS port over loopback and
prints what the TLS sniffer's thread spent on each quarter of them: in
each of ROUNDS rounds, 4 x 4,000 connections that send nothing, opened
one quarter after another, each a quarter of a millisecond after the one
before, as a crowd of clients opens them rather than all at once (16,000
in about 6 s, within the 10 s a connection may wait), so that the
sniffer wakes for each;
for each quarter the sniffer's CPU, the whole process's and the time to
open it; then the last quarter's CPU over the first's. A sniffer that
walks every connection it holds on each wake-up makes the last quarter
cost many times the first.

    bench/sniffcost.py PORT PID [ROUNDS]
"""
import os
import resource
import socket
import sys
import time

QUARTER = 4000


def cpu(path):
    """Returns the CPU nanoseconds of the task at path so far."""
    with open(os.path.join(path, "schedstat")) as f:
        return int(f.read().split()[0])


def sniffer(pid):
    """Returns the /proc path of pid's sniffer thread."""
    tasks = "/proc/%s/task" % pid
    for tid in os.listdir(tasks):
        with open(os.path.join(tasks, tid, "comm")) as f:
            if f.read().strip() == "tls-sniffer":
                return os.path.join(tasks, tid)
    raise SystemExit("no tls-sniffer thread in process %s" % pid)


def process(pid):
    """Returns the CPU nanoseconds of every thread of pid so far."""
    tasks = "/proc/%s/task" % pid
    total = 0
    for tid in os.listdir(tasks):
        try:
            total += cpu(os.path.join(tasks, tid))
        except OSError:
            pass  # a thread that ended meanwhile
    return total


def source(i):
    """The loopback source address of connection i, 200 each, so that
    rounds do not use up one address's ephemeral ports."""
    n = i // 200
    return "127.%d.%d.%d" % (1 + n // 65536 % 254, n // 256 % 256, 1 + n % 254)


def main():
    port, pid = int(sys.argv[1]), sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 4 * QUARTER + 256), hard))
    task = sniffer(pid)
    ratios = []
    for r in range(rounds):
        conns, figures = [], []
        for q in range(4):
            a, b, start = cpu(task), process(pid), time.time()
            for i in range(QUARTER):
                s = socket.socket()
                s.bind((source((r * 4 + q) * QUARTER + i), 0))
                s.connect(("127.0.0.1", port))
                conns.append(s)
                time.sleep(0.00025)
            opened = time.time() - start
            time.sleep(0.3)  # the last of them accepted
            figures.append(((cpu(task) - a) / 1e9, (process(pid) - b) / 1e9, opened))
        for s in conns:
            s.close()
        for q, (sn, pr, op) in enumerate(figures):
            print("round %d, connections %5d-%5d: sniffer %.3f s CPU, process %.3f s, opened in "
                  "%.2f s" % (r + 1, q * QUARTER + 1, (q + 1) * QUARTER, sn, pr, op))
        ratios.append(figures[3][0] / max(figures[0][0], 1e-6))
        print("round %d: the last 4,000 cost %.2fx the first 4,000 (sniffer CPU)" % (r + 1, ratios[-1]),
              flush=True)
        time.sleep(2)  # the closed ones dropped
    print("last over first: %s" % ", ".join("%.2fx" % x for x in ratios))


if __name__ == "__main__":
    main()
