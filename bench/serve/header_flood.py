#!/usr/bin/env python3
"""Memory of `kivra serve` under requests with oversized headers. Not a test.

Serves an empty folder on 127.0.0.1, reads the server's resident memory, sends
ROUNDS requests whose header lines go on for FLOOD_MB megabytes each (the
server must answer 431 and keep nothing), then a normal request, and reads the
resident memory again. Prints both figures and their ratio.

Env: KIVRA_BIN (default build/kivra), ROUNDS (15), FLOOD_MB (100).
"""
import os
import socket
import subprocess
import sys
import tempfile
import threading

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
KIVRA = os.environ.get("KIVRA_BIN", os.path.join(ROOT, "build", "kivra"))
ROUNDS = int(os.environ.get("ROUNDS", "15"))
FLOOD_MB = int(os.environ.get("FLOOD_MB", "100"))


def resident_kb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def flood(port):
    """One request whose header lines never end; returns the answer's status line."""
    sock = socket.create_connection(("127.0.0.1", port))
    answer = bytearray()

    def read():
        while True:
            try:
                data = sock.recv(65536)
            except OSError:
                return
            if not data:
                return
            answer.extend(data)

    reader = threading.Thread(target=read)
    reader.start()
    line = b"X-Filler: " + b"f" * 1000 + b"\r\n"
    piece = line * 64
    sock.sendall(f"GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n".encode())
    sent = 0
    try:
        while sent < FLOOD_MB * 1024 * 1024:
            sock.sendall(piece)
            sent += len(piece)
    except OSError:
        pass
    try:
        sock.shutdown(socket.SHUT_WR)
    except OSError:
        pass
    reader.join(timeout=30)
    sock.close()
    return bytes(answer).split(b"\r\n", 1)[0].decode("latin1")


def main():
    folder = tempfile.mkdtemp(prefix="kivra-bench-headers-")
    with open(os.path.join(folder, "index.html"), "w") as index:
        index.write("tour")
    server = subprocess.Popen([KIVRA, "serve", folder], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        url = server.stdout.readline().strip()
        port = int(url.rsplit(":", 1)[1].strip("/"))
        before = resident_kb(server.pid)
        statuses = [flood(port) for _ in range(ROUNDS)]
        normal = socket.create_connection(("127.0.0.1", port))
        normal.sendall(f"GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\n\r\n".encode())
        reply = b""
        while chunk := normal.recv(65536):
            reply += chunk
        normal.close()
        after = resident_kb(server.pid)
        print(f"answers to the floods: {sorted(set(statuses))}")
        first_line = reply.split(b"\r\n", 1)[0].decode()
        print(f"normal request afterwards: {first_line}")
        print(f"resident memory before: {before} KB, after {ROUNDS} x {FLOOD_MB} MB of headers: {after} KB")
        print(f"ratio after/before: {after / before:.2f}")
    finally:
        server.terminate()
        server.wait()
        os.remove(os.path.join(folder, "index.html"))
        os.rmdir(folder)


if __name__ == "__main__":
    sys.exit(main())
