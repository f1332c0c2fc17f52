#!/usr/bin/env python3
"""The Windows release files of a build, checked on the host: stripped with
their debug data beside them, Authenticode-signed with the build's throw-away
certificate (the updater and the engine before the player took them in), each
signature verified with osslsigncode against that certificate and broken by a
changed byte, a time stamp from a time-stamp server on loopback, the password
never on a command line; and the checksums and the package managers'
manifests, made for a loopback download address and checked against the files
served there.

    windows_release_test.py BUILD_DIR SOURCE_DIR VERSION MARKER OBJDUMP

VERSION is the build's VELNOR_APP_VERSION, MARKER the file name that tells
the player a package manager updates it."""

import hashlib
import http.server
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import threading
import unittest
import urllib.request
import zipfile
import zlib

BUILD = SOURCE = VERSION = MARKER = OBJDUMP = ""
PLAYER = "VELNOR_VOVAVI_VEDIRavod.exe"
UPDATER = "velnorupd.exe"
ENGINE = "fmodex.dll"


def installer():
    return os.path.join(BUILD, f"VelnorVovaviRadio-{VERSION}-installer.exe")


def archive():
    return os.path.join(BUILD, f"VelnorVovaviRadio-{VERSION}-portable.zip")


def signing(name):
    return os.path.join(BUILD, "test-signing", name)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def sha256(path):
    return hashlib.sha256(read(path)).hexdigest()


def verify(path, ca=None, tsa_ca=None):
    """osslsigncode's verdict: (exit code, its whole output)."""
    argv = ["osslsigncode", "verify", "-CAfile", ca or signing("ca.pem")]
    if tsa_ca:
        argv += ["-TSA-CAfile", tsa_ca]
    done = subprocess.run(argv + ["-in", path], capture_output=True, text=True, timeout=60)
    return done.returncode, done.stdout + done.stderr


def sign(path, env):
    return subprocess.run(["bash", os.path.join(SOURCE, "tools/authenticode.sh"), "sign", path],
                          env=env, capture_output=True, text=True, timeout=120)


def serve(handler, path):
    """An HTTP server of handler on a loopback port the system picks, on a
    thread of its own; its address with path."""
    httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=httpd.serve_forever, daemon=True).start()
    return httpd, f"http://127.0.0.1:{httpd.server_address[1]}{path}"


def stop(server):
    server.httpd.shutdown()
    server.httpd.server_close()


class TimeStampServer:
    """An RFC 3161 time-stamp authority on loopback: each request is answered
    by openssl ts with the throw-away authority of the build's test-signing
    folder."""

    def __init__(self, folder):
        self.folder = folder
        config = os.path.join(folder, "tsa.cnf")
        with open(os.path.join(folder, "tsa-serial"), "w") as f:
            f.write("01\n")
        with open(config, "w") as f:
            f.write("[tsa]\ndefault_tsa = test\n[test]\n"
                    f"serial = {folder}/tsa-serial\nsigner_digest = sha256\n"
                    "default_policy = 1.3.6.1.4.1.55555.1\ndigests = sha256, sha1\n"
                    "ess_cert_id_alg = sha256\naccuracy = secs:1\n")
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                query = self.rfile.read(int(self.headers.get("Content-Length", "0")))
                with tempfile.TemporaryDirectory() as work:
                    with open(os.path.join(work, "query"), "wb") as f:
                        f.write(query)
                    done = subprocess.run(
                        ["openssl", "ts", "-reply", "-config", config, "-queryfile",
                         os.path.join(work, "query"), "-signer", signing("tsa.pem"), "-inkey",
                         signing("tsa.key"), "-out", os.path.join(work, "reply")],
                        capture_output=True, timeout=30)
                    reply = read(os.path.join(work, "reply")) if done.returncode == 0 else b""
                server.requests += 1
                self.send_response(200 if reply else 500)
                self.send_header("Content-Type", "application/timestamp-reply")
                self.send_header("Content-Length", str(len(reply)))
                self.end_headers()
                self.wfile.write(reply)

            def log_message(self, *args):
                pass

        self.requests = 0
        self.httpd, self.url = serve(Handler, "/")


