#!/usr/bin/env python3
"""The Windows installer and uninstaller, run silently under wine in a fresh
prefix: what lands where, the shortcut's working folder, the installed-programs
entry, an install over an older one keeping the settings, a running player
blocking the install without touching the folder, the uninstall keeping
the settings file with the favourites; the catalogue server option and the
uninstaller's signature.

    windows_installer_test.py INSTALLER STANDIN WORK_FOLDER

STANDIN is a Windows program that owns a window of the player's class (as a
running player does) until it is killed."""

import glob
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

INSTALLER = STANDIN = WORK = ""
PLAYER = "VELNOR_VOVAVI_VEDIRavod.exe"
ENGINE = "fmodex.dll"
KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\VelnorVovaviRadio"
SETTINGS_KEY = r"HKCU\Software\Velnor Vovavi Radio"
SETTINGS = "\ufeff\r\n[USERPREF]\r\nLAST = (Jazz) Night,http://127.0.0.1/x\r\n[USERFAV]\r\nA = b\r\n"


def shortcut_strings(data):
    """The StringData of a shell link: name, relative path, working folder,
    arguments and icon location, each present or None."""
    flags = struct.unpack_from("<I", data, 0x14)[0]
    pos = 0x4C
    if flags & 0x1:  # a target ID list
        pos += 2 + struct.unpack_from("<H", data, pos)[0]
    if flags & 0x2:  # link info
        pos += struct.unpack_from("<I", data, pos)[0]
    wide = bool(flags & 0x80)
    out = []
    for bit in (0x4, 0x8, 0x10, 0x20, 0x40):
        if not flags & bit:
            out.append(None)
            continue
        count = struct.unpack_from("<H", data, pos)[0]
        pos += 2
        size = count * 2 if wide else count
        raw = data[pos:pos + size]
        pos += size
        # wine counts a closing NUL in the length; Windows does not.
        out.append(raw.decode("utf-16-le" if wide else "latin-1").rstrip("\0"))
    return dict(zip(("name", "relative", "working", "arguments", "icon"), out))


