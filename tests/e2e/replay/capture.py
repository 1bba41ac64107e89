#!/usr/bin/env python3
"""A logging proxy for capturing what a real client sends.

    capture.py LISTEN_PORT UPSTREAM_PORT LOG

Accepts one connection on 127.0.0.1:LISTEN_PORT, connects it to the server on
127.0.0.1:UPSTREAM_PORT and passes bytes both ways until either side closes.
Every chunk goes to LOG as one line: "C" for what the client sent, "S" for what
the server sent, then the bytes in hexadecimal. The replay tests read the "C"
lines back.
"""
import selectors
import socket
import sys


def main() -> None:
    listen_port, upstream_port, log_path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    listener = socket.create_server(("127.0.0.1", listen_port))
    client, _ = listener.accept()
    listener.close()
    server = socket.create_connection(("127.0.0.1", upstream_port))
    peers = {client: (server, "C"), server: (client, "S")}
    selector = selectors.DefaultSelector()
    for s in peers:
        selector.register(s, selectors.EVENT_READ)
    with open(log_path, "w", encoding="ascii") as log:
        while True:
            for key, _ in selector.select():
                data = key.fileobj.recv(65536)
                other, tag = peers[key.fileobj]
                if not data:
                    return
                log.write(f"{tag} {data.hex(' ')}\n")
                log.flush()
                other.sendall(data)


if __name__ == "__main__":
    main()
