#!/usr/bin/python3
"""Drives a real FTP client (Python's ftplib) through a list of steps given as JSON and
prints what the server answered to each, as JSON. Used by the server tests.

Steps: ["login", user, password], ["cmd", "PWD"], ["stor", "NAME", local_path],
["appe", "NAME", local_path], ["lines", "LIST"], ["nlst"], ["mlsd"], ["retr", "NAME"],
["login_timed", user, password] (also reports the seconds the answer took),
["alive"] (whether the control connection still answers).
"""
import ftplib
import json
import sys
import time


def main():
    host, port, steps = sys.argv[1], int(sys.argv[2]), json.loads(sys.argv[3])
    ftp = ftplib.FTP()
    ftp.encoding = "utf-8"
    results = [{"greeting": ftp.connect(host, port, timeout=30)}]
    for step in steps:
        kind = step[0]
        try:
            if kind == "login":
                results.append(ftp.login(step[1], step[2]))
            elif kind == "login_timed":
                started = time.monotonic()
                try:
                    reply = ftp.login(step[1], step[2])
                except ftplib.Error as e:
                    reply = str(e)
                results.append({"reply": reply, "seconds": time.monotonic() - started})
            elif kind == "cmd":
                results.append(ftp.sendcmd(step[1]))
            elif kind in ("stor", "appe"):
                with open(step[2], "rb") as f:
                    results.append(ftp.storbinary("%s %s" % (kind.upper(), step[1]), f))
            elif kind == "lines":
                lines = []
                reply = ftp.retrlines(step[1], lines.append)
                results.append({"lines": lines, "reply": reply})
            elif kind == "nlst":
                results.append({"names": ftp.nlst()})
            elif kind == "mlsd":
                results.append({"entries": [name for name, _ in ftp.mlsd()]})
            elif kind == "retr":
                chunks = []
                results.append(ftp.retrbinary("RETR " + step[1], chunks.append))
            elif kind == "alive":
                results.append(ftp.sendcmd("NOOP"))
            else:
                results.append("unknown step " + kind)
        except (ftplib.Error, OSError, EOFError) as e:
            results.append({"error": str(e) or type(e).__name__})
    try:
        ftp.close()
    except OSError:
        pass
    print(json.dumps(results))


if __name__ == "__main__":
    main()
