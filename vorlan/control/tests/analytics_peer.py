"""The analytics server's SOAP socket for the motion-detection tests.

Listens on /tmp/sockets/sorvik-server. Each connection's request (headers up
to the blank line, then Content-Length bytes) is stored as DIR/request-<n>,
then answered with the bytes of DIR/reply1 (a GetActiveProfile request) or
DIR/reply2 (anything else), read at that moment. With DIR/hold present the
connection stays open until the client closes it; otherwise it is closed
after the reply. Prints "ready" once listening.
"""
import os
import socket
import sys
import threading

PATH = "/tmp/sockets/sorvik-server"


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(4096)
        if not chunk:
            return data
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(body) < length:
        chunk = conn.recv(4096)
        if not chunk:
            break
        body += chunk
    return head + b"\r\n\r\n" + body


def serve(conn, number, folder):
    with conn:
        request = read_request(conn)
        with open(os.path.join(folder, "request-%d" % number), "wb") as out:
            out.write(request)
        name = "reply1" if b"<u:GetActiveProfile/>" in request else "reply2"
        with open(os.path.join(folder, name), "rb") as reply:
            conn.sendall(reply.read())
        if os.path.exists(os.path.join(folder, "hold")):
            while conn.recv(4096):
                pass


def main():
    folder = sys.argv[1]
    os.makedirs(os.path.dirname(PATH), exist_ok=True)
    if os.path.exists(PATH):
        os.unlink(PATH)
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(PATH)
    server.listen(8)
    print("ready", flush=True)
    number = 0
    while True:
        conn, _ = server.accept()
        number += 1
        threading.Thread(target=serve, args=(conn, number, folder), daemon=True).start()


if __name__ == "__main__":
    main()
