#!/usr/bin/env python3
"""Scripted, recording HTTP server for tests (python3 standard library only).

Listens on 127.0.0.1 (an ephemeral port unless --port is given), prints the
port as the first line on stdout, answers each request with the next reply of
the script and records every request. It runs until stdin reaches end of file
(the test that started it has gone) or it gets SIGTERM/SIGINT.

Script (--script FILE, JSON): a list of replies, used in order; the last one
answers every further request. An empty or missing script answers 200 with
"<?xml version=\"1.0\"?><ok/>". Each reply is an object with any of:

  status          int, default 200
  reason          text after the status, default "OK"
  version         status line version, default "HTTP/1.0"
  headers         list of [name, value] pairs, sent in that order
  body            text (UTF-8) of the body
  body_base64     body given as Base64 (wins over body)
  body_file       path of a file whose bytes are the body (wins over both)
  content_length  "auto" (default): the body's length; "none": no header;
                  an int: that value, whatever the body's length
  chunked         true: send the body with "Transfer-Encoding: chunked"
                  (no Content-Length unless content_length is an int)
  chunk_size      bytes per chunk when chunked, default 16
  raw_base64      send these bytes and nothing else (no status line of ours)
  drop            true: close the connection without a reply
  delay           seconds to wait before replying (after reading the request)
  stall_after     send this many bytes of the reply, then wait `delay` seconds
                  with the connection open before closing it
  drip_bytes      send the status line and headers at once, then the body in
  drip_interval   pieces of this many bytes, waiting this many seconds
                  (default 1) after each piece: a slow server

Record (--record FILE): one JSON object per line and request, written as soon
as the request is read:
  {"request_line": "POST /rpc HTTP/1.0", "method": "POST", "path": "/rpc",
   "version": "HTTP/1.0", "headers": [[name, value], ...],
   "body_base64": "..."}

The body is read by Content-Length (or chunked transfer coding); a request
without either has an empty body.
"""

import argparse
import base64
import json
import signal
import socketserver
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler

DEFAULT_REPLY = {"body": '<?xml version="1.0"?><ok/>', "headers": [["Content-Type", "text/xml"]]}


class Script:
    def __init__(self, replies, record_path):
        self.replies = replies or [DEFAULT_REPLY]
        self.record_path = record_path
        self.count = 0
        self.lock = threading.Lock()

    def take(self, record):
        with self.lock:
            if self.record_path:
                with open(self.record_path, "a", encoding="utf-8") as out:
                    out.write(json.dumps(record) + "\n")
            reply = self.replies[min(self.count, len(self.replies) - 1)]
            self.count += 1
            return reply


def reply_bytes(reply):
    if "raw_base64" in reply:
        return base64.b64decode(reply["raw_base64"])
    if "body_file" in reply:
        with open(reply["body_file"], "rb") as source:
            body = source.read()
    elif "body_base64" in reply:
        body = base64.b64decode(reply["body_base64"])
    else:
        body = reply.get("body", "").encode("utf-8")
    status = reply.get("status", 200)
    head = "%s %d %s\r\n" % (reply.get("version", "HTTP/1.0"), status, reply.get("reason", "OK"))
    for name, value in reply.get("headers", []):
        head += "%s: %s\r\n" % (name, value)
    length = reply.get("content_length", "auto")
    chunked = reply.get("chunked", False)
    if isinstance(length, int) and not isinstance(length, bool):
        head += "Content-Length: %d\r\n" % length
    elif length == "auto" and not chunked:
        head += "Content-Length: %d\r\n" % len(body)
    if chunked:
        head += "Transfer-Encoding: chunked\r\n"
        size = max(1, int(reply.get("chunk_size", 16)))
        pieces = b"".join(b"%x\r\n%s\r\n" % (len(body[i:i + size]), body[i:i + size])
                          for i in range(0, len(body), size))
        body = pieces + b"0\r\n\r\n"
    return head.encode("latin-1") + b"\r\n" + body


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, format, *args):  # keep the test's output clean
        pass

    def read_body(self):
        length = self.headers.get("Content-Length")
        if length is not None:
            return self.rfile.read(int(length))
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            body = b""
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    self.rfile.readline()
                    return body
                body += self.rfile.read(size)
                self.rfile.readline()
        return b""

    def handle_any(self):
        body = self.read_body()
        record = {
            "request_line": self.requestline,
            "method": self.command,
            "path": self.path,
            "version": self.request_version,
            "headers": [[name, value] for name, value in self.headers.items()],
            "body_base64": base64.b64encode(body).decode("ascii"),
        }
        reply = self.server.script.take(record)
        if reply.get("drop"):
            self.close_connection = True
            return
        data = reply_bytes(reply)
        delay = float(reply.get("delay", 0))
        if "stall_after" in reply:
            self.wfile.write(data[:int(reply["stall_after"])])
            self.wfile.flush()
            time.sleep(delay)
            self.close_connection = True
            return
        if delay:
            time.sleep(delay)
        if "drip_bytes" in reply:
            step = max(1, int(reply["drip_bytes"]))
            interval = float(reply.get("drip_interval", 1))
            body_at = data.find(b"\r\n\r\n") + 4
            try:
                self.wfile.write(data[:body_at])
                for i in range(body_at, len(data), step):
                    self.wfile.write(data[i:i + step])
                    self.wfile.flush()
                    time.sleep(interval)
            except (BrokenPipeError, ConnectionResetError):
                pass  # the client gave up, as it should
            self.close_connection = True
            return
        self.wfile.write(data)
        self.wfile.flush()
        self.close_connection = True

    do_POST = do_GET = do_PUT = do_HEAD = do_DELETE = handle_any


class Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.split("\n\n")[0],
        epilog=__doc__.split("\n\n", 1)[1],
        formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--script", help="JSON file with the list of replies")
    parser.add_argument("--record", help="file that gets one JSON line per request")
    parser.add_argument("--port", type=int, default=0, help="port to listen on (0: any free one)")
    args = parser.parse_args()

    replies = []
    if args.script:
        with open(args.script, encoding="utf-8") as source:
            replies = json.load(source)
    server = Server(("127.0.0.1", args.port), Handler)
    server.script = Script(replies, args.record)
    print(server.server_address[1], flush=True)

    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        sys.stdin.read()  # end of file: the test is gone
    except KeyboardInterrupt:
        pass
    server.shutdown()


if __name__ == "__main__":
    main()
