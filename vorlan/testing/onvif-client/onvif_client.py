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


def steps(steps, host="127.0.0.1", port=80, username=None, password=None, timeout=30,
          on_pause=None, from_capabilities=False):
    """Runs the steps (dicts with "method" and "args", "post" and "body", or
    "pause") in order on one client; at each pause step it calls
    on_pause(step index) and goes on when that returns. With
    from_capabilities the client knows no service address but the device
    service's until a getCapabilities step fills them. Returns
    {"ok", "steps": [outcome per step], "uri": {service: address}}."""
    request = {"host": host, "port": port, "steps": steps, "timeout": int(timeout * 1000)}
    if from_capabilities:
        request["fromCapabilities"] = True
    if username is not None:
        request["username"] = username
        request["password"] = password or ""
    with subprocess.Popen(["node", SCRIPT, json.dumps(request)], stdin=subprocess.PIPE,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE) as done:
        try:
            lines = []
            for line in done.stdout:
                text = line.decode().strip()
                if text.startswith('{"paused":'):
                    try:
                        on_pause(json.loads(text)["paused"])
                    finally:
                        try:
                            done.stdin.write(b"\n")
                            done.stdin.flush()
                        except BrokenPipeError:
                            pass  # it ended on its own time limit
                elif text:
                    lines.append(text)
            error = done.stderr.read().decode()
            done.wait(timeout + 15)
        except BaseException:
            done.kill()
            raise
    if not lines:
        return {"ok": False, "error": "no output: " + error, "steps": []}
    return json.loads(lines[-1])


def probe(timeout=3):
    """WS-Discovery probe: the answering devices (address, port, xml)."""
    return call("probe", {"timeout": int(timeout * 1000)}, timeout=timeout + 5)