class FileServer:
    """The build folder served read-only on loopback under /release/."""

    def __init__(self, folder):
        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=folder, **kwargs)

            def translate_path(self, path):
                prefix = "/release/"
                return super().translate_path("/" + path[len(prefix):] if path.startswith(prefix)
                                              else "/nothing-here")

            def log_message(self, *args):
                pass

        self.httpd, self.url = serve(Handler, "/release/")


class WindowsRelease(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="windows-release-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith("VELNOR_SIGN") and k not in ("VELNOR_TIMESTAMP_URL",
                                                                     "VELNOR_RELEASE_URL")}
        if not os.path.exists(signing("signer.p12")):
            self.skipTest("the build signs with a certificate of its own, not a test one")

    def copy(self, path):
        target = os.path.join(self.work, os.path.basename(path))
        shutil.copyfile(path, target)
        return target

    def test_programs_are_stripped_and_their_debug_data_lies_beside_them(self):
        for name in (PLAYER, UPDATER, ENGINE):
            path = os.path.join(BUILD, name)
            sections = subprocess.run([OBJDUMP, "-h", path], capture_output=True, text=True,
                                      check=True).stdout
            names = [line.split()[1] for line in sections.splitlines()
                     if line.strip()[:1].isdigit()]
            self.assertFalse([s for s in names if s.startswith(".debug")], f"{name}: {names}")
            self.assertIn(".gnu_debuglink", names, name)
            debug = path + ".debug"
            self.assertTrue(os.path.exists(debug), debug)
            # The link names the file beside it, with the CRC of its contents.
            dumped = subprocess.run([OBJDUMP, "-s", "-j", ".gnu_debuglink", path],
                                    capture_output=True, text=True, check=True).stdout
            # " <address> <up to four hex words>  <text>" per line.
            raw = b"".join(bytes.fromhex("".join(line[1:].split("  ")[0].split()[1:]))
                           for line in dumped.splitlines() if line.startswith(" "))
            link = raw[:raw.index(b"\0")].decode()
            self.assertEqual(link, name + ".debug")
            crc = int.from_bytes(raw[-4:], "little")
            self.assertEqual(crc, zlib.crc32(read(debug)), f"{name}: the debug file is another one")
            debug_sections = subprocess.run([OBJDUMP, "-h", debug], capture_output=True, text=True,
                                            check=True).stdout
            self.assertIn(".debug_info", debug_sections, debug)

    def test_every_file_is_signed_and_a_changed_byte_breaks_the_signature(self):
        player = read(os.path.join(BUILD, PLAYER))
        for name in (PLAYER, UPDATER, ENGINE, os.path.basename(installer())):
            path = os.path.join(BUILD, name)
            code, out = verify(path)
            self.assertEqual(code, 0, f"{name}: {out}")
            self.assertIn("Signature verification: ok", out, name)
            self.assertIn("Velnor Vovavi Radio test signer", out, name)
            # Only the build's authority vouches for it.
            code, out = verify(path, ca=signing("tsa-ca.pem"))
            self.assertNotEqual(code, 0, f"{name} verified against another authority: {out}")

            # One byte changed in its code.
            changed = self.copy(path)
            data = bytearray(read(changed))
            data[0x600] ^= 0x01
            with open(changed, "wb") as f:
                f.write(data)
            code, out = verify(changed)
            self.assertNotEqual(code, 0, f"{name} with a changed byte still verifies: {out}")
        # The player carries the updater and the engine as they were signed.
        self.assertIn(read(os.path.join(BUILD, UPDATER)), player, "not the signed updater")
        self.assertIn(read(os.path.join(BUILD, ENGINE)), player, "not the signed engine")

    def test_a_pem_certificate_signs_with_a_time_stamp_and_no_password_on_a_command_line(self):
        tsa = TimeStampServer(self.work)
        self.addCleanup(stop, tsa)
        # The PEM key under a password, which osslsigncode reads from its file.
        password = os.path.join(self.work, "password")
        with open(password, "w") as f:
            f.write("a secret of the test\n")
        key = os.path.join(self.work, "signer.key")
        subprocess.run(["openssl", "pkey", "-in", signing("signer.key"), "-aes256", "-passout",
                        f"file:{password}", "-out", key], check=True, timeout=60)
        # osslsigncode run through a stand-in that notes its arguments.
        bin_dir = os.path.join(self.work, "bin")
        os.mkdir(bin_dir)
        argv_log = os.path.join(self.work, "argv")
        real = shutil.which("osslsigncode")
        wrapper = os.path.join(bin_dir, "osslsigncode")
        with open(wrapper, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$@" >> "{argv_log}"\nexec "{real}" "$@"\n')
        os.chmod(wrapper, stat.S_IRWXU)

        target = self.copy(os.path.join(BUILD, ENGINE))
        env = dict(self.env, PATH=bin_dir + os.pathsep + self.env.get("PATH", ""),
                   VELNOR_SIGN_CERT=signing("signer.pem"), VELNOR_SIGN_KEY=key,
                   VELNOR_SIGN_PASSWORD_FILE=password, VELNOR_TIMESTAMP_URL=tsa.url)
        done = sign(target, env)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertGreaterEqual(tsa.requests, 1, "the time-stamp server was never asked")
        self.assertNotIn("a secret", read(argv_log).decode() + done.stdout + done.stderr)
        code, out = verify(target, tsa_ca=signing("tsa-ca.pem"))
        self.assertEqual(code, 0, out)
        self.assertIn("Timestamp Server Signature verification: ok", out)
        # A time stamp of another authority is not taken for one of this.
        code, out = verify(target, tsa_ca=signing("ca.pem"))
        self.assertNotIn("Timestamp Server Signature verification: ok", out)

        # A wrong password signs nothing and leaves the file as it was.
        with open(password, "w") as f:
            f.write("not it\n")
        before = read(target)
        done = sign(target, env)
        self.assertNotEqual(done.returncode, 0)
        self.assertEqual(read(target), before)
        self.assertEqual(sorted(os.listdir(self.work)).count(ENGINE + ".signing"), 0)

    def test_signing_without_a_certificate_says_so(self):
        done = sign(self.copy(os.path.join(BUILD, ENGINE)), self.env)
        self.assertEqual(done.returncode, 1)
        self.assertIn("VELNOR_SIGN_CERT is not set", done.stderr)

    def test_checksums_and_manifests_name_the_files_served_at_the_release_address(self):
        script = os.path.join(SOURCE, "tools/package-manifests.sh")
        out = os.path.join(self.work, "out")
        # Without the address: the checksums alone, and it says so.
        done = subprocess.run(["bash", script, installer(), archive(), out], env=self.env,
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("made no package-manager manifests", done.stdout)
        self.assertEqual(sorted(os.listdir(out)), ["SHA256SUMS"])

        served = FileServer(BUILD)
        self.addCleanup(stop, served)
        env = dict(self.env, VELNOR_RELEASE_URL=served.url)
        done = subprocess.run(["bash", script, installer(), archive(), out], env=env,
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        sums = subprocess.run(["sha256sum", "-c", os.path.join(out, "SHA256SUMS")], cwd=BUILD,
                              capture_output=True, text=True)
        self.assertEqual(sums.returncode, 0, sums.stdout + sums.stderr)
        self.assertEqual(len(read(os.path.join(out, "SHA256SUMS")).splitlines()), 2)

        try:
            import yaml
        except ImportError:
            self.fail("python3-yaml is missing (bash tools/install-deps.sh)")
        winget = {}
        for kind, name in (("version", "Velnor.VovaviRadio.yaml"),
                           ("installer", "Velnor.VovaviRadio.installer.yaml"),
                           ("defaultLocale", "Velnor.VovaviRadio.locale.en-US.yaml")):
            with open(os.path.join(out, "winget", name)) as f:
                manifest = yaml.safe_load(f)
            self.assertEqual(manifest["ManifestType"], kind, name)
            self.assertEqual(manifest["ManifestVersion"], "1.6.0", name)
            self.assertEqual(manifest["PackageIdentifier"], "Velnor.VovaviRadio", name)
            self.assertEqual(manifest["PackageVersion"], VERSION, name)
            winget[kind] = manifest
        self.assertEqual(winget["version"]["DefaultLocale"], "en-US")
        self.assertEqual(winget["defaultLocale"]["PackageLocale"], "en-US")
        for field in ("Publisher", "PackageName", "License", "ShortDescription"):
            self.assertTrue(winget["defaultLocale"].get(field), field)
        setup = winget["installer"]
        self.assertEqual(setup["InstallerType"], "nullsoft")
        self.assertEqual(setup["Scope"], "user")
        self.assertEqual(setup["UpgradeBehavior"], "install")
        self.assertEqual(setup["InstallerSwitches"]["Silent"], "/S")
        self.assertEqual(len(setup["Installers"]), 1)
        entry = setup["Installers"][0]
        self.assertEqual(entry["Architecture"], "x64")
        self.assertEqual(entry["InstallerUrl"], served.url + os.path.basename(installer()))
        with urllib.request.urlopen(entry["InstallerUrl"], timeout=30) as reply:
            downloaded = reply.read()
        self.assertEqual(hashlib.sha256(downloaded).hexdigest().upper(), entry["InstallerSha256"])
        self.assertEqual(entry["InstallerSha256"], sha256(installer()).upper())

        with open(os.path.join(out, "scoop", "velnor-vovavi-radio.json")) as f:
            scoop = json.load(f)
        self.assertEqual(scoop["version"], VERSION)
        zip_entry = scoop["architecture"]["64bit"]
        self.assertEqual(zip_entry["url"], served.url + os.path.basename(archive()))
        with urllib.request.urlopen(zip_entry["url"], timeout=30) as reply:
            self.assertEqual(hashlib.sha256(reply.read()).hexdigest(), zip_entry["hash"])
        self.assertEqual(zip_entry["hash"], sha256(archive()))
        # The shortcut starts the player in the unpacked folder; no shim on
        # the path: the player and its updater work in their own folder.
        with zipfile.ZipFile(archive()) as z:
            names = z.namelist()
        folder = scoop["extract_dir"]
        self.assertEqual(scoop["shortcuts"], [[PLAYER, "Velnor Vovavi Radio"]])
        self.assertIn(f"{folder}/{PLAYER}", names)
        self.assertIn(f"{folder}/{ENGINE}", names)
        self.assertNotIn("bin", scoop)
        self.assertEqual(scoop["persist"], "user_radio.rqt")
        self.assertIn("user_radio.rqt", scoop["pre_install"])
        self.assertIn("$dir\\" + MARKER, scoop["post_install"])
        for field in ("description", "homepage", "license"):
            self.assertTrue(scoop.get(field), field)

        # An address that is no plain http one goes into no manifest.
        for bad in ("ftp://127.0.0.1/release/", "http://127.0.0.1/a b/", "http://x/'\"/"):
            done = subprocess.run(["bash", script, installer(), archive(),
                                   os.path.join(self.work, "bad")],
                                  env=dict(self.env, VELNOR_RELEASE_URL=bad),
                                  capture_output=True, text=True, timeout=60)
            self.assertEqual(done.returncode, 1, bad)
            self.assertFalse(os.path.exists(os.path.join(self.work, "bad")), bad)


if __name__ == "__main__":
    if len(sys.argv) < 6:
        sys.exit(__doc__)
    BUILD, SOURCE, VERSION, MARKER, OBJDUMP = sys.argv[1:6]
    unittest.main(argv=sys.argv[:1], verbosity=2)
