#!/usr/bin/env python3
"""Checks the built Windows executable: image settings, imports, resources.

    check_pe.py EXE --icons DIR --manifest FILE --config APP_CONFIG_HPP
                [--wine-tool WINE_TOOL_EXE]

With --wine-tool, the default window icon's pixels are read from that
program (run with `wine`, so run this under tests/support/windows/wine-run.sh --host)
and compared with the decoded 32x32 icon image of EXE.
"""
import argparse
import io
import re
import struct
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ET
import zlib

try:
    import pefile
except ImportError:  # Debian: python3-pefile
    print("FAIL: python3-pefile is not installed (tools/install-deps.sh)")
    sys.exit(1)

ARGS = None
PE = None

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
ICON_SIZES = [32, 16, 24, 48, 64, 256]  # images 1 to 6, in the group's order
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "comctl32.dll", "shell32.dll",
               "advapi32.dll", "version.dll", "msvcrt.dll", "ole32.dll", "ucrtbase.dll", "iphlpapi.dll",
               "winhttp.dll"}
RESOURCE_LOADERS = re.compile(r"^(LoadIcon|LoadImage|LoadBitmap|LoadString|LoadMenu|LoadAccelerators|"
                              r"FindResource|LoadResource|LockResource|CreateIconFromResource|"
                              r"PrivateExtractIcons|ExtractIcon|ExtractAssociatedIcon)")


def product_name():
    text = open(ARGS.config, encoding="utf-8").read()
    return re.search(r'kProductName = "([^"]*)"', text).group(1)


def resource_entries():
    """{(type, id): (language, codepage, data)} for every leaf, and the raw tree."""
    out = {}
    for rtype in PE.DIRECTORY_ENTRY_RESOURCE.entries:
        for rid in rtype.directory.entries:
            for lang in rid.directory.entries:
                d = lang.data.struct
                data = PE.get_data(d.OffsetToData, d.Size)
                out.setdefault((rtype.id, rid.id), []).append((lang.id, d.CodePage, data))
    return out


def png_chunks(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG stream"
    pos, chunks = 8, []
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunks.append((kind, data[pos + 8:pos + 8 + length]))
        pos += 12 + length
    return chunks


def decode_png_rgba(data):
    """RGBA pixels of an 8-bit colour-type-6, non-interlaced PNG."""
    chunks = png_chunks(data)
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunks[0][1])
    assert (depth, colour, interlace) == (8, 6, 0)
    raw = zlib.decompress(b"".join(body for kind, body in chunks if kind == b"IDAT"))
    stride, bpp = width * 4, 4
    rows, prev, pos = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
            else:
                assert kind == 0, "bad PNG filter %d" % kind
        rows.append(bytes(line))
        prev = line
    return b"".join(rows)


def parse_version_node(data, pos):
    """One VS_VERSIONINFO-style node: (key, wType, value bytes, children, end)."""
    length, value_length, wtype = struct.unpack_from("<HHH", data, pos)
    end = pos + length
    p = pos + 6
    key_end = data.index(b"\x00\x00", p)
    while (key_end - p) % 2:
        key_end = data.index(b"\x00\x00", key_end + 1)
    key = data[p:key_end].decode("utf-16-le")
    p = (key_end + 2 + 3) & ~3
    value_bytes = value_length * 2 if wtype == 1 else value_length
    value = data[p:p + value_bytes]
    p = (p + value_bytes + 3) & ~3
    children = []
    while p < end:
        child = parse_version_node(data, p)
        children.append(child)
        p = (child[4] + 3) & ~3
    return key, wtype, value, children, end


