#!/usr/bin/env python3
"""A stand-in for Samsung's account sign-in page and TV certificate service, on loopback, for tests.

It plays what the public facts say of both and checks every request strictly: the sign-in URL's
parameters; the certificate requests' multipart fields and file parts, the access token and user
id it handed out, and the CSRs (signature, RSA 2048 key, subject, subjectAltName). It issues from
throwaway CAs made at start (a root and "VD DEVELOPER Partner CA Class"; a root and an author CA)
and answers leaf + CA as PEM. Errors are played on demand with --fail.

    fake_samsung.py --dir DIR [--port N] [--email ADDR] [--fail ROUTE=STATUS ...] [--tls] [--token TOKEN:USER]

DIR receives the CAs (partner-ca.pem, partner-root.pem, author-ca.pem, author-root.pem) and
requests.log, one JSON line per certificate request with what was checked. The first line on
standard output names the address: "fake_samsung: listening on http://127.0.0.1:PORT".
Needs Python 3 and the openssl command.
"""
import argparse
import html
import json
import os
import re
import secrets
import ssl
import subprocess
import sys
import tempfile
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

CLIENT_ID = "v285zxnl3h"
REDIRECT = "http://localhost:4794/signin/callback"
SIGNIN_PATH = re.compile(r"^/accounts/[0-9a-f]{32}/signInGate$")
DUID = re.compile(r"^[A-Za-z0-9]{10,64}$")
MAX_DEVICES = 10
BODY_LIMIT = 256 * 1024

ERRORS = {
    400: ("MissingParameterException", "201", "Userid or accesstoken token is required."),
    401: ("BadCredentialsException", "301", "Either userid or accesstoken is incorrect."),
    # What the service says on 403 is not known; installers read the status alone.
    403: ("AccessDeniedException", "403", "Too many requests."),
}


def openssl(*args, data=None):
    done = subprocess.run(["openssl", *args], input=data, capture_output=True)
    if done.returncode != 0:
        raise RuntimeError("openssl %s: %s" % (args[0], done.stderr.decode(errors="replace").strip()))
    return done.stdout


class Authority:
    """A throwaway root and the CA under it that signs the leaves."""

    def __init__(self, folder, name, root_cn, ca_cn):
        self.folder = folder
        root_key, root = self.path(name + "-root.key"), self.path(name + "-root.pem")
        self.key, self.cert = self.path(name + "-ca.key"), self.path(name + "-ca.pem")
        ext = self.path(name + "-ca.ext")
        with open(ext, "w") as f:
            f.write("basicConstraints=critical,CA:TRUE,pathlen:0\nkeyUsage=critical,keyCertSign,cRLSign\n"
                    "subjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid\n")
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", root_key, "-out", root,
                "-subj", "/CN=" + root_cn, "-days", "3650", "-sha256")
        csr = openssl("req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", self.key, "-subj", "/CN=" + ca_cn)
        openssl("x509", "-req", "-CA", root, "-CAkey", root_key, "-set_serial", "2", "-days", "3650", "-sha256",
                "-extfile", ext, "-out", self.cert, data=csr)
        self.cert_pem = open(self.cert).read()

    def path(self, name):
        return os.path.join(self.folder, name)

    def issue(self, csr_pem, leaf_ext):
        with tempfile.TemporaryDirectory() as work:
            ext = os.path.join(work, "leaf.ext")
            with open(ext, "w") as f:
                f.write(leaf_ext)
            leaf = openssl("x509", "-req", "-CA", self.cert, "-CAkey", self.key, "-set_serial",
                           str(secrets.randbits(63)), "-days", "365", "-sha256", "-extfile", ext,
                           data=csr_pem.encode())
        return leaf.decode() + self.cert_pem


class Rejected(Exception):
    def __init__(self, status, detail):
        super().__init__(detail)
        self.status, self.detail = status, detail


