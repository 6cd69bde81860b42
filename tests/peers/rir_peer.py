#!/usr/bin/env python3
"""RIR server peer for the browser's tests (python3 standard library only).

Serves XML-RPC over HTTP/1.0 on 127.0.0.1 as the RIR server does: prints its
port first, then answers the requests it receives with the steps of a script,
one step per request, and checks every request field by field against what the
step expects. Runs until stdin reaches end of file.

  rir_peer.py --script FILE [--record FILE] [--port N]

Script (JSON): {"steps": [STEP, ...]}. A request after the last step gets
fault 999 "script ended" and counts as a problem, unless the script has
"repeat_from": N: then the steps from N on answer again, in turn, for as long
as requests come (a server to try the program with). A STEP is

  {"expect": EXPECT, "reply": REPLY}

EXPECT (every key optional):
  method       the methodName the request must call
  session_id   the session_id member it must carry; null: it must carry none
  arg          the "arg" member it must carry, as a value pattern; null: none
  headers      {name: value} the HTTP request must carry
The request must also be a POST of HTTP/1.0 with one struct param that holds a
"time" member of type dateTime.iso8601 in the form YYYY-MM-DDThh:mm:ss+hh:mm,
and no member but session_id, time and arg.

Value patterns: JSON values stand for XML-RPC values as the request must carry
them (string, int, double, boolean, array, struct: members neither missing nor
extra); {"$base64": "..."} a base64 value, {"$regex": "..."} a string that the
pattern matches whole, {"$any": true} any value.

REPLY:
  {"result": VALUE}          a methodResponse with VALUE (JSON as above; a
                             {"$base64": ...} is a base64 value)
  {"fault": [CODE, TEXT]}    a fault response
  {"body": TEXT}             TEXT as the body, whatever it is; with
                             "content_length": "none" no Content-Length
  {"drop": true}             close the connection without a reply
  {"stall": SECONDS}         keep the connection open without a reply, then close

Record (--record FILE): one JSON line per request, written before it is
answered: {"step": n, "method": name or null, "params": [...], "path": "/...",
"problems": ["...", ...]}; an empty "problems" list means the request was as
expected.
"""

import argparse
import json
import os
import re
import socketserver
import sys
import threading
import time
import xmlrpc.client
from http.server import BaseHTTPRequestHandler

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xmlrpc_peer import from_json, serve_until_stdin_closes, to_json  # noqa: E402

TIME_FORM = re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d")


def compare(pattern, value, where, problems):
    """Adds to problems every place where value differs from pattern."""
    if isinstance(pattern, dict) and pattern.get("$any") is True:
        return
    if isinstance(pattern, dict) and "$regex" in pattern:
        if not isinstance(value, str) or not re.fullmatch(pattern["$regex"], value):
            problems.append("%s: %r does not match %r" % (where, value, pattern["$regex"]))
        return
    if isinstance(pattern, dict) and set(pattern) == {"$base64"}:
        if value != pattern:
            problems.append("%s: base64 %r, expected %r" % (where, value, pattern))
        return
    if isinstance(pattern, dict):
        if not isinstance(value, dict):
            problems.append("%s: %r is no struct" % (where, value))
            return
        for name in pattern:
            if name not in value:
                problems.append("%s: member %r missing" % (where, name))
        for name in value:
            if name not in pattern:
                problems.append("%s: member %r not expected" % (where, name))
            else:
                compare(pattern[name], value[name], "%s.%s" % (where, name), problems)
        return
    if isinstance(pattern, list):
        if not isinstance(value, list) or len(value) != len(pattern):
            problems.append("%s: %r, expected an array like %r" % (where, value, pattern))
            return
        for index, (item, got) in enumerate(zip(pattern, value)):
            compare(item, got, "%s[%d]" % (where, index), problems)
        return
    if type(pattern) is not type(value) or pattern != value:
        problems.append("%s: %r, expected %r" % (where, value, pattern))


