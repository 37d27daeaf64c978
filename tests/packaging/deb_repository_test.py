#!/usr/bin/env python3
"""The Debian package's own signed repository, as apt on a system sees it.

    deb_repository_test.py --build-dir B --scripts packaging/linux \\
        --control C --copyright C --changelog C --manpage M

The test makes its own release key and another key (gpg, in a private
GNUPGHOME), builds version A of the package with make-deb.sh and the
repository's settings (a loopback HTTP address, the release key), makes B
as A with a higher version, and publishes them with make-repository.sh
from a loopback HTTP server.

The system is a root of the test's own: an overlay over this machine's root
in a private mount namespace, with every package source removed, so apt and
dpkg run as on an installed system (the package's dependencies installed,
its maintainer scripts run chrooted, its keyring where Signed-By says) while
nothing reaches this machine's own files. In it: installing A adds the
source entry and the keyring; apt update and apt upgrade bring B; a
Release signed by the other key is refused and changes nothing; removing
and purging the package remove both; a source file of the administrator's
own under the same name is left alone.
"""
import argparse
import functools
import http.server
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

ARGS = None
PACKAGE = "harumona-agent"
SOURCES = "etc/apt/sources.list.d/%s.sources" % PACKAGE
KEYRING = "usr/share/keyrings/%s-archive-keyring.gpg" % PACKAGE
SUITE = "stable"
HERE = os.path.dirname(os.path.abspath(__file__))


def run(argv, **kw):
    kw.setdefault("check", True)
    return subprocess.run(argv, capture_output=True, text=True, **kw)


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def send_head(self):
        # The test publishes twice within a second: a file's time has whole
        # seconds, so apt's If-Modified-Since would get "not modified" for
        # the second Release and keep the first.
        del self.headers["If-Modified-Since"]
        return super().send_head()


class Gpg:
    """A keyring of the test's own, with keys it makes."""

    def __init__(self, home):
        os.makedirs(home, mode=0o700)
        self.env = dict(os.environ, GNUPGHOME=home)

    def make_key(self, name):
        uid = "%s <%s@test.invalid>" % (name, name)
        run(["gpg", "--batch", "--passphrase", "", "--quick-gen-key", uid, "ed25519", "sign", "never"],
            env=self.env)
        out = run(["gpg", "--batch", "--with-colons", "--list-keys", uid], env=self.env).stdout
        return re.search(r"^fpr:+([0-9A-F]{40}):", out, re.M).group(1)

    def export(self, fingerprint, path):
        with open(path, "wb") as f:
            f.write(subprocess.run(["gpg", "--batch", "--export", fingerprint], env=self.env,
                                   capture_output=True, check=True).stdout)

    def close(self):
        subprocess.run(["gpgconf", "--kill", "all"], env=self.env, capture_output=True)


def bumped(version):
    major, minor, patch = version.split(".")
    return "%s.%s.%d" % (major, minor, int(patch) + 1)


