"""pyftpdlib on loopback with a slow data channel, for uploads that are still running
when the client lets go of them.

Usage: throttled_ftpd.py ROOT PORT USER PASSWORD BYTES_PER_SECOND
"""
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


def main():
    root, port, user, password, rate = sys.argv[1:6]
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elradfmwMT")
    dtp = ThrottledDTPHandler
    dtp.read_limit = int(rate)
    handler = FTPHandler
    handler.authorizer = authorizer
    handler.dtp_handler = dtp
    FTPServer(("127.0.0.1", int(port)), handler).serve_forever()


if __name__ == "__main__":
    main()
