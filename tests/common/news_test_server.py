#!/usr/bin/env python3
"""Local HTTP server for the news checker's tests.

Serves fixed replies by path on 127.0.0.1 and prints its port on the first line of stdout.
Every request's method and path are appended to the log file given as the first argument.

  /feed/<name>.qnn      the feed (version 9.0.0, id "update-900#new")
  /old/<name>.qnn       a feed naming the current version
  /notfound/...         404 with a body that is a valid feed
  /servererror/...      500 with a body that is a valid feed
  /huge/...             200 with a 10 MB body that starts like a feed
  /notxml/...           200 with a body that is not XML
  /badutf8/...          200 with a feed cut off inside a UTF-8 sequence
  /errorword/...        200 with a feed whose id contains "Error"
  /stall/...            accepts, reads the request and never answers
  /trickle/...          sends headers, then one byte every few seconds
  /redirect/<rest>      302 to /feed/<rest>
  /bodyfile/...         200 with the bytes of the file named by MURMEL_NEWS_TEST_BODY
"""
import http.server
import os
import socketserver
import sys
import threading
import time

LOG = sys.argv[1] if len(sys.argv) > 1 else None
log_lock = threading.Lock()

FEED = b'<?xml version="1.0" encoding="UTF-8"?>\n<QuenlowNews latestVersion="9.0.0" itemId="update-900#new">\n</QuenlowNews>\n'
OLD = b'<?xml version="1.0" encoding="UTF-8"?>\n<QuenlowNews latestVersion="1.1.2" itemId="update-112#new"/>\n'
ERRORWORD = b'<QuenlowNews latestVersion="9.0.0" itemId="Error-900#new"/>'
NOTXML = b'this is not a feed at all\n'
BADUTF8 = b'<QuenlowNews latestVersion="9.0.0" itemId="x\xec'


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self):
        if LOG:
            with log_lock, open(LOG, "a") as f:
                f.write("%s %s\n" % (self.command, self.path))

    def reply(self, status, body, content_type="application/xml"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)
        self.record()
        p = self.path
        if p.startswith("/feed/"):
            self.reply(200, FEED)
        elif p.startswith("/old/"):
            self.reply(200, OLD)
        elif p.startswith("/notfound/"):
            self.reply(404, FEED)
        elif p.startswith("/servererror/"):
            self.reply(500, FEED)
        elif p.startswith("/huge/"):
            self.reply(200, b'<QuenlowNews latestVersion="9.0.0" itemId="#new">' + b"x" * (10 * 1024 * 1024) + b"</QuenlowNews>")
        elif p.startswith("/notxml/"):
            self.reply(200, NOTXML, "text/plain")
        elif p.startswith("/badutf8/"):
            self.reply(200, BADUTF8)
        elif p.startswith("/errorword/"):
            self.reply(200, ERRORWORD)
        elif p.startswith("/stall/"):
            time.sleep(3600)
        elif p.startswith("/trickle/"):
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.flush()
            for _ in range(1000):
                self.wfile.write(b" ")
                self.wfile.flush()
                time.sleep(3)
        elif p.startswith("/bodyfile/"):
            with open(os.environ["MURMEL_NEWS_TEST_BODY"], "rb") as f:
                self.reply(200, f.read())
        elif p.startswith("/redirect/"):
            self.send_response(302)
            self.send_header("Location", "/feed/" + p[len("/redirect/"):])
            self.send_header("Content-Length", "0")
            self.end_headers()
        else:
            self.reply(404, b"not here")

    do_GET = handle_any
    do_POST = handle_any


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


server = Server(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
