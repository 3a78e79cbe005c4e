#!/usr/bin/env python3
"""Checks of what Vantrel installs and of its Windows resources, one check per CTest test:

  install CMAKE BUILD STAGE cmake --install into STAGE: the expected files, and entries that
                            point at each other (Exec, Icon, launchable)
  deb CPACK BUILD OUT VERSION
                            cpack makes the .deb into OUT (under umask 002, so that the folders'
                            modes cannot hide behind a kind umask); its version and the
                            changelog's are VERSION, it depends on Qt; lintian reports no error
                            and no warning
  copyright OUT             lintian's checks of the machine-readable copyright format, which it
                            runs on source packages only, on packaging/copyright
  manpage VERSION           man renders vantrel.1 without a warning; its header names VERSION
  desktop                   desktop-file-validate on the desktop entry
  metainfo                  appstreamcli validate on the metainfo
  manifest                  the Windows manifest: well-formed, with the declared values
  icon                      each PNG of the icon shows its four growing bars; vantrel.ico: six
                            32-bit images 256..16, 256 as PNG, same pictures as the PNGs, and up
                            to date with them
  resources OUT_DIR         windres compiles vantrel.rc; the result holds MAINICON and manifest 1
  zip CPACK BUILD OUT VERSION
                            cpack makes the Windows ZIP into OUT: one folder with vantrel.exe (a
                            stripped 64-bit GUI program), LICENSE.txt and README.txt (CR LF)
  exe EXE                   vantrel.exe as built: it imports only Windows' own DLLs (one file that
                            runs on a clean Windows) and carries MAINICON and the manifest
  msi CMAKE WIXL BUILD OUT VERSION WINE
                            makes the installer of VERSION and of the next version into OUT; their
                            tables (msiinfo); under Wine (WINEPREFIX), VERSION installs into
                            Program Files with its shortcut and uninstall entry, the next version
                            replaces it, the older one does not go back over it, and the
                            uninstall leaves nothing behind

Exits 77 (skipped) when a tool that a check needs is missing and nothing checked before it has
failed, and only then: a failure found first is reported as one. Under VANTREL_NO_SKIP=1 (CI)
a skip that tests/allowed_skips.txt does not list fails too.
"""
import gzip
import os
import re
import shutil
import struct
import subprocess
import sys
import time
import xml.etree.ElementTree as ET
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
ALLOWED_SKIPS = ROOT / "tests" / "allowed_skips.txt"
PACKAGING = ROOT / "packaging"
WINDOWS = PACKAGING / "windows"
IMAGES = ROOT / "src" / "app" / "images"
DESKTOP = PACKAGING / "vantrel.desktop"
METAINFO = PACKAGING / "io.github.vantrel.Vantrel.metainfo.xml"
MANPAGE = PACKAGING / "vantrel.1"
CHANGELOG = PACKAGING / "changelog"
LICENSE = ROOT / "LICENSE"
ICON_SIZES = (256, 128, 64, 48, 32, 16)
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
SKIP = 77

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, str(WINDOWS))
import make_ico  # noqa: E402  (the packer's PNG reader decodes the reference pictures)

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def skip(tool):
    print(f"SKIP: {tool} is not installed")
    return SKIP


def refused_skip(name):
    """Why the skip of check `name` fails here, or None when it may happen (allowed_skips.h)."""
    if os.environ.get("VANTREL_NO_SKIP", "") in ("", "0"):
        return None
    where = "windows" if name in ("exe", "zip", "msi") else "linux"
    try:
        lines = ALLOWED_SKIPS.read_text(encoding="utf-8").splitlines()
    except OSError:
        lines = []
    for line in lines:
        fields = [field.strip() for field in line.split("|")]
        if len(fields) >= 4 and not fields[0].startswith("#") and fields[:2] == [
                where, "check_packaging"] and fields[2] in ("*", name):
            return None
    return (f"skipped, which VANTREL_NO_SKIP refuses: {ALLOWED_SKIPS.name} has no line "
            f"\"{where} | check_packaging | {name}\"")


def png_size(data):
    check(data[:8] == PNG_SIGNATURE, "not a PNG")
    return struct.unpack(">II", data[16:24])


def desktop_keys(path):
    keys = {}
    for line in path.read_text(encoding="utf-8").splitlines():
        if "=" in line and not line.startswith("#"):
            key, value = line.split("=", 1)
            keys[key.strip()] = value.strip()
    return keys