class ImageSettings(unittest.TestCase):
    def test_x64_windows_gui_6_0(self):
        fh, oh = PE.FILE_HEADER, PE.OPTIONAL_HEADER
        self.assertEqual(fh.Machine, 0x8664)
        self.assertEqual(oh.Magic, 0x20B)  # PE32+
        self.assertEqual(oh.Subsystem, 2)  # Windows GUI
        self.assertEqual((oh.MajorSubsystemVersion, oh.MinorSubsystemVersion), (6, 0))
        self.assertEqual((oh.MajorOperatingSystemVersion, oh.MinorOperatingSystemVersion), (6, 0))

    def test_address_space_and_flags(self):
        self.assertTrue(PE.FILE_HEADER.Characteristics & 0x0020, "large-address aware")
        self.assertFalse(PE.FILE_HEADER.Characteristics & 0x0001, "relocations stripped")
        dll = PE.OPTIONAL_HEADER.DllCharacteristics
        for bit, name in [(0x0020, "high-entropy VA"), (0x0040, "dynamic base"), (0x0100, "NX compatible"),
                          (0x8000, "terminal-server aware")]:
            with self.subTest(name):
                self.assertTrue(dll & bit, name)
        self.assertTrue(hasattr(PE, "DIRECTORY_ENTRY_BASERELOC"), "ASLR needs base relocations")

    def test_main_thread_stack(self):
        self.assertEqual(PE.OPTIONAL_HEADER.SizeOfStackReserve, 1048576)
        self.assertEqual(PE.OPTIONAL_HEADER.SizeOfStackCommit, 4096)


class Imports(unittest.TestCase):
    def imports(self):
        return {e.dll.decode().lower(): {i.name.decode() for i in e.imports if i.name}
                for e in PE.DIRECTORY_ENTRY_IMPORT}

    def test_only_system_dlls(self):
        for dll in self.imports():
            with self.subTest(dll):
                self.assertTrue(dll in SYSTEM_DLLS or dll.startswith("api-ms-win-crt-"), dll)

    def test_functions_the_program_relies_on(self):
        imp = self.imports()
        for dll, names in [("comctl32.dll", {"TaskDialogIndirect", "SetWindowSubclass", "DefSubclassProc",
                                             "RemoveWindowSubclass"}),
                           ("version.dll", {"GetFileVersionInfoSizeW", "GetFileVersionInfoW", "VerQueryValueW"}),
                           ("user32.dll", {"GetLastInputInfo", "GetForegroundWindow", "LoadCursorW"}),
                           ("kernel32.dll", {"GetTickCount", "LoadLibraryExW", "GetProcAddress"}),
                           # The web view: COM on the main thread, strings and streams for the engine.
                           ("ole32.dll", {"CoInitializeEx", "CoTaskMemAlloc", "CoTaskMemFree",
                                          "CreateStreamOnHGlobal"}),
                           ("shell32.dll", {"SHGetKnownFolderPath", "ShellExecuteW"}),
                           # The return of the network, for a failed load's retry.
                           ("iphlpapi.dll", {"NotifyIpInterfaceChange", "CancelMibChangeNotify2"})]:
            with self.subTest(dll):
                self.assertTrue(names <= imp.get(dll, set()), names - imp.get(dll, set()))

    def test_no_resource_loading(self):
        for dll, names in self.imports().items():
            for name in names:
                with self.subTest(name):
                    self.assertIsNone(RESOURCE_LOADERS.match(name), "%s!%s" % (dll, name))


