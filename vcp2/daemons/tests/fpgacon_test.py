"""fpgacon against periph-sim's simulated FPGA console, inside scripts/isolate:
one-shot commands answered and timed out, both FIFOs wrapping around, a line
that must wait for room, and the interactive mode through a pseudo-terminal.
usage: fpgacon_test.py FPGACON PERIPH_SIM"""
import os
import pty
import select
import socket
import struct
import subprocess
import sys
import termios
import time
import unittest

FPGACON, PERIPH_SIM = sys.argv[1:3]
del sys.argv[1:3]
ROOT = "/tmp/platform"
CONTROL = "/tmp/periph-sim-fpga.sock"
ENV = dict(os.environ, TAVIK_PLATFORM_ROOT=ROOT)


def control(line):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(CONTROL)
    s.sendall((line + "\n").encode())
    data = b""
    while True:
        chunk = s.recv(65536)
        if not chunk:
            break
        data += chunk
    s.close()
    lines = data.decode().rstrip("\n").split("\n")
    assert lines[0].startswith("ok"), lines[0]
    return lines


def messages():
    """The SPI messages since the last look, each a list of (len, speed, bits, hex)."""
    result = []
    for line in control("fpga-messages")[1:]:
        result.append([tuple(t.split(" ")) for t in line.split(" | ")])
    return result


def le32(value):
    return struct.pack("<I", value).hex()


def run(*words, timeout=15):
    return subprocess.run([FPGACON] + list(words), env=ENV, capture_output=True, text=True,
                          timeout=timeout)


class Console(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(ROOT + "/dev", exist_ok=True)
        cls.sim = subprocess.Popen([PERIPH_SIM, "--root", ROOT, "--control", CONTROL, "--fpga"],
                                   env=ENV, stdout=subprocess.PIPE, text=True)
        assert cls.sim.stdout.readline().strip() == "READY"

    @classmethod
    def tearDownClass(cls):
        cls.sim.terminate()
        cls.sim.wait()

    def setUp(self):
        control("fpga-silent 0")
        messages()
        control("fpga-lines")

    def test_one_shot_command_and_its_transfers(self):
        out = run("echo", "a", "b")
        self.assertEqual(out.returncode, 0)
        self.assertEqual(out.stdout, "a b\n$ \n")
        self.assertEqual(out.stderr, "")
        self.assertEqual(control("fpga-lines")[1:], ["echo a b"])
        msgs = messages()
        # The TX FIFO read: header, then 72 bytes clocked as 32-bit words.
        self.assertEqual(msgs[0][0], ("17", "33333333", "8", "ef00000047c7ff0000" + "00" * 8))
        self.assertEqual(msgs[0][1][:3], ("72", "33333333", "32"))
        # The buffer, then the count, little-endian write frames.
        self.assertEqual(msgs[1][0][3][:18], "2c3f0000000800ffc7")
        self.assertTrue(msgs[2][0][3].startswith("2c030000000400ffc7"))
        # Then the RX counters, 8 bytes at 0xC7FF0048.
        self.assertEqual(msgs[3][0][3], "ef00000007c7ff0048" + "00" * 8)

    def test_unknown_command_and_timeout(self):
        out = run("frobnicate")
        self.assertEqual(out.stdout, "unknown command: frobnicate\n$ \n")
        control("fpga-silent 1")
        started = time.monotonic()
        out = run("version")
        self.assertGreaterEqual(time.monotonic() - started, 5)
        self.assertEqual(out.returncode, 0)
        self.assertEqual(out.stdout, "\nfpgacon: Timed out after 5 seconds.\n")
        control("fpga-silent 0")
        # The line queued while silent is answered now; read it away.
        self.assertEqual(run("version").returncode, 0)

    def test_both_fifos_wrap_around(self):
        # TX counts at 60, RX counts at 32760: the line and the answer cross
        # the ends of their buffers.
        control("fpga-silent 1")
        control("fpga-poke 0xC7FF0000 " + le32(60) + le32(60))
        control("fpga-poke 0xC7FF0048 " + le32(32760) + le32(32760))
        control("fpga-silent 0")
        messages()
        out = run("count", "25")
        self.assertEqual(out.stdout, "0123456789" * 2 + "01234\n$ \n")
        self.assertEqual(control("fpga-lines")[1:], ["count 25"])
        writes = [m[0][3] for m in messages() if len(m) == 1]
        # "count 25 \n" is 10 characters: from buf[60] on, writeCnt 70.
        self.assertIn("2c030000000400ffc7" + le32(70), writes)
        # 28 characters read: 32760 + 28 written back as RX readCnt.
        self.assertIn("2c030000004800ffc7" + le32(32788), writes)

    def test_a_line_waits_for_room(self):
        control("fpga-silent 1")
        control("fpga-poke 0xC7FF0000 " + le32(60) + le32(3))  # 7 in use, 57 free
        messages()
        line = "y" * 56  # with its blank and line feed 58 characters
        proc = subprocess.Popen([FPGACON, line], env=ENV, stdout=subprocess.PIPE, text=True)
        time.sleep(0.8)
        waiting = messages()
        self.assertGreater(len(waiting), 1)
        self.assertTrue(all(len(m) == 2 for m in waiting), waiting)  # reads only
        control("fpga-silent 0")
        out, _ = proc.communicate(timeout=15)
        self.assertEqual(proc.returncode, 0)
        self.assertTrue(out.endswith("$ \n"), out)

    def test_a_line_too_long_is_refused(self):
        out = run("z" * 70)
        self.assertNotEqual(out.returncode, 0)
        self.assertIn("at most 63", out.stderr)
        self.assertEqual(messages(), [])

    def test_interactive_mode_through_a_terminal(self):
        master, slave = pty.openpty()
        before = termios.tcgetattr(slave)
        proc = subprocess.Popen([FPGACON], env=ENV, stdin=slave, stdout=slave, stderr=slave)
        output = b""

        def read_until(text, limit=10):
            nonlocal output
            end = time.monotonic() + limit
            while text not in output and time.monotonic() < end:
                ready, _, _ = select.select([master], [], [], 0.1)
                if ready:
                    output += os.read(master, 4096)
            return text in output

        self.assertTrue(read_until(b'fpgacon: ctrl-C or "?" to exit\r\n$ '), output)
        os.write(master, b"version\n")
        self.assertTrue(read_until(b"fpga soft processor (simulated) 1.0\r\n$ "), output)
        os.write(master, b"?")
        self.assertEqual(proc.wait(timeout=10), 0)
        # The terminal's settings are back and "?" was not forwarded.
        self.assertEqual(termios.tcgetattr(slave), before)
        self.assertEqual(control("fpga-lines")[1:], ["version"])
        # The child polls no more.
        messages()
        time.sleep(0.3)
        self.assertEqual(messages(), [])
        os.close(master)
        os.close(slave)

    def test_end_of_input_ends_interactive_mode(self):
        proc = subprocess.run([FPGACON], env=ENV, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=10)
        self.assertEqual(proc.returncode, 0)
        messages()
        time.sleep(0.3)
        self.assertEqual(messages(), [])


if __name__ == "__main__":
    if os.environ.get("TAVIK_ISOLATED") != "1":
        print("needs scripts/isolate", file=sys.stderr)
        sys.exit(1)
    unittest.main(verbosity=2)
