#!/usr/bin/python3
"""A file system that keeps only what was synced, for power-cut tests.

    powercut_fs.py STATE MOUNTPOINT   mount (in the foreground) what STATE holds, after a recovery
    powercut_fs.py recover STATE      only the recovery: STATE as a machine finds it after the cut

STATE/tree is the disk: a file's bytes reach it only through fsync or fdatasync; until then they live in
this process, and killing it (the power cut) loses them. Folder entries are modelled too: a name added,
removed or replaced in a folder is kept, until that folder is fsync'ed, in STATE/log (with a hard link of
a removed or replaced file in STATE/stash), and the recovery that runs before each mount undoes every
such change whose folder was never synced, newest first. So after a cut a new file whose folder was not
synced is gone, a file that was written but not synced is as it was at its last sync (a new one empty),
and a rename whose folder was not synced is undone. Owner, mode and times pass straight through.

A failing disk: when STATE/fail-fsync holds "NAME N", the N-th flush (fsync/fdatasync) of a file named NAME
fails with EIO and keeps nothing of what it should have written (the bytes stay unsynced).

Run it with /usr/bin/python3: Debian's python3-fusepy (module "fusepy", libfuse2).
"""

import errno
import json
import os
import shutil
import stat
import sys

try:
    import fusepy
except ImportError as e:  # the test reports this text
    sys.stderr.write("powercut_fs: python3-fusepy is missing (%s): apt-get install python3-fusepy fuse\n" % e)
    sys.exit(3)


def _join(root, path):
    return os.path.join(root, path.lstrip("/"))


def _split(path):
    parent, name = os.path.split(path.rstrip("/"))
    return parent or "/", name


class Journal:
    """The folder changes not yet synced, in STATE/log, with the stashed files in STATE/stash."""

    def __init__(self, state):
        self.log_path = os.path.join(state, "log")
        self.stash_dir = os.path.join(state, "stash")
        os.makedirs(self.stash_dir, exist_ok=True)
        self.pending = []  # entries not yet made durable by a sync of their folder
        self.seq = 0
        self.log = open(self.log_path, "a", buffering=1)

    def stash(self, real):
        """A hard link of the file at `real`, so a change can be undone; None for a folder."""
        if os.path.isdir(real) and not os.path.islink(real):
            return None
        self.seq += 1
        kept = os.path.join(self.stash_dir, str(self.seq))
        os.link(real, kept, follow_symlinks=False)
        return kept

    def note(self, kind, folder, name, kept=None):
        self.seq += 1
        entry = {"k": kind, "d": folder, "n": name, "s": kept}
        self.pending.append(entry)
        self.log.write(json.dumps(entry) + "\n")
        self.log.flush()

    def synced(self, folder):
        """The folder was fsync'ed: its changes are durable, their stashed files can go."""
        self.log.write(json.dumps({"k": "sync", "d": folder}) + "\n")
        self.log.flush()
        freed = []
        rest = []
        for e in self.pending:
            if e["d"] == folder:
                if e["s"]:
                    freed.append(e["s"])
            else:
                rest.append(e)
        self.pending = rest
        return freed


def recover(state):
    """Undoes every folder change whose folder was not synced before the cut, newest first."""
    tree = os.path.join(state, "tree")
    log_path = os.path.join(state, "log")
    stash_dir = os.path.join(state, "stash")
    pending = []
    if os.path.exists(log_path):
        with open(log_path) as f:
            for line in f:
                try:
                    e = json.loads(line)
                except ValueError:
                    break  # a line torn by the cut: nothing after it was done either
                if e["k"] == "sync":
                    pending = [p for p in pending if p["d"] != e["d"]]
                else:
                    pending.append(e)
    for e in reversed(pending):
        target = _join(os.path.join(tree, e["d"].lstrip("/")), e["n"])
        try:
            if e["k"] == "add":
                if os.path.isdir(target) and not os.path.islink(target):
                    shutil.rmtree(target)
                elif os.path.lexists(target):
                    os.unlink(target)
            elif e["k"] in ("del", "repl"):
                if e["s"] and os.path.lexists(e["s"]):
                    os.rename(e["s"], target)
            elif e["k"] == "rmdir":
                os.makedirs(target, exist_ok=True)
        except OSError as err:
            sys.stderr.write("powercut_fs: cannot undo %s %s: %s\n" % (e["k"], target, err))
    if os.path.isdir(stash_dir):
        shutil.rmtree(stash_dir)
    if os.path.exists(log_path):
        os.unlink(log_path)


