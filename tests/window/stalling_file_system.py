# SPDX-License-Identifier: MIT
"""A FUSE file system that shows a folder as a network share can behave, for the window tests:

- a read of a file beside which the folder holds "<name>.stall" never returns (a share that
  stops answering); "stalls-after-4k-<name>" answers its first 4 KB and then stalls; reads
  reach it as the program makes them, without the kernel's cache (direct_io);
- no new file may be created in it (EACCES), while its files may be written: the upload file
  is then written in place;
- it sets no space aside (no fallocate: EOPNOTSUPP), as sshfs and older NFS;
- every opening of a file is logged, one line with its name, to the log file.

usage: stalling_file_system.py FOLDER MOUNT_POINT OPEN_LOG
Runs in the foreground until it is unmounted or ended; the stalled reads end with it.
"""

import ctypes
import errno
import os
import signal
import sys
import threading

from fusepy import FUSE, FuseOSError, Operations

STALLS_AFTER_4K = "stalls-after-4k-"


class StallingFolder(Operations):
    def __init__(self, folder, open_log):
        self.folder = folder
        self.open_log = open_log
        self.log_lock = threading.Lock()
        self.never = threading.Event()

    def _real(self, path):
        return os.path.join(self.folder, path.lstrip("/"))

    def getattr(self, path, fh=None):
        try:
            status = os.lstat(self._real(path))
        except OSError as error:
            raise FuseOSError(error.errno)
        return {key: getattr(status, key) for key in (
            "st_mode", "st_nlink", "st_size", "st_uid", "st_gid", "st_atime", "st_mtime", "st_ctime")}

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self._real(path))

    def statfs(self, path):
        status = os.statvfs(self._real(path))
        return {key: getattr(status, key) for key in (
            "f_bsize", "f_frsize", "f_blocks", "f_bfree", "f_bavail", "f_files", "f_ffree", "f_namemax")}

    def open(self, path, flags):
        with self.log_lock, open(self.open_log, "a", encoding="utf-8") as log:
            log.write(os.path.basename(path) + "\n")
        try:
            return os.open(self._real(path), flags & ~os.O_NONBLOCK)
        except OSError as error:
            raise FuseOSError(error.errno)

    def create(self, path, mode, fi=None):
        raise FuseOSError(errno.EACCES)

    def read(self, path, size, offset, fh):
        if os.path.basename(path).startswith(STALLS_AFTER_4K):
            if offset >= 4096:
                self.never.wait()
            size = min(size, 4096 - offset)
        if os.path.exists(self._real(path) + ".stall"):
            self.never.wait()
        return os.pread(fh, size, offset)

    def write(self, path, data, offset, fh):
        return os.pwrite(fh, data, offset)

    def truncate(self, path, length, fh=None):
        os.truncate(self._real(path), length)

    def fsync(self, path, datasync, fh):
        os.fsync(fh)

    def flush(self, path, fh):
        return 0

    def release(self, path, fh):
        os.close(fh)


def end_with_the_parent():
    """Has the kernel end this process when the test that started it ends, on any path: a
    file system left behind would keep the program's stalled reads waiting."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
    if os.getppid() == 1:
        sys.exit(1)


if __name__ == "__main__":
    end_with_the_parent()
    FUSE(StallingFolder(sys.argv[1], sys.argv[3]), sys.argv[2], foreground=True, direct_io=True)
