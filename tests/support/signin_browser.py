#!/usr/bin/python3
"""Plays the desktop's web browser for the sign-in tests: opens the page it is given, signs
in through the provider's own forms (the login form, then the consent form) and follows
the redirect, as a person at a browser would, to the program's loopback port. Each run
appends one line to the record file: "signed in", or "error STATUS TEXT" with the page's
error when the provider refuses (the page's text, tags removed)."""
import argparse
import html
import http.cookiejar
import re
import sys
import urllib.error
import urllib.parse
import urllib.request


def page_text(body):
    body = re.sub(r"<(style|script)\b.*?</\1>", " ", body, flags=re.S | re.I)
    return " ".join(html.unescape(re.sub(r"<[^>]*>", " ", body)).split())


def first_form(body):
    match = re.search(r"<form\b([^>]*)>(.*?)</form>", body, re.S | re.I)
    if not match:
        return None
    action = re.search(r'action="([^"]*)"', match.group(1))
    fields = {}
    for tag in re.findall(r"<input\b[^>]*>", match.group(2), re.I):
        name = re.search(r'name="([^"]*)"', tag)
        value = re.search(r'value="([^"]*)"', tag)
        if name:
            fields[html.unescape(name.group(1))] = html.unescape(value.group(1)) if value else ""
    return html.unescape(action.group(1)) if action else "", fields


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--user", required=True)
    parser.add_argument("--record", required=True)
    parser.add_argument("url")
    args = parser.parse_args()
    opener = urllib.request.build_opener(
        urllib.request.HTTPCookieProcessor(http.cookiejar.CookieJar()))
    url, data, outcome = args.url, None, "error no page"
    for _ in range(10):
        try:
            with opener.open(url, data, timeout=30) as response:
                url = response.geturl()
                body = response.read().decode("utf-8", "replace")
        except urllib.error.HTTPError as e:
            outcome = "error %d %s" % (e.code, page_text(e.read().decode("utf-8", "replace")))
            break
        except OSError as e:
            outcome = "error %s" % e
            break
        form = first_form(body)
        if form is None:
            outcome = "signed in"
            break
        action, fields = form
        if "login" in fields:
            fields["login"] = args.user
        if "password" in fields:
            fields["password"] = "any password"
        url = urllib.parse.urljoin(url, action)
        data = urllib.parse.urlencode(fields).encode()
    with open(args.record, "a") as record:
        record.write(outcome + "\n")
    return 0


sys.exit(main())