class PowerCutFs(fusepy.Operations):
    use_ns = True

    def __init__(self, state):
        self.root = os.path.join(state, "tree")
        self.journal = Journal(state)
        self.fail_name, self.fail_at, self.flushes = None, 0, 0
        try:
            with open(os.path.join(state, "fail-fsync")) as f:
                name, count = f.read().split()
                self.fail_name, self.fail_at = name, int(count)
        except FileNotFoundError:
            pass
        self.unsynced = {}  # inode → bytearray: the file as the program sees it, not yet on the disk
        self.open_inodes = {}  # descriptor → inode
        self.flags = {}  # descriptor → open flags

    def _real(self, path):
        return _join(self.root, path)

    # Files -------------------------------------------------------------------------------------

    def _load(self, ino, fd):
        buf = self.unsynced.get(ino)
        if buf is None:
            size = os.fstat(fd).st_size
            buf = bytearray(os.pread(fd, size, 0)) if size else bytearray()
            self.unsynced[ino] = buf
        return buf

    def _opened(self, fd, flags):
        ino = os.fstat(fd).st_ino
        self.open_inodes[fd] = ino
        self.flags[fd] = flags
        return ino

    def open(self, path, fi):
        fd = os.open(self._real(path), os.O_RDWR | os.O_CLOEXEC)
        ino = self._opened(fd, fi.flags)
        if fi.flags & os.O_TRUNC:
            self.unsynced[ino] = bytearray()
        fi.fh = fd
        return 0

    def create(self, path, mode, fi):
        real = self._real(path)
        existed = os.path.lexists(real)
        fd = os.open(real, os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, mode)
        ino = self._opened(fd, fi.flags)
        if not existed:
            folder, name = _split(path)
            self.journal.note("add", folder, name)
            self.unsynced.pop(ino, None)  # a reused inode number starts empty
        elif fi.flags & os.O_TRUNC:
            self.unsynced[ino] = bytearray()
        fi.fh = fd
        return 0

    def read(self, path, size, offset, fi):
        fd = fi.fh
        buf = self.unsynced.get(self.open_inodes[fd])
        if buf is not None:
            return bytes(buf[offset:offset + size])
        return os.pread(fd, size, offset)

    def write(self, path, data, offset, fi):
        fd = fi.fh
        buf = self._load(self.open_inodes[fd], fd)
        if self.flags[fd] & os.O_APPEND:
            offset = len(buf)
        if offset > len(buf):
            buf.extend(b"\0" * (offset - len(buf)))
        buf[offset:offset + len(data)] = data
        return len(data)

    def truncate(self, path, length, fi=None):
        if fi:
            fd, close = fi.fh, False
        else:
            fd, close = os.open(self._real(path), os.O_RDWR | os.O_CLOEXEC), True
        try:
            buf = self._load(os.fstat(fd).st_ino, fd)
            if length < len(buf):
                del buf[length:]
            else:
                buf.extend(b"\0" * (length - len(buf)))
        finally:
            if close:
                os.close(fd)
        return 0

    def fsync(self, path, datasync, fi):
        fd = fi.fh
        if self.fail_name is not None and os.path.basename(path) == self.fail_name:
            self.flushes += 1
            if self.flushes == self.fail_at:
                raise fusepy.FuseOSError(errno.EIO)
        buf = self.unsynced.pop(self.open_inodes[fd], None)
        if buf is not None:
            os.ftruncate(fd, len(buf))
            os.pwrite(fd, bytes(buf), 0)
        return 0

    def flush(self, path, fi):
        return 0

    def release(self, path, fi):
        fd = fi.fh
        ino = self.open_inodes.pop(fd)
        self.flags.pop(fd, None)
        gone = os.fstat(fd).st_nlink == 0
        os.close(fd)
        if gone and ino not in self.open_inodes.values():
            self.unsynced.pop(ino, None)
        return 0

    def getattr(self, path, fi=None):
        st = os.fstat(fi.fh) if fi else os.lstat(self._real(path))
        attrs = {key: getattr(st, key) for key in (
            "st_mode", "st_ino", "st_nlink", "st_uid", "st_gid", "st_size", "st_atime_ns", "st_mtime_ns",
            "st_ctime_ns", "st_blocks")}
        for key in ("st_atime", "st_mtime", "st_ctime"):
            attrs[key] = attrs.pop(key + "_ns")
        buf = self.unsynced.get(st.st_ino)
        if buf is not None and stat.S_ISREG(st.st_mode):
            attrs["st_size"] = len(buf)
            attrs["st_blocks"] = (len(buf) + 511) // 512
        return attrs

    # Folders -----------------------------------------------------------------------------------

    def readdir(self, path, fi):
        return [".", ".."] + os.listdir(self._real(path))

    def fsyncdir(self, path, datasync, fi):
        for kept in self.journal.synced(path.rstrip("/") or "/"):
            try:
                os.unlink(kept)
            except FileNotFoundError:
                pass
        return 0

    def mkdir(self, path, mode):
        os.mkdir(self._real(path), mode)
        self.journal.note("add", *_split(path))

    def rmdir(self, path):
        os.rmdir(self._real(path))
        self.journal.note("rmdir", *_split(path))

    def unlink(self, path):
        real = self._real(path)
        kept = self.journal.stash(real)
        os.unlink(real)
        self.journal.note("del", *_split(path), kept)

    def rename(self, old, new):
        real_old, real_new = self._real(old), self._real(new)
        if os.path.isdir(real_old) and not os.path.islink(real_old):
            raise OSError(errno.EXDEV, "folders are not renamed here")
        if os.path.isdir(real_new) and not os.path.islink(real_new):
            raise OSError(errno.EISDIR, "a folder")
        replaced = self.journal.stash(real_new) if os.path.lexists(real_new) else None
        moved = self.journal.stash(real_old)
        os.rename(real_old, real_new)
        if replaced:
            self.journal.note("repl", *_split(new), replaced)
        else:
            self.journal.note("add", *_split(new))
        self.journal.note("del", *_split(old), moved)

    def link(self, target, source):
        os.link(self._real(source), self._real(target), follow_symlinks=False)
        self.journal.note("add", *_split(target))

    def symlink(self, target, source):
        os.symlink(source, self._real(target))
        self.journal.note("add", *_split(target))

    def readlink(self, path):
        return os.readlink(self._real(path))

    def mknod(self, path, mode, dev):
        os.mknod(self._real(path), mode, dev)
        self.journal.note("add", *_split(path))

    # Passed straight through -------------------------------------------------------------------

    def access(self, path, amode):
        if not os.access(self._real(path), amode):
            raise OSError(errno.EACCES, "")
        return 0

    def chmod(self, path, mode):
        os.chmod(self._real(path), mode)
        return 0

    def chown(self, path, uid, gid):
        os.chown(self._real(path), uid, gid, follow_symlinks=False)
        return 0

    def utimens(self, path, times=None):
        os.utime(self._real(path), ns=times, follow_symlinks=False)
        return 0

    def statfs(self, path):
        sv = os.statvfs(self._real(path))
        return {key: getattr(sv, key) for key in (
            "f_bavail", "f_bfree", "f_blocks", "f_bsize", "f_favail", "f_ffree", "f_files", "f_flag", "f_frsize",
            "f_namemax")}


def main(argv):
    if len(argv) == 3 and argv[1] == "recover":
        recover(argv[2])
        return 0
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    state, mountpoint = argv[1], argv[2]
    os.makedirs(os.path.join(state, "tree"), exist_ok=True)
    recover(state)
    if not os.path.exists("/dev/fuse"):
        sys.stderr.write("powercut_fs: /dev/fuse is missing: this machine cannot mount FUSE file systems\n")
        return 3
    try:
        fusepy.FUSE(PowerCutFs(state), mountpoint, raw_fi=True, foreground=True, nothreads=True, use_ino=True,
                    big_writes=True, attr_timeout=0, entry_timeout=0, negative_timeout=0,
                    fsname="powercut")
    except RuntimeError as e:
        sys.stderr.write("powercut_fs: cannot mount %s: %s\n" % (mountpoint, e))
        return 3
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