def check_request(handler, body, expect):
    problems = []
    if handler.command != "POST" or handler.request_version != "HTTP/1.0":
        problems.append("request line %r" % handler.requestline)
    for name, value in expect.get("headers", {}).items():
        if handler.headers.get(name) != value:
            problems.append("header %s: %r, expected %r" % (name, handler.headers.get(name), value))
    try:
        params, method = xmlrpc.client.loads(body, use_builtin_types=False)
    except Exception as error:  # the parser says what is wrong
        return None, [], problems + ["not XML-RPC: %s" % error]
    params = to_json(list(params))
    if "method" in expect and method != expect["method"]:
        problems.append("method %r, expected %r" % (method, expect["method"]))
    if len(params) != 1 or not isinstance(params[0], dict):
        return method, params, problems + ["params %r are not one struct" % (params,)]
    members = params[0]
    for name in members:
        if name not in ("session_id", "time", "arg"):
            problems.append("member %r not expected" % name)
    stamp = members.get("time")
    if not (isinstance(stamp, dict) and TIME_FORM.fullmatch(stamp.get("$datetime", ""))):
        problems.append("time %r is no dateTime.iso8601 of the form expected" % (stamp,))
    for name in ("session_id", "arg"):
        if name not in expect:
            continue
        if expect[name] is None:
            if name in members:
                problems.append("%s %r not expected" % (name, members[name]))
        elif name not in members:
            problems.append("%s missing" % name)
        else:
            compare(expect[name], members[name], name, problems)
    return method, params, problems


class Script:
    def __init__(self, steps, record_path, repeat_from=None):
        self.steps = steps
        self.record_path = record_path
        self.repeat_from = repeat_from
        self.count = 0
        self.lock = threading.Lock()

    def take(self):
        with self.lock:
            index = self.count
            self.count += 1
        if index < len(self.steps):
            return index, self.steps[index]
        if self.repeat_from is not None and 0 <= self.repeat_from < len(self.steps):
            again = len(self.steps) - self.repeat_from
            return index, self.steps[self.repeat_from + (index - len(self.steps)) % again]
        return index, None

    def record(self, line):
        if self.record_path:
            with self.lock, open(self.record_path, "a", encoding="utf-8") as out:
                out.write(json.dumps(line) + "\n")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, format, *args):  # keep the test's output clean
        pass

    def send_body(self, body, content_length=True):
        self.send_response(200)
        self.send_header("Content-Type", "text/xml")
        if content_length:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        index, step = self.server.script.take()
        if step is None:
            method, params, problems = check_request(self, body, {})
            problems.append("request %d after the last step" % index)
            reply = {"fault": [999, "script ended"]}
        else:
            method, params, problems = check_request(self, body, step.get("expect", {}))
            reply = step.get("reply", {})
        self.server.script.record({"step": index, "method": method, "params": params,
                                   "path": self.path, "problems": problems})
        if reply.get("drop"):
            self.close_connection = True
            return
        if "stall" in reply:
            time.sleep(float(reply["stall"]))
            self.close_connection = True
            return
        if "body" in reply:
            self.send_body(reply["body"].encode("utf-8"), reply.get("content_length") != "none")
            return
        if "fault" in reply:
            code, text = reply["fault"]
            document = xmlrpc.client.dumps(xmlrpc.client.Fault(int(code), text),
                                           methodresponse=True)
        else:
            document = xmlrpc.client.dumps((from_json(reply.get("result", {})),),
                                           methodresponse=True)
        self.send_body(document.encode("utf-8"))


class Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.split("\n\n")[0],
        epilog=__doc__.split("\n\n", 1)[1],
        formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--script", required=True, help="JSON file with the steps")
    parser.add_argument("--record", help="file that gets one JSON line per request")
    parser.add_argument("--port", type=int, default=0, help="port to listen on (0: any free one)")
    args = parser.parse_args()
    with open(args.script, encoding="utf-8") as source:
        script = json.load(source)
    server = Server(("127.0.0.1", args.port), Handler)
    server.script = Script(script.get("steps", []), args.record, script.get("repeat_from"))
    serve_until_stdin_closes(server)


if __name__ == "__main__":
    main()
