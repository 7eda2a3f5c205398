#!/usr/bin/env python3
"""Writes the third-party notices that a binary distribution of Lumivane.exe
owes, from the licence texts as their sources ship them: libjpeg-turbo's own
source tree, and Debian's copyright files of the mingw-w64 runtime and of GCC
for mingw. Nothing is written from memory, so the notices follow the
versions that were really linked.

usage: notices.py LIBJPEG_TURBO_SOURCE_DIR OUT
"""
import re
import subprocess
import sys
from pathlib import Path

MINGW_COPYRIGHT = Path("/usr/share/doc/mingw-w64-x86-64-dev/copyright")
GCC_COPYRIGHT = Path("/usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright")


def fail(message):
    sys.exit(f"notices.py: {message}")


def package_version(name):
    result = subprocess.run(["dpkg-query", "-W", "-f=${Version}", name],
                            capture_output=True, text=True)
    if result.returncode != 0 or not result.stdout:
        fail(f"package {name} is not installed")
    return result.stdout


def between(text, start, end, what):
    """The text from the line holding start up to (not including) the line
    holding end; a source that no longer has either marker stops the build,
    rather than shipping notices cut in the wrong place."""
    at = text.find(start)
    stop = text.find(end, at + len(start)) if at >= 0 else -1
    if at < 0 or stop < 0:
        fail(f"cannot find {what}")
    at = text.rfind("\n", 0, at) + 1
    stop = text.rfind("\n", 0, stop) + 1
    return text[at:stop].rstrip() + "\n"


def heading(title):
    rule = "=" * 78
    return f"\n\n{rule}\n{title}\n{rule}\n\n"


def libjpeg_turbo(source):
    licence = (source / "LICENSE.md").read_text(encoding="utf-8")
    ijg = between((source / "README.ijg").read_text(encoding="utf-8"),
                  "LEGAL ISSUES\n====", "REFERENCES\n====", "the IJG licence in README.ijg")
    # The SIMD extensions' zlib licence is spelled out in their common header.
    simd = between((source / "simd/nasm/jsimdext.inc").read_text(encoding="utf-8"),
                   "; Copyright 2009 Pierre Ossman", "; ====", "the zlib licence of the SIMD code")
    simd = "".join(line[2:] if line.startswith("; ") else line.lstrip(";")
                   for line in simd.splitlines(keepends=True))
    return (licence.rstrip() + "\n\n\n"
            + "The IJG License (from README.ijg)\n=================================\n\n" + ijg
            + "\n\nThe zlib License of the SIMD extensions (from simd/nasm/jsimdext.inc)\n"
            + "====================================================================\n\n" + simd)


def paragraphs(text):
    return [p for p in re.split(r"\n\s*\n", text) if p.strip()]


def field(paragraph, name):
    match = re.search(rf"^{name}:(.*(?:\n[ \t].*)*)", paragraph, re.M)
    return match.group(1) if match else None


def mingw_runtime():
    """The paragraphs of Debian's machine-readable copyright file that cover
    the code linked into a static program: the default for the whole tree,
    the C runtime (mingw-w64-crt) and winpthreads, and the stand-alone licence
    paragraphs they name without text. The profiling start-up code (linked
    only into programs built for gprof), the test suites and the headers'
    own paragraphs are left out."""
    blocks = paragraphs(MINGW_COPYRIGHT.read_text(encoding="utf-8"))
    linked = ("mingw-w64-crt/", "mingw-w64-libraries/winpthreads/")
    left_out = ("mingw-w64-crt/profile/", "mingw-w64-libraries/winpthreads/tests_pthread/")
    chosen, named, written = [], set(), set()
    for block in blocks:
        files = field(block, "Files")
        if files is None:
            continue
        patterns = files.split()
        if not any(p == "*" or (p.startswith(linked) and not p.startswith(left_out))
                   for p in patterns):
            continue
        chosen.append(block)
        licence = field(block, "License")
        first, _, rest = licence.partition("\n")
        names = set(re.split(r"\s+(?:and|or)\s+", first.strip()))
        (written if rest.strip() else named).update(names)
    standalone = [b for b in blocks if field(b, "Files") is None and field(b, "License")
                  and field(b, "License").partition("\n")[0].strip() in named - written]
    missing = named - written - {field(b, "License").partition("\n")[0].strip() for b in standalone}
    if missing:
        fail(f"no licence text for {', '.join(sorted(missing))}")
    return "\n\n".join(chosen + standalone) + "\n"


def gcc_runtime():
    text = GCC_COPYRIGHT.read_text(encoding="utf-8")
    which = between(text, "The following runtime libraries are licensed",
                    "The libbacktrace library", "the list of GCC's runtime libraries")
    exception = between(text, "GCC RUNTIME LIBRARY EXCEPTION", "libquadmath/",
                        "the GCC Runtime Library Exception")
    return which + "\n" + exception


def main():
    if len(sys.argv) != 3:
        fail("usage: notices.py LIBJPEG_TURBO_SOURCE_DIR OUT")
    source = Path(sys.argv[1])
    jpeg_version = source.name.removeprefix("libjpeg-turbo-")
    mingw_version = package_version("mingw-w64-x86-64-dev")
    gcc_version = package_version("gcc-mingw-w64-x86-64-posix-runtime")
    text = (
        "Third-party software in Lumivane.exe\n"
        "Lumivane.exe に含まれる他のソフトウェアのライセンス\n\n"
        "Lumivane.exe is one statically linked program. Besides Lumivane's own code\n"
        "(LICENSE.txt) it contains:\n\n"
        f"  1. libjpeg-turbo {jpeg_version}, the JPEG decoder;\n"
        f"  2. the mingw-w64 runtime and winpthreads (Debian's mingw-w64 {mingw_version});\n"
        f"  3. GCC's runtime libraries libstdc++ and libgcc (Debian's gcc-mingw-w64\n"
        f"     {gcc_version}), under the GNU General Public License version 3 with the\n"
        "     GCC Runtime Library Exception, version 3.1.\n\n"
        "This software is based in part on the work of the Independent JPEG Group.\n"
        + heading(f"1. libjpeg-turbo {jpeg_version}") + libjpeg_turbo(source)
        + heading("2. The mingw-w64 runtime and winpthreads")
        + f"From Debian's copyright file of mingw-w64 {mingw_version}: the paragraphs of the\n"
        "code a static program takes from it (the C runtime and winpthreads) and the\n"
        "licences they name.\n\n" + mingw_runtime()
        + heading("3. libstdc++ and libgcc (GCC)")
        + f"From Debian's copyright file of gcc-mingw-w64 {gcc_version}:\n\n" + gcc_runtime())
    Path(sys.argv[2]).write_text(text, encoding="utf-8")


main()
