#!/usr/bin/env python3
"""The Windows installer's own image: a 64-bit program that asks for no
elevation (the per-user install needs none; /AllUsers elevates itself), its
version block, and the application icon.

    check_installer_image.py SETUP.EXE --icon icons/icon.ico --config config/app_config.hpp
"""
import argparse
import re
import struct
import sys

import pefile

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL: " + message)


def ico_images(path):
    """(width, height, bit count, image bytes) of each image of an .ico."""
    data = open(path, "rb").read()
    _, kind, count = struct.unpack_from("<HHH", data, 0)
    assert kind == 1, "not an icon file"
    images = []
    for i in range(count):
        w, h, _, _, _, bits, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        images.append((w or 256, h or 256, bits, data[offset:offset + size]))
    return images


def resources(pe, type_id):
    for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if entry.id == type_id:
            for item in entry.directory.entries:
                for lang in item.directory.entries:
                    yield item.id, pe.get_data(lang.data.struct.OffsetToData, lang.data.struct.Size)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("installer")
    parser.add_argument("--icon", required=True)
    parser.add_argument("--config", required=True)
    parser.add_argument("--version", required=True)
    args = parser.parse_args()
    config = open(args.config, encoding="utf-8").read()
    product = re.search(r'kProductName = "([^"]+)"', config).group(1)
    version = args.version

    pe = pefile.PE(args.installer)
    check(pe.FILE_HEADER.Machine == pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"], "not an x64 program")

    strings = {}
    for info in getattr(pe, "FileInfo", []):
        for block in info:
            for table in getattr(block, "StringTable", []):
                strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    print("version strings: %r" % strings)
    for key, want in [("ProductName", product), ("CompanyName", "Corvexa Inc."), ("ProductVersion", version),
                      ("FileVersion", version)]:
        check(strings.get(key) == want, "%s is %r, want %r" % (key, strings.get(key), want))
    fixed = pe.VS_FIXEDFILEINFO[0]
    numbers = [int(n) for n in version.split(".")]
    check((fixed.ProductVersionMS, fixed.ProductVersionLS) == ((numbers[0] << 16) | numbers[1], numbers[2] << 16),
          "fixed product version %x.%x" % (fixed.ProductVersionMS, fixed.ProductVersionLS))

    # The icon group shown for the file: the application icon's images, byte
    # for byte.
    icons = dict(resources(pe, pefile.RESOURCE_TYPE["RT_ICON"]))
    groups = list(resources(pe, pefile.RESOURCE_TYPE["RT_GROUP_ICON"]))
    check(len(groups) == 1, "%d icon groups" % len(groups))
    if groups:
        group = groups[0][1]
        count = struct.unpack_from("<H", group, 4)[0]
        shown = []
        for i in range(count):
            w, h, _, _, _, bits, _, image_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
            shown.append((w or 256, h or 256, bits, icons.get(image_id)))
        want = ico_images(args.icon)
        check(sorted(shown) == sorted(want),
              "icon images %r, want %r" % ([s[:3] for s in shown], [w[:3] for w in want]))

    manifests = [data for _, data in resources(pe, pefile.RESOURCE_TYPE["RT_MANIFEST"])]
    check(len(manifests) == 1 and b'level="asInvoker"' in manifests[0],
          "the manifest does not run it as the invoking user: %r" % manifests)

    if failures:
        sys.exit(1)
    print("PASS")


if __name__ == "__main__":
    main()