class DebRepository(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        started = time.monotonic()
        cls.work = tempfile.mkdtemp(prefix="hm-apt-repo.")
        cls.gpg = Gpg(os.path.join(cls.work, "gnupg"))
        cls.release = cls.gpg.make_key("release")
        cls.other = cls.gpg.make_key("other")
        cls.release_key = os.path.join(cls.work, "release.gpg")
        cls.gpg.export(cls.release, cls.release_key)

        www = os.path.join(cls.work, "www")
        cls.repo = os.path.join(www, "apt")
        os.makedirs(cls.repo)
        cls.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=www))
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()
        cls.url = "http://127.0.0.1:%d/apt" % cls.server.server_address[1]

        with open(ARGS.control, encoding="utf-8") as f:
            control = f.read()
        cls.version_a = re.search(r"^Version: (\S+)$", control, re.M).group(1)
        cls.version_b = bumped(cls.version_a)
        cls.deb_a = cls.build_package(control, cls.version_a)
        # B differs from A in its version only: what apt compares.
        cls.deb_b = cls.repack(cls.deb_a, cls.version_b)
        cls.root = cls.make_root()
        print("set-up (keys, two packages, the root): %.1f s" % (time.monotonic() - started))

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()
        cls.server.server_close()
        cls.gpg.close()
        for mount in ("proc", "dev", ""):
            subprocess.run(["umount", "-l", os.path.join(cls.root, mount)], capture_output=True)
        shutil.rmtree(cls.work, ignore_errors=True)

    @classmethod
    def build_package(cls, control, version):
        out_dir = os.path.join(cls.work, "deb-" + version)
        os.makedirs(out_dir)
        control_file = os.path.join(out_dir, "control")
        with open(control_file, "w", encoding="utf-8") as f:
            f.write(re.sub(r"^Version: .*$", "Version: " + version, control, flags=re.M))
        deb = os.path.join(out_dir, "%s_%s.deb" % (PACKAGE, version))
        run([os.path.join(ARGS.scripts, "make-deb.sh"), ARGS.build_dir, os.path.join(out_dir, "work"), control_file,
             ARGS.copyright, ARGS.changelog, ARGS.manpage, deb, cls.url, cls.release_key, SUITE, ARGS.scripts])
        return deb

    @classmethod
    def make_root(cls):
        root, upper, scratch = (os.path.join(cls.work, d) for d in ("root", "upper", "overlay-work"))
        for d in (root, upper, scratch):
            os.makedirs(d)
        run(["mount", "-t", "overlay", "overlay", "-o", "lowerdir=/,upperdir=%s,workdir=%s" % (upper, scratch), root])
        run(["mount", "--rbind", "/dev", os.path.join(root, "dev")])
        run(["mount", "-t", "proc", "proc", os.path.join(root, "proc")])
        # Only the package's own source from here on, and no lists of the
        # machine's sources.
        for d in ("etc/apt/sources.list.d", "var/lib/apt/lists"):
            shutil.rmtree(os.path.join(root, d), ignore_errors=True)
            os.makedirs(os.path.join(root, d, "partial") if d.endswith("lists") else os.path.join(root, d))
        for f in ("etc/apt/sources.list", "var/cache/apt/pkgcache.bin", "var/cache/apt/srcpkgcache.bin"):
            if os.path.lexists(os.path.join(root, f)):
                os.remove(os.path.join(root, f))
        os.makedirs(os.path.join(root, "hm-test"))
        for deb in (cls.deb_a, cls.deb_b):
            shutil.copy(deb, os.path.join(root, "hm-test"))
        return root

    # ---- the system -----------------------------------------------------------

    def inside(self, *argv, check=True):
        env = {k: v for k, v in os.environ.items() if not k.lower().endswith("_proxy")}
        env.update(LC_ALL="C", DEBIAN_FRONTEND="noninteractive")
        if argv[0] == "apt-get":
            argv = (argv[0], "-q", "-o", "Acquire::http::Proxy::127.0.0.1=DIRECT", "-o", "Dpkg::Use-Pty=0") + argv[1:]
        result = subprocess.run(["chroot", self.root] + list(argv), capture_output=True, text=True, env=env)
        if check and result.returncode != 0:
            self.fail("%s: exit %d\n%s\n%s" % (" ".join(argv), result.returncode, result.stdout, result.stderr))
        return result

    def installed_version(self):
        r = self.inside("dpkg-query", "-W", "-f", "${Status} ${Version}", PACKAGE, check=False)
        m = re.match(r"install ok installed (\S+)$", r.stdout)
        return m.group(1) if m else None

    def publish(self, key, *debs):
        run([os.path.join(ARGS.scripts, "make-repository.sh"), self.repo, SUITE, key] + list(debs),
            env=self.gpg.env)

    def candidate(self):
        policy = self.inside("apt-cache", "policy", PACKAGE).stdout
        return re.search(r"Candidate: (\S+)", policy).group(1)

    def in_root(self, path):
        return os.path.join(self.root, path)

    def read_in_root(self, path, mode="r"):
        with open(self.in_root(path), mode) as f:
            return f.read()

    # ---- the package's life ------------------------------------------------

    def test_install_upgrade_refuse_forgery_remove(self):
        t0 = time.monotonic()
        self.inside("dpkg", "-i", "/hm-test/" + os.path.basename(self.deb_a))
        self.assertEqual(self.installed_version(), self.version_a)
        sources = self.read_in_root(SOURCES)
        print("installed %s; %s:\n%s" % (self.version_a, SOURCES, sources))
        fields = dict(l.split(": ", 1) for l in sources.splitlines() if not l.startswith("#"))
        self.assertEqual(fields, {
            "Types": "deb", "URIs": self.url, "Suites": SUITE, "Components": "main",
            "Architectures": run(["dpkg", "--print-architecture"]).stdout.strip(),
            "Signed-By": "/" + KEYRING})
        with open(self.release_key, "rb") as key:
            self.assertEqual(self.read_in_root(KEYRING, "rb"), key.read())
        self.assertEqual(os.stat(self.in_root(SOURCES)).st_mode & 0o777, 0o644)

        self.publish(self.release, self.deb_a)
        self.inside("apt-get", "update")
        self.assertEqual(self.candidate(), self.version_a)

        self.publish(self.release, self.deb_b)
        self.inside("apt-get", "update")
        upgrade = self.inside("apt-get", "upgrade", "-y")
        self.assertIn("1 upgraded", upgrade.stdout)
        self.assertEqual(self.installed_version(), self.version_b)
        self.assertTrue(os.path.isfile(self.in_root(SOURCES)), "the source entry survives the upgrade")
        print("apt update && apt upgrade: %s -> %s" % (self.version_a, self.version_b))

        # A newer version whose Release is signed by another key: apt refuses
        # the repository's new indexes and keeps to what it had verified.
        self.publish(self.other, self.repack(self.deb_b, bumped(self.version_b)))
        refused = self.inside("apt-get", "update", check=False)
        print("apt update with a Release signed by another key: exit %d\n%s" % (
            refused.returncode, (refused.stdout + refused.stderr).strip()))
        # apt keeps the indexes it verified before and says why (a warning,
        # exit 0); with none before, the same is an error.
        self.assertRegex(refused.stdout + refused.stderr, r"NO_PUBKEY [0-9A-F]+")
        self.assertIn("previous index files will be used", refused.stdout + refused.stderr)
        self.assertEqual(self.candidate(), self.version_b)
        self.inside("apt-get", "upgrade", "-y")
        self.assertEqual(self.installed_version(), self.version_b)

        self.inside("apt-get", "remove", "-y", PACKAGE)
        self.assertIsNone(self.installed_version())
        for path in (SOURCES, KEYRING):
            self.assertFalse(os.path.lexists(self.in_root(path)), path + " is left after removal")
        self.inside("dpkg", "--purge", PACKAGE)
        for path in (SOURCES, KEYRING):
            self.assertFalse(os.path.lexists(self.in_root(path)), path + " is left after purging")
        print("the package's life in the root: %.1f s" % (time.monotonic() - t0))

    def test_an_administrators_own_source_file_is_left_alone(self):
        own = "Types: deb\nURIs: https://mirror.example.invalid/apt\nSuites: stable\nComponents: main\nEnabled: no\n"
        with open(self.in_root(SOURCES), "w") as f:
            f.write(own)
        try:
            self.inside("dpkg", "-i", "/hm-test/" + os.path.basename(self.deb_a))
            self.assertEqual(self.read_in_root(SOURCES), own)
            self.inside("dpkg", "--purge", PACKAGE)
            self.assertEqual(self.read_in_root(SOURCES), own)
            self.assertFalse(os.path.lexists(self.in_root(KEYRING)))
        finally:
            os.remove(self.in_root(SOURCES))

    @classmethod
    def repack(cls, deb, version):
        """`deb` with another version number (its contents do not matter here)."""
        tree = os.path.join(cls.work, "repack-" + version)
        run(["dpkg-deb", "-R", deb, tree])
        control = os.path.join(tree, "DEBIAN/control")
        with open(control, encoding="utf-8") as f:
            text = f.read()
        with open(control, "w", encoding="utf-8") as f:
            f.write(re.sub(r"^Version: .*$", "Version: " + version, text, flags=re.M))
        out = os.path.join(cls.work, "%s_%s.deb" % (PACKAGE, version))
        run(["dpkg-deb", "--root-owner-group", "-Zxz", "--build", tree, out])
        return out


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for option in ("--build-dir", "--scripts", "--control", "--copyright", "--changelog", "--manpage"):
        parser.add_argument(option, required=True)
    ARGS, rest = parser.parse_known_args()
    if os.geteuid() != 0:
        sys.exit("the repository test runs apt and dpkg in a root of its own: it needs root")
    if os.environ.get("HM_APT_TEST_NAMESPACE") != "1":
        # Every mount of the test in a namespace of its own, gone when it ends.
        os.environ["HM_APT_TEST_NAMESPACE"] = "1"
        os.execvp("unshare", ["unshare", "--mount", "--propagation", "private", sys.executable] + sys.argv)
    unittest.main(argv=[sys.argv[0], "-v"] + rest)


if __name__ == "__main__":
    main()
