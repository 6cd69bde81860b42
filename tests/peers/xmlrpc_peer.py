#!/usr/bin/env python3
"""XML-RPC helper for tests, built on Python's own xmlrpc.client (a real
XML-RPC implementation, standard library only).

  loads FILE     parse a methodCall or methodResponse with xmlrpc.client.loads
                 and print it as JSON: {"method": name or null, "params": [...]}.
                 A fault prints {"fault": {"faultCode": n, "faultString": s}}.
                 Exit status 1 with the parser's message when FILE is not
                 well-formed XML-RPC.
  dumps          write an XML-RPC document made by xmlrpc.client.dumps:
                 --params JSON     list of parameters (default [])
                 --params-file F   the same, read from a file
                 --method NAME     a methodCall of NAME (default: methodResponse)
                 --fault CODE TEXT a fault response instead
                 --output FILE     where to write (default stdout)
                 --crlf            end lines with CR LF instead of LF
  serve          an XML-RPC server (xmlrpc.server) on 127.0.0.1 that prints
                 its port first and runs until its stdin closes:
                 --script F   JSON object: method name -> list of replies,
                              used in turn (the last one repeats); "*" answers
                              any other method. A reply is {"result": value}
                              or {"fault": [code, text]}. Methods the script
                              does not name get fault 1 "unknown method".
                 --record F   one JSON line per call: {"method": name,
                              "params": [...], "path": "/...", "typed": [...],
                              "time": seconds}; "typed" gives each param
                              with the element that typed it as the wire
                              carried it: {"type": tag, "text": text}, a
                              struct as {"type": "struct", "members": {...}},
                              an array as {"type": "array", "items": [...]};
                              a namespaced tag reads "{uri}name" (ex:i8 bound
                              to its namespace). "time" is the arrival on the
                              server's monotonic clock.
                 --port N     port to listen on (default: any free one)
                 Any request path is taken.

JSON stands for XML-RPC values as: string, int, double (a JSON number with a
point), boolean, array (list), struct (object); {"$base64": "..."} is a base64
value (text Base64), {"$datetime": "20260622T10:00:00"} a dateTime.iso8601.
loads writes base64 and dateTime values back in the same forms.
"""

import argparse
import base64
import json
import sys
import threading
import time
import xml.etree.ElementTree as ElementTree
import xmlrpc.client
import xmlrpc.server


def to_json(value):
    if isinstance(value, xmlrpc.client.Binary):
        return {"$base64": base64.b64encode(value.data).decode("ascii")}
    if isinstance(value, xmlrpc.client.DateTime):
        return {"$datetime": value.value}
    if isinstance(value, (list, tuple)):
        return [to_json(item) for item in value]
    if isinstance(value, dict):
        return {key: to_json(item) for key, item in value.items()}
    return value


def from_json(value):
    if isinstance(value, dict):
        if set(value) == {"$base64"}:
            return xmlrpc.client.Binary(base64.b64decode(value["$base64"]))
        if set(value) == {"$datetime"}:
            return xmlrpc.client.DateTime(value["$datetime"])
        return {key: from_json(item) for key, item in value.items()}
    if isinstance(value, list):
        return [from_json(item) for item in value]
    return value


def command_loads(args):
    with open(args.file, "rb") as source:
        data = source.read()
    try:
        params, method = xmlrpc.client.loads(data, use_builtin_types=False)
    except xmlrpc.client.Fault as fault:
        print(json.dumps({"fault": {"faultCode": fault.faultCode,
                                    "faultString": fault.faultString}}))
        return 0
    except Exception as error:  # the parser's own message says what is wrong
        print("not XML-RPC: %s" % error, file=sys.stderr)
        return 1
    print(json.dumps({"method": method, "params": to_json(list(params))}))
    return 0


def command_dumps(args):
    if args.fault:
        document = xmlrpc.client.dumps(
            xmlrpc.client.Fault(int(args.fault[0]), args.fault[1]), methodresponse=True)
    else:
        if args.params_file:
            with open(args.params_file, encoding="utf-8") as source:
                params = json.load(source)
        else:
            params = json.loads(args.params)
        params = tuple(from_json(params))
        if args.method:
            document = xmlrpc.client.dumps(params, methodname=args.method)
        else:
            document = xmlrpc.client.dumps(params, methodresponse=True)
    if args.crlf:
        document = document.replace("\r\n", "\n").replace("\n", "\r\n")
    data = document.encode("utf-8")
    if args.output:
        with open(args.output, "wb") as out:
            out.write(data)
    else:
        sys.stdout.buffer.write(data)
    return 0


