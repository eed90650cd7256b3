#!/usr/bin/python3
"""Builds ui/fonts/onest-1..5.woff2 (weights 400..800) from the npm package @fontsource/onest.

Each weight merges the latin, latin-ext, cyrillic and cyrillic-ext subsets into one file, so the
page needs five files for Latin and Cyrillic text. Run with Debian's python3 (python3-fonttools,
python3-brotli):  scripts/make-fonts.py
"""
import subprocess
import sys
import tarfile
import tempfile
from pathlib import Path

from fontTools.merge import Merger
from fontTools.ttLib import TTFont

ROOT = Path(__file__).resolve().parent.parent
SUBSETS = ["latin", "latin-ext", "cyrillic", "cyrillic-ext"]
WEIGHTS = [400, 500, 600, 700, 800]


def main():
    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        subprocess.run(["npm", "pack", "@fontsource/onest", "--silent"], cwd=tmp, check=True,
                       stdout=subprocess.DEVNULL)
        archive = next(tmp.glob("fontsource-onest-*.tgz"))
        with tarfile.open(archive) as tar:
            tar.extractall(tmp, filter="data") if sys.version_info >= (3, 12) else tar.extractall(tmp)
        files = tmp / "package" / "files"
        for index, weight in enumerate(WEIGHTS, start=1):
            parts = []
            for subset in SUBSETS:
                # The merger wants plain TrueType/OpenType input.
                font = TTFont(files / f"onest-{subset}-{weight}-normal.woff2")
                font.flavor = None
                plain = tmp / f"{subset}-{weight}.ttf"
                font.save(plain)
                parts.append(str(plain))
            merged = Merger().merge(parts)
            merged.flavor = "woff2"
            out = ROOT / "ui" / "fonts" / f"onest-{index}.woff2"
            merged.save(out)
            print(f"{out.relative_to(ROOT)}: {out.stat().st_size} bytes, "
                  f"{len(merged.getGlyphOrder())} glyphs")
    return 0


if __name__ == "__main__":
    sys.exit(main())