def check_install(cmake, build_dir, stage):
    stage = Path(stage)
    shutil.rmtree(stage, ignore_errors=True)
    prefix = stage / "usr"
    subprocess.run([cmake, "--install", build_dir, "--prefix", str(prefix)], check=True,
                   stdout=subprocess.DEVNULL)

    icons = {f"share/icons/hicolor/{n}x{n}/apps/vantrel.png": n for n in ICON_SIZES}
    expected = {
        "bin/vantrel",
        "share/applications/vantrel.desktop",
        "share/icons/hicolor/scalable/apps/vantrel.svg",
        "share/metainfo/io.github.vantrel.Vantrel.metainfo.xml",
        "share/man/man1/vantrel.1.gz",
        "share/doc/vantrel/copyright",
        "share/doc/vantrel/changelog.gz",
        *icons,
    }
    installed = {p.relative_to(prefix).as_posix() for p in prefix.rglob("*") if p.is_file()}
    check(installed == expected,
          f"installed files differ: missing {sorted(expected - installed)}, "
          f"unexpected {sorted(installed - expected)}")
    if failures:
        return

    check(os.access(prefix / "bin/vantrel", os.X_OK), "bin/vantrel is not executable")
    for path, size in icons.items():
        check(png_size((prefix / path).read_bytes()) == (size, size),
              f"{path} is not {size}x{size}")
    ET.parse(prefix / "share/icons/hicolor/scalable/apps/vantrel.svg")
    # A build folder keeps its compressed copies; they must follow the sources.
    for path, source in (("share/man/man1/vantrel.1.gz", MANPAGE),
                         ("share/doc/vantrel/changelog.gz", CHANGELOG)):
        check(gzip.decompress((prefix / path).read_bytes()) == source.read_bytes(),
              f"{path} is not {source.name}")

    # A menu entry whose Exec or Icon names nothing installed shows a broken entry, and a
    # launchable that names another file hides the program in software centres.
    entry = desktop_keys(prefix / "share/applications/vantrel.desktop")
    check((prefix / "bin" / entry["Exec"].split()[0]).is_file(),
          f"Exec={entry['Exec']} is not an installed program")
    check(entry["Icon"] == "vantrel", f"Icon={entry['Icon']} is not the installed icon's name")
    meta = ET.parse(prefix / "share/metainfo/io.github.vantrel.Vantrel.metainfo.xml").getroot()
    check(meta.findtext("id") == "io.github.vantrel.Vantrel", "metainfo id differs from its file")
    check(meta.findtext("launchable") == "vantrel.desktop",
          f"launchable {meta.findtext('launchable')} is not the installed desktop entry")
    check(meta.findtext("provides/binary") == "vantrel", "metainfo names another binary")


def changelog_version():
    first = CHANGELOG.read_text(encoding="utf-8").splitlines()[0]
    match = re.match(r"vantrel \(([^)]+)\) ", first)
    return match.group(1) if match else first


def run_cpack(cpack, generator, build_dir, out):
    """Makes the package of `generator` into the emptied folder `out`; False when cpack fails."""
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir(parents=True)
    result = subprocess.run([cpack, "-G", generator, "--config", f"{build_dir}/CPackConfig.cmake",
                             "-B", str(out)], capture_output=True, text=True)
    if result.returncode != 0:
        print(result.stdout + result.stderr)
        check(False, "cpack fails")
        return False
    return True


def check_deb(cpack, build_dir, out_dir, version):
    for tool in ("dpkg-deb", "dpkg-shlibdeps"):
        if not shutil.which(tool):
            return skip(f"{tool} (dpkg-dev)")
    lintian = shutil.which("lintian")
    if not lintian:
        return skip("lintian")
    out = Path(out_dir)
    os.umask(0o002)
    if not run_cpack(cpack, "DEB", build_dir, out):
        return
    debs = sorted(out.glob("*.deb"))
    check(len(debs) == 1, f"cpack made {[d.name for d in debs]}")
    if failures:
        return
    deb = str(debs[0])

    def field(name):
        return subprocess.run(["dpkg-deb", "-f", deb, name], capture_output=True, text=True,
                              check=True).stdout.strip()

    check(field("Version") == version, f"package version {field('Version')}, expected {version}")
    check(changelog_version() == version,
          f"packaging/changelog starts at {changelog_version()}, expected {version}")
    # Without its Qt libraries in Depends, apt would install a program that cannot start.
    check("libqt6widgets6" in field("Depends"), f"Depends: {field('Depends')}")
    check(field("Recommends") == "qt6-translations-l10n", f"Recommends: {field('Recommends')}")

    command = [lintian, "--fail-on", "error,warning", "--display-info", "--tag-display-limit", "0"]
    if os.geteuid() == 0:
        command.append("--allow-root")
    result = subprocess.run([*command, deb], capture_output=True, text=True)
    print(result.stdout + result.stderr)
    check(result.returncode == 0, "lintian reports errors or warnings")


def check_copyright(out_dir):
    for tool in ("dpkg-source", "lintian"):
        if not shutil.which(tool):
            return skip(f"{tool} (dpkg-dev, lintian)")
    # The smallest native source package that carries our copyright file and changelog.
    out = Path(out_dir)
    shutil.rmtree(out, ignore_errors=True)
    debian = out / f"vantrel-{changelog_version()}" / "debian"
    (debian / "source").mkdir(parents=True)
    (debian / "source" / "format").write_text("3.0 (native)\n")
    (debian / "control").write_text(
        "Source: vantrel\nMaintainer: Vantrel developers <dev@vantrel.invalid>\n\n"
        "Package: vantrel\nArchitecture: any\nDescription: copyright check\n")
    shutil.copy(CHANGELOG, debian / "changelog")
    shutil.copy(PACKAGING / "copyright", debian / "copyright")
    subprocess.run(["dpkg-source", "-b", debian.parent.name], cwd=out, check=True,
                   capture_output=True)
    command = ["lintian", "--check-part", "debian/copyright/dep5", "--fail-on", "error,warning",
               "--display-info", "--pedantic"]
    if os.geteuid() == 0:
        command.append("--allow-root")
    dsc = next(out.glob("*.dsc"))
    result = subprocess.run([*command, str(dsc)], capture_output=True, text=True)
    print(result.stdout + result.stderr)
    check(result.returncode == 0, "lintian finds fault with packaging/copyright")


