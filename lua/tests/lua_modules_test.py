"""Runs one Lua test script with the real lua5.1 against the broker program and
the test targets, on the broker's fixed ipc endpoints (so inside
scripts/isolate).

The script loads the modules through LUA_CPATH=<modules>/?.so and its helper
check.lua through LUA_PATH; it passes when lua5.1 exits with 0.
"""

from __future__ import annotations

import argparse
import os
import select
import signal
import socket
import subprocess
import sys
import tempfile
import time


def start_broker(program: str) -> tuple[subprocess.Popen, str]:
    """Starts the broker and waits for its readiness notification."""
    directory = tempfile.mkdtemp(prefix="lua-broker-")
    path = os.path.join(directory, "notify")
    notify = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    notify.bind(path)
    environment = dict(os.environ, NOTIFY_SOCKET=path)
    broker = subprocess.Popen([program], env=environment)
    deadline = time.monotonic() + 20
    try:
        while time.monotonic() < deadline:
            ready, _, _ = select.select([notify], [], [], 0.2)
            if ready and b"READY=1" in notify.recv(256):
                return broker, directory
            if broker.poll() is not None:
                break
        raise RuntimeError("the broker did not become ready")
    finally:
        notify.close()
        os.unlink(path)


def start_targets(program: str) -> subprocess.Popen:
    """Starts the test targets and waits until they say they are registered."""
    targets = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    ready, _, _ = select.select([targets.stdout], [], [], 30)
    line = targets.stdout.readline() if ready else b""
    if line.strip() != b"ready":
        targets.kill()
        raise RuntimeError("the test targets did not register")
    return targets


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--broker", required=True)
    parser.add_argument("--targets", required=True)
    parser.add_argument("--modules", required=True)
    parser.add_argument("--scripts", required=True)
    parser.add_argument("--expect", action="append", default=[],
                        help="a line the script's output must hold")
    parser.add_argument("script")
    args = parser.parse_args(argv)
    if os.environ.get("TAVIK_ISOLATED") != "1":
        print("needs scripts/isolate (the broker's fixed ipc endpoints)", file=sys.stderr)
        return 1

    broker, _ = start_broker(args.broker)
    targets = None
    try:
        targets = start_targets(args.targets)
        environment = dict(os.environ,
                           LUA_CPATH=os.path.join(args.modules, "?.so"),
                           LUA_PATH=os.path.join(args.scripts, "?.lua"))
        result = subprocess.run(["lua5.1", os.path.join(args.scripts, args.script)],
                                env=environment, timeout=90, check=False,
                                stdout=subprocess.PIPE, text=True)
        print(result.stdout, end="")
        print(f"{args.script}: lua5.1 exited with {result.returncode}")
        lines = result.stdout.splitlines()
        missing = [line for line in args.expect if line not in lines]
        for line in missing:
            print(f"{args.script}: no line {line!r} in its output")
        return 0 if result.returncode == 0 and not missing else 1
    finally:
        if targets is not None:
            targets.stdin.close()
            try:
                targets.wait(timeout=10)
            except subprocess.TimeoutExpired:
                targets.kill()
                targets.wait()
        broker.send_signal(signal.SIGTERM)
        try:
            broker.wait(timeout=10)
        except subprocess.TimeoutExpired:
            broker.kill()
            broker.wait()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
