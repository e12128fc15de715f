"""A stand-in for the desktop's web browser: opened by GIO for https addresses. It follows the sign-in page's
302 to the loopback redirect (plain HTTP on 127.0.0.1) and appends what it did to $FAKE_BROWSER_LOG.
$FAKE_BROWSER_STATE replaces the state the sign-in page sent back. With $FAKE_BROWSER_HOLD set, it opens nothing
until that file exists (a person still reading the sign-in page), for at most 60 seconds."""

import json
import os
import ssl
import sys
import time
import urllib.error
import urllib.parse
import urllib.request


def install(data_home, config_home):
    """Makes this script the default handler of http and https addresses for GIO under the given XDG folders."""
    apps = os.path.join(data_home, "applications")
    os.makedirs(apps, exist_ok=True)
    with open(os.path.join(apps, "lumivane-fake-browser.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Fake browser\nExec=%s %s %%u\n"
                "MimeType=x-scheme-handler/https;x-scheme-handler/http;\nNoDisplay=true\n"
                % (sys.executable, os.path.abspath(__file__)))
    os.makedirs(config_home, exist_ok=True)
    with open(os.path.join(config_home, "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\nx-scheme-handler/https=lumivane-fake-browser.desktop\n"
                "x-scheme-handler/http=lumivane-fake-browser.desktop\n")


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


def main():
    uri = sys.argv[1]
    hold = os.environ.get("FAKE_BROWSER_HOLD")
    deadline = time.time() + 60
    while hold and not os.path.exists(hold) and time.time() < deadline:
        time.sleep(0.05)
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


if __name__ == "__main__":
    main()
