"""Finishes the built page folder (scripts/build_web.sh runs it last):

- sw.js, the service worker, gets the list of the page's files and a version
  made of norvi's version and a digest of those files, so that every new page
  is a new service worker;
- norvi.html, the single self-contained page: the page's style and scripts
  inlined, the workers, programs, modules and examples in a data block, the
  notices and gnuplot's patches in the page itself; its policy allows the
  inlined script and style by their hashes and workers made from blobs.

    python3 finish_web_page.py PAGE_FOLDER
"""

import base64
import hashlib
import html
import json
import pathlib
import re
import sys

# What the served page loads (the service worker keeps them all).
PAGE_FILES = ["index.html", "norvi.css", "norvi-store.js", "norvi-plot.js", "norvi-page.js",
              "norvi-point.js", "norvi-point.wasm", "norvi-point-panel.js",
              "norvi-worker.js", "norvi.js", "norvi.wasm", "gnuplot-worker.js", "gnuplot.js",
              "gnuplot.wasm", "example-norvi.d", "example-norvi.gnu", "norvi.webmanifest",
              "norvi-icon-192.png", "norvi-icon-512.png", "LICENSE.txt", "THIRD-PARTY.txt", "gnuplot/COPYRIGHT"]
PAGE_SCRIPTS = ["norvi-store.js", "norvi-plot.js", "norvi-page.js", "norvi-point.js", "norvi-point-panel.js"]
WORKER_TEXTS = ["norvi-worker.js", "norvi.js", "gnuplot-worker.js", "gnuplot.js"]
SOURCE = pathlib.Path(__file__).resolve().parent.parent
BINARIES = ["norvi.wasm", "gnuplot.wasm", "norvi-point.wasm", "example-norvi.d", "example-norvi.gnu"]


def page_files(folder):
    patches = sorted(p.relative_to(folder).as_posix() for p in (folder / "gnuplot" / "patches").rglob("*")
                     if p.is_file())
    return PAGE_FILES + patches


def finish_service_worker(folder):
    files = page_files(folder)
    digest = hashlib.sha256()
    for name in files:
        digest.update(name.encode() + b"\0" + (folder / name).read_bytes())
    version = re.search(r'name="norvi-version" content="([^"]*)"', (folder / "index.html").read_text()).group(1)
    worker = (SOURCE / "web" / "page" / "sw.js").read_text()
    worker = worker.replace("'@NORVI_PAGE_VERSION@'", json.dumps(f"{version}-{digest.hexdigest()[:12]}"))
    worker = worker.replace("@NORVI_PAGE_FILES@", json.dumps(["./"] + files))
    (folder / "sw.js").write_text(worker)


def policy_hash(text):
    return "'sha256-" + base64.b64encode(hashlib.sha256(text.encode()).digest()).decode() + "'"


def inline_text(text, what):
    if re.search(r"</(script|style)", text, re.IGNORECASE):
        raise SystemExit(f"finish_web_page.py: {what} holds a closing tag and cannot be inlined")
    return text


def notices_section(folder):
    """The notices and gnuplot's patches, shown in the page itself."""
    parts = [("licence-text", "norvi's licence", (folder / "LICENSE.txt").read_text()),
             ("notices", "What the page bundles", (folder / "THIRD-PARTY.txt").read_text()),
             ("gnuplot-copyright-text", "gnuplot's copyright", (folder / "gnuplot" / "COPYRIGHT").read_text())]
    for patch in sorted((folder / "gnuplot" / "patches").rglob("*")):
        if patch.is_file():
            name = patch.relative_to(folder).as_posix()
            parts.append(("patch-" + re.sub(r"[^A-Za-z0-9]+", "-", name), name,
                          patch.read_text(errors="replace")))
    blocks = [f'<details id="{anchor}"><summary>{html.escape(title)}</summary><pre>{html.escape(text)}</pre>'
              "</details>" for anchor, title, text in parts]
    return '<section class="frame notices" aria-label="Notices">\n' + "\n".join(blocks) + "\n</section>\n"


def single_page(folder):
    page = (folder / "index.html").read_text()
    style = inline_text((folder / "norvi.css").read_text(), "norvi.css") + \
        ".notices { margin: 0 12px 12px; padding: 6px 10px; } .notices pre { white-space: pre-wrap; }\n"
    script = "\n".join(inline_text((folder / name).read_text(), name) for name in PAGE_SCRIPTS)
    bundle = {"texts": {name: (folder / name).read_text() for name in WORKER_TEXTS},
              "binaries": {name: base64.b64encode((folder / name).read_bytes()).decode() for name in BINARIES}}
    # A data block is never run; "<" is escaped so that nothing in it can end it.
    data = json.dumps(bundle).replace("<", "\\u003c")
    icon = "data:image/png;base64," + base64.b64encode((folder / "norvi-icon-192.png").read_bytes()).decode()
    policy = ("default-src 'none'; "
              f"script-src {policy_hash(script)} 'wasm-unsafe-eval'; "
              "worker-src blob:; "
              f"style-src {policy_hash(style)}; "
              "img-src data:; object-src 'none'; base-uri 'none'; form-action 'none'")

    page = re.sub(r'<meta http-equiv="Content-Security-Policy" content="[^"]*">',
                  lambda _: f'<meta http-equiv="Content-Security-Policy" content="{policy}">', page)
    page = page.replace('<link rel="stylesheet" href="norvi.css">', f"<style>{style}</style>")
    page = re.sub(r'<link rel="icon"[^>]*>', lambda _: f'<link rel="icon" href="{icon}" type="image/png">', page)
    page = re.sub(r'<link rel="manifest"[^>]*>\n', "", page)
    page = page.replace('href="LICENSE.txt"', 'href="#licence-text"')
    page = page.replace('href="THIRD-PARTY.txt"', 'href="#notices"')
    page = page.replace('href="gnuplot/COPYRIGHT"', 'href="#gnuplot-copyright-text"')
    scripts = "".join(f'<script src="{name}"></script>\n' for name in PAGE_SCRIPTS)
    if scripts not in page:
        raise SystemExit("finish_web_page.py: index.html does not end with the page's scripts")
    page = page.replace(scripts, notices_section(folder) +
                        f'<script type="application/json" id="norvi-bundle">{data}</script>\n'
                        f"<script>{script}</script>\n")
    (folder / "norvi.html").write_text(page)
    return policy


def main():
    folder = pathlib.Path(sys.argv[1]).resolve()
    finish_service_worker(folder)
    single_page(folder)


if __name__ == "__main__":
    main()
