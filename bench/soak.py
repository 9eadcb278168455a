"""Soak run of the whole camera: scripts/run-camera (no build) under steady
load from this namespace for a bounded time, printing every daemon's resident
memory and thread count before the load and after it has ended.

    scripts/isolate /usr/bin/python3 bench/soak.py [--minutes 10] [--viewers 200]
        [--soap 20] [--gena 10] [--bin build/hosts] [--rss-growth-mb 32]
        [--thread-growth 8]

The load (loopback only): RTSP viewers that play rtsp://127.0.0.1/stream1 over
TCP and read everything it sends, SOAP clients that ask the web service through
lighttpd for its time again and again, and GENA subscribers with a callback of
their own that count the NOTIFYs. The run passes when no daemon died and none
grew by more than the stated bounds (resident memory, threads) between the
two snapshots; it prints the figures either way and exits 1 when it fails."""

import argparse
import http.server
import os
import re
import select
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)
ENVELOPE = ('<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope" '
            'xmlns:tds="http://www.onvif.org/ver10/device/wsdl"><s:Body>'
            "<tds:GetSystemDateAndTime/></s:Body></s:Envelope>").encode()


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(ppid, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def status(pid):
    """Name, resident kB and threads of a living process; None otherwise."""
    try:
        with open("/proc/%d/status" % pid) as f:
            text = f.read()
    except OSError:
        return None
    fields = dict(line.split(":", 1) for line in text.splitlines() if ":" in line)
    if fields.get("State", "").strip().startswith("Z"):
        return None
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            argv = f.read().split(b"\0")
    except OSError:
        argv = []
    name = fields["Name"].strip()
    # Interpreters are named by their script.
    if name.startswith("python") and len(argv) > 1:
        name = os.path.basename(argv[1].decode(errors="replace")) or name
    rss = int(fields.get("VmRSS", "0 kB").split()[0]) if "VmRSS" in fields else 0
    return name, rss, int(fields["Threads"].strip())


def snapshot(pids):
    return {pid: s for pid in pids for s in [status(pid)] if s is not None}


class Viewer:
    """One RTSP client: OPTIONS, DESCRIBE, SETUP (interleaved), PLAY, then it
    reads everything and sends GET_PARAMETER now and then to keep its session."""

    def __init__(self, url, source):
        self.url = url
        self.source = source
        self.sock = None
        self.buffer = b""
        self.step = 0
        self.session = ""
        self.cseq = 0
        self.playing = False
        self.bytes = 0
        self.last_keepalive = time.monotonic()
        self.control = url

    def connect(self, host, port):
        self.sock = socket.create_connection((host, port), timeout=5,
                                             source_address=(self.source, 0))
        self.sock.setblocking(False)
        self.buffer = b""
        self.step = 0
        self.playing = False
        self.session = ""
        self.send_next()

    def request(self, method, uri, extra=""):
        self.cseq += 1
        text = "%s %s RTSP/1.0\r\nCSeq: %d\r\n%s" % (method, uri, self.cseq, extra)
        if self.session:
            text += "Session: %s\r\n" % self.session
        self.sock.sendall((text + "\r\n").encode())

    def send_next(self):
        if self.step == 0:
            self.request("OPTIONS", self.url)
        elif self.step == 1:
            self.request("DESCRIBE", self.url, "Accept: application/sdp\r\n")
        elif self.step == 2:
            self.request("SETUP", self.control,
                         "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n")
        elif self.step == 3:
            self.request("PLAY", self.url, "Range: npt=0.000-\r\n")

    def keepalive(self):
        if self.playing and time.monotonic() - self.last_keepalive > 20:
            self.last_keepalive = time.monotonic()
            self.request("GET_PARAMETER", self.url)

    def on_data(self, data):
        self.bytes += len(data)
        self.buffer += data
        while self.buffer:
            if self.buffer[:1] == b"$":
                if len(self.buffer) < 4:
                    return
                size = int.from_bytes(self.buffer[2:4], "big")
                if len(self.buffer) < 4 + size:
                    return
                self.buffer = self.buffer[4 + size:]
                continue
            end = self.buffer.find(b"\r\n\r\n")
            if end < 0:
                return
            head = self.buffer[:end].decode(errors="replace")
            length = re.search(r"(?im)^content-length:\s*(\d+)", head)
            total = end + 4 + (int(length.group(1)) if length else 0)
            if len(self.buffer) < total:
                return
            body = self.buffer[end + 4:total].decode(errors="replace")
            self.buffer = self.buffer[total:]
            self.on_answer(head, body)

    def on_answer(self, head, body):
        if not head.startswith("RTSP/1.0 200"):
            raise ConnectionError(head.split("\r\n", 1)[0])
        if self.playing:
            return
        if self.step == 1:
            base = re.search(r"(?im)^content-base:\s*(\S+)", head)
            base = base.group(1) if base else self.url + "/"
            video = body.split("m=video", 1)[-1]
            control = re.search(r"(?m)^a=control:(\S+)", video)
            if control:
                value = control.group(1)
                self.control = value if "://" in value else base.rstrip("/") + "/" + value
        if self.step == 2:
            session = re.search(r"(?im)^session:\s*([^;\r\n]+)", head)
            self.session = session.group(1).strip() if session else ""
        self.step += 1
        if self.step == 4:
            self.playing = True
        else:
            self.send_next()


def run_viewers(count, host, port, stop, stats):
    # 16 viewers per loopback address: the server limits connections per
    # client address.
    viewers = [Viewer("rtsp://%s/stream1" % host, "127.0.1.%d" % (1 + i // 16))
               for i in range(count)]
    by_fd = {}

    def start(viewer):
        try:
            viewer.connect(host, port)
            by_fd[viewer.sock.fileno()] = viewer
        except OSError:
            stats["viewer failures"] += 1

    for viewer in viewers:
        start(viewer)
    while not stop.is_set():
        for viewer in viewers:
            if viewer.sock is None:
                start(viewer)
        ready, _, _ = select.select(list(by_fd), [], [], 0.5)
        for fd in ready:
            viewer = by_fd[fd]
            try:
                data = viewer.sock.recv(65536)
                if not data:
                    raise ConnectionError("closed")
                viewer.on_data(data)
                viewer.keepalive()
            except (OSError, ConnectionError, ValueError):
                stats["viewer failures"] += 1
                del by_fd[fd]
                viewer.sock.close()
                viewer.sock = None
    stats["viewers playing"] = sum(1 for v in viewers if v.playing)
    stats["viewer MB"] = sum(v.bytes for v in viewers) // 1000000
    for viewer in viewers:
        if viewer.sock is not None:
            viewer.sock.close()


def run_soap(port, stop, stats, lock):
    while not stop.is_set():
        ok = False
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
                s.sendall(b"POST /onvif/device_service HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                          b"Content-Type: application/soap+xml\r\nConnection: close\r\n"
                          b"Content-Length: %d\r\n\r\n" % len(ENVELOPE) + ENVELOPE)
                reply = b""
                while True:
                    chunk = s.recv(65536)
                    if not chunk:
                        break
                    reply += chunk
                ok = reply.startswith(b"HTTP/1.1 ")
        except OSError:
            pass
        with lock:
            stats["soap answers" if ok else "soap failures"] += 1


class CallbackServer(http.server.ThreadingHTTPServer):
    # NOTIFYs of different subscriptions arrive side by side.
    request_queue_size = 64


class NotifyCounter(http.server.BaseHTTPRequestHandler):
    def do_NOTIFY(self):  # noqa: N802 (the method's name)
        length = int(self.headers.get("Content-Length", "0"))
        self.rfile.read(length)
        with self.server.lock:
            self.server.stats["notifies"] += 1
        self.send_response(200)
        self.end_headers()

    def log_message(self, *args):
        pass


def subscribe(port, callback_port, stats, lock):
    request = ("SUBSCRIBE /event/MotionDetection-1 HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n"
               "NT: upnp:event\r\nCALLBACK: <http://127.0.0.1:%d/cb>\r\n"
               "TIMEOUT: Second-900\r\nContent-Length: 0\r\n\r\n" % (port, callback_port))
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
            s.sendall(request.encode())
            answer = s.recv(4096)
        ok = answer.split(b"\r\n", 1)[0].endswith(b"200 OK")
    except OSError:
        ok = False
    with lock:
        stats["subscriptions" if ok else "subscription failures"] += 1


def wait_running(camera, limit):
    output = ""
    deadline = time.monotonic() + limit
    while "run-camera: running" not in output:
        left = deadline - time.monotonic()
        if left <= 0:
            raise SystemExit("soak: run-camera did not come up:\n" + output)
        readable, _, _ = select.select([camera.stdout], [], [], left)
        if readable:
            chunk = os.read(camera.stdout.fileno(), 4096)
            if not chunk:
                raise SystemExit("soak: run-camera ended:\n" + output)
            output += chunk.decode(errors="replace")
    return output


def drain(camera, stop):
    # run-camera's own output is not needed any more, but its pipe must not fill.
    while not stop.is_set():
        readable, _, _ = select.select([camera.stdout], [], [], 0.5)
        if readable and not os.read(camera.stdout.fileno(), 65536):
            return


def table(before, after):
    lines = ["%-7s %-28s %10s %10s %8s %8s" % ("pid", "daemon", "RSS kB", "RSS kB",
                                                "threads", "threads"),
             "%-7s %-28s %10s %10s %8s %8s" % ("", "", "start", "end", "start", "end")]
    for pid, (name, rss, threads) in sorted(before.items(), key=lambda i: i[1][0]):
        end = after.get(pid)
        lines.append("%-7d %-28s %10d %10s %8d %8s" % (
            pid, name[:28], rss, end[1] if end else "DEAD", threads, end[2] if end else "DEAD"))
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--minutes", type=float, default=10.0)
    parser.add_argument("--viewers", type=int, default=200)
    parser.add_argument("--soap", type=int, default=20)
    parser.add_argument("--gena", type=int, default=10)
    parser.add_argument("--bin", default=os.path.join(TOP, "build", "hosts"))
    parser.add_argument("--rss-growth-mb", type=float, default=32.0)
    parser.add_argument("--thread-growth", type=int, default=8)
    args = parser.parse_args()
    if os.environ.get("TAVIK_ISOLATED") != "1":
        raise SystemExit("soak: run it inside scripts/isolate (loopback of its own)")
    # Bounded: never an open-ended run or an unbounded number of clients.
    args.minutes = min(max(args.minutes, 0.1), 60.0)
    args.viewers = min(max(args.viewers, 0), 1000)
    args.soap = min(max(args.soap, 0), 100)
    args.gena = min(max(args.gena, 0), 64)

    run_dir = tempfile.mkdtemp(prefix="soak-")
    camera = subprocess.Popen(
        [os.path.join(TOP, "scripts", "run-camera"), "--no-build", "--bin", args.bin,
         "--run-dir", run_dir], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    stop = threading.Event()
    threads = []
    try:
        output = wait_running(camera, 120)
        castrel = re.search(r"LOCATION http://[^:]+:(\d+)/Device.xml", output)
        drainer = threading.Thread(target=drain, args=(camera, stop), daemon=True)
        drainer.start()
        time.sleep(10)  # the daemons settle after start-up
        pids = descendants(camera.pid)
        before = snapshot(pids)

        lock = threading.Lock()
        stats = {key: 0 for key in ("viewer failures", "viewers playing", "viewer MB",
                                    "soap answers", "soap failures", "subscriptions",
                                    "subscription failures", "notifies")}
        callbacks = CallbackServer(("127.0.0.1", 0), NotifyCounter)
        callbacks.lock, callbacks.stats = lock, stats
        threads.append(threading.Thread(target=callbacks.serve_forever, daemon=True))
        if args.viewers:
            threads.append(threading.Thread(
                target=run_viewers, args=(args.viewers, "127.0.0.1", 554, stop, stats)))
        for _ in range(args.soap):
            threads.append(threading.Thread(target=run_soap, args=(8080, stop, stats, lock)))
        for thread in threads:
            thread.start()
        if castrel:
            for _ in range(args.gena):
                subscribe(int(castrel.group(1)), callbacks.server_address[1], stats, lock)
        print("soak: %d viewers, %d SOAP clients, %d GENA subscribers for %.1f minutes"
              % (args.viewers, args.soap, args.gena if castrel else 0, args.minutes), flush=True)
        end = time.monotonic() + args.minutes * 60
        while time.monotonic() < end:
            time.sleep(min(30, max(0.0, end - time.monotonic())))
            alive = snapshot(pids)
            print("soak: %3.0f s left, %d of %d daemons alive, %s" % (
                max(0.0, end - time.monotonic()), len(alive), len(before),
                ", ".join("%s %d" % i for i in stats.items())), flush=True)
        stop.set()
        for thread in threads[1:]:
            thread.join(timeout=30)
        callbacks.shutdown()
        time.sleep(15)  # closed connections end, sessions time out
        after = snapshot(pids)
    finally:
        stop.set()
        if camera.poll() is None:
            camera.send_signal(signal.SIGINT)
            try:
                camera.wait(timeout=120)
            except subprocess.TimeoutExpired:
                camera.kill()
                camera.wait()

    print(table(before, after))
    print("load: " + ", ".join("%s %d" % i for i in stats.items()))
    faults = []
    for pid, (name, rss, count) in before.items():
        end = after.get(pid)
        if end is None:
            faults.append("%s (%d) died" % (name, pid))
            continue
        if end[1] - rss > args.rss_growth_mb * 1024:
            faults.append("%s grew by %d kB (bound %d kB)" % (name, end[1] - rss,
                                                               args.rss_growth_mb * 1024))
        if end[2] - count > args.thread_growth:
            faults.append("%s has %d more threads (bound %d)" % (name, end[2] - count,
                                                                  args.thread_growth))
    print("bounds: no daemon dead, RSS growth <= %.0f MB, thread growth <= %d per daemon"
          % (args.rss_growth_mb, args.thread_growth))
    if faults:
        print("soak: FAILED: " + "; ".join(faults))
        return 1
    print("soak: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
