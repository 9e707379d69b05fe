"""Prints the target and the working folder of a Windows shortcut (.lnk),
one per line, as the shell would use them to start the program.

    python3 shortcut.py <file.lnk>
"""

import struct
import sys

HAS_ID_LIST, HAS_LINK_INFO, IS_UNICODE = 0x1, 0x2, 0x80
# The optional strings, in the order they follow the link info.
NAME, RELATIVE_PATH, WORKING_DIR, ARGUMENTS, ICON_LOCATION = 0x4, 0x8, 0x10, 0x20, 0x40


def c_string(data, at):
    return data[at:data.index(b"\0", at)].decode("cp1252")


def read_shortcut(data):
    header_size, = struct.unpack_from("<I", data, 0)
    if header_size != 0x4C or data[4:20] != bytes.fromhex("0114020000000000c000000000000046"):
        raise ValueError("not a shell link")
    flags, = struct.unpack_from("<I", data, 20)
    at = header_size
    if flags & HAS_ID_LIST:
        at += 2 + struct.unpack_from("<H", data, at)[0]
    target = None
    if flags & HAS_LINK_INFO:
        size, = struct.unpack_from("<I", data, at)
        info = data[at:at + size]
        base, suffix = struct.unpack_from("<I", info, 16)[0], struct.unpack_from("<I", info, 24)[0]
        target = c_string(info, base) + c_string(info, suffix)
        at += size
    strings = {}
    for bit in (NAME, RELATIVE_PATH, WORKING_DIR, ARGUMENTS, ICON_LOCATION):
        if flags & bit:
            count, = struct.unpack_from("<H", data, at)
            at += 2
            width = 2 if flags & IS_UNICODE else 1
            raw = data[at:at + count * width]
            strings[bit] = raw.decode("utf-16-le" if width == 2 else "cp1252")
            at += count * width
    return target, strings.get(WORKING_DIR, "")


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as link:
        target, working = read_shortcut(link.read())
    print(target or "")
    print(working)
