"""Starts scripts/run-camera (no build) as a user would, waits for its
"running" line, talks to the settings server and the IPC broker through their
real endpoints inside the camera's mount namespace, then stops it with SIGINT:
it must exit 0 and leave no process running and nothing mounted.

Usage: run_camera_test.py RUN_CAMERA HOSTS_DIR (inside scripts/isolate)."""

import os
import select
import signal
import subprocess
import sys
import tempfile
import time

DEADLINE = 60

SETTINGS_CLIENT = r"""
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.settimeout(10)
s.connect("/tmp/sockets/tavik-settings-server")
s.sendall(b"merge\n[Camera/Test]\nkey=value\n.\n"
          b"get delimited\nCamera/Test\nDevice/ReadOnly\n.\nquit\n")
data = b""
while not data.endswith(b"\n.\n"):
    chunk = s.recv(4096)
    if not chunk:
        break
    data += chunk
sys.stdout.write(data.decode())
"""

BROKER_CLIENT = r"""
import sys, zmq
ctx = zmq.Context()
s = ctx.socket(zmq.DEALER)
s.setsockopt(zmq.LINGER, 0)
s.setsockopt(zmq.RCVTIMEO, 10000)
s.connect("ipc:///tmp/sockets/vmark_init_router.ipc")
s.send_multipart([b"", b"CMD", b"nobody/here", b"", b"u1", b'{"command":"hello"}'])
print(s.recv_multipart())
"""


def fail(message, output=""):
    print("FAIL: " + message)
    if output:
        print("run-camera said:\n" + output)
    sys.exit(1)


def descendants(pid):
    """Every process below pid (run-camera's daemons and their children)."""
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


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            stat = f.read()
    except OSError:
        return False
    return stat[stat.rindex(")") + 2] != "Z"


def in_namespace(pid, script):
    return subprocess.run(
        ["nsenter", "--target", str(pid), "--mount", "/usr/bin/python3", "-c", script],
        capture_output=True, text=True, timeout=30)