def check_manpage(version):
    man = shutil.which("man")
    if not man:
        return skip("man (man-db)")
    # As lintian renders pages: any warning of man or groff is a fault of the page.
    env = dict(os.environ, LC_ALL="C.UTF-8", MANROFFSEQ="", MANWIDTH="80")
    result = subprocess.run([man, "--warnings", "-E", "UTF-8", "-l", str(MANPAGE)],
                            capture_output=True, text=True, env=env)
    print(result.stderr)
    check(result.returncode == 0 and not result.stderr.strip(), "man warns about vantrel.1")
    check("read a list of names" in result.stdout, "the rendered page lacks its NAME line")
    header = next(line for line in MANPAGE.read_text(encoding="utf-8").splitlines()
                  if line.startswith(".TH "))
    check(f'"vantrel {version}"' in header, f"{header} does not name vantrel {version}")


def check_desktop():
    tool = shutil.which("desktop-file-validate")
    if not tool:
        return skip("desktop-file-validate (desktop-file-utils)")
    result = subprocess.run([tool, str(DESKTOP)], capture_output=True, text=True)
    print(result.stdout + result.stderr)
    # It reports hints on stdout with exit code 0; any output at all is worth fixing.
    check(result.returncode == 0 and not result.stdout.strip(), "desktop-file-validate complains")
    entry = desktop_keys(DESKTOP)
    for key, value in (("Name", "Vantrel"), ("Type", "Application"), ("Categories", "Utility;")):
        check(entry.get(key) == value, f"{key}={entry.get(key)}, expected {value}")
    check(entry.get("Comment") and entry.get("Comment[de]"), "Comment in English and German")


def check_metainfo():
    tool = shutil.which("appstreamcli")
    if not tool:
        return skip("appstreamcli (appstream)")
    result = subprocess.run([tool, "validate", "--no-net", "--no-color", str(METAINFO)],
                            capture_output=True, text=True)
    print(result.stdout + result.stderr)
    # Errors and warnings, as "W: <id>:<line>: <tag> ...". AppStream 1.0 and later warn that
    # there is no homepage, and there is none to name: that warning alone is accepted, and the
    # .deb's lintian override says the same of lintian's validation.
    problems = [m.group(2) for m in re.finditer(r"^([EW]): \S+ (\S+)", result.stdout, re.M)]
    check(set(problems) <= {"url-homepage-missing"} and
          (result.returncode == 0 or problems == ["url-homepage-missing"]),
          f"appstreamcli validate fails: {problems}")
    lang = "{http://www.w3.org/XML/1998/namespace}lang"
    root = ET.parse(METAINFO).getroot()
    for tag in ("summary", "description/p"):
        langs = {e.get(lang) for e in root.findall(tag)}
        check({None, "de"} <= langs, f"{tag} needs English and German, has {langs}")


def check_manifest():
    asm1 = "{urn:schemas-microsoft-com:asm.v1}"
    asm3 = "{urn:schemas-microsoft-com:asm.v3}"
    compat = "{urn:schemas-microsoft-com:compatibility.v1}"
    ws2005 = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
    ws2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"
    root = ET.parse(WINDOWS / "vantrel.manifest").getroot()

    check(root.tag == f"{asm1}assembly" and root.get("manifestVersion") == "1.0",
          f"root element {root.tag}")
    identity = root.find(f"{asm1}assemblyIdentity")
    check(identity is not None and dict(identity.attrib) == {
        "type": "win32", "name": "CompanyName.ProductName.AppName", "version": "1.0.0.0",
        "processorArchitecture": "*"}, "assembly identity")
    check(root.findtext(f"{asm1}description") == "Your application description.", "description")

    controls = root.findall(f"{asm1}dependency/{asm1}dependentAssembly/{asm1}assemblyIdentity")
    check([dict(c.attrib) for c in controls] == [{
        "type": "win32", "name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0",
        "processorArchitecture": "*", "publicKeyToken": "6595b64144ccf1df", "language": "*"}],
        "common controls 6 dependency")

    level = root.findall(f"{asm3}trustInfo/{asm3}security/{asm3}requestedPrivileges/"
                         f"{asm3}requestedExecutionLevel")
    check([dict(e.attrib) for e in level] == [{"level": "asInvoker", "uiAccess": "false"}],
          "requested execution level")

    systems = [e.get("Id") for e in
               root.findall(f"{compat}compatibility/{compat}application/{compat}supportedOS")]
    check(systems == [
        "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  # Vista
        "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  # 7
        "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  # 8
        "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  # 8.1
        "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  # 10
    ], f"supported systems {systems}")

    settings = root.findall(f"{asm3}application/{asm3}windowsSettings")
    check(len(settings) == 1, "one windowsSettings")
    if settings:
        values = {child.tag: child.text for child in settings[0]}
        check(values == {f"{ws2005}dpiAware": "True", f"{ws2016}longPathAware": "false"},
              f"window settings {values}")


