#!/usr/bin/env python3
"""Relays UDP datagrams between one client and SERVER (HOST:PORT) and logs each datagram's
direction and message type (its first byte), so a test can see what crossed the wire.

Prints "ready HOST:PORT" (the address for the client) first, then "c2s TYPE" / "s2c TYPE" per
datagram. Ends after LIFETIME seconds (default 150) at the latest."""
import select
import socket
import sys
import time


def main() -> None:
    host, port = sys.argv[1].rsplit(":", 1)
    server = (host, int(port))
    lifetime = float(sys.argv[2]) if len(sys.argv) > 2 else 150.0
    facing_client = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    facing_client.bind(("127.0.0.1", 0))
    facing_server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    facing_server.bind(("127.0.0.1", 0))
    print("ready %s:%d" % facing_client.getsockname(), flush=True)
    client = None
    end = time.monotonic() + lifetime
    while time.monotonic() < end:
        ready, _, _ = select.select([facing_client, facing_server], [], [], 0.5)
        for s in ready:
            data, sender = s.recvfrom(65535)
            if not data:
                continue
            if s is facing_client:
                client = sender
                facing_server.sendto(data, server)
                print("c2s %d" % data[0], flush=True)
            elif client is not None:
                facing_client.sendto(data, client)
                print("s2c %d" % data[0], flush=True)


if __name__ == "__main__":
    main()