def main():
    run_camera, hosts = sys.argv[1], sys.argv[2]
    if os.environ.get("TAVIK_ISOLATED") != "1":
        fail("must run inside scripts/isolate")
    run_dir = tempfile.mkdtemp(prefix="run-camera-test-")
    camera = subprocess.Popen(
        [run_camera, "--no-build", "--bin", hosts, "--run-dir", run_dir],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    output = ""
    try:
        deadline = time.monotonic() + DEADLINE
        while "run-camera: running" not in output:
            left = deadline - time.monotonic()
            if left <= 0:
                fail("no running line", output)
            # Read the pipe itself: a buffered reader may hold lines that
            # select cannot see.
            readable, _, _ = select.select([camera.stdout], [], [], left)
            if readable:
                chunk = os.read(camera.stdout.fileno(), 4096)
                if not chunk:
                    fail("run-camera ended before it ran (status %s)" % camera.wait(), output)
                output += chunk.decode(errors="replace")
        for where in ("/tmp/sockets/tavik-settings-server", "vmark_init_router.ipc",
                      "unix:path=/var/run/dbus/system_bus_socket"):
            if where not in output:
                fail("where a service listens is not printed: " + where, output)

        settings = in_namespace(camera.pid, SETTINGS_CLIENT)
        # The run's own keys and the platform key run-camera adds beside the
        # shipped identity of the device.
        wanted = ("data\n[Camera/Test]\nkey = value\n\n[Device/ReadOnly]\n",
                  "\nPlatform = simulated\n")
        if not settings.stdout.startswith(wanted[0]) or wanted[1] not in settings.stdout:
            fail("settings server answered %r (%s), wanted %r"
                 % (settings.stdout, settings.stderr, wanted), output)

        broker = in_namespace(camera.pid, BROKER_CLIENT)
        if "'status' : 4" not in broker.stdout.replace('"', "'"):
            fail("broker answered %r (%s)" % (broker.stdout, broker.stderr), output)

        if "run-camera: netsetd ready" in output:
            mac = subprocess.run(
                ["nsenter", "--target", str(camera.pid), "--mount", "busctl",
                 "--address=unix:path=/var/run/dbus/system_bus_socket", "call",
                 "com.vantrel.networkingV2", "/com/vantrel/networkingV2",
                 "com.vantrel.networkingV2", "Get", "s", '{"settings":["[NIC/eth0]MAC"]}'],
                capture_output=True, text=True, timeout=30)
            wanted = ('s "{\\"success\\":true,\\"errors\\":[],'
                      '\\"[NIC/eth0]MAC\\":\\"001122334455\\"}"\n')
            if mac.stdout != wanted:
                fail("netsetd answered %r (%s), wanted %r" % (mac.stdout, mac.stderr, wanted),
                     output)

        if "run-camera: lighttpd ready" in output:
            # Through lighttpd to the web service: a method it does not know.
            envelope = ('<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
                        'xmlns:d="http://www.onvif.org/ver10/device/wsdl"><s:Body>'
                        "<d:NoSuchOperation/></s:Body></s:Envelope>")
            reply = subprocess.run(
                ["curl", "-sS", "-i", "--max-time", "15", "-H",
                 "Content-Type: text/xml", "--data-binary", envelope,
                 "http://127.0.0.1:8080/onvif/device_service"],
                capture_output=True, text=True, timeout=30)
            if (not reply.stdout.startswith("HTTP/1.1 500 Internal Server Error")
                    or "Method 'd:NoSuchOperation' not implemented" not in reply.stdout):
                fail("the web service answered %r (%s)" % (reply.stdout, reply.stderr), output)

            # A VMS control service: administrators only, checked by the front.
            envelope = ('<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
                        'xmlns:sc="urn:schemas-vantrel-com:service:StreamControl:1"><s:Body>'
                        "<sc:NoSuchOperation/></s:Body></s:Envelope>")
            with open(os.path.join(run_dir, "gatrol", "admin-password")) as f:
                password = f.read().strip()
            for credentials, status, text in (
                    ([], "HTTP/1.1 401 Unauthorized", "WWW-Authenticate: Digest realm=\"Frelan\""),
                    (["--digest", "-u", "admin:" + password], "HTTP/1.1 500 Internal Server Error",
                     "Method 'sc:NoSuchOperation' not implemented")):
                reply = subprocess.run(
                    ["curl", "-sS", "-i", "--max-time", "15", *credentials, "-H",
                     "Content-Type: text/xml", "--data-binary", envelope,
                     "http://127.0.0.1:8080/control/StreamControl-1"],
                    capture_output=True, text=True, timeout=30)
                # curl prints every answer; the last one counts.
                last = reply.stdout[reply.stdout.rfind("HTTP/1.1 "):]
                if not last.startswith(status) or text not in reply.stdout:
                    fail("the control service answered %r (%s)" % (reply.stdout, reply.stderr),
                         output)

        # The namespace is the camera's alone: its sockets are not out here.
        if os.path.exists("/tmp/sockets/tavik-settings-server"):
            fail("the settings socket is visible outside the camera's namespace")

        processes = descendants(camera.pid)
        if len(processes) < 3:
            fail("expected the bus, the settings server and the broker, found %r"
                 % processes, output)
        camera.send_signal(signal.SIGINT)
        rest, _ = camera.communicate(timeout=DEADLINE)
        output += rest.decode(errors="replace")
        if camera.returncode != 0:
            fail("exit status %d after SIGINT" % camera.returncode, output)
        if "run-camera: stopped" not in output:
            fail("no stopped line", output)
        deadline = time.monotonic() + DEADLINE
        while any(alive(p) for p in processes):
            if time.monotonic() > deadline:
                fail("still running: %r" % [p for p in processes if alive(p)], output)
            time.sleep(0.05)
        with open("/proc/self/mountinfo") as f:
            mounts = f.read()
        if run_dir in mounts:
            fail("something of the run directory is still mounted", output)
        if not os.path.isdir(os.path.join(run_dir, "sd")):
            fail("the recordings folder is not in the run directory", output)
    finally:
        if camera.poll() is None:
            camera.terminate()
            try:
                camera.wait(timeout=DEADLINE)
            except subprocess.TimeoutExpired:
                camera.kill()
                camera.wait()
    print("ok")


main()
