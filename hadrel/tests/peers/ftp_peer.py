"""An FTP server on 127.0.0.1 for tests: one user (name and password from
the arguments) whose home is the directory given; appends the argument of
every STOR, as sent, to <home>/../stor.log and prints its port once it listens."""
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    home, user, password = sys.argv[1], sys.argv[2], sys.argv[3]
    log = os.path.join(os.path.dirname(os.path.abspath(home)), "stor.log")
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, home, perm="elradfmwMT")

    class Handler(FTPHandler):
        def pre_process_command(self, line, cmd, arg):
            if cmd == "STOR":
                with open(log, "a") as out:
                    out.write(arg + "\n")
            return super().pre_process_command(line, cmd, arg)

    Handler.authorizer = authorizer
    server = FTPServer(("127.0.0.1", 0), Handler)
    print(server.socket.getsockname()[1], flush=True)
    server.serve_forever()


main()
