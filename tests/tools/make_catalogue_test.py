"""The catalogue converter, run as a user runs it: the script on files.

The fixtures in fixtures/ hold one list of each kind with the cases that
matter (titles with commas and CRs, other schemes, duplicates, a byte-order
mark, invalid UTF-8); the large and broken inputs are made here.
"""

import os
import stat
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "fixtures")
TOOL = os.environ.get("MAKE_CATALOGUE", os.path.join(HERE, "..", "..", "tools", "make-catalogue"))


def Fixture(name):
    return os.path.join(FIXTURES, name)


def Run(*args, cwd=None):
    return subprocess.run(
        [sys.executable, TOOL, *args], cwd=cwd, capture_output=True, timeout=300
    )


def Convert(*lists):
    """The catalogue bytes the tool writes to standard output."""
    result = Run("-o", "-", *lists)
    return result.returncode, result.stdout, result.stderr.decode("utf-8", "replace")


M3U_CATALOGUE = (
    "(Other) Late Night Jazz,http://jazz.example.net:8000/late.mp3\r\n"
    "(Other) Café Grün  Berlin East,https://cafe.example.org/stream\r\n"
    "(Other) http://plain.example.com/no-title.ogg,http://plain.example.com/no-title.ogg\r\n"
    "(Other) HTTPS://UPPER.EXAMPLE.COM/Live?x=1 2,HTTPS://UPPER.EXAMPLE.COM/Live?x=1,2\r\n"
)
PLS_CATALOGUE = (
    "(Other) First  and best,http://one.example.com/stream\r\n"
    "(Other) Equation E=MC2,https://two.example.com/live.aac\r\n"
    "(Other) http://ten.example.com/,http://ten.example.com/\r\n"
)
JSON_CATALOGUE = (
    "(news) Radio Nord,https://nord.example.com/live.mp3\r\n"
    "(Other) No Tags FM,http://notags.example.com/stream\r\n"
    "(indie rock) Broken Name  Line 2,http://broken.example.com/a\r\n"
    "(electronic) Odd \ufffd text,http://odd.example.com/x\r\n"
    "(Other) http://nameless.example.com/x,http://nameless.example.com/x\r\n"
)


class Conversions(unittest.TestCase):
    def test_each_kind_of_list(self):
        # (list, catalogue, what the summary says was skipped)
        cases = [
            ("stations.m3u", M3U_CATALOGUE, "1 with an address seen before, 2 without"),
            ("stations.pls", PLS_CATALOGUE, "1 with an address seen before, 1 without"),
            ("radio-browser.json", JSON_CATALOGUE, "1 with an address seen before, 2 without"),
        ]
        for name, catalogue, skipped in cases:
            with self.subTest(name):
                code, out, err = Convert(Fixture(name))
                self.assertEqual(code, 0, err)
                self.assertEqual(out, catalogue.encode("utf-8"))
                self.assertIn(skipped, err)

    def test_lists_are_merged_in_order_and_the_first_of_an_address_wins(self):
        code, out, err = Convert(Fixture("stations.pls"), Fixture("stations.m3u"))
        self.assertEqual(code, 0, err)
        self.assertEqual(out, (PLS_CATALOGUE + M3U_CATALOGUE).encode("utf-8"))
        with tempfile.TemporaryDirectory() as folder:
            again = os.path.join(folder, "again.m3u")
            with open(again, "w") as f:
                f.write("#EXTINF:-1,Another name\nhttp://one.example.com/stream\n")
            code, out, err = Convert(Fixture("stations.pls"), again)
            self.assertEqual(code, 0, err)
            self.assertEqual(out, PLS_CATALOGUE.encode("utf-8"))
            self.assertIn(f"{again}: no new http or https station", err)

    def test_invalid_utf8_keeps_the_stations_and_says_where(self):
        code, out, err = Convert(Fixture("latin1.m3u"))
        self.assertEqual(code, 0, err)
        self.assertEqual(
            out.decode("utf-8"),
            "(Other) Caf\ufffd Fran\ufffdais,http://cafe.example.fr/flux\r\n"
            "(Other) Good Title,http://good.example.fr/flux\r\n",
        )
        self.assertIn("latin1.m3u: line 2 is not valid UTF-8", err)

    def test_utf16_list_with_its_byte_order_mark(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "windows.m3u")
            with open(path, "wb") as f:
                f.write("#EXTINF:-1,Ünïcode FM\r\nhttp://u.example.com/\r\n".encode("utf-16"))
            code, out, err = Convert(path)
        self.assertEqual(code, 0, err)
        self.assertEqual(out.decode("utf-8"), "(Other) Ünïcode FM,http://u.example.com/\r\n")

    def test_a_20_mb_list_converts_whole(self):
        count = 250_000
        entry = "#EXTINF:-1,Station {0:06d} with a long enough name\nhttp://s{0}.example.com/live\n"
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "big.m3u")
            with open(path, "w") as f:
                f.write("#EXTM3U\n")
                f.writelines(entry.format(i) for i in range(count))
            self.assertGreater(os.path.getsize(path), 20_000_000)
            code, out, err = Convert(path)
        self.assertEqual(code, 0, err)
        lines = out.split(b"\r\n")
        self.assertEqual(len(lines), count + 1)
        self.assertEqual(lines[-1], b"")
        self.assertEqual(
            lines[count - 1],
            b"(Other) Station 249999 with a long enough name,http://s249999.example.com/live",
        )


