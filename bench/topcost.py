#!/usr/bin/python3
"""Runs whoson-top (or any command) as a child and writes to OUT (- for
standard output) its processor time in seconds (user and system), the
wall time, its peak RSS and its RSS (VmRSS, KiB) sampled every SAMPLE
seconds of wall time: the sample at a tenth of the run (once it is under
way), the last, and the largest. OUT
keeps the command's standard output its own, a terminal for the screen.

    bench/topcost.py OUT SAMPLE COMMAND [ARG...]
"""
import os
import sys
import time


def rss(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def main():
    out, sample, cmd = sys.argv[1], float(sys.argv[2]), sys.argv[3:]
    start = time.time()
    pid = os.fork()
    if pid == 0:
        os.execvp(cmd[0], cmd)
    seen = []
    while True:
        done, status, usage = os.wait4(pid, os.WNOHANG)
        if done:
            break
        r = rss(pid)
        if r:
            seen.append((time.time(), r))
        time.sleep(sample)
    if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
        raise SystemExit("topcost.py: %s failed (%d)" % (cmd[0], status))
    end = time.time()
    seen = seen or [(end, 0)]
    # A run shorter than its sampling has no sample past its tenth: the
    # last stands for it.
    early = next((r for t, r in seen if t >= start + (end - start) / 10), seen[-1][1])
    line = "%.4f %.3f %d %d %d %d\n" % (usage.ru_utime + usage.ru_stime, end - start,
                                        usage.ru_maxrss, early, seen[-1][1],
                                        max(r for _, r in seen))
    if out == "-":
        sys.stdout.write(line)
    else:
        with open(out, "w") as f:
            f.write(line)


main()
