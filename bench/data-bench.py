#!/usr/bin/env python3
"""The data benchmark: a full history of 20000 counts, measured side by side
with the floor each operation cannot beat. Prints each figure as a ratio with
its target.

usage: data-bench.py <tillsheet binary> <validate-floor binary> [nginx binary]
Run it through bench/data-bench.sh, which builds what it needs and gives the
run a loopback of its own.
"""
import datetime
import json
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

ROUNDS_POST = 21
ROUNDS_GET = 31
ROUNDS_START = 7
ROUNDS_BACKUP_DAY = 5


class Client:
    """A keep-alive HTTP/1.1 client that reads whole replies; the same one is
    used against every server so the comparison is fair."""

    def __init__(self, port, host=None):
        self.port = port
        self.host = host or "127.0.0.1:%d" % port
        self.sock = None

    def connect(self):
        self.sock = socket.create_connection(("127.0.0.1", self.port))
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.buf = b""

    def close(self):
        if self.sock:
            self.sock.close()
            self.sock = None

    def request(self, method, path, body=b"", headers=None):
        if self.sock is None:
            self.connect()
        head = "%s %s HTTP/1.1\r\nHost: %s\r\n" % (method, path, self.host)
        for k, v in (headers or {}).items():
            head += "%s: %s\r\n" % (k, v)
        if body or method in ("POST", "PUT"):
            head += "Content-Length: %d\r\n" % len(body)
        self.sock.sendall(head.encode() + b"\r\n" + body)
        while b"\r\n\r\n" not in self.buf:
            chunk = self.sock.recv(1 << 16)
            if not chunk:
                raise ConnectionError("connection closed")
            self.buf += chunk
        header, rest = self.buf.split(b"\r\n\r\n", 1)
        lines = header.decode("latin-1").split("\r\n")
        status = int(lines[0].split()[1])
        length = 0
        for line in lines[1:]:
            name, _, value = line.partition(":")
            if name.strip().lower() == "content-length":
                length = int(value.strip())
        body = bytearray(rest[:length])
        self.buf = rest[length:]
        while len(body) < length:
            chunk = self.sock.recv(min(1 << 20, length - len(body)))
            if not chunk:
                raise ConnectionError("connection closed")
            body += chunk
        return status, bytes(body)


def timed(fn):
    start = time.perf_counter()
    fn()
    return (time.perf_counter() - start) * 1000


def start_server(binary, base):
    env = dict(os.environ, XDG_CONFIG_HOME=base, HOME=base, APPDATA=base)
    t0 = time.perf_counter()
    proc = subprocess.Popen([binary, "--stay", "--no-open"], stdout=subprocess.PIPE, env=env)
    line = proc.stdout.readline().decode()
    m = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
    if not m:
        proc.kill()
        raise RuntimeError("no URL from the server: %r" % line)
    port = int(m.group(1))
    client = Client(port)
    while True:
        try:
            status, body = client.request("GET", "/api/hello")
            if status == 200:
                break
        except OSError:
            client.close()
            time.sleep(0.001)
    ready_ms = (time.perf_counter() - t0) * 1000
    return proc, port, client, ready_ms


def token_of(client):
    status, page = client.request("GET", "/")
    m = re.search(rb'const TOKEN = "([0-9a-f]{32})"', page)
    if status != 200 or not m:
        raise RuntimeError("no page token in the page (status %d)" % status)
    return m.group(1).decode()


