#!/usr/bin/env python3
"""The HTTPS fixture servers answer while another client holds a connection open without
greeting: each handshake is made on the thread that handles its connection, so one silent or
slow client never holds up the requests behind it. Exits 1 when a request is not answered."""
import os
import socket
import ssl
import sys
import tempfile
import threading
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
import http_server  # noqa: E402

WAIT_SECONDS = 10


def main():
    with tempfile.TemporaryDirectory() as state_dir:
        server = http_server.secure_server(state_dir, "tls-test")
        threading.Thread(target=server.serve_forever, daemon=True).start()
        port = server.server_address[1]
        silent = [socket.create_connection((http_server.HOST, port)) for _ in range(3)]
        context = ssl.create_default_context()
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        failed = 0
        for attempt in range(3):
            started = time.monotonic()
            try:
                with urllib.request.urlopen("https://%s:%d/status/200" % (http_server.HOST, port),
                                            context=context, timeout=WAIT_SECONDS) as reply:
                    print("request %d: status %d after %.2f s" % (attempt, reply.status, time.monotonic() - started))
            except OSError as error:
                print("request %d behind %d silent clients: %s after %.2f s"
                      % (attempt, len(silent), error, time.monotonic() - started))
                failed += 1
        for connection in silent:
            connection.close()
        server.shutdown()
        return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
