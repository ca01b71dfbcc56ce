#!/usr/bin/python3 -I
"""Just enough of a PostgreSQL server for psql to connect, on a Unix socket in
DIRECTORY, so that psql's own commands (its help, editor, shell escapes,
\\watch) can be tried without a database. Every query gets an error. Runs
until killed.

    postgres_stub.py DIRECTORY
"""
import os
import socket
import struct
import sys
import threading


def message(kind, body):
    return kind + struct.pack("!I", len(body) + 4) + body


PARAMETERS = (("server_version", "15.0"), ("client_encoding", "UTF8"), ("server_encoding", "UTF8"),
              ("DateStyle", "ISO, MDY"), ("integer_datetimes", "on"), ("standard_conforming_strings", "on"))
READY = message(b"Z", b"I")


def receive(connection, size):
    data = b""
    while len(data) < size:
        part = connection.recv(size - len(data))
        if not part:
            raise EOFError
        data += part
    return data


def serve(connection):
    try:
        receive(connection, struct.unpack("!I", receive(connection, 4))[0] - 4)
        greeting = message(b"R", struct.pack("!I", 0))
        greeting += b"".join(message(b"S", ("%s\0%s\0" % pair).encode()) for pair in PARAMETERS)
        connection.sendall(greeting + message(b"K", struct.pack("!II", 1, 1)) + READY)
        while True:
            head = receive(connection, 5)
            if head[:1] == b"X":
                break
            receive(connection, struct.unpack("!I", head[1:])[0] - 4)
            connection.sendall(message(b"E", b"SERROR\0C0A000\0Mno database here\0\0") + READY)
    except (EOFError, OSError):
        pass
    connection.close()


def main():
    path = os.path.join(sys.argv[1], ".s.PGSQL.5432")
    # One left by an earlier stub in the same directory.
    if os.path.exists(path):
        os.remove(path)
    server = socket.socket(socket.AF_UNIX)
    server.bind(path)
    os.chmod(path, 0o777)
    server.listen(16)
    print("ready", flush=True)
    while True:
        connection, _ = server.accept()
        threading.Thread(target=serve, args=(connection,), daemon=True).start()


if __name__ == "__main__":
    main()
