#!/usr/bin/env python3
"""Reference endpoint for the game's advertising-identifier record.

Answers   GET /addrecord.php?uaid=<escaped id>&type=<decimal>&hash=<md5 hex>
where hash = md5(uaid + type + shared key) in lower-case hex. A request whose
hash is missing or wrong is refused with 403, a malformed one with 400; an
accepted record is appended as one JSON line to the store file and answered
with 200.

The shared key is read from the environment variable TRAILRIG_RECORDKEY, or
else from "recordKey" in the game's settings file (--settings). It is never
taken from the command line, where other users could read it, and never
written to the log.

    python3 tools/record_endpoint.py [--host 127.0.0.1] [--port 8765]
                                     [--store records.jsonl] [--settings FILE]

--port 0 takes a free port. The first line on standard output names the
address the server listens on, e.g.
    record endpoint listening on http://127.0.0.1:8765/addrecord.php?
"""

import argparse
import datetime
import hashlib
import hmac
import http.server
import json
import os
import re
import sys
import threading
import urllib.parse

MAX_UAID = 256
MAX_FIELDS = 16
TYPE_RE = re.compile(r"^-?[0-9]{1,10}$")


class RecordStore:
    """Append-only JSON-lines file; one writer at a time."""

    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()

    def append(self, record):
        line = json.dumps(record, ensure_ascii=False, sort_keys=True) + "\n"
        with self.lock:
            with open(self.path, "a", encoding="utf-8") as f:
                f.write(line)
                f.flush()
                os.fsync(f.fileno())


def check_record(query, key):
    """Returns (status, reason, record or None) for a query string."""
    try:
        fields = urllib.parse.parse_qs(query, keep_blank_values=True, strict_parsing=False,
                                       encoding="utf-8", errors="strict",
                                       max_num_fields=MAX_FIELDS)
    except (ValueError, UnicodeDecodeError):
        return 400, "unreadable query", None
    for name, values in fields.items():
        if len(values) != 1:
            return 400, "repeated field " + name, None
    got_hash = fields.get("hash", [None])[0]
    if not got_hash:
        return 403, "missing hash", None
    if "uaid" not in fields or "type" not in fields:
        return 400, "missing uaid or type", None
    uaid = fields["uaid"][0]
    type_text = fields["type"][0]
    if len(uaid) > MAX_UAID:
        return 400, "uaid too long", None
    if not TYPE_RE.match(type_text) or not -2**31 <= int(type_text) < 2**31:
        return 400, "type is not a 32-bit decimal integer", None
    expected = hashlib.md5((uaid + type_text + key).encode("utf-8")).hexdigest()
    if not hmac.compare_digest(expected.encode("ascii"), got_hash.lower().encode("ascii", "replace")):
        return 403, "wrong hash", None
    return 200, "accepted", {"uaid": uaid, "type": int(type_text)}


def make_handler(key, store):
    class Handler(http.server.BaseHTTPRequestHandler):
        server_version = "TrailrigRecord/1"
        timeout = 10  # a client that stalls does not hold a thread for ever

        def do_GET(self):
            parts = urllib.parse.urlsplit(self.path)
            if parts.path != "/addrecord.php":
                return self.answer(404, "no such page")
            status, reason, record = check_record(parts.query, key)
            if record is not None:
                record["received"] = datetime.datetime.now(datetime.timezone.utc).isoformat()
                record["peer"] = self.client_address[0]
                try:
                    store.append(record)
                except OSError as e:
                    sys.stderr.write("record store %s: %s\n" % (store.path, e.strerror))
                    return self.answer(500, "cannot store the record")
            self.answer(status, reason)

        def answer(self, status, reason):
            body = (reason + "\n").encode("utf-8")
            try:
                self.send_response(status)
                self.send_header("Content-Type", "text/plain; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
            except ConnectionError:
                reason += " (the client left before the answer)"
            sys.stderr.write("record %s: %d %s\n" % (self.client_address[0], status, reason))

        def log_message(self, fmt, *args):
            pass  # answer() logs one line per request, without the query

    return Handler


def read_key(settings_path):
    key = os.environ.get("TRAILRIG_RECORDKEY")
    if key:
        return key
    try:
        with open(settings_path, encoding="utf-8") as f:
            key = json.load(f).get("recordKey", "")
    except (OSError, ValueError) as e:
        sys.exit("record endpoint: cannot read the shared key from %s: %s" % (settings_path, e))
    if not isinstance(key, str) or not key:
        sys.exit("record endpoint: no shared key (TRAILRIG_RECORDKEY or recordKey in %s)" % settings_path)
    return key


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--host", default="127.0.0.1", help="address to listen on (default loopback)")
    ap.add_argument("--port", type=int, default=8765, help="0 takes a free port")
    ap.add_argument("--store", default="records.jsonl", help="file the accepted records are appended to")
    ap.add_argument("--settings", default=os.path.join(here, "..", "assets", "settings.json"),
                    help="settings file holding recordKey when TRAILRIG_RECORDKEY is not set")
    args = ap.parse_args()
    key = read_key(args.settings)
    if not re.fullmatch(r"[a-z]{12}", key):
        sys.stderr.write("record endpoint: warning: the shared key is not 12 lower-case letters\n")
    server = http.server.ThreadingHTTPServer((args.host, args.port), make_handler(key, RecordStore(args.store)))
    server.daemon_threads = True
    host, port = server.server_address[:2]
    print("record endpoint listening on http://%s:%d/addrecord.php?" % (host, port), flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    main()
