"""A stand-in for the desktop's web browser: opened by GIO for https addresses. It follows the sign-in page's
302 to the loopback redirect (plain HTTP on 127.0.0.1) and appends what it did to $FAKE_BROWSER_LOG.
$FAKE_BROWSER_STATE replaces the state the sign-in page sent back."""

import json
import os
import ssl
import sys
import urllib.error
import urllib.parse
import urllib.request


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


def main():
    uri = sys.argv[1]
    log = {"opened": uri}
    context = ssl.create_default_context(cafile=os.environ.get("LUMIVANE_TLS_CA_FILE"))
    opener = urllib.request.build_opener(NoRedirect, urllib.request.HTTPSHandler(context=context))
    try:
        opener.open(uri, timeout=10)
        log["error"] = "the sign-in page did not redirect"
    except urllib.error.HTTPError as reply:
        location = reply.headers.get("Location")
        if os.environ.get("FAKE_BROWSER_STATE"):
            parts = urllib.parse.urlsplit(location)
            query = [(k, os.environ["FAKE_BROWSER_STATE"] if k == "state" else v)
                     for k, v in urllib.parse.parse_qsl(parts.query)]
            location = urllib.parse.urlunsplit(parts._replace(query=urllib.parse.urlencode(query)))
        log["redirect"] = location
        with urllib.request.urlopen(location, timeout=10) as page:
            log["page"] = page.read().decode("utf-8")
    with open(os.environ["FAKE_BROWSER_LOG"], "a") as out:
        out.write(json.dumps(log) + "\n")


main()
