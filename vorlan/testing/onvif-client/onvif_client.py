"""The npm `onvif` client from Python tests: one operation per call of
onvif-call.js beside this file (node on PATH)."""
import json
import os
import subprocess

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "onvif-call.js")


def call(method, *args, host="127.0.0.1", port=80, username=None, password=None, timeout=30):
    """Runs cam.<method>(*args) and returns the outcome: a dict with "ok", and
    "result" and "xml" (the reply) or "error"."""
    request = {"host": host, "port": port, "method": method, "args": list(args),
               "timeout": int(timeout * 1000)}
    if username is not None:
        request["username"] = username
        request["password"] = password or ""
    done = subprocess.run(["node", SCRIPT, json.dumps(request)], capture_output=True,
                          timeout=timeout + 15)
    lines = done.stdout.decode().strip().splitlines()
    if not lines:
        return {"ok": False, "error": "no output: " + done.stderr.decode()}
    return json.loads(lines[-1])


def steps(steps, host="127.0.0.1", port=80, username=None, password=None, timeout=30):
    """Runs the steps (dicts with "method" and "args", or "post" and "body")
    in order on one client; returns {"ok", "steps": [outcome per step]}."""
    request = {"host": host, "port": port, "steps": steps, "timeout": int(timeout * 1000)}
    if username is not None:
        request["username"] = username
        request["password"] = password or ""
    done = subprocess.run(["node", SCRIPT, json.dumps(request)], capture_output=True,
                          timeout=timeout + 15)
    lines = done.stdout.decode().strip().splitlines()
    if not lines:
        return {"ok": False, "error": "no output: " + done.stderr.decode(), "steps": []}
    return json.loads(lines[-1])


def probe(timeout=3):
    """WS-Discovery probe: the answering devices (address, port, xml)."""
    return call("probe", {"timeout": int(timeout * 1000)}, timeout=timeout + 5)
