"""The example's plot script drawn by the real gnuplot through the Linux shim."""

import shutil
import unittest

from norvi_harness import SOURCE_DIR, Workspace


class PlotTest(unittest.TestCase):
    @unittest.skipUnless(shutil.which("gnuplot"), "gnuplot is not installed")
    def test_example_renders_a_png_from_a_real_run(self):
        examples = SOURCE_DIR / "examples"
        ws = Workspace((examples / "norvi.d").read_bytes(),
                       {"norvi.gnu": (examples / "norvi.gnu").read_bytes()}, stubs=("notepad",))
        self.addCleanup(ws.cleanup)
        shutil.copy(examples / "bin" / "wgnuplot", ws.bin / "wgnuplot")
        # No display: the script draws into the file, not into a window.
        result = ws.run(env={"DISPLAY": ""})
        self.assertEqual(result.returncode, 0, result.stderr)
        # The script says where the plot went.
        self.assertEqual(result.stdout, b"norvi.gnu: no window to show the plot in; it is written to norvi.png\n")
        self.assertEqual(len(ws.read("norvi.dat")), 52 * 26)
        png = ws.read("norvi.png")
        self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
        self.assertGreater(len(png), 5000)


if __name__ == "__main__":
    unittest.main()
