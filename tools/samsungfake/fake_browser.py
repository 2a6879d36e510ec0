#!/usr/bin/env python3
"""A browser stand-in for the sign-in tests: started with the sign-in URL as its one argument (as
VELMORA_BROWSER names it), it loads the page, follows its redirects and, as a browser runs the
page's script, sends the form the page ends with to the callback.

FAKE_BROWSER_MODE picks what it does (default post):
  post                  POST the page's form (application/x-www-form-urlencoded)
  get                   the same fields as a GET query
  other-state           POST with a state that is not the one in the URL
  other-state-then-post first that, then the right one
  malformed-code        POST with a code that is no JSON
  silent                load the page and never call back
FAKE_BROWSER_LOG, when set, names a file that gets one line per callback: the mode, the status
and the page's text. Exits 0 once done, 1 when the page or the callback failed.
"""
import html.parser
import os
import secrets
import sys
import urllib.error
import urllib.parse
import urllib.request


class FormReader(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.method, self.action, self.fields = None, None, []

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "form" and self.action is None:
            self.method, self.action = (attrs.get("method") or "get").lower(), attrs.get("action")
        elif tag == "input" and self.action is not None and attrs.get("name"):
            self.fields.append((attrs["name"], attrs.get("value") or ""))


def log(line):
    path = os.environ.get("FAKE_BROWSER_LOG")
    if path:
        with open(path, "a", encoding="utf-8") as f:
            f.write(line.replace("\n", " ") + "\n")


def call_back(mode, action, fields):
    body = urllib.parse.urlencode(fields)
    if mode == "get":
        request = urllib.request.Request(action + "?" + body)
    else:
        request = urllib.request.Request(action, data=body.encode(), method="POST",
                                         headers={"Content-Type": "application/x-www-form-urlencoded"})
    try:
        with urllib.request.urlopen(request, timeout=30) as answer:
            status, page = answer.status, answer.read().decode("utf-8", errors="replace")
    except urllib.error.HTTPError as e:
        status, page = e.code, e.read().decode("utf-8", errors="replace")
    except OSError as e:
        log("%s no answer: %s" % (mode, e))
        return False
    log("%s %d %s" % (mode, status, page))
    return status == 200


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: fake_browser.py URL")
    mode = os.environ.get("FAKE_BROWSER_MODE", "post")
    try:
        with urllib.request.urlopen(sys.argv[1], timeout=30) as answer:
            page = answer.read().decode("utf-8")
    except OSError as e:
        log("page failed: %s" % e)
        return 1
    form = FormReader()
    form.feed(page)
    if form.action is None or form.method != "post":
        log("page has no form to post: %s" % page)
        return 1
    if mode == "silent":
        log("silent")
        return 0
    fields = dict(form.fields)
    ours = list(fields.items())
    if mode.startswith("other-state"):
        stranger = dict(fields, state=secrets.token_urlsafe(24))
        call_back("other-state", form.action, list(stranger.items()))
        if mode == "other-state":
            return 0
        mode = "post"
    if mode == "malformed-code":
        ours = list(dict(fields, code="%7Bnot%20json").items())
    return 0 if call_back(mode, form.action, ours) else 1


if __name__ == "__main__":
    sys.exit(main())
