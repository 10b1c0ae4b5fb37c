"""What the Python test scripts and the benchmarks share: a free loopback
port, HTTP requests, polling, the frozen clock, and a test case whose
folder and processes go when it ends. Scripts import it from beside
them and run under /usr/bin/python3, whose modules scripts/deps installs.

    /usr/bin/python3 tests/testkit.py freeport   prints a free loopback port
"""
import json
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

FROZEN = "2026-12-22 00:00:00"
# A logfmt field: a key, then a bare value or a quoted one with JSON's escapes.
LOGFIELD = re.compile(r'([A-Za-z0-9_.]+)=("(?:[^"\\]|\\.)*"|[^ "]*)(?: |$)')


def logrecords(text):
    """Returns each line of an exporter's log, logfmt or JSON, as a dict
    of its fields; a line that is neither whole raises ValueError."""
    out = []
    for line in text.splitlines():
        if line.startswith("{"):
            out.append(json.loads(line))
            continue
        fields, at = {}, 0
        for m in LOGFIELD.finditer(line):
            if m.start() != at:
                raise ValueError("not logfmt at %d: %r" % (at, line))
            k, v = m.groups()
            fields[k] = json.loads(v) if v.startswith('"') else v
            at = m.end()
        if at != len(line) or not fields:
            raise ValueError("not logfmt at %d: %r" % (at, line))
        out.append(fields)
    return out


def freeport():
    """Returns a port that nothing listens on now, on IPv4 or IPv6: a test
    may listen on every address of it (":PORT")."""
    try:
        with socket.socket(socket.AF_INET6) as s:
            s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
            s.bind(("::", 0))
            return s.getsockname()[1]
    except OSError:  # no IPv6 here
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            return s.getsockname()[1]


def get(url, timeout=10, headers=None, context=None):
    """Returns the status and body of a GET."""
    req = urllib.request.Request(url, headers=headers or {})
    try:
        with urllib.request.urlopen(req, timeout=timeout, context=context) as r:
            return r.status, r.read().decode()
    except urllib.error.HTTPError as e:
        return e.code, ""


def until(what, check, timeout=60):
    """Polls check until it returns something true; fails after timeout."""
    end = time.time() + timeout
    last = None
    while time.time() < end:
        try:
            last = check()
            if last:
                return last
        except (OSError, ValueError, KeyError) as e:
            last = e
        time.sleep(0.2)
    raise AssertionError("%s: not within %d s (last: %r)" % (what, timeout, last))


def faketimelib():
    """Returns the path of libfaketime, as scripts/faketime-lib finds it, or None."""
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts",
                          "faketime-lib")
    r = subprocess.run([script], capture_output=True, text=True)
    return r.stdout.strip() if r.returncode == 0 else None


def faketime():
    """Returns the environment that freezes the clock at the tests' moment."""
    lib = faketimelib()
    if not lib:
        raise unittest.SkipTest("libfaketime is missing: install faketime")
    return dict(os.environ, TZ="UTC", FAKETIME=FROZEN, LD_PRELOAD=lib)


def chromium(args, tmp, log=False):
    """Runs Debian's headless chromium with a profile of its own in folder
    tmp; returns its standard output, or with log both outputs, its
    console's messages in the second."""
    cmd = ["chromium", "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync",
           "--hide-scrollbars", "--user-data-dir=" + os.path.join(tmp, "profile")]
    if log:
        cmd += ["--enable-logging=stderr", "--v=0"]
    if os.geteuid() == 0:
        cmd.append("--no-sandbox")  # chromium will not start as root with its sandbox
    r = subprocess.run(cmd + args, capture_output=True, text=True, timeout=120)
    if r.returncode != 0:
        raise AssertionError("chromium failed: " + r.stderr[-2000:])
    return (r.stdout, r.stderr) if log else r.stdout


def makecerts(d, name="server", usage=None):
    """Makes in folder d a test CA (once) and a certificate NAME.crt with
    key NAME.key that it signed, for localhost and the loopback addresses,
    with the extended key usage usage ("serverAuth", say; none for any);
    returns their paths."""
    ca, cakey = os.path.join(d, "ca.crt"), os.path.join(d, "ca.key")
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    quiet = dict(check=True, capture_output=True, timeout=60)
    if not os.path.exists(ca):
        subprocess.run(["openssl", "req", "-x509"] + ec + ["-keyout", cakey, "-out", ca, "-days", "2",
                                                           "-subj", "/CN=whoson test CA"], **quiet)
    crt, key, csr = (os.path.join(d, name + x) for x in (".crt", ".key", ".csr"))
    ext = os.path.join(d, name + ".ext")
    with open(ext, "w") as f:
        f.write("subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1\n")
        if usage:
            f.write("extendedKeyUsage=%s\n" % usage)
    subprocess.run(["openssl", "req"] + ec + ["-keyout", key, "-out", csr, "-subj", "/CN=" + name],
                   **quiet)
    subprocess.run(["openssl", "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", cakey,
                    "-CAcreateserial", "-out", crt, "-days", "2", "-extfile", ext], **quiet)
    return ca, crt, key


def bcrypt(password, cost=10):
    """Returns password's bcrypt hash as htpasswd -B makes it."""
    out = subprocess.run(["htpasswd", "-nbBC", str(cost), "", password], capture_output=True,
                         text=True, check=True, timeout=60).stdout
    return out.strip().lstrip(":")


class Scratch(unittest.TestCase):
    """A test with a folder of its own and processes ended at its end."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="whoson-test-")
        os.chmod(self.dir, 0o755)
        self.procs = []
        self.logs = []

    def tearDown(self):
        for p in self.procs:
            for sig in (signal.SIGTERM, signal.SIGKILL):
                try:
                    os.killpg(p.pid, sig)
                except ProcessLookupError:
                    pass
                try:
                    p.wait(5)
                    break
                except subprocess.TimeoutExpired:
                    pass
        for f in self.logs:
            f.close()
        subprocess.run(["rm", "-rf", self.dir])

    def write(self, name, text):
        path = os.path.join(self.dir, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def start(self, args, log, **kw):
        """Starts args in a session of its own, logging to log."""
        out = open(os.path.join(self.dir, log), "w")
        self.logs.append(out)
        p = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                             start_new_session=True, **kw)
        self.procs.append(p)
        return p

    def log(self, name):
        with open(os.path.join(self.dir, name)) as f:
            return f.read()


if __name__ == "__main__" and sys.argv[1:] == ["freeport"]:
    print(freeport())
