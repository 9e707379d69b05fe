"""The Linux packages made by CPack from the build: the .deb unpacked into a
scratch root (dpkg-deb -x) and the norvi in it run on the bundled example,
finding its stand-ins beside itself; the source tarball's content."""

import gzip
import os
import pathlib
import shutil
import subprocess
import tarfile
import tempfile
import unittest

BUILD = pathlib.Path(os.environ.get("NORVI_BUILD_DIR", "build")).resolve()
SOURCE = pathlib.Path(os.environ.get("NORVI_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
VERSION = os.environ.get("NORVI_VERSION", "")
EXAMPLE_ROWS = 26
LISTING_SIZE = 323 + 52 * EXAMPLE_ROWS

RECORDING_NOTEPAD = """#!/bin/sh
echo "own notepad $*" >> "$NORVI_CALL_LOG"
"""


def make_package(config, into):
    """Runs CPack on this build's configuration, into a folder of its own."""
    result = subprocess.run(["cpack", "--config", str(BUILD / config), "-B", str(into)],
                            capture_output=True, text=True, cwd=BUILD, timeout=240)
    if result.returncode != 0:
        raise AssertionError(f"cpack failed:\n{result.stdout}\n{result.stderr}")


@unittest.skipUnless(shutil.which("cpack") and shutil.which("dpkg-deb"), "cpack or dpkg-deb not installed")
class DebianPackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = pathlib.Path(tempfile.mkdtemp(prefix="norvi-deb-"))
        make_package("CPackConfig.cmake", cls.scratch / "out")
        debs = list((cls.scratch / "out").glob("*.deb"))
        assert len(debs) == 1, debs
        cls.deb = debs[0]
        cls.root = cls.scratch / "root"
        subprocess.run(["dpkg-deb", "-x", str(cls.deb), str(cls.root)], check=True)
        cls.usr = cls.root / "usr"

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def field(self, name):
        return subprocess.run(["dpkg-deb", "-f", str(self.deb), name], capture_output=True, text=True,
                              check=True).stdout.strip()

    def test_control_fields(self):
        self.assertEqual(self.field("Package"), "norvi")
        self.assertEqual(self.field("Version"), VERSION)
        self.assertEqual(self.field("Recommends"), "gnuplot, sensible-utils")
        # The binary's shared libraries, as dpkg-shlibdeps names them.
        depends = [relation.split()[0] for relation in self.field("Depends").split(", ")]
        self.assertIn("libc6", depends)
        self.assertIn("libstdc++6", depends)
        self.assertEqual(self.deb.name, f"norvi_{VERSION}_{self.field('Architecture')}.deb")

    def test_layout(self):
        files = sorted(str(p.relative_to(self.root)) for p in self.root.rglob("*") if not p.is_dir())
        self.assertEqual(files, ["usr/" + name for name in INSTALLED_FILES])
        for program in ("bin/norvi", "bin/norvi-point", "libexec/norvi/notepad", "libexec/norvi/wgnuplot"):
            self.assertTrue(os.access(self.usr / program, os.X_OK), program)
        manual = gzip.decompress((self.usr / "share/man/man1/norvi.1.gz").read_bytes()).decode()
        self.assertIn(f'"norvi {VERSION}"', manual)

    def test_licence_and_changelog(self):
        doc = self.usr / "share/doc/norvi"
        copyright_file = (doc / "copyright").read_text()
        self.assertTrue(copyright_file.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        licence = (SOURCE / "LICENSE").read_text().strip().splitlines()
        self.assertIn("\n".join(" " + line if line else " ." for line in licence), copyright_file)
        self.assertEqual((doc / "THIRD-PARTY").read_bytes(), (SOURCE / "THIRD-PARTY").read_bytes())
        changelog = self.scratch / "changelog"
        changelog.write_bytes(gzip.decompress((doc / "changelog.gz").read_bytes()))
        parsed = subprocess.run(["dpkg-parsechangelog", "-l", str(changelog), "-S", "Version"],
                                capture_output=True, text=True, check=True)
        self.assertEqual(parsed.stdout.strip(), VERSION)

    def test_packaged_binary_is_stripped_the_builds_keeps_its_symbols(self):
        def symbol_table(binary):
            sections = subprocess.run(["readelf", "-S", "-W", str(binary)], capture_output=True,
                                      text=True, check=True).stdout
            return ".symtab" in sections
        self.assertFalse(symbol_table(self.usr / "bin/norvi"))
        self.assertTrue(symbol_table(BUILD / "norvi"))

    @unittest.skipUnless(shutil.which("lintian"), "lintian not installed")
    def test_lintian_finds_no_error_and_no_warning(self):
        result = subprocess.run(["lintian", "--pedantic", "--fail-on", "error,warning", "--allow-root",
                                 str(self.deb)], capture_output=True, text=True, timeout=240)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_installed_norvi_point_solves_a_point(self):
        result = subprocess.run([str(self.usr / "bin/norvi-point"), "--mach", "2"], capture_output=True,
                                timeout=60, env={"PATH": "/usr/bin:/bin"})
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.startswith(b"M = 2\nA/A* = 1.6875000000000002\n"), result.stdout)
        point_manual = gzip.decompress((self.usr / "share/man/man1/norvi-point.1.gz").read_bytes()).decode()
        self.assertIn(f'"norvi {VERSION}"', point_manual)

    def run_installed(self, path_folders, env=None):
        """Runs the unpacked norvi headless on the example in a fresh folder."""
        work = pathlib.Path(tempfile.mkdtemp(prefix="run-", dir=self.scratch))
        for name in ("norvi.d", "norvi.gnu"):
            shutil.copy(self.usr / "share/doc/norvi/examples" / name, work)
        environment = {"PATH": ":".join(str(p) for p in path_folders), "HOME": str(work),
                       "NORVI_CALL_LOG": str(work / "calls.log"), **(env or {})}
        result = subprocess.run([str(self.usr / "bin/norvi")], cwd=work, env=environment,
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=120,
                                start_new_session=True)
        return result, work

    def test_installed_norvi_finds_its_stand_ins(self):
        # Neither notepad nor wgnuplot is on PATH: the stand-ins beside the
        # binary run (the editor does nothing without a terminal; the plot
        # script draws into norvi.png when gnuplot is there, and says so).
        result, work = self.run_installed(["/usr/bin", "/bin"])
        self.assertEqual((work / "norvi.s").stat().st_size, LISTING_SIZE)
        if shutil.which("gnuplot", path="/usr/bin:/bin"):
            self.assertEqual((result.returncode, result.stderr), (0, b""))
            self.assertEqual((work / "norvi.png").read_bytes()[:8], b"\x89PNG\r\n\x1a\n")
            self.assertIn(b"norvi.png", result.stdout)
        else:
            self.assertEqual((result.returncode, result.stderr),
                             (0, b"wgnuplot: gnuplot is not installed; no plot drawn\n"))
            self.assertFalse((work / "norvi.png").exists())

    def test_own_notepad_on_path_comes_first(self):
        own = self.scratch / "own-bin"
        own.mkdir(exist_ok=True)
        (own / "notepad").write_text(RECORDING_NOTEPAD)
        (own / "notepad").chmod(0o755)
        result, work = self.run_installed([own, "/usr/bin", "/bin"], {"DISPLAY": ""})
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual((work / "calls.log").read_text().splitlines(),
                         ["own notepad norvi.d", "own notepad norvi.s"])


INSTALLED_FILES = ["bin/norvi", "bin/norvi-point", "libexec/norvi/notepad", "libexec/norvi/wgnuplot",
                   "share/doc/norvi/THIRD-PARTY", "share/doc/norvi/changelog.gz",
                   "share/doc/norvi/copyright", "share/doc/norvi/examples/norvi.d",
                   "share/doc/norvi/examples/norvi.gnu", "share/man/man1/norvi-point.1.gz",
                   "share/man/man1/norvi.1.gz"]


class InstallTest(unittest.TestCase):
    def test_cmake_install_into_a_prefix(self):
        prefix = pathlib.Path(tempfile.mkdtemp(prefix="norvi-prefix-"))
        self.addCleanup(shutil.rmtree, prefix, True)
        subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(prefix)], check=True,
                       capture_output=True, timeout=120)
        files = sorted(str(p.relative_to(prefix)) for p in prefix.rglob("*") if not p.is_dir())
        self.assertEqual(files, INSTALLED_FILES)
        self.assertEqual((prefix / "share/doc/norvi/examples/norvi.d").read_bytes(),
                         (SOURCE / "examples/norvi.d").read_bytes())


@unittest.skipUnless(shutil.which("cpack"), "cpack not installed")
class SourceTarballTest(unittest.TestCase):
    def test_holds_the_sources_and_no_build(self):
        scratch = pathlib.Path(tempfile.mkdtemp(prefix="norvi-source-"))
        self.addCleanup(shutil.rmtree, scratch, True)
        make_package("CPackSourceConfig.cmake", scratch)
        tarball = scratch / f"norvi-{VERSION}.tar.gz"
        with tarfile.open(tarball) as archive:
            names = archive.getnames()
        top = f"norvi-{VERSION}/"
        self.assertTrue(all(name.startswith(top) or name == top[:-1] for name in names), names[:5])
        for wanted in ("CMakeLists.txt", "LICENSE", "THIRD-PARTY", "CHANGELOG.md", "src/main.cpp",
                       "examples/norvi.d", "docs/norvi.1.in", "packaging/windows/norvi.nsi.in",
                       "scripts/install-dependencies.sh"):
            self.assertIn(top + wanted, names)
        for name in names:
            first = name[len(top):].split("/")[0]
            self.assertFalse(first.startswith("build") or first in ("scratch", ".git"), name)
            self.assertNotIn("/node_modules/", name)


if __name__ == "__main__":
    unittest.main()
