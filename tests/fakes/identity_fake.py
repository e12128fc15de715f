"""Fake identity platform and cloud revoke endpoint over TLS on 127.0.0.1 (python3 standard library only).

Account methods: POST /v1/accounts:createAuthUri, POST /v1/accounts:signInWithIdp; GET /authorize (the sign-in
page: 302 to the continueUri with state, code and scope); POST /v1/token (rotating refresh tokens);
POST /v1/auth/revoke. Every request is recorded. `plan[name]` holds behaviours used once each, in order, for the
next calls of that endpoint: {"status": N}, {"stall": seconds}, {"body": text} (non-JSON, duplicate keys...),
{"truncate": True}, {"reset": True}, {"redirect": url}, {"json": object}. With `log_path`, every request is
also appended to that file as a JSON line, for tests in another process.
"""

import json
import secrets
import socket
import ssl
import struct
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class IdentityFake:
    def __init__(self, cert_file, key_file, log_path=None):
        self.requests = []
        self.log_path = log_path
        self.plan = {}
        self.sessions = {}  # sessionId -> {"state", "continue", "code"}
        self.refresh_tokens = {}  # live refresh token -> user id
        self.users = {"u-1": {"email": "ana@example.test", "displayName": "Ana"}}
        self.id_tokens = []
        self.lock = threading.Lock()
        fake = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                fake._handle(self, "GET")

            def do_POST(self):
                fake._handle(self, "POST")

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert_file, key_file)
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.port = self.server.server_address[1]
        self.base = "https://127.0.0.1:%d" % self.port
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()

    def program_env(self, ca_file, api_key):
        """The environment of a program whose sign-in, refresh and revoke reach this fake."""
        return {"VITE_IDENTITY_PLATFORM_API_KEY": api_key, "VITE_RUMA_ID_PROJECT_ID": "proj",
                "VITE_RUMA_ID_TENANT_ID": "tenant-7", "VITE_OIDC_SCOPES": "openid  email",
                "VITE_API_BASE_URL": self.base + "/api/",
                "LUMIVANE_IDENTITY_ACCOUNTS_URL": self.base + "/ignored/path",
                "LUMIVANE_IDENTITY_TOKEN_URL": self.base, "LUMIVANE_TLS_CA_FILE": ca_file}

    def calls(self, name):
        with self.lock:
            return [r for r in self.requests if r["name"] == name]

    def add_refresh_token(self, user_id):
        token = "rt-" + secrets.token_hex(16)
        self.refresh_tokens[token] = user_id
        return token

    # ---- plumbing ---------------------------------------------------------------------------------------

    def _handle(self, handler, method):
        parsed = urllib.parse.urlsplit(handler.path)
        length = int(handler.headers.get("Content-Length") or 0)
        body = handler.rfile.read(length).decode("utf-8", "replace") if length else ""
        names = {
            "/v1/accounts:createAuthUri": "createAuthUri",
            "/v1/accounts:signInWithIdp": "signInWithIdp",
            "/v1/token": "token",
            "/v1/auth/revoke": "revoke",
            "/authorize": "authorize",
        }
        name = names.get(parsed.path, "other")
        record = {"name": name, "method": method, "path": handler.path, "query": parsed.query,
                  "headers": dict(handler.headers.items()), "body": body}
        with self.lock:
            self.requests.append(record)
            if self.log_path:
                with open(self.log_path, "a") as log:
                    log.write(json.dumps(record) + "\n")
            step = (self.plan.get(name) or [None]).pop(0) if self.plan.get(name) else None
        if step is not None:
            if "stall" in step:
                time.sleep(step["stall"])
            if step.get("reset"):
                handler.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                handler.connection.close()
                return
            if "redirect" in step:
                return self._send(handler, 302, "", extra={"Location": step["redirect"]})
            if "status" in step and "json" not in step and "body" not in step:
                return self._send(handler, step["status"], "")
            if "json" in step or "body" in step:
                text = step["body"] if "body" in step else json.dumps(step["json"])
                return self._send(handler, step.get("status", 200), text, truncate=step.get("truncate", False))
        getattr(self, "_" + name)(handler, parsed, body)

    def _send(self, handler, status, text, extra=None, truncate=False, content_type="application/json"):
        data = text.encode("utf-8")
        handler.send_response(status)
        handler.send_header("Content-Type", content_type)
        handler.send_header("Content-Length", str(len(data) + (100 if truncate else 0)))
        for key, value in (extra or {}).items():
            handler.send_header(key, value)
        handler.end_headers()
        handler.wfile.write(data)
        handler.wfile.flush()
        if truncate:
            handler.close_connection = True

    # ---- endpoints --------------------------------------------------------------------------------------

    def _createAuthUri(self, handler, parsed, body):
        request = json.loads(body)
        session_id = "sid-" + secrets.token_hex(12)
        state = "st-" + secrets.token_hex(8)
        self.sessions[session_id] = {"state": state, "continue": request["continueUri"], "code": None}
        auth_uri = "%s/authorize?%s" % (self.base, urllib.parse.urlencode({"state": state, "sid": session_id}))
        self._send(handler, 200, json.dumps({"kind": "x", "authUri": auth_uri, "sessionId": session_id}))

    def _authorize(self, handler, parsed, body):
        query = dict(urllib.parse.parse_qsl(parsed.query))
        session = self.sessions[query["sid"]]
        session["code"] = "code-" + secrets.token_hex(8)
        target = "%s?state=%s&code=%s&scope=%s" % (session["continue"], query["state"], session["code"],
                                                   "openid%20email+profile")
        self._send(handler, 302, "", extra={"Location": target}, content_type="text/html")

    def _signInWithIdp(self, handler, parsed, body):
        request = json.loads(body)
        session = self.sessions.get(request.get("sessionId"))
        query = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(request.get("requestUri", "")).query))
        if session is None or session["code"] is None or query.get("code") != session["code"]:
            return self._send(handler, 400, json.dumps({"error": {"message": "INVALID_IDP_RESPONSE"}}))
        session["code"] = None  # one use
        user_id = "u-1"
        id_token = "idt-" + secrets.token_hex(16)
        self.id_tokens.append(id_token)
        reply = {"idToken": id_token, "refreshToken": self.add_refresh_token(user_id), "expiresIn": "3600",
                 "localId": user_id, "email": self.users[user_id]["email"],
                 "displayName": self.users[user_id]["displayName"], "photoUrl": None}
        self._send(handler, 200, json.dumps(reply))

    def _token(self, handler, parsed, body):
        form = dict(urllib.parse.parse_qsl(body))
        user_id = self.refresh_tokens.pop(form.get("refresh_token", ""), None)
        if form.get("grant_type") != "refresh_token" or user_id is None:
            return self._send(handler, 400, json.dumps({"error": {"message": "INVALID_REFRESH_TOKEN"}}))
        id_token = "idt-" + secrets.token_hex(16)
        self.id_tokens.append(id_token)
        reply = {"id_token": id_token, "refresh_token": self.add_refresh_token(user_id), "expires_in": "3600",
                 "user_id": user_id, "token_type": "Bearer"}
        self._send(handler, 200, json.dumps(reply))

    def _revoke(self, handler, parsed, body):
        self._send(handler, 204, "")

    def _other(self, handler, parsed, body):
        self._send(handler, 404, "")
