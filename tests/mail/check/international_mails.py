#!/usr/bin/env python3
"""Writes one result mail to stdout as a mail program of today writes it: non-ASCII Subject
and From as RFC 2047 encoded words, a non-ASCII attachment name as an RFC 2231 parameter.
The argument names the mail."""
import sys
from email.message import EmailMessage
from email.policy import SMTP

MAILS = {
    # A host's result mail in German.
    "german": {
        "From": "Jürgen Müller <host@example.org>",
        "Subject": "Ergebnisse für Zug 3 – Nordmark",
        "attachment": "spieler3 ärger.rst",
    },
    # Cyrillic and Greek letters, whose capitals differ from the small ones.
    "cyrillic": {
        "From": "Ведущий Игры <host@example.org>",
        "Subject": "РЕЗУЛЬТАТ ΑΓΏΝΑΣ 7",
        "attachment": "игрок3.rst",
    },
}

def main():
    mail = MAILS[sys.argv[1]]
    message = EmailMessage(policy=SMTP)
    message["From"] = mail["From"]
    message["To"] = "player3@example.org"
    message["Subject"] = mail["Subject"]
    message["Message-ID"] = "<" + sys.argv[1] + "@example.org>"
    message.set_content("Turn results attached.\n")
    message.add_attachment(bytes(range(64)), maintype="application", subtype="octet-stream",
                           filename=mail["attachment"])
    sys.stdout.buffer.write(message.as_bytes())

main()
