"""Runs one peripheral Lua test script with the real lua5.1 against the real
router, periph-sim and the LED and button daemons (inside scripts/isolate).

The script loads vcp2_message through LUA_CPATH=<modules>/?.so and check.lua
through LUA_PATH; it passes when lua5.1 exits with 0 and its output holds
every --expect line.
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

ROOT = "/tmp/platform"
CONTROL = "/tmp/periph-sim.sock"
# The addresses at which periph-sim's microcontroller serves the imaging classes.
IMAGING = "6,8,14,16,26,27,28,29,31,32,33,34,35,36,42,43,47,48,49"


def start(program: str, arguments: list[str]) -> subprocess.Popen:
    """Starts a daemon and waits for READY=1 on its notify socket."""
    directory = tempfile.mkdtemp(prefix="vcp2-lua-")
    path = os.path.join(directory, "notify")
    notify = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    notify.bind(path)
    environment = dict(os.environ, NOTIFY_SOCKET=path, TAVIK_PLATFORM_ROOT=ROOT)
    process = subprocess.Popen([program] + arguments, env=environment)
    deadline = time.monotonic() + 20
    try:
        while time.monotonic() < deadline:
            ready, _, _ = select.select([notify], [], [], 0.2)
            if ready and b"READY=1" in notify.recv(256):
                return process
            if process.poll() is not None:
                break
        raise RuntimeError(f"{program} did not become ready")
    finally:
        notify.close()
        os.unlink(path)


def write_config(component: str, entries: list[tuple[str, str]]) -> None:
    os.makedirs("/etc/settings", exist_ok=True)
    with open(f"/etc/settings/CONFIG_{component}", "w", encoding="utf-8") as out:
        for key, value in entries:
            out.write(f"{key} = {value}\n")


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for name in ("router", "sim", "ledd", "buttond", "powermond", "eepromd", "modules",
                 "scripts"):
        parser.add_argument(f"--{name}", required=True)
    parser.add_argument("--expect", action="append", default=[])
    parser.add_argument("--preload", help="a library preloaded into lua5.1")
    parser.add_argument("script")
    args = parser.parse_args(argv)
    if os.environ.get("TAVIK_ISOLATED") != "1":
        print("needs scripts/isolate (the router's fixed ipc endpoints)", file=sys.stderr)
        return 1

    processes: list[subprocess.Popen] = []
    try:
        processes.append(start(args.sim, [
            "--root", ROOT, "--control", CONTROL, "--gpio", "23", "--spi-addresses", "256",
            "--leds", "red,green", "--input", "--ina2xx", "m0", "--alert-gpios", "40"]))
        write_config("vcp2_daemon", [("posix_message_queue_enable", "BFALSE"),
                                     ("spi_addresses", "AI256," + IMAGING), ("spi_clock", "I1000000"),
                                     ("spi_driver", "S/dev/spidev0.0"), ("spi_gpio", "I23"),
                                     ("spi_gpio_edge", "Srising")])
        processes.append(start(args.router, []))
        write_config("vcp2_led_0001", [("led_peripheral_address", "I8193"),
                                       ("led_names", "ASred,green"),
                                       ("led_implementations", "ASsysfs,fake"),
                                       ("led_peripheral_device_ids", "AI1,2")])
        processes.append(start(args.ledd, []))
        write_config("vcp2_button_0002", [("button_peripheral_address", "I8194"),
                                          ("button_codes", "ASBTN_0,KEY_MODE"),
                                          ("button_implementations", "ASdevevent,devevent"),
                                          ("button_peripheral_device_ids", "AI3,0")])
        processes.append(start(args.buttond, []))
        write_config("vcp2_power_monitor_000f", [
            ("power_monitor_peripheral_address", "I8207"), ("power_monitor_names", "ASm0"),
            ("power_monitor_implementations", "ASsysfs_ina2xx"),
            ("power_monitor_gpios", "AI40"), ("power_monitor_gpio_edges", "ASboth")])
        processes.append(start(args.powermond, []))
        # Two EEPROM images: a blank one (no partition table) and a pattern.
        os.makedirs("/tmp/eeprom", exist_ok=True)
        with open("/tmp/eeprom/board.img", "wb") as out:
            out.write(bytes(32768))
        with open("/tmp/eeprom/sensor.img", "wb") as out:
            out.write(bytes((i * 7) & 0xFF for i in range(32768)))
        write_config("vcp2_eeprom_partition_table_0013", [
            ("eeprom_peripheral_address", "AI16384,16386"),
            ("eeprom_raw_peripheral_address", "AI16385,16387"),
            ("eeprom_implementation", "ASfile,file"),
            ("eeprom_name", "AS/tmp/eeprom/board.img,/tmp/eeprom/sensor.img"),
            ("eeprom_location", "AI1,2"), ("eeprom_raw_location", "AI3,4"),
            ("eeprom_peripheral_device_id", "AI4096,4097"),
            ("eeprom_raw_peripheral_device_id", "AI8192,8193"),
            ("eeprom_partition_offsets_0", "AI512,1024,4096,8192"),
            ("eeprom_partition_sizes_0", "AI512,3072,36,24576"),
            ("eeprom_partition_tagged_0", "ABFALSE,TRUE,TRUE,FALSE"),
            ("eeprom_partition_types_0", "ASPFIX,IFRU,ICAL,PRSV"),
            ("eeprom_partition_offsets_1", "AI512,32000"),
            ("eeprom_partition_sizes_1", "AI1024,1000"),
            ("eeprom_partition_tagged_1", "ABFALSE,FALSE"),
            ("eeprom_partition_types_1", "ASIFIX,PRSV")])
        processes.append(start(args.eepromd, []))
        environment = dict(os.environ,
                           LUA_CPATH=os.path.join(args.modules, "?.so"),
                           LUA_PATH=os.path.join(args.scripts, "?.lua"),
                           PERIPH_SIM_CONTROL=CONTROL)
        if args.preload:
            environment["LD_PRELOAD"] = args.preload
        result = subprocess.run(["lua5.1", os.path.join(args.scripts, args.script)],
                                env=environment, timeout=90, check=False,
                                stdout=subprocess.PIPE, text=True)
        print(result.stdout, end="")
        print(f"{args.script}: lua5.1 exited with {result.returncode}")
            # Each expected line exactly once.
        lines = result.stdout.splitlines()
        missing = [line for line in args.expect if lines.count(line) != 1]
        for line in missing:
            print(f"output line not there exactly once: {line}")
        return 0 if result.returncode == 0 and not missing else 1
    finally:
        for process in reversed(processes):
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