class Resources(unittest.TestCase):
    def setUp(self):
        self.res = resource_entries()

    def test_exactly_the_four_types_and_their_ids(self):
        self.assertEqual(sorted(self.res), sorted([(RT_ICON, i) for i in range(1, 7)] +
                                                  [(RT_GROUP_ICON, 32512), (RT_VERSION, 1), (RT_MANIFEST, 1)]))

    def test_every_entry_is_language_1033_code_page_0(self):
        for key, langs in self.res.items():
            with self.subTest(key):
                self.assertEqual([(lang, cp) for lang, cp, _ in langs], [(1033, 0)])

    def test_icon_images_are_the_png_files(self):
        for image_id, size in enumerate(ICON_SIZES, start=1):
            with self.subTest(image=image_id):
                data = self.res[(RT_ICON, image_id)][0][2]
                self.assertEqual(data, open("%s/%dx%d.png" % (ARGS.icons, size, size), "rb").read())
                chunks = png_chunks(data)
                kinds = [k for k, _ in chunks]
                self.assertEqual(kinds, [b"IHDR"] + [b"IDAT"] * (len(kinds) - 2) + [b"IEND"])
                self.assertEqual(struct.unpack(">IIBBBBB", chunks[0][1]), (size, size, 8, 6, 0, 0, 0))

    def test_icon_group(self):
        expected = struct.pack("<HHH", 0, 1, 6)
        for image_id, size in enumerate(ICON_SIZES, start=1):
            length = len(self.res[(RT_ICON, image_id)][0][2])
            dim = 0 if size == 256 else size
            expected += struct.pack("<BBBBHHIH", dim, dim, 0, 0, 1, 32, length, image_id)
        self.assertEqual(self.res[(RT_GROUP_ICON, 32512)][0][2], expected)

    def test_version_block(self):
        data = self.res[(RT_VERSION, 1)][0][2]
        key, wtype, fixed, children, end = parse_version_node(data, 0)
        self.assertEqual((key, wtype, end), ("VS_VERSION_INFO", 0, len(data)))
        self.assertEqual(struct.unpack("<13I", fixed), (
            0xFEEF04BD, 0x00010000, 0x00000001, 0, 0x00000001, 0, 0x3F, 0, 0x00040004, 1, 0, 0, 0))
        self.assertEqual([c[0] for c in children], ["StringFileInfo", "VarFileInfo"])
        tables = children[0][3]
        self.assertEqual([t[0] for t in tables], ["000004b0"])
        name = product_name()
        strings = [(s[0], s[1], s[2]) for s in tables[0][3]]
        expected = [("CompanyName", "Corvexa Inc."), ("FileDescription", name), ("FileVersion", "0.1.0"),
                    ("ProductName", name), ("ProductVersion", "0.1.0")]
        self.assertEqual(strings, [(k, 1, (v + "\0").encode("utf-16-le")) for k, v in expected])
        self.assertEqual(name, "ハルモナAIエージェント")
        var = children[1][3]
        self.assertEqual([(v[0], v[1], v[2]) for v in var], [("Translation", 0, b"\x00\x00\xb0\x04")])

    def test_manifest(self):
        data = self.res[(RT_MANIFEST, 1)][0][2]
        self.assertEqual(data, open(ARGS.manifest, "rb").read())
        text = data.decode("ascii")
        self.assertNotIn("\n", text.rstrip("\n"))
        self.assertFalse(text.startswith("<?xml") or text.startswith("\ufeff"))
        ns = "{urn:schemas-microsoft-com:asm.v1}"
        root = ET.fromstring(text)
        self.assertEqual((root.tag, root.attrib), (ns + "assembly", {"manifestVersion": "1.0"}))
        self.assertEqual([e.tag for e in root.iter()],
                         [ns + t for t in ["assembly", "dependency", "dependentAssembly", "assemblyIdentity"]])
        identity = root.find(ns + "dependency/" + ns + "dependentAssembly/" + ns + "assemblyIdentity")
        self.assertEqual(identity.attrib, {
            "type": "win32", "name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0",
            "processorArchitecture": "*", "publicKeyToken": "6595b64144ccf1df", "language": "*"})

    def test_window_icon_pixels_are_the_32x32_image(self):
        if not ARGS.wine_tool:
            self.skipTest("no --wine-tool")
        out = subprocess.run(["wine", ARGS.wine_tool, "window-icon"], capture_output=True, check=True,
                             timeout=120).stdout.decode().strip()
        window_icon = bytes.fromhex(out)
        self.assertEqual(len(window_icon), 4096)
        self.assertEqual(decode_png_rgba(self.res[(RT_ICON, 1)][0][2]), window_icon)


def main():
    global ARGS, PE
    parser = argparse.ArgumentParser()
    parser.add_argument("exe")
    parser.add_argument("--icons", required=True)
    parser.add_argument("--manifest", required=True)
    parser.add_argument("--config", required=True)
    parser.add_argument("--wine-tool")
    ARGS, rest = parser.parse_known_args()
    PE = pefile.PE(ARGS.exe)
    unittest.main(argv=[sys.argv[0], "-v"] + rest)


if __name__ == "__main__":
    main()