def typed_value(value):
    if value is None:
        return {"type": "missing", "text": ""}
    children = list(value)
    if not children:
        return {"type": "string", "text": value.text or ""}
    element = children[0]
    local = element.tag.rsplit("}", 1)[-1]
    if local == "struct":
        return {"type": "struct",
                "members": {member.findtext("name"): typed_value(member.find("value"))
                            for member in element.findall("member")}}
    if local == "array":
        data = element.find("data")
        items = data.findall("value") if data is not None else []
        return {"type": "array", "items": [typed_value(item) for item in items]}
    return {"type": element.tag, "text": element.text or ""}


def typed_params(data):
    """The params of a methodCall with the element types as sent; an
    {"$error": message} when the document does not parse with namespaces."""
    try:
        root = ElementTree.fromstring(data)
    except ElementTree.ParseError as error:
        return {"$error": str(error)}
    return [typed_value(param.find("value")) for param in root.iter("param")]


class ScriptedCalls:
    def __init__(self, script, record_path):
        self.script = script
        self.record_path = record_path
        self.counts = {}
        self.lock = threading.Lock()

    def answer(self, method, params, path, typed):
        with self.lock:
            if self.record_path:
                with open(self.record_path, "a", encoding="utf-8") as out:
                    out.write(json.dumps({"method": method, "params": to_json(list(params)),
                                          "path": path, "typed": typed,
                                          "time": time.monotonic()}) + "\n")
            key = method if method in self.script else "*"
            replies = self.script.get(key)
            if not replies:
                raise xmlrpc.client.Fault(1, "unknown method %s" % method)
            count = self.counts.get(key, 0)
            self.counts[key] = count + 1
            reply = replies[min(count, len(replies) - 1)]
        if "fault" in reply:
            raise xmlrpc.client.Fault(int(reply["fault"][0]), reply["fault"][1])
        return from_json(reply.get("result", 0))


class AnyPathHandler(xmlrpc.server.SimpleXMLRPCRequestHandler):
    rpc_paths = ()  # every path is an XML-RPC path

    def log_message(self, format, *args):  # keep the test's output clean
        pass

    def _dispatch(self, method, params):
        return self.server.calls.answer(method, params, self.path, self.server.typed)


class RecordingServer(xmlrpc.server.SimpleXMLRPCServer):
    """Keeps the typed view of the call being answered (one request at a time)."""

    def _marshaled_dispatch(self, data, dispatch_method=None, path=None):
        self.typed = typed_params(data)
        return super()._marshaled_dispatch(data, dispatch_method, path)


def serve_until_stdin_closes(server):
    """Prints the server's port, serves, and stops when stdin reaches its end
    (the test that started the peer is gone)."""
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        sys.stdin.read()
    except KeyboardInterrupt:
        pass
    server.shutdown()


def command_serve(args):
    script = {}
    if args.script:
        with open(args.script, encoding="utf-8") as source:
            script = json.load(source)
    server = RecordingServer(("127.0.0.1", args.port),
                                              requestHandler=AnyPathHandler,
                                              logRequests=False, allow_none=True)
    server.calls = ScriptedCalls(script, args.record)
    serve_until_stdin_closes(server)
    return 0


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.split("\n\n")[0],
        epilog=__doc__.split("\n\n", 1)[1],
        formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    loads = commands.add_parser("loads", help="parse an XML-RPC document, print JSON")
    loads.add_argument("file")
    dumps = commands.add_parser("dumps", help="write an XML-RPC document from JSON")
    dumps.add_argument("--params", default="[]")
    dumps.add_argument("--params-file")
    dumps.add_argument("--method")
    dumps.add_argument("--fault", nargs=2, metavar=("CODE", "TEXT"))
    dumps.add_argument("--output")
    dumps.add_argument("--crlf", action="store_true")
    serve = commands.add_parser("serve", help="scripted XML-RPC server on 127.0.0.1")
    serve.add_argument("--script")
    serve.add_argument("--record")
    serve.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    run = {"loads": command_loads, "dumps": command_dumps, "serve": command_serve}
    return run[args.command](args)


if __name__ == "__main__":
    sys.exit(main())