class WindowsInstaller(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="installer-", dir=WORK)
        cls.env = dict(os.environ, WINEPREFIX=os.path.join(cls.work, "prefix"), WINEDEBUG="-all",
                       WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
        cls.xvfb = None
        cls.start_xvfb()
        # One server for the whole test: each wine start then skips its own.
        os.mkdir(cls.env["WINEPREFIX"])
        subprocess.run(["wineserver", "-p"], env=cls.env, timeout=60, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        cls.run_wine(["wineboot", "-i"], limit=180)
        # A crash must end the program, not wait in wine's debugger.
        cls.run_wine(["wine", "reg", "add", r"HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug",
                      "/v", "Debugger", "/t", "REG_SZ", "/d", "", "/f"])

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["wineserver", "-k"], env=cls.env, timeout=60, check=False)
        if cls.xvfb:
            cls.xvfb.terminate()
            cls.xvfb.wait(timeout=20)
        shutil.rmtree(cls.work, ignore_errors=True)

    @classmethod
    def run_wine(cls, argv, limit=120, check=True):
        # Output goes through a file, not a pipe: wine's service processes,
        # started by the first command, inherit it and outlive the command.
        with tempfile.TemporaryFile() as out:
            done = subprocess.run(argv, env=cls.env, timeout=limit, stdout=out, stderr=subprocess.STDOUT,
                                  stdin=subprocess.DEVNULL)
            out.seek(0)
            done.stdout = out.read().decode("utf-8", "replace")
        if check and done.returncode != 0:
            raise AssertionError(f"{argv} exited {done.returncode}: {done.stdout}")
        return done

    def folder(self):
        found = glob.glob(os.path.join(self.env["WINEPREFIX"], "drive_c/users/*/AppData/Local/Programs",
                                       "Velnor Vovavi Radio"))
        return found[0] if found else None

    def files(self):
        return sorted(os.listdir(self.folder()))

    def contents(self):
        out = {}
        for name in self.files():
            with open(os.path.join(self.folder(), name), "rb") as f:
                out[name] = f.read()
        return out

    def shortcut(self):
        found = glob.glob(os.path.join(self.env["WINEPREFIX"],
                                       "drive_c/users/*/AppData/Roaming/Microsoft/Windows/Start Menu/Programs",
                                       "Velnor Vovavi Radio.lnk"))
        return found[0] if found else None

    def registry(self, value):
        done = self.run_wine(["wine", "reg", "query", KEY, "/v", value], check=False)
        if done.returncode != 0:
            return None
        for line in done.stdout.splitlines():
            parts = line.split(None, 2)
            if len(parts) == 3 and parts[0] == value:
                return parts[2].strip()
        return None

    def install(self, *options):
        started = time.monotonic()
        code = self.run_wine(["wine", INSTALLER, "/S", *options], check=False).returncode
        print(f"install: {time.monotonic() - started:.1f} s", file=sys.stderr)
        return code

    def catalogue(self):
        """The catalogue server the installer stored for the programs."""
        done = self.run_wine(["wine", "reg", "query", SETTINGS_KEY, "/v", "CatalogueServer"],
                             check=False)
        for line in done.stdout.splitlines() if done.returncode == 0 else []:
            parts = line.split(None, 2)
            if len(parts) == 3 and parts[0] == "CatalogueServer":
                return parts[2].strip()
        return None

    def uninstall(self):
        """Uninstalls silently. It runs from a copy of itself in the
        temporary folder and its starter returns at once (the "_?=" that
        would keep it in place can't be passed through wine's quoting of a
        folder with blanks): waits for the copy's work."""
        folder = self.folder()
        self.run_wine(["wine", os.path.join(folder, "uninstall.exe"), "/S"])

        def done():
            left = os.listdir(folder) if os.path.isdir(folder) else []
            return set(left) <= {"user_radio.rqt"} and self.registry("DisplayName") is None

        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and not done():
            time.sleep(0.2)

    @classmethod
    def start_xvfb(cls):
        """A private X server for every wine program of the test: wine's
        desktop process, started by the first command, keeps the display it
        was started with."""
        read, write = os.pipe()
        cls.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-noreset", "-nolisten", "tcp", "-screen", "0", "640x480x24"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        deadline = time.monotonic() + 30
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read, 16)
            if not chunk:
                break
            number += chunk
        os.close(read)
        if not number.strip():
            raise AssertionError("Xvfb gave no display")
        cls.env["DISPLAY"] = ":" + number.decode().strip()

    def start_standin(self):
        """A program owning a window of the player's class."""
        standin = subprocess.Popen(["wine", STANDIN], env=self.env, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, text=True, start_new_session=True)
        # The stand-in says "ready" once its window exists.
        line = ""
        deadline = time.monotonic() + 60
        while "ready" not in line and time.monotonic() < deadline and standin.poll() is None:
            line = standin.stdout.readline()
        self.assertIn("ready", line, "the stand-in never made its window")
        return standin

    def test_catalogue_server_option_and_the_signed_uninstaller(self):
        # /CATALOGUE=URL stores the address where the programs read it.
        server = "http://127.0.0.1:8123/lists"
        self.assertEqual(self.install(f"/CATALOGUE={server}"), 0)
        self.assertEqual(self.catalogue(), server)

        # The uninstaller the installer writes is signed as the installer is.
        ca = os.path.join(os.path.dirname(INSTALLER), "test-signing", "ca.pem")
        if os.path.exists(ca):
            done = subprocess.run(["osslsigncode", "verify", "-CAfile", ca, "-in",
                                   os.path.join(self.folder(), "uninstall.exe")],
                                  capture_output=True, text=True, timeout=60)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            self.assertIn("Signature verification: ok", done.stdout)

        # An address the programs would refuse: exit code 4, nothing changed.
        before = self.contents()
        for refused in ("ftp://127.0.0.1/", "http://127.0.0.1/a?b", "radio.example.net"):
            self.assertEqual(self.install(f"/CATALOGUE={refused}"), 4, refused)
            self.assertEqual(self.contents(), before, refused)
            self.assertEqual(self.catalogue(), server, refused)
        # An install without the option keeps the address; /CATALOGUE= alone
        # goes back to the built-in server.
        self.assertEqual(self.install(), 0)
        self.assertEqual(self.catalogue(), server)
        self.assertEqual(self.install("/CATALOGUE="), 0)
        self.assertIsNone(self.catalogue())
        self.assertEqual(self.install(f"/CATALOGUE={server}"), 0)

        # The uninstall takes the stored address with it.
        self.uninstall()
        self.assertIsNone(self.registry("DisplayName"))
        self.assertIsNone(self.catalogue())
        self.assertIsNone(self.folder(), "the uninstall left the empty folder")

    def test_install_update_leftovers_running_player_and_uninstall(self):
        # A fresh install: the two files and the uninstaller, nothing else.
        self.assertEqual(self.install(), 0)
        folder = self.folder()
        self.assertIsNotNone(folder, "nothing installed under the user's programs folder")
        self.assertEqual(self.files(), sorted([PLAYER, ENGINE, "uninstall.exe"]))

        # The shortcut starts the player in its own folder.
        link = self.shortcut()
        self.assertIsNotNone(link, "no Start-menu shortcut")
        with open(link, "rb") as f:
            data = f.read()
        strings = shortcut_strings(data)
        self.assertTrue(strings["working"], f"no working folder in the shortcut: {strings}")
        self.assertEqual(strings["working"].rstrip("\\").lower().split("\\")[-3:],
                         ["local", "programs", "velnor vovavi radio"])
        self.assertTrue(PLAYER.encode("utf-16-le") in data or PLAYER.encode() in data,
                        "the shortcut does not name the player")

        # The installed-programs entry.
        self.assertEqual(self.registry("DisplayName"), "Velnor Vovavi Radio")
        self.assertEqual(self.registry("DisplayVersion"), os.path.basename(INSTALLER).split("-")[1])
        self.assertIn("uninstall.exe", self.registry("UninstallString"))
        self.assertIn(PLAYER, self.registry("DisplayIcon"))

        # Settings and what an update leaves: an install over it keeps the
        # settings byte for byte and drops the stale updater.
        settings = os.path.join(folder, "user_radio.rqt")
        with open(settings, "w", encoding="utf-8", newline="") as f:
            f.write(SETTINGS)
        for leftover in ("velnorupd.exe", "lastlite.bak", PLAYER + ".old"):
            with open(os.path.join(folder, leftover), "wb") as f:
                f.write(b"x")
        with open(os.path.join(folder, ENGINE), "wb") as f:
            f.write(b"an older engine")
        self.assertEqual(self.install(), 0)
        with open(settings, encoding="utf-8", newline="") as f:
            self.assertEqual(f.read(), SETTINGS)
        self.assertNotIn("velnorupd.exe", self.files())
        with open(os.path.join(folder, ENGINE), "rb") as f:
            self.assertNotEqual(f.read(), b"an older engine")

        # A running player: the silent install ends with 2 and changes nothing.
        before = self.contents()
        with open(os.path.join(folder, ENGINE), "wb") as f:
            f.write(b"the running one's engine")
        before[ENGINE] = b"the running one's engine"
        standin = self.start_standin()
        try:
            code = self.run_wine(["wine", INSTALLER, "/S"], check=False).returncode
        finally:
            os.killpg(standin.pid, signal.SIGKILL)
            standin.wait(timeout=20)
            standin.stdout.close()
        self.assertEqual(code, 2)
        self.assertEqual(self.contents(), before)

        # The uninstall removes all but the settings.
        self.uninstall()
        self.assertEqual(self.files(), ["user_radio.rqt"])
        with open(settings, encoding="utf-8", newline="") as f:
            self.assertEqual(f.read(), SETTINGS)
        self.assertIsNone(self.shortcut())
        self.assertIsNone(self.registry("DisplayName"))


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    INSTALLER, STANDIN, WORK = (os.path.abspath(a) for a in sys.argv[1:4])
    unittest.main(argv=sys.argv[:1], verbosity=2)
