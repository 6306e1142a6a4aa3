#!/usr/bin/env python3
"""A loopback stand-in for the web service, for the Wine tests.

Serves /latest.json, an installer body, /api/feedback and /api/telemetry on
127.0.0.1 at a free port (written to --port-file), and records every request
(method, path, User-Agent, body) as one JSON line in --log.

The failure cases are switched at run time with GET /_mode?<what>=<how>:
  latest     ok | status:N | badjson | short | slow | foreign
  installer  ok | tampered | short | slow | status:N
  feedback   ok | notok | error500json | error500html
  telemetry  ok | status:N
GET /_log answers the recorded requests as a JSON array; GET /_reset
empties it and puts every mode back to ok.

A slow body stops after its first bytes until the client gives up and
closes (at most --slow-seconds, by default the tests' hang guard: 60 s times
TARNIX_TEST_TIME_SCALE), so that only the client's own limit can end it.
"""
import argparse
import hashlib
import json
import os
import select
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

INSTALLER_PATH = "/download/Tarnix-Setup-0.9.0.exe"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--installer-size", type=int, default=3 * 1024 * 1024)
    scale = os.environ.get("TARNIX_TEST_TIME_SCALE", "1")
    try:
        scale = float(scale) if float(scale) > 0 else 1.0
    except ValueError:
        scale = 1.0
    ap.add_argument("--slow-seconds", type=float, default=60.0 * scale)
    args = ap.parse_args()

    installer = (bytes(range(251)) * (args.installer_size // 251 + 1))[: args.installer_size]
    digest = hashlib.sha256(installer).hexdigest()
    lock = threading.Lock()
    modes = {}
    records = []

    class Handler(BaseHTTPRequestHandler):
        def log_message(self, *a):
            pass

        def base(self):
            return "http://127.0.0.1:%d" % self.server.server_address[1]

        def mode(self, what):
            with lock:
                return modes.get(what, "ok")

        def record(self, body):
            entry = {"method": self.command, "path": self.path, "ua": self.headers.get("User-Agent", ""),
                     "content_type": self.headers.get("Content-Type", ""),
                     "body": body.decode("utf-8", "replace")}
            with lock:
                records.append(entry)
                with open(args.log, "a", encoding="utf-8") as f:
                    f.write(json.dumps(entry, ensure_ascii=False) + "\n")

        def send(self, status, body, ctype="application/json", length=None, slow_after=None):
            self.send_response(status)
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(body) if length is None else length))
            self.end_headers()
            try:
                if slow_after is None:
                    self.wfile.write(body)
                else:
                    self.wfile.write(body[:slow_after])
                    self.wfile.flush()
                    # The client closing makes the socket readable (its end).
                    select.select([self.connection], [], [], args.slow_seconds)
                    self.wfile.write(body[slow_after:])
            except (BrokenPipeError, ConnectionResetError):
                pass

        def status_of(self, how):
            return int(how.split(":", 1)[1]) if how.startswith("status:") else None

        def do_GET(self):
            url = urlsplit(self.path)
            if url.path == "/_mode":
                with lock:
                    for k, v in parse_qs(url.query).items():
                        modes[k] = v[-1]
                return self.send(200, b"ok", "text/plain")
            if url.path == "/_reset":
                with lock:
                    modes.clear()
                    records.clear()
                return self.send(200, b"ok", "text/plain")
            if url.path == "/_log":
                with lock:
                    body = json.dumps(records, ensure_ascii=False).encode("utf-8")
                return self.send(200, body)
            self.record(b"")
            if url.path == "/latest.json":
                how = self.mode("latest")
                release = {"version": "0.9.0", "build": 90, "url": self.base() + INSTALLER_PATH,
                           "sha256": digest.upper(), "size": len(installer), "notes": "- 更快\n- 更稳"}
                if how == "foreign":
                    release["url"] = "http://127.0.0.1.attacker.net" + INSTALLER_PATH
                body = json.dumps(release, ensure_ascii=False).encode("utf-8")
                if self.status_of(how):
                    return self.send(self.status_of(how), b"<html>no</html>", "text/html")
                if how == "badjson":
                    return self.send(200, b"<html>not json</html>", "text/html")
                if how == "short":
                    return self.send(200, body[:10], length=len(body))
                if how == "slow":
                    return self.send(200, body, slow_after=5)
                return self.send(200, body)
            if url.path == INSTALLER_PATH:
                how = self.mode("installer")
                if self.status_of(how):
                    return self.send(self.status_of(how), b"gone", "text/plain")
                body = installer
                if how == "tampered":
                    body = bytearray(installer)
                    body[len(body) // 2] ^= 1
                    body = bytes(body)
                ctype = "application/octet-stream"
                if how == "short":
                    return self.send(200, body[: len(body) // 2], ctype, length=len(body))
                if how == "slow":
                    return self.send(200, body, ctype, slow_after=65536)
                return self.send(200, body, ctype)
            return self.send(404, b"{}")

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0") or 0)
            body = self.rfile.read(length) if length > 0 else b""
            self.record(body)
            url = urlsplit(self.path)
            if url.path == "/api/feedback":
                how = self.mode("feedback")
                if how == "notok":
                    return self.send(200, b'{"ok":false}')
                if how == "error500json":
                    return self.send(500, json.dumps({"error": "维护中"}, ensure_ascii=False).encode("utf-8"))
                if how == "error500html":
                    return self.send(500, b"<html>", "text/html")
                return self.send(200, b'{"ok":true}')
            if url.path == "/api/telemetry":
                how = self.mode("telemetry")
                if self.status_of(how):
                    return self.send(self.status_of(how), b"{}")
                return self.send(200, b"{}")
            return self.send(404, b"{}")

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    with open(args.port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(args.port_file + ".tmp", args.port_file)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