def parse_multipart(content_type, body):
    """The form's fields as {name: (filename or None, part content type or None, bytes)}."""
    match = re.fullmatch(r'multipart/form-data;\s*boundary="?([0-9A-Za-z\'()+_,./:=?-]{1,70})"?', content_type or "")
    if not match:
        raise Rejected(400, "not multipart/form-data with a boundary: %r" % content_type)
    delimiter = b"--" + match.group(1).encode()
    if not body.startswith(delimiter + b"\r\n"):
        raise Rejected(400, "the body does not open with the boundary")
    end = body.find(b"\r\n" + delimiter + b"--")
    if end < 0 or body[end + len(delimiter) + 4:] not in (b"", b"\r\n"):
        raise Rejected(400, "the body does not close with the boundary")
    fields = {}
    for part in body[len(delimiter) + 2:end].split(b"\r\n" + delimiter + b"\r\n"):
        head, sep, content = part.partition(b"\r\n\r\n")
        if not sep:
            raise Rejected(400, "a part without a blank line after its headers")
        headers = {}
        for line in head.decode("ascii").split("\r\n"):
            name, colon, value = line.partition(":")
            if not colon:
                raise Rejected(400, "bad part header %r" % line)
            headers[name.strip().lower()] = value.strip()
        disposition = re.fullmatch(r'form-data;\s*name="([^"]+)"(?:;\s*filename="([^"]*)")?',
                                   headers.get("content-disposition", ""))
        if not disposition:
            raise Rejected(400, "bad Content-Disposition %r" % headers.get("content-disposition"))
        name, filename = disposition.groups()
        if name in fields:
            raise Rejected(400, "field %s given twice" % name)
        fields[name] = (filename, headers.get("content-type"), content)
    return fields


def read_csr(pem):
    """What the certificate request holds, after checking its signature and its key."""
    if not pem.startswith("-----BEGIN CERTIFICATE REQUEST-----"):
        raise Rejected(400, "the csr part is not a PEM certificate request")
    try:
        openssl("req", "-noout", "-verify", data=pem.encode())
        text = openssl("req", "-noout", "-text", "-nameopt", "RFC2253", data=pem.encode()).decode()
        modulus = openssl("req", "-noout", "-modulus", data=pem.encode()).decode().strip()
    except RuntimeError as e:
        raise Rejected(400, "the CSR does not verify: %s" % e)
    if "Public-Key: (2048 bit)" not in text or "rsaEncryption" not in text:
        raise Rejected(400, "the CSR's key is not RSA 2048")
    algorithm = re.search(r"Signature Algorithm: (\S+)", text).group(1)
    if algorithm not in ("sha256WithRSAEncryption", "sha512WithRSAEncryption"):
        raise Rejected(400, "the CSR is signed with %s" % algorithm)
    subject = re.search(r"Subject: (.*)", text).group(1).strip()
    # The attributes block: attribute names 12 columns in, extension names 16, their values 20.
    block = text[text.index("        Attributes:\n") + 20:text.index("    Signature Algorithm:")]
    attributes = [l.strip() for l in block.splitlines() if re.match(r"^ {12}\S", l) and l.strip() != "(none)"]
    if set(attributes) - {"Requested Extensions:"}:
        raise Rejected(400, "the CSR carries attributes %s" % attributes)
    extensions, san, san_critical = [], None, False
    lines = block.splitlines()
    for i, line in enumerate(lines):
        if re.match(r"^ {16}\S", line):
            name, _, flag = line.strip().partition(": ")
            extensions.append(name.rstrip(":"))
            if name.startswith("X509v3 Subject Alternative Name"):
                san_critical = flag.strip() == "critical"
                san = [e.strip() for e in lines[i + 1].split(",")]
    other = [e for e in extensions if e != "X509v3 Subject Alternative Name"]
    return {
        "subject": subject,
        "san_critical": san_critical,
        "san": san,
        "other_extensions": other,
        "algorithm": algorithm,
        "modulus": modulus,
    }