class Refusals(unittest.TestCase):
    """A list that can't be used: a message naming it, exit code 1, and the
    catalogue already in place is left exactly as it was."""

    def test_unusable_lists_change_nothing(self):
        with tempfile.TemporaryDirectory() as folder:

            def Write(name, data):
                path = os.path.join(folder, name)
                with open(path, "wb") as f:
                    f.write(data)
                return path

            unreadable = Write("private.m3u", b"http://a.example.com/\n")
            os.chmod(unreadable, 0)
            good = Fixture("stations.pls")
            cases = [
                # (lists, what the message says); a good list before a bad
                # one is not written either.
                ([good, os.path.join(folder, "missing.m3u")], "No such file or directory"),
                ([good, folder], "Is a directory"),
                ([good, Write("broken.json", b'[{"name": "A", "url": ')], "not valid JSON"),
                ([Write("object.json", b'{"name": "A", "url": "http://a/"}')],
                 "expected a JSON array"),
                ([Write("deep.json", b"[" * 200_000)], "nested too deeply"),
                ([Write("empty.m3u", b"")], "no station to write"),
                ([Write("ftp-only.pls", b"[playlist]\nFile1=ftp://a/b\n")], "no station to write"),
                # A line of 2 MB of noise: no address in it.
                ([Write("noise.m3u", os.urandom(2 * 1024 * 1024).replace(b"\n", b"x"))],
                 "no station to write"),
                # Long addresses named by themselves: 18 MB of list, a
                # catalogue over the 32 MiB the player loads.
                ([Write("long.m3u", b"".join(b"http://e.example/%06d/" % i + b"x" * 900 + b"\n"
                                             for i in range(20_000)))],
                 "above the 32 MiB the player loads"),
            ]
            if os.geteuid() != 0:  # root reads a file whatever its mode
                cases.append(([unreadable], "Permission denied"))

            catalogue = os.path.join(folder, "radiolist07.rqt")
            old = b"(Old) Station,http://old.example.com/\r\n"
            with open(catalogue, "wb") as f:
                f.write(old)
            before = sorted(os.listdir(folder))
            for lists, message in cases:
                with self.subTest(os.path.basename(lists[-1])):
                    result = Run("-o", catalogue, *lists)
                    err = result.stderr.decode("utf-8", "replace")
                    self.assertEqual(result.returncode, 1, err)
                    self.assertIn(message, err)
                    with open(catalogue, "rb") as f:
                        self.assertEqual(f.read(), old)
                    self.assertEqual(sorted(os.listdir(folder)), before)


class Output(unittest.TestCase):
    def test_a_folder_gets_a_catalogue_a_web_server_can_read(self):
        with tempfile.TemporaryDirectory() as folder:
            result = Run(Fixture("stations.pls"), "-o", folder)
            self.assertEqual(result.returncode, 0, result.stderr)
            path = os.path.join(folder, "radiolist07.rqt")
            with open(path, "rb") as f:
                self.assertEqual(f.read(), PLS_CATALOGUE.encode("utf-8"))
            self.assertTrue(os.stat(path).st_mode & stat.S_IROTH)
            self.assertEqual(os.listdir(folder), ["radiolist07.rqt"])
            self.assertIn(b"3 stations written to " + path.encode(), result.stderr)

    def test_a_folder_named_with_a_slash_is_made(self):
        with tempfile.TemporaryDirectory() as folder:
            site = os.path.join(folder, "radio-site") + os.sep
            result = Run(Fixture("stations.pls"), "-o", site)
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(os.path.join(site, "radiolist07.rqt"), "rb") as f:
                self.assertEqual(f.read(), PLS_CATALOGUE.encode("utf-8"))

    def test_default_name_in_the_current_folder(self):
        with tempfile.TemporaryDirectory() as folder:
            result = Run(Fixture("radio-browser.json"), cwd=folder)
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(os.path.join(folder, "radiolist07.rqt"), "rb") as f:
                self.assertEqual(f.read(), JSON_CATALOGUE.encode("utf-8"))


if __name__ == "__main__":
    unittest.main()