def rss_kib(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def floor_save(folder, data, sync_folder=False):
    tmp = os.path.join(folder, "floor.json.tmp")
    target = os.path.join(folder, "floor.json")
    fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    view = memoryview(data)
    while view:
        n = os.write(fd, view)
        view = view[n:]
    os.fsync(fd)
    os.close(fd)
    os.rename(tmp, target)
    if sync_folder:  # what makes the rename itself survive a power cut
        fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
        os.fsync(fd)
        os.close(fd)


def start_nginx(nginx, root):
    conf = os.path.join(root, "nginx.conf")
    port = free_port()
    with open(conf, "w") as f:
        f.write("""
daemon off;
worker_processes 1;
pid %(root)s/nginx.pid;
error_log %(root)s/nginx-error.log;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  tcp_nodelay on;
  keepalive_requests 100000;
  types { application/json json; }
  server {
    listen 127.0.0.1:%(port)d;
    root %(root)s/www;
    add_header Cache-Control no-store;
  }
}
""" % {"root": root, "port": port})
    proc = subprocess.Popen([nginx, "-c", conf, "-p", root], stderr=subprocess.DEVNULL)
    client = Client(port)
    for _ in range(500):
        try:
            client.request("GET", "/state.json")
            return proc, client
        except OSError:
            client.close()
            time.sleep(0.01)
    proc.kill()
    raise RuntimeError("nginx did not start")


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def fmt(values):
    if not values:
        return "-"
    v = sorted(values)
    return "min %.1f med %.1f max %.1f" % (v[0], statistics.median(v), v[-1])


def line(name, ours, floor, target, unit="ms"):
    ratio = ours / floor if floor else float("inf")
    verdict = "ok" if ratio <= target else "OVER TARGET"
    print("%-46s %9.2f %s vs %9.2f %s  = %5.2fx  (target <= %.1fx)  %s"
          % (name, ours, unit, floor, unit, ratio, target, verdict))
    return ratio <= target


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    binary, floor_bin = sys.argv[1], sys.argv[2]
    nginx = sys.argv[3] if len(sys.argv) > 3 else shutil.which("nginx")
    here = os.path.dirname(os.path.abspath(__file__))
    work = tempfile.mkdtemp(prefix="tillsheet-bench-")
    os.chmod(work, 0o755)  # nginx's worker reads the static file as an unprivileged user
    base = os.path.join(work, "config")
    folder = os.path.join(base, "Tillsheet")
    data_file = os.path.join(folder, "data.json")
    subprocess.run([sys.executable, os.path.join(here, "seed-data.py"), folder], check=True)
    seeded = open(data_file, "rb").read()
    size = len(seeded)
    print("data.json: %d records, %.1f MB" % (20000, size / 1e6))

    results = []
    procs = []
    try:
        # Start-up to serving, against a process that only reads and validates
        # the bytes once; both start as fresh processes, turn about.
        starts, floor_starts = [], []
        proc = None
        for _ in range(ROUNDS_START):
            if proc:
                proc.kill()
                proc.wait()
            proc, port, client, ready = start_server(binary, base)
            starts.append(ready)
            floor_starts.append(timed(lambda: subprocess.run([floor_bin, data_file, "1"], check=True,
                                                             capture_output=True)))
        procs.append(proc)
        floor_warm = float(subprocess.run([floor_bin, data_file, "7"], check=True,
                                          capture_output=True, text=True).stdout)
        token = token_of(client)
        auth = {"X-TS-Token": token}

        # The state read, against nginx sending the same bytes as a static file.
        status, state = client.request("GET", "/api/state", headers=auth)
        assert status == 200, status
        assert json.loads(state)["counts"][0]["ts"] > 0
        www = os.path.join(work, "www")
        os.makedirs(www)
        with open(os.path.join(www, "state.json"), "wb") as f:
            f.write(state)
        ours_get, nginx_get = [], []
        if nginx:
            nginx_proc, nginx_client = start_nginx(nginx, work)
            procs.append(nginx_proc)
            status, same = nginx_client.request("GET", "/state.json")
            assert status == 200 and same == state, (status, len(same), len(state), same[:200])
            for _ in range(3):  # warm both
                client.request("GET", "/api/state", headers=auth)
                nginx_client.request("GET", "/state.json")
            for _ in range(ROUNDS_GET):
                ours_get.append(timed(lambda: client.request("GET", "/api/state", headers=auth)))
                nginx_get.append(timed(lambda: nginx_client.request("GET", "/state.json")))

        # An addition at the cap, against the durable write of the same bytes.
        record = json.dumps(json.loads(state)["counts"][-1]).encode()
        ours_post, floor_post, durable_post = [], [], []
        for _ in range(ROUNDS_POST):
            def post():
                status, body = client.request("POST", "/api/counts", record, headers=auth)
                assert status == 200, (status, body)
            ours_post.append(timed(post))
            written = open(data_file, "rb").read()
            floor_post.append(timed(lambda: floor_save(work, written)))
            durable_post.append(timed(lambda: floor_save(work, written, sync_folder=True)))
        # A state read right after a change: what a page opened after a save waits for.
        fresh_get = []
        for _ in range(5):
            client.request("POST", "/api/counts", record, headers=auth)
            fresh_get.append(timed(lambda: client.request("GET", "/api/state", headers=auth)))
        held = json.loads(client.request("GET", "/api/state", headers=auth)[1])["counts"]
        assert len(held) == 20000, len(held)

        rss = rss_kib(proc.pid, "VmRSS") * 1024
        hwm = rss_kib(proc.pid, "VmHWM") * 1024
        size_now = os.path.getsize(data_file)

        # The first save of a day also copies data.json into backups/. A start
        # that finds a fresh copy named for yesterday makes none itself, and its
        # first save is the day's first; one that finds today's copy saves
        # without copying. The first save after a start is slower than later
        # ones either way, so the two are compared with each other, turn about.
        proc.kill()
        proc.wait()
        backups = os.path.join(folder, "backups")
        today = datetime.date.today()
        today_copy = os.path.join(backups, "data-%s.json" % today.isoformat())
        yesterday_copy = os.path.join(backups, "data-%s.json" % (today - datetime.timedelta(days=1)).isoformat())
        backup_day_post, plain_first_post = [], []
        for round_ in range(2 * ROUNDS_BACKUP_DAY):
            copying = round_ % 2 == 0
            for name in os.listdir(backups):
                os.remove(os.path.join(backups, name))
            shutil.copyfile(data_file, yesterday_copy if copying else today_copy)
            proc, port, client, _ = start_server(binary, base)
            procs.append(proc)
            day_auth = {"X-TS-Token": token_of(client)}
            written = open(data_file, "rb").read()

            def post():
                status, body = client.request("POST", "/api/counts", record, headers=day_auth)
                assert status == 200, (status, body)
            (backup_day_post if copying else plain_first_post).append(timed(post))
            if copying:
                assert open(today_copy, "rb").read() == written, "the day's copy is data.json as it was"
            proc.kill()
            proc.wait()

        print()
        results.append(line("start-up to serving / read+validate once",
                            statistics.median(starts), statistics.median(floor_starts), 3.0))
        if nginx:
            results.append(line("GET /api/state / nginx static file",
                                statistics.median(ours_get), statistics.median(nginx_get), 1.5))
        else:
            print("GET /api/state: nginx not found, not measured")
            results.append(False)
        results.append(line("POST /api/counts / write+fsync+rename",
                            statistics.median(ours_post), statistics.median(floor_post), 1.5))
        results.append(line("first POST of a day (copies) / first POST of a start",
                            statistics.median(backup_day_post), statistics.median(plain_first_post), 2.0))
        results.append(line("resident memory / data.json size", rss / 1e6, size_now / 1e6, 3.0, "MB"))
        print()
        print("for reference:")
        print("  read+validate once, in a warm process:     %8.2f ms (start-up is %.1fx that)"
              % (floor_warm, statistics.median(starts) / floor_warm))
        print("  write+fsync+rename+fsync of the folder:    %8.2f ms (POST is %.2fx that)"
              % (statistics.median(durable_post), statistics.median(ours_post) / statistics.median(durable_post)))
        print("  GET /api/state right after a change:       %8.2f ms (%.2fx nginx)"
              % (statistics.median(fresh_get), statistics.median(fresh_get) / statistics.median(nginx_get)
                 if nginx_get else 0))
        print("  the day's copy adds to its save:           %8.2f ms (%.2fx write+fsync+rename)"
              % (statistics.median(backup_day_post) - statistics.median(plain_first_post),
                 (statistics.median(backup_day_post) - statistics.median(plain_first_post)) / statistics.median(floor_post)))
        print("  peak resident memory:                      %8.2f MB (%.2fx data.json)" % (hwm / 1e6, hwm / size_now))
        print("  medians, ms: start %s | floor %s" % (fmt(starts), fmt(floor_starts)))
        print("               GET %s | nginx %s" % (fmt(ours_get), fmt(nginx_get)))
        print("               POST %s | floor %s" % (fmt(ours_post), fmt(floor_post)))
        print("               first POST of a day %s | of a start %s" % (fmt(backup_day_post), fmt(plain_first_post)))
    finally:
        for p in procs:
            p.terminate()  # nginx's master takes its worker down with it
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        shutil.rmtree(work, ignore_errors=True)
    sys.exit(0 if all(results) else 1)


if __name__ == "__main__":
    main()
