#!/usr/bin/env python3
"""The Debian package: its metadata and contents, lintian, and a harumona:
link opened by the desktop starting the packaged program with the link as
its one argument.

    deb_package_test.py PACKAGE.deb --config config/app_config.hpp

The package is unpacked into a temporary root whose usr/share comes first on
XDG_DATA_DIRS, on a private X display with a window manager. The desktop
entry's program (Exec=harumona-agent, found on PATH) is the packaged
program behind a wrapper that records its arguments and process id and then
becomes the program (exec), so what starts is the real program, observed
through its window.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "linux"))
from desktop_harness import Desktop, wait_for  # noqa: E402

URL = "harumona://auth/callback?code=x"
ARGS = None


def read(path, mode="r"):
    with open(path, mode, **({} if "b" in mode else {"encoding": "utf-8"})) as f:
        return f.read()


def run(argv, **kw):
    return subprocess.run(argv, capture_output=True, text=True, check=True, **kw).stdout


def needed_libraries(binary):
    """The sonames the program links, from its dynamic section."""
    out = run(["readelf", "-d", binary])
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out)


def owning_package(soname):
    """The installed package that holds a library, as dpkg knows it."""
    paths = re.findall(r"\s" + re.escape(soname) + r" \(libc6,x86-64\) => (\S+)", run(["ldconfig", "-p"]))
    for path in paths:
        for candidate in (path, os.path.realpath(path)):
            found = subprocess.run(["dpkg", "-S", candidate], capture_output=True, text=True)
            if found.returncode == 0:
                return found.stdout.split(":")[0]
    return None


class DebPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        config = read(ARGS.config)
        cls.product = re.search(r'kProductName = "([^"]+)"', config).group(1)
        cls.identifier = re.search(r'kIdentifier = "([^"]+)"', config).group(1)
        cls.entry_path = "usr/share/applications/%s.desktop" % cls.identifier
        cls.root = tempfile.mkdtemp(prefix="hm-deb-root.")
        run(["dpkg-deb", "-x", ARGS.deb, cls.root])
        cls.fields = {}
        for line in run(["dpkg-deb", "-f", ARGS.deb]).splitlines():
            if not line.startswith(" ") and ":" in line:
                k, v = line.split(":", 1)
                cls.fields[k] = v.strip()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    # ---- what the package is -----------------------------------------------

    def test_metadata(self):
        f = self.fields
        self.assertEqual(f["Package"], "harumona-agent")
        self.assertEqual(f["Version"], ARGS.version)
        self.assertEqual(f["Architecture"], run(["dpkg", "--print-architecture"]).strip())
        self.assertRegex(f["Maintainer"], r"^[^<>]+ <[^@<>\s]+@[^@<>\s]+>$")
        for field in ("Installed-Size", "Section", "Priority", "Description", "Homepage"):
            self.assertTrue(f.get(field), field)

    def test_dependencies_are_those_of_the_binary(self):
        # Every library the program links is provided by a package that the
        # package depends on, and the program's engine is among them.
        depends = {re.split(r"[\s(]", d.strip())[0] for d in self.fields["Depends"].split(",")}
        binary = os.path.join(self.root, "usr/bin/harumona-agent")
        owners = {}
        for soname in needed_libraries(binary):
            owners[soname] = owning_package(soname)
            self.assertIsNotNone(owners[soname], "no installed package holds %s" % soname)
            self.assertIn(owners[soname].split(":")[0], depends, "%s (from %s)" % (owners[soname], soname))
        print("Depends: %s" % self.fields["Depends"])
        self.assertIn("libwebkit2gtk-4.1.so.0", owners)
        # The engine runs its content processes under these (the sandbox).
        self.assertLessEqual({"bubblewrap", "xdg-dbus-proxy"}, depends)

    def test_the_engine_gets_what_voice_input_and_calls_need(self):
        # The engine loads these GStreamer elements at run time, so no
        # library dependency names them: capture from the sound server,
        # WebRTC's transport and codecs.
        depends = {re.split(r"[\s(]", d.strip())[0] for d in self.fields["Depends"].split(",")}
        for package in ("gstreamer1.0-plugins-good", "gstreamer1.0-plugins-bad", "gstreamer1.0-nice",
                        "gstreamer1.0-pulseaudio"):
            self.assertIn(package, depends)

    def test_contents(self):
        listing = run(["dpkg-deb", "-c", ARGS.deb]).splitlines()
        files = {}
        for line in listing:
            parts = line.split(None, 5)
            mode, owner, path = parts[0], parts[1], parts[5].lstrip("./").split(" -> ")[0]
            self.assertEqual(owner, "root/root", line)
            if not mode.startswith("d"):
                files[path] = mode
        icons = {p for p in files if p.startswith("usr/share/icons/hicolor/")}
        expected = {"usr/bin/harumona-agent", self.entry_path, "usr/share/doc/harumona-agent/copyright",
                    "usr/share/doc/harumona-agent/changelog.gz", "usr/share/man/man1/harumona-agent.1.gz",
                    # KWin's script, which the program loads from here, and
                    # GNOME Shell's extension in the form of each Shell version.
                    "usr/share/harumona-agent/kwin/active-window.js",
                    "usr/share/harumona-agent/apparmor/harumona-agent"}
        for uuid in ("focused-window-43@desktop.corvexa.jp", "focused-window@desktop.corvexa.jp"):
            for name in ("extension.js", "metadata.json"):
                expected.add(f"usr/share/gnome-shell/extensions/{uuid}/{name}")
        self.assertEqual(set(files) - icons, expected)
        self.assertEqual(files["usr/bin/harumona-agent"], "-rwxr-xr-x")
        self.assertTrue(all(files[p] == "-rw-r--r--" for p in files if p != "usr/bin/harumona-agent"), files)
        # Each icon in the folder of its real size.
        self.assertGreaterEqual(len(icons), 4, icons)
        for path in icons:
            m = re.match(r"usr/share/icons/hicolor/(\d+)x(\d+)/apps/harumona-agent\.png$", path)
            self.assertIsNotNone(m, path)
            with open(os.path.join(self.root, path), "rb") as png:
                header = png.read(24)
            self.assertEqual((int.from_bytes(header[16:20], "big"), int.from_bytes(header[20:24], "big")),
                             (int(m.group(1)), int(m.group(2))), path)
        # Shipped stripped.
        sections = run(["readelf", "-S", os.path.join(self.root, "usr/bin/harumona-agent")])
        self.assertNotIn(".debug_info", sections)

    def test_the_apparmor_profile_lets_the_sandbox_make_user_namespaces(self):
        # Where AppArmor restricts user namespaces, bubblewrap works only
        # for a program whose profile allows them. The postinst installs it
        # only where the kernel has that restriction and removes it again.
        profile = read(os.path.join(self.root, "usr/share/harumona-agent/apparmor/harumona-agent"))
        self.assertRegex(profile, r"\nprofile harumona-agent /usr/bin/harumona-agent flags=\(unconfined\) \{\n")
        self.assertRegex(profile, r"\n\s+userns,\n")
        control = tempfile.mkdtemp(prefix="hm-deb-control.")
        self.addCleanup(shutil.rmtree, control, ignore_errors=True)
        run(["dpkg-deb", "-e", ARGS.deb, control])
        postinst = read(os.path.join(control, "postinst"))
        self.assertIn("/proc/sys/kernel/apparmor_restrict_unprivileged_userns", postinst)
        self.assertIn("apparmor_parser --replace", postinst)
        self.assertIn('rm -f "$apparmor_profile"', read(os.path.join(control, "postrm")))
        for script in ("postinst", "postrm"):
            run(["sh", "-n", os.path.join(control, script)])

    def test_desktop_entry(self):
        entry = read(os.path.join(self.root, self.entry_path))
        self.assertIn("\nName=%s\n" % self.product, entry)
        self.assertIn("\nExec=harumona-agent %u\n", entry)
        self.assertIn("\nMimeType=x-scheme-handler/harumona;\n", entry)
        self.assertIn("\nIcon=harumona-agent\n", entry)
        run(["desktop-file-validate", os.path.join(self.root, self.entry_path)])

    def test_lintian_finds_no_errors(self):
        out = subprocess.run(["lintian", "--tag-display-limit", "0", "--display-info", ARGS.deb],
                             capture_output=True, text=True)
        print("lintian:\n" + (out.stdout.strip() or "(nothing)"))
        errors = [l for l in out.stdout.splitlines() if l.startswith("E:")]
        self.assertEqual(errors, [])
        self.assertIn(out.returncode, (0, 1), out.stderr)  # 1: tags at or above the fail level were shown
        self.assertNotIn("E:", out.stderr)

    # ---- what the desktop does with it ---------------------------------------

    def test_desktop_database_maps_the_scheme_to_the_program(self):
        applications = os.path.join(self.root, "usr/share/applications")
        run(["update-desktop-database", applications])
        cache = read(os.path.join(applications, "mimeinfo.cache"))
        self.assertIn("\nx-scheme-handler/harumona=%s.desktop;\n" % self.identifier, cache)

    def test_opened_link_starts_the_program_with_the_link(self):
        applications = os.path.join(self.root, "usr/share/applications")
        run(["update-desktop-database", applications])
        usr_bin = os.path.join(self.root, "usr/bin")
        real = os.path.join(usr_bin, ".harumona-agent.packaged")
        os.rename(os.path.join(usr_bin, "harumona-agent"), real)
        record = os.path.join(self.root, "started.jsonl")
        try:
            with open(os.path.join(usr_bin, "harumona-agent"), "w") as f:
                f.write('#!/usr/bin/python3\nimport json, os, sys\n'
                        'with open(%r, "a") as log:\n'
                        '    log.write(json.dumps({"pid": os.getpid(), "args": sys.argv[1:]}) + "\\n")\n'
                        'os.execv(%r, ["harumona-agent"] + sys.argv[1:])\n' % (record, real))
            os.chmod(os.path.join(usr_bin, "harumona-agent"), 0o755)

            with Desktop(data_dirs=[os.path.join(self.root, "usr/share")]) as desktop:
                desktop.env["PATH"] = usr_bin + os.pathsep + desktop.env["PATH"]
                default = desktop.run(["xdg-mime", "query", "default", "x-scheme-handler/harumona"]).strip()
                self.assertEqual(default, self.identifier + ".desktop")
                for opener in (["gio", "open"], ["xdg-open"]):
                    with self.subTest(opener=opener[0]):
                        if os.path.exists(record):
                            os.remove(record)
                        # xdg-open without a desktop environment waits for
                        # the program; gio open does not.
                        opening = desktop.spawn(opener + [URL])
                        started = wait_for(lambda: os.path.exists(record) and read(record), 20,
                                           what="the program to start")
                        lines = [json.loads(l) for l in started.splitlines()]
                        print("%s: %r" % (" ".join(opener), lines))
                        self.assertEqual(len(lines), 1, lines)
                        self.assertEqual(lines[0]["args"], [URL])
                        pid = lines[0]["pid"]
                        try:
                            # The real program, running: its window, with its title.
                            windows = wait_for(lambda: desktop.run(
                                ["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", "."],
                                check=False).split(), 60, what="the program's window")
                            title = desktop.run(["xdotool", "getwindowname", windows[0]]).strip()
                            self.assertEqual(title, self.product)
                            cmdline = read("/proc/%d/cmdline" % pid, "rb").split(b"\0")[:-1]
                            self.assertEqual(os.readlink("/proc/%d/exe" % pid), real)
                            self.assertEqual([a.decode() for a in cmdline[1:]], [URL])
                        finally:
                            try:
                                os.kill(pid, 15)
                            except ProcessLookupError:
                                pass
                            self.assertIsNotNone(opening.wait(timeout=20))
        finally:
            os.replace(real, os.path.join(usr_bin, "harumona-agent"))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("deb")
    parser.add_argument("--config", required=True)
    parser.add_argument("--version", required=True, help="the project's version, as CMake has it")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], "-v"] + rest)


if __name__ == "__main__":
    main()