class Service:
    def __init__(self, args):
        self.email = args.email
        self.folder = args.dir
        self.fail = dict(args.fail or [])
        self.tokens = dict([args.token]) if args.token else {}  # access token -> user id
        self.lock = threading.Lock()
        made = {}
        def make(name, root_cn, ca_cn):
            made[name] = Authority(args.dir, name, root_cn, ca_cn)
        # Both hierarchies at once: four RSA keys take a while on a busy machine.
        builders = [threading.Thread(target=make, args=("partner", "VD DEVELOPER Partner Root Class",
                                                        "VD DEVELOPER Partner CA Class")),
                    threading.Thread(target=make, args=("author", "Tizen Developers Root Class", "Samsung VD Author CA"))]
        for b in builders:
            b.start()
        for b in builders:
            b.join()
        if len(made) != 2:
            raise RuntimeError("the throwaway CAs could not be made")
        self.partner, self.author = made["partner"], made["author"]

    def record(self, entry):
        with self.lock, open(os.path.join(self.folder, "requests.log"), "a") as f:
            f.write(json.dumps(entry) + "\n")

    def sign_in(self, query):
        """The code the page hands the browser for the redirect, and the state it carries."""
        params = urllib.parse.parse_qs(query, keep_blank_values=True, strict_parsing=True)
        def one(name):
            values = params.get(name)
            if not values or len(values) != 1:
                raise Rejected(400, "sign-in without exactly one %s" % name)
            return values[0]
        if one("clientId") != CLIENT_ID:
            raise Rejected(400, "unknown clientId")
        if one("redirect_uri") != REDIRECT:
            raise Rejected(400, "redirect_uri is not the one registered: %r" % one("redirect_uri"))
        if one("tokenType") != "TOKEN":
            raise Rejected(400, "tokenType is not TOKEN")
        one("locale")
        state = one("state")
        if len(state) < 16:
            raise Rejected(400, "the state is too short to be unguessable: %r" % state)
        token, user = secrets.token_urlsafe(32), str(secrets.randbelow(10**10)).zfill(10)
        with self.lock:
            self.tokens[token] = user
        code = {"access_token": token, "token_type": "bearer", "access_token_expires_in": "3600",
                "refresh_token": secrets.token_urlsafe(16), "refresh_token_expires_in": "86400",
                "userId": user, "client_id": CLIENT_ID, "inputEmailID": self.email,
                "api_server_url": "127.0.0.1", "auth_server_url": "127.0.0.1", "close": "true",
                "closedAction": "signInSuccess"}
        return urllib.parse.quote(json.dumps(code)), state

    def certificate(self, route, fields):
        """Checks a certificate request as the service would; returns the PEM answer."""
        def text(name):
            if name not in fields or fields[name][0] is not None:
                raise Rejected(400, "no field %s" % name)
            return fields[name][2].decode()
        expected = {"access_token", "user_id", "platform", "csr"}
        if route == "distributors":
            expected |= {"privilege_level", "developer_type"}
        if set(fields) != expected:
            if not {"access_token", "user_id"} <= set(fields):
                raise Rejected(400, "access_token or user_id missing")
            raise Rejected(422, "fields %s, expected %s" % (sorted(fields), sorted(expected)))
        with self.lock:
            user = self.tokens.get(text("access_token"))
        if user is None or user != text("user_id"):
            raise Rejected(401, "unknown access token or another user's id")
        if text("platform") != "VD":
            raise Rejected(422, "platform is not VD")
        filename, part_type, csr = fields["csr"]
        wanted = route[:-1] + ".csr"
        if filename != wanted or part_type != "application/octet-stream":
            raise Rejected(422, "the csr part is %r (%r), expected %s (application/octet-stream)" %
                           (filename, part_type, wanted))
        info = read_csr(csr.decode("ascii", errors="replace"))
        if route == "authors":
            if info["san"] is not None or info["other_extensions"]:
                raise Rejected(422, "an author CSR asks for extensions")
            answer = self.author.issue(csr.decode(), "basicConstraints=critical,CA:FALSE\n"
                                       "keyUsage=critical,digitalSignature\n")
        else:
            if text("developer_type") != "Individual":
                raise Rejected(422, "developer_type is not Individual")
            if text("privilege_level") != "Partner":
                raise Rejected(422, "this stand-in issues Partner certificates only")
            self.check_distributor(info)
            answer = self.partner.issue(csr.decode(), "basicConstraints=critical,CA:FALSE\n"
                                        "keyUsage=critical,digitalSignature\n"
                                        "subjectAltName=" + ",".join("URI:" + u[4:] for u in info["san"]) + "\n")
        self.record({"route": route, "user_id": user, **{k: v for k, v in info.items() if k != "modulus"},
                     "key": info["modulus"][-16:]})
        return answer

    def check_distributor(self, info):
        if sorted(info["subject"].split(",")) != sorted(["CN=TizenSDK", "emailAddress=" + self.email]):
            raise Rejected(422, "distributor subject %r, expected CN=TizenSDK and the account's e-mail" % info["subject"])
        if info["other_extensions"]:
            raise Rejected(422, "the distributor CSR asks for %s" % info["other_extensions"])
        san = info["san"]
        if san is None or info["san_critical"]:
            raise Rejected(422, "the distributor CSR has no non-critical subjectAltName")
        if san[0] != "URI:URN:tizen:packageid=":
            raise Rejected(422, "the first URI is %r, not URN:tizen:packageid=" % san[0])
        devices = san[1:]
        if not 1 <= len(devices) <= MAX_DEVICES or len(set(devices)) != len(devices):
            raise Rejected(422, "%d device URIs (1 to %d, no repeats)" % (len(devices), MAX_DEVICES))
        for uri in devices:
            if not uri.startswith("URI:URN:tizen:deviceid=") or not DUID.match(uri[len("URI:URN:tizen:deviceid="):]):
                raise Rejected(422, "not a device URI: %r" % uri)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "fake_samsung"

    def log_message(self, format, *args):
        sys.stderr.write("fake_samsung: %s\n" % (format % args))

    def answer(self, status, body, content_type):
        data = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def error_json(self, status, detail):
        name, code, description = ERRORS.get(status, ("ValidationException", str(status), detail))
        self.log_message("%d: %s", status, detail)
        body = {"error": {"name": name, "status": status, "code": code, "description": description}}
        self.answer(status, json.dumps(body), "application/json")

    def do_GET(self):
        path, _, query = self.path.partition("?")
        if not SIGNIN_PATH.match(path):
            return self.answer(404, "not found\n", "text/plain")
        try:
            code, state = self.server.service.sign_in(query)
        except (Rejected, ValueError) as e:
            return self.answer(400, "sign-in refused: %s\n" % e, "text/plain")
        # What the real page ends with once the user has signed in: a form that the browser posts
        # to the redirect on its own.
        page = ('<!DOCTYPE html><html><body onload="document.forms[0].submit()">'
                '<form method="post" action="%s">'
                '<input type="hidden" name="code" value="%s">'
                '<input type="hidden" name="state" value="%s">'
                '</form></body></html>\n') % (html.escape(REDIRECT), html.escape(code), html.escape(state))
        self.answer(200, page, "text/html; charset=utf-8")

    def do_POST(self):
        route = {"/apis/v3/authors": "authors", "/apis/v3/distributors": "distributors"}.get(self.path)
        length = int(self.headers.get("Content-Length") or -1)
        if route is None:
            return self.answer(404, "not found\n", "text/plain")
        if not 0 <= length <= BODY_LIMIT:
            return self.error_json(411, "no Content-Length or too long")
        body = self.rfile.read(length)
        service = self.server.service
        if route in service.fail:
            return self.error_json(service.fail[route], "played on demand")
        try:
            answer = service.certificate(route, parse_multipart(self.headers.get("Content-Type"), body))
        except Rejected as e:
            return self.error_json(e.status, e.detail)
        except (UnicodeDecodeError, ValueError) as e:
            return self.error_json(400, str(e))
        self.answer(200, answer, "application/x-pem-file")


def failure(text):
    route, _, status = text.partition("=")
    if route not in ("authors", "distributors") or not status.isdigit():
        raise argparse.ArgumentTypeError("expected authors=STATUS or distributors=STATUS")
    return route, int(status)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--dir", required=True, help="where the CAs and requests.log go")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--email", default="tester@example.com")
    parser.add_argument("--fail", type=failure, action="append", help="ROUTE=STATUS: answer that route with the error")
    parser.add_argument("--tls", action="store_true", help="serve HTTPS with a certificate no client trusts")
    parser.add_argument("--token", type=lambda t: tuple(t.split(":", 1)) if ":" in t else parser.error("TOKEN:USER"),
                        help="TOKEN:USER: also accept this access token for this user id, as if handed out")
    args = parser.parse_args()
    os.makedirs(args.dir, exist_ok=True)
    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    server.service = Service(args)
    scheme = "http"
    if args.tls:
        key, cert = os.path.join(args.dir, "server.key"), os.path.join(args.dir, "server.pem")
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-subj",
                "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-days", "1")
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
        scheme = "https"
    print("fake_samsung: listening on %s://127.0.0.1:%d" % (scheme, server.server_address[1]), flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