def read_bitmap_entry(data, size):
    """Decodes a 32-bit icon bitmap into top-down RGBA rows; checks its header and mask."""
    header = struct.unpack("<IiiHHI", data[:20])
    check(header == (40, size, 2 * size, 1, 32, 0), f"{size}: bitmap header {header}")
    stride, mask_stride = size * 4, ((size + 31) // 32) * 4
    pixels = data[40:40 + stride * size]
    mask = data[40 + stride * size:]
    check(len(mask) == mask_stride * size, f"{size}: mask of {len(mask)} bytes")
    rows = []
    for y in range(size):
        src = pixels[(size - 1 - y) * stride:(size - y) * stride]
        mask_row = mask[(size - 1 - y) * mask_stride:]
        row = bytearray()
        for x in range(size):
            b, g, r, a = src[4 * x:4 * x + 4]
            transparent = bool(mask_row[x // 8] & (0x80 >> (x % 8)))
            check(transparent == (a == 0), f"{size}: mask disagrees with alpha at {x},{y}")
            row += bytes((r, g, b, a))
        rows.append(bytes(row))
    return rows


def white_runs(pixels):
    """(start, length) of each run of opaque white-ish pixels in a line of RGBA tuples."""
    runs, start = [], None
    for i, (r, g, b, a) in enumerate(list(pixels) + [(0, 0, 0, 0)]):
        light = a > 200 and min(r, g, b) > 200
        if light and start is None:
            start = i
        elif not light and start is not None:
            runs.append((start, i - start))
            start = None
    return runs


def check_icon_motif():
    """Each size shows the motif, not a plain tile: four white bars one above the other, each
    longer than the one before (a column through their left part meets four runs of white)."""
    for size in ICON_SIZES:
        _, _, rows = make_ico.read_png_rgba((IMAGES / f"vantrel_{size}.png").read_bytes())
        pixel = lambda x, y: tuple(rows[y][4 * x:4 * x + 4])  # noqa: E731
        column = size * 3 // 10
        runs = white_runs(pixel(column, y) for y in range(size))
        check(len(runs) == 4, f"vantrel_{size}.png: {len(runs)} bars, not 4")
        if len(runs) != 4:
            continue
        lengths = [max((n for _, n in white_runs(pixel(x, start + height // 2)
                                                  for x in range(size))), default=0)
                   for start, height in runs]
        check(lengths == sorted(set(lengths)),
              f"vantrel_{size}.png: bars of {lengths} pixels do not grow downwards")


def check_icon():
    check_icon_motif()
    ico = (WINDOWS / "vantrel.ico").read_bytes()
    reserved, kind, count = struct.unpack("<HHH", ico[:6])
    check((reserved, kind, count) == (0, 1, 6), f"icon header {reserved} {kind} {count}")
    sizes = []
    for i in range(count):
        w, h, colours, _, planes, bits, length, offset = struct.unpack(
            "<BBBBHHII", ico[6 + 16 * i:22 + 16 * i])
        size = w or 256
        sizes.append(size)
        check((h or 256, colours, planes, bits) == (size, 0, 1, 32),
              f"{size}: entry {w}x{h}, {colours} colours, {planes} planes, {bits} bits")
        data = ico[offset:offset + length]
        png = (IMAGES / f"vantrel_{size}.png").read_bytes()
        if size == 256:
            # Windows reads only the 256 image as PNG in every version since Vista.
            check(data == png, "256: not the PNG vantrel_256.png")
        else:
            _, _, expected = make_ico.read_png_rgba(png)
            check(read_bitmap_entry(data, size) == expected, f"{size}: picture differs from PNG")
    check(sizes == list(ICON_SIZES), f"icon sizes {sizes}")
    check(make_ico.build_ico() == ico,
          "vantrel.ico is older than the PNGs: run packaging/windows/make_ico.py")


def res_entries(data):
    """Splits a .res file into (type, name, payload); ids are ints, names are strings."""
    def read_id(pos):
        if struct.unpack_from("<H", data, pos)[0] == 0xFFFF:
            return struct.unpack_from("<H", data, pos + 2)[0], pos + 4
        end = pos
        while struct.unpack_from("<H", data, end)[0] != 0:
            end += 2
        return data[pos:end].decode("utf-16-le"), end + 2

    pos, entries = 0, []
    while pos < len(data):
        size, header_size = struct.unpack_from("<II", data, pos)
        kind, p = read_id(pos + 8)
        name, _ = read_id(p)
        payload = data[pos + header_size:pos + header_size + size]
        if size:
            entries.append((kind, name, payload))
        pos += header_size + size
        pos += -pos % 4
    return entries


def check_resources(out_dir):
    windres = shutil.which("x86_64-w64-mingw32-windres")
    if not windres:
        return skip("x86_64-w64-mingw32-windres (binutils-mingw-w64-x86-64)")
    # windres preprocesses with the MinGW gcc; without one, the host's C preprocessor does.
    preprocessor = []
    if not shutil.which("x86_64-w64-mingw32-gcc"):
        cpp = shutil.which("cpp")
        if not cpp:
            return skip("a C preprocessor for windres (x86_64-w64-mingw32-gcc or cpp)")
        preprocessor = [f"--preprocessor={cpp}", "--preprocessor-arg=-DRC_INVOKED"]
    out = Path(out_dir)
    out.mkdir(parents=True, exist_ok=True)
    obj, res = out / "vantrel_rc.o", out / "vantrel_rc.res"
    # Run from elsewhere, as a build does: the script finds its files next to itself.
    subprocess.run([windres, *preprocessor, "-O", "coff", str(WINDOWS / "vantrel.rc"), str(obj)],
                   check=True, cwd=out)
    subprocess.run([windres, "-J", "coff", "-O", "res", str(obj), str(res)], check=True, cwd=out)

    RT_ICON, RT_GROUP_ICON, RT_MANIFEST = 3, 14, 24
    entries = res_entries(res.read_bytes())
    groups = [(n, p) for k, n, p in entries if k == RT_GROUP_ICON]
    check([n for n, _ in groups] == ["MAINICON"], f"icon groups {[n for n, _ in groups]}")
    icons = {n: p for k, n, p in entries if k == RT_ICON}
    if groups:
        group = groups[0][1]
        count = struct.unpack_from("<H", group, 4)[0]
        members = [struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i) for i in range(count)]
        check([m[0] or 256 for m in members] == list(ICON_SIZES),
              f"MAINICON sizes {[m[0] or 256 for m in members]}")
        check(all(m[5] == 32 for m in members), "MAINICON images are not all 32-bit")
        big = icons.get(members[0][7], b"")
        check(big[:8] == PNG_SIGNATURE, "MAINICON's 256 image is not PNG-compressed")
    manifests = [(n, p) for k, n, p in entries if k == RT_MANIFEST]
    check(manifests == [(1, (WINDOWS / "vantrel.manifest").read_bytes())],
          "resource 1 of type RT_MANIFEST is not vantrel.manifest")

# The Windows packages hold one folder: the program, the licence and the read-me.
WINDOWS_FILES = ("vantrel.exe", "LICENSE.txt", "README.txt")
# Never to change: it is how an installed Vantrel is found to be replaced by a newer one.
UPGRADE_CODE = "{E545DFEB-19C0-41DA-AFF5-9735B97B923F}"


def check_windows_files(files, version, where):
    """The three files of a Windows package, as name -> bytes."""
    check(sorted(files) == sorted(WINDOWS_FILES), f"{where}: files {sorted(files)}")
    exe = files.get("vantrel.exe", b"")
    # A console program would open a console window beside ours; a 32-bit one is not what the
    # package promises; the debug build's symbols would make it many times its size.
    pe = struct.unpack_from("<I", exe, 0x3C)[0] if exe[:2] == b"MZ" else 0
    check(pe and exe[pe:pe + 4] == b"PE\0\0", f"{where}: vantrel.exe is no Windows program")
    if pe:
        machine, _, _, symbols, symbol_count = struct.unpack_from("<HHIII", exe, pe + 4)
        magic = struct.unpack_from("<H", exe, pe + 24)[0]
        subsystem = struct.unpack_from("<H", exe, pe + 24 + 68)[0]
        check((machine, magic) == (0x8664, 0x20B), f"{where}: vantrel.exe is not x86-64")
        check(subsystem == 2, f"{where}: vantrel.exe has subsystem {subsystem}, not GUI (2)")
        # GNU strip leaves the pointer at an empty string table; no symbols is what counts.
        check(symbol_count == 0, f"{where}: vantrel.exe is not stripped ({symbols=})")
    check(files.get("LICENSE.txt") == LICENSE.read_bytes().replace(b"\n", b"\r\n"),
          f"{where}: LICENSE.txt is not LICENSE with CR LF line ends")
    readme = files.get("README.txt", b"")
    check(readme.count(b"\n") > 10 and readme.count(b"\n") == readme.count(b"\r\n"),
          f"{where}: README.txt is not CR LF throughout")
    check(readme.startswith(f"Vantrel {version} for Windows\r\n".encode()) and b"@" not in readme,
          f"{where}: README.txt does not name version {version}: {readme[:40]!r}")


# DLLs that every Windows 10 and 11 has; anything else would have to come with the program.
WINDOWS_DLLS = {
    "advapi32.dll", "comctl32.dll", "comdlg32.dll", "d3d11.dll", "d3d12.dll", "d3d9.dll",
    "dwmapi.dll",
    "dwrite.dll", "dxgi.dll", "gdi32.dll", "imm32.dll", "kernel32.dll", "msvcrt.dll",
    "netapi32.dll", "ntdll.dll", "ole32.dll", "oleaut32.dll", "setupapi.dll", "shcore.dll",
    "shell32.dll", "shlwapi.dll", "user32.dll", "userenv.dll", "uxtheme.dll", "version.dll",
    "winmm.dll", "ws2_32.dll", "wtsapi32.dll", "authz.dll", "mpr.dll", "rpcrt4.dll",
}


def check_exe(exe):
    objdump = shutil.which("x86_64-w64-mingw32-objdump")
    if not objdump:
        return skip("x86_64-w64-mingw32-objdump")
    dump = subprocess.run([objdump, "-p", exe], capture_output=True, text=True, check=True).stdout
    dlls = sorted({m.lower() for m in re.findall(r"DLL Name: (\S+)", dump)})
    check(dlls, "no imports found")
    foreign = [d for d in dlls if d not in WINDOWS_DLLS and not d.startswith("api-ms-win-")]
    check(not foreign, f"imports DLLs that Windows does not have: {foreign} (all: {dlls})")
    check("subsystem\t\t0000000000000002" in dump.lower() or "(Windows GUI)" in dump,
          "not a GUI program")
    # Qt is linked in statically, its windows platform too: without it the program cannot start.
    check(b"QWindowsIntegrationPlugin" in Path(exe).read_bytes(),
          "Qt's windows platform plugin is not linked in")
    wrestool = shutil.which("wrestool")
    if not wrestool:
        return skip("wrestool")
    listing = subprocess.run([wrestool, "-l", exe], capture_output=True, text=True,
                             check=True).stdout
    check("--type=14 --name='MAINICON'" in listing, f"no icon group MAINICON:\n{listing}")
    check("--type=24 --name=1" in listing, f"no manifest 1:\n{listing}")
    manifest = subprocess.run([wrestool, "-x", "--raw", "--type=24", "--name=1", exe],
                              capture_output=True, check=True).stdout
    source = (ROOT / "packaging/windows/vantrel.manifest").read_bytes()
    check(manifest.strip() == source.strip(), "the manifest in the program is not vantrel.manifest")


def check_zip(cpack, build_dir, out_dir, version):
    out = Path(out_dir)
    if not run_cpack(cpack, "ZIP", build_dir, out):
        return
    zips = sorted(p.name for p in out.glob("*.zip"))
    top = f"vantrel-{version}-win64"
    check(zips == [f"{top}.zip"], f"cpack made {zips}")
    if failures:
        return
    with zipfile.ZipFile(out / zips[0]) as archive:
        names = archive.namelist()
        check(all(n.startswith(f"{top}/") for n in names), f"not all in folder {top}: {names}")
        files = {n.removeprefix(f"{top}/"): archive.read(n) for n in names if not n.endswith("/")}
    check_windows_files(files, version, "ZIP")


def msi_table(msi, name):
    """The rows of one table of an .msi, each a dict by column name."""
    text = subprocess.run(["msiinfo", "export", str(msi), name], capture_output=True, text=True,
                          check=True).stdout
    lines = text.split("\r\n") if "\r\n" in text else text.splitlines()
    columns = lines[0].split("\t")
    # Then the column types and the table's name with its key columns.
    return [dict(zip(columns, line.split("\t"))) for line in lines[3:] if line]


def check_msi_tables(msi, version):
    """What Windows Installer reads from the package, before anything is installed."""
    properties = {r["Property"]: r["Value"] for r in msi_table(msi, "Property")}
    for key, value in (("ProductName", "Vantrel"), ("ProductVersion", version),
                       ("Manufacturer", "Vantrel developers"), ("UpgradeCode", UPGRADE_CODE),
                       ("ALLUSERS", "1")):
        check(properties.get(key) == value, f"{version}: {key} is {properties.get(key)}")
    template = subprocess.run(["msiinfo", "suminfo", str(msi)], capture_output=True, text=True,
                              check=True).stdout
    check("Template: x64;1033" in template, f"{version}: not a 64-bit package:\n{template}")

    directories = {r["Directory"]: r for r in msi_table(msi, "Directory")}
    components = {r["Component"]: r for r in msi_table(msi, "Component")}
    files = {r["File"]: r for r in msi_table(msi, "File")}
    # FileName and DefaultDir may be "SHORT~1|long name"; the long one is what is installed.
    by_name = {f["FileName"].split("|")[-1]: f for f in files.values()}
    check(sorted(by_name) == sorted(WINDOWS_FILES), f"{version}: files {sorted(by_name)}")
    for name, f in by_name.items():
        component = components.get(f["Component_"], {})
        folder = directories.get(component.get("Directory_"), {})
        check(folder.get("DefaultDir", "").split("|")[-1] == "Vantrel"
              and folder.get("Directory_Parent") == "ProgramFiles64Folder",
              f"{version}: {name} is not in ProgramFiles64Folder\\Vantrel")
        # Without the 64-bit flag, Windows would redirect its registry view and folders.
        check(int(component.get("Attributes", 0)) & 256, f"{version}: {name}'s component 32-bit")

    shortcuts = msi_table(msi, "Shortcut")
    icons = {r["Name"] for r in msi_table(msi, "Icon")}
    exe = by_name.get("vantrel.exe", {}).get("File")
    # An advertised shortcut names a feature; ours starts the installed file itself.
    check([(s["Directory_"], s["Name"].split("|")[-1], s["Target"]) for s in shortcuts]
          == [("ProgramMenuFolder", "Vantrel", f"[#{exe}]")], f"{version}: shortcuts {shortcuts}")
    check(len(shortcuts) == 1 and shortcuts[0]["Icon_"] in icons, f"{version}: shortcut icon")
    check(properties.get("ARPPRODUCTICON") in icons, f"{version}: uninstall entry's icon")

    # Older versions of the same UpgradeCode are found and removed; newer ones stop the install.
    upgrades = msi_table(msi, "Upgrade")
    older = [u for u in upgrades if u["UpgradeCode"] == UPGRADE_CODE and u["VersionMax"] == version
             and not int(u["Attributes"]) & 2]  # msidbUpgradeAttributesOnlyDetect
    check(len(older) == 1 and not int(older[0]["Attributes"]) & 512,  # VersionMaxInclusive
          f"{version}: no Upgrade row that removes older versions: {upgrades}")
    actions = {r["Action"] for r in msi_table(msi, "InstallExecuteSequence")}
    check({"FindRelatedProducts", "RemoveExistingProducts"} <= actions,
          f"{version}: the install sequence does not remove older versions")
    return properties.get("ProductCode", "")


def packed_guid(guid):
    """A GUID as Windows Installer writes it into registry key names."""
    h = guid.strip("{}").replace("-", "")
    return h[7::-1] + h[11:7:-1] + h[15:11:-1] + "".join(h[i + 1] + h[i] for i in range(16, 32, 2))


def shell_link(data):
    """Target, working folder and icon of a .lnk file (MS-SHLLINK)."""
    flags = struct.unpack_from("<I", data, 0x14)[0]
    pos, target, strings = 0x4C, None, {}
    if flags & 0x1:  # HasLinkTargetIDList
        pos += 2 + struct.unpack_from("<H", data, pos)[0]
    if flags & 0x2:  # HasLinkInfo, whose local base path is the target
        size, _, info_flags, _, base = struct.unpack_from("<IIIII", data, pos)
        if info_flags & 1:
            start = pos + base
            target = data[start:data.index(b"\0", start)].decode("cp1252")
        pos += size
    unicode = flags & 0x80
    for bit, name in ((0x4, "name"), (0x8, "relative"), (0x10, "workdir"), (0x20, "arguments"),
                      (0x40, "icon")):
        if flags & bit:
            count = struct.unpack_from("<H", data, pos)[0]
            width = 2 if unicode else 1
            raw = data[pos + 2:pos + 2 + count * width]
            # Wine counts the terminating zero too, which the format leaves out.
            strings[name] = raw.decode("utf-16-le" if unicode else "cp1252").rstrip("\0")
            pos += 2 + count * width
    return target, strings


class Wine:
    """msiexec and reg in the tests' Wine prefix."""

    def __init__(self, launcher, cwd):
        self.launcher, self.cwd = launcher, cwd
        self.prefix = Path(os.environ["WINEPREFIX"])
        # winemenubuilder would copy the Start-menu shortcut into the desktop's menus in HOME.
        self.env = dict(os.environ, WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")

    def run(self, *args):
        started = time.monotonic()
        result = subprocess.run([self.launcher, *args], cwd=self.cwd, env=self.env,
                                capture_output=True, text=True, errors="replace")
        print(f"{' '.join(args)}: exit {result.returncode}, {time.monotonic() - started:.1f} s")
        return result

    def msiexec(self, *args):
        # msiexec reads a leading / as an option, so the package goes by its relative name.
        return self.run("msiexec", *args, "/qn").returncode

    def path(self, windows_path):
        drive, rest = windows_path.split(":\\", 1)
        return self.prefix / f"drive_{drive.lower()}" / Path(*rest.split("\\"))

    def registry(self, key, *options):
        """{key: {name: value}} of a key (and with /s its subkeys); {} when it does not exist."""
        result = self.run("reg", "query", key, *options)
        keys, values = {}, None
        for line in result.stdout.replace("\r", "").split("\n") if result.returncode == 0 else []:
            if line.startswith("HKEY_"):
                values = keys.setdefault(line, {})
            elif line.startswith("    ") and values is not None:
                parts = line.split("    ")
                if len(parts) >= 3:
                    values[parts[1]] = "    ".join(parts[3:])
        return keys


def check_msi(cmake, wixl, build_dir, out_dir, version, wine_launcher):
    if not Path(wixl).is_file():
        return skip("wixl")
    if not shutil.which("msiinfo"):
        return skip("msiinfo (msitools)")
    if not Path(wine_launcher).is_file() or "WINEPREFIX" not in os.environ:
        return skip("wine64")
    out = Path(out_dir)
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir(parents=True)
    major, minor, patch = version.split(".")
    versions = (version, f"{major}.{minor}.{int(patch) + 1}")
    packages = {v: f"vantrel-{v}-win64.msi" for v in versions}
    for v, msi in packages.items():
        started = time.monotonic()
        subprocess.run([cmake, f"-DWIXL={wixl}", f"-DBUILD_DIR={build_dir}",
                        f"-DSTAGE_DIR={out / v}", f"-DVERSION={v}", f"-DOUTPUT={out / msi}",
                        "-P", str(ROOT / "cmake" / "WindowsInstaller.cmake")], check=True)
        print(f"{msi}: made in {time.monotonic() - started:.1f} s")
    codes = {v: check_msi_tables(out / msi, v) for v, msi in packages.items()}
    check(len(set(codes.values())) == 2, f"the two versions share a ProductCode: {codes}")
    # Each strip stamps the program anew, so the files are compared with their own version's.
    staged = {n: (out / version / n).read_bytes() for n in WINDOWS_FILES}
    check_windows_files(staged, version, "staged")
    if failures:
        return

    wine = Wine(wine_launcher, out)
    uninstall = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
    folder = wine.path(r"C:\Program Files\Vantrel")

    def entries():
        """The versions of the uninstall entries named Vantrel, by product code."""
        return {key.rsplit("\\", 1)[-1]: values.get("DisplayVersion")
                for key, values in wine.registry(uninstall, "/s").items()
                if values.get("DisplayName") == "Vantrel"}

    # A run stopped half way may have left a version installed.
    for code in entries():
        wine.msiexec("/x", code)

    check(wine.msiexec("/i", packages[version], "/l*v", "install.log") == 0,
          f"msiexec /i {packages[version]} fails")
    installed = {p.name: p.read_bytes() for p in folder.iterdir()} if folder.is_dir() else {}
    check(installed == staged, f"{folder} holds {sorted(installed)}, not the staged files")

    # Wine gives ProgramMenuFolder the user's Start menu even to a package for all users, where
    # Windows gives it the one of all users (ProgramData); the shortcut goes where the installer
    # says the Start menu is.
    log = (out / "install.log").read_text(encoding="utf-8", errors="replace")
    menu = re.search(r"Property\(S\): ProgramMenuFolder = (.*?)\\?\r?$", log, re.M)
    check(menu is not None, "the install log names no ProgramMenuFolder")
    if menu:
        print(f"ProgramMenuFolder: {menu.group(1)}")
        link = wine.path(menu.group(1)) / "Vantrel.lnk"
        check(link.is_file(), f"no shortcut {link}")
        if link.is_file():
            target, strings = shell_link(link.read_bytes())
            check(target == r"C:\Program Files\Vantrel\vantrel.exe", f"shortcut to {target}")
            check(strings.get("workdir", "").rstrip("\\") == r"C:\Program Files\Vantrel",
                  f"shortcut starts in {strings.get('workdir')}")
            link_icon = wine.path(strings.get("icon", "C:\\"))
            check(link_icon.is_file()
                  and link_icon.read_bytes() == (WINDOWS / "vantrel.ico").read_bytes(),
                  f"the shortcut's icon {strings.get('icon')} is not vantrel.ico")

    entry = wine.registry(rf"{uninstall}\{codes[version]}")
    entry = next(iter(entry.values()), {})
    for key, value in (("DisplayName", "Vantrel"), ("DisplayVersion", version),
                       ("Publisher", "Vantrel developers")):
        check(entry.get(key) == value, f"uninstall entry: {key} is {entry.get(key)}")
    # Installed for the machine: registered under HKLM, where Apps finds its icon.
    products = r"HKLM\Software\Classes\Installer\Products"
    product = wine.registry(rf"{products}\{packed_guid(codes[version])}")
    product_icon = next(iter(product.values()), {}).get("ProductIcon", "C:\\")
    check(wine.path(product_icon).is_file() and product_icon.endswith("vantrel.ico"),
          f"no product icon for the uninstall entry: {product_icon}")

    newer = versions[1]
    check(wine.msiexec("/i", packages[newer]) == 0, f"msiexec /i {packages[newer]} fails")
    after = entries()
    check(after == {codes[newer]: newer}, f"after the upgrade, uninstall entries {after}")
    check(folder.is_dir() and sorted(p.name for p in folder.iterdir()) == sorted(WINDOWS_FILES),
          f"after the upgrade {folder} holds the wrong files")
    # 1603, fatal error, of which the Wine launcher passes on the low byte.
    check(wine.msiexec("/i", packages[version]) == 1603 & 0xFF, "the older version installs")
    check(entries() == after, "the older version went over the newer one")

    check(wine.msiexec("/x", packages[newer]) == 0, f"msiexec /x {packages[newer]} fails")
    check(not folder.exists(), f"{folder} remains after the uninstall")
    left = entries()
    check(not left, f"uninstall entries remain: {left}")
    if menu:
        check(not (wine.path(menu.group(1)) / "Vantrel.lnk").exists(), "the shortcut remains")
    check(not wine.path(product_icon).exists(), f"the product icon {product_icon} remains")


def main(argv):
    checks = {
        "install": check_install, "deb": check_deb, "copyright": check_copyright,
        "manpage": check_manpage,
        "desktop": check_desktop, "metainfo": check_metainfo,
        "manifest": check_manifest, "icon": check_icon, "resources": check_resources,
        "exe": check_exe, "zip": check_zip, "msi": check_msi,
    }
    if len(argv) < 2 or argv[1] not in checks:
        print(__doc__)
        return 2
    result = checks[argv[1]](*argv[2:])
    # What failed before a missing tool stopped the check is reported whatever the skip says.
    for message in failures:
        print("FAIL:", message)
    if failures:
        return 1
    if result == SKIP:
        refused = refused_skip(argv[1])
        if refused:
            print("FAIL:", refused)
            return 1
        return SKIP
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
