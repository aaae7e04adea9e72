"""A loopback FTP server for the upload tests (pyftpdlib).

Listens on 127.0.0.1 at a free port, which it writes to --port-file once it
accepts connections. --throttle limits what it reads per second, so that a
test can act in the middle of a transfer; --disk-full-after makes every
upload fail with ENOSPC once that many bytes of it were written;
--refuse-pwd answers every PWD with an error.
"""
import argparse
import errno
import logging
import os

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.log import config_logging
from pyftpdlib.servers import FTPServer

parser = argparse.ArgumentParser()
parser.add_argument("--home", required=True)
parser.add_argument("--user", required=True)
parser.add_argument("--password", required=True)
parser.add_argument("--port-file", required=True)
parser.add_argument("--throttle", type=int, default=0)
parser.add_argument("--disk-full-after", type=int, default=-1)
parser.add_argument("--refuse-pwd", action="store_true")
args = parser.parse_args()


class FullDisk:
    def __init__(self, file, room):
        self._file = file
        self._room = room

    def write(self, data):
        if len(data) > self._room:
            raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC))
        self._room -= len(data)
        return self._file.write(data)

    def __getattr__(self, name):
        return getattr(self._file, name)


class FileSystem(AbstractedFS):
    def open(self, filename, mode):
        file = super().open(filename, mode)
        if args.disk_full_after >= 0 and ("w" in mode or "a" in mode):
            return FullDisk(file, args.disk_full_after)
        return file


authorizer = DummyAuthorizer()
authorizer.add_user(args.user, args.password, args.home, perm="elradfmw")
class Handler(FTPHandler):
    def ftp_PWD(self, line):
        if args.refuse_pwd:
            self.respond("550 The current directory is not told.")
        else:
            super().ftp_PWD(line)


handler = Handler
handler.authorizer = authorizer
handler.abstracted_fs = FileSystem
handler.auth_failed_timeout = 0  # a wrong password is answered at once
config_logging(level=logging.WARNING)
if args.throttle:
    dtp = ThrottledDTPHandler
    dtp.read_limit = args.throttle
    handler.dtp_handler = dtp
server = FTPServer(("127.0.0.1", 0), handler)
port = server.socket.getsockname()[1]
with open(args.port_file + ".tmp", "w") as out:
    out.write(str(port))
os.rename(args.port_file + ".tmp", args.port_file)
server.serve_forever()
