"""A mail server on 127.0.0.1 for tests: stores each message it accepts as
<n>.eml in the directory given, with the envelope recipients in <n>.rcpt, and
prints its port once it listens."""
import os
import socket
import sys
import threading

from aiosmtpd.controller import Controller


class Store:
    def __init__(self, directory):
        self.directory = directory
        self.count = 0
        self.lock = threading.Lock()

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.count += 1
            base = os.path.join(self.directory, str(self.count))
        with open(base + ".rcpt.tmp", "w") as out:
            out.write("\n".join(envelope.rcpt_tos) + "\n")
        os.rename(base + ".rcpt.tmp", base + ".rcpt")
        data = envelope.original_content or envelope.content
        with open(base + ".eml.tmp", "wb") as out:
            out.write(data)
        os.rename(base + ".eml.tmp", base + ".eml")
        return "250 OK"


def main():
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    controller = Controller(Store(sys.argv[1]), hostname="127.0.0.1", port=port)
    controller.start()
    print(port, flush=True)
    # Runs until a signal ends the process.
    threading.Event().wait()


main()
