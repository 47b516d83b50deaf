#!/usr/bin/env python3
"""Packs the windows' resources into the program's resource package and enciphers it.

    pack_resources.py --key <32 hex digits> --source <ui folder> --pictures <folder> --out <Lumo.dat>

The package holds platform.xml, xtml/*.xml and strings/*.xml from the source folder and every
file under the pictures folder as res/... . Plain layout, numbers little-endian:
    "LUPK", u32 entry count, per entry: u16 name length, UTF-8 name, u32 size, bytes.
It is then enciphered with the program's file cipher (TEA, 16 rounds, framed as
{head, 0-7 pad bytes, 2 salt bytes, data, 7 zero bytes}, chained block to block; Util/TeaCipher.h
describes it). The head, pad and salt bytes come from a digest of the content, so the same
resources always give the same package. The key keeps the package from casual edits only.
"""

import argparse
import hashlib
import os
import struct
import sys

DELTA = 0x9E3779B9
ROUNDS = 16
MASK = 0xFFFFFFFF


def encipher_block(k, v0, v1):
    total = 0
    for _ in range(ROUNDS):
        total = (total + DELTA) & MASK
        v0 = (v0 + ((((v1 << 4) & MASK) + k[0]) ^ ((v1 + total) & MASK) ^ ((v1 >> 5) + k[1]))) & MASK
        v1 = (v1 + ((((v0 << 4) & MASK) + k[2]) ^ ((v0 + total) & MASK) ^ ((v0 >> 5) + k[3]))) & MASK
    return v0, v1


def tea_encrypt(plain, key):
    pad = (8 - (len(plain) + 10) % 8) % 8
    seed = hashlib.sha256(plain).digest()
    front = bytes([(seed[0] & 0xF8) | pad]) + seed[1:1 + pad + 2]
    framed = front + plain + b"\0" * 7
    assert len(framed) % 8 == 0
    k = struct.unpack(">4I", key)
    out = bytearray()
    prev_cipher = bytes(8)
    prev_mixed = bytes(8)
    for offset in range(0, len(framed), 8):
        mixed = bytes(a ^ b for a, b in zip(framed[offset:offset + 8], prev_cipher))
        v0, v1 = struct.unpack(">2I", mixed)
        block = struct.pack(">2I", *encipher_block(k, v0, v1))
        block = bytes(a ^ b for a, b in zip(block, prev_mixed))
        out += block
        prev_cipher = block
        prev_mixed = mixed
    return bytes(out)


def collect(source, pictures):
    entries = {}

    def add(name, path):
        with open(path, "rb") as f:
            entries[name] = f.read()

    add("platform.xml", os.path.join(source, "platform.xml"))
    for folder in ("xtml", "strings"):
        for file_name in sorted(os.listdir(os.path.join(source, folder))):
            if file_name.endswith(".xml"):
                add(folder + "/" + file_name, os.path.join(source, folder, file_name))
    for root, _, files in os.walk(pictures):
        for file_name in files:
            path = os.path.join(root, file_name)
            add("res/" + os.path.relpath(path, pictures).replace(os.sep, "/"), path)
    return entries


def package_bytes(entries):
    out = bytearray(b"LUPK")
    out += struct.pack("<I", len(entries))
    for name in sorted(entries):
        encoded = name.encode("utf-8")
        out += struct.pack("<H", len(encoded)) + encoded
        out += struct.pack("<I", len(entries[name])) + entries[name]
    return bytes(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--key", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--pictures", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    try:
        key = bytes.fromhex(args.key)
    except ValueError:
        key = b""
    if len(key) != 16:
        sys.exit("the key must be 32 hex digits")
    cipher = tea_encrypt(package_bytes(collect(args.source, args.pictures)), key)
    temporary = args.out + ".partial"
    with open(temporary, "wb") as f:
        f.write(cipher)
    os.replace(temporary, args.out)


if __name__ == "__main__":
    main()
