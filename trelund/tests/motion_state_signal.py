"""Sends "StateChange" signals of the motion-state interface on the system bus.

    motion_state_signal.py STATE...

Owns the interface's bus name while it sends, one signal per STATE, and
prints "sent" once all are flushed.
"""
import sys
import time

import dbus
import dbus.lowlevel

NAME = "com.vantrel.motion.motionState"
PATH = "/com/vantrel/motion/motionState"


def main() -> int:
    bus = dbus.SystemBus()
    bus.request_name(NAME)
    for state in sys.argv[1:]:
        message = dbus.lowlevel.SignalMessage(PATH, NAME, "StateChange")
        message.append(dbus.Int32(int(state)), signature="i")
        bus.send_message(message)
        bus.flush()
        time.sleep(0.05)
    print("sent", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
