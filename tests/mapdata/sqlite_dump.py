#!/usr/bin/env python3
"""Dumps an SQLite map database as plain lines, read with Python's own sqlite3 module and an
independent decoder of the compact outline encoding, for the tests of the SQLite map
database:

    table NAME SQL              every table, in creation order, with its CREATE text
    global KEY=VALUE            every global row (value as stored, with its SQL type)
    layer ID NAME               every layer row in layer_id order
    object ID LAYER TYPE ATTRIB GEOMETRY
                                GEOMETRY: contours separated by '|', each 'c' (closed) or
                                'o' (open) followed by ' x,y' (or ' x,y:type') per point
    bounds ID MINX MAXX MINY MAXY
    attrib ID NAME=VALUE        in rowid order
    integrity RESULT            PRAGMA integrity_check
"""
import sqlite3
import sys


def varint(data, at):
    value = 0
    shift = 0
    while True:
        if at >= len(data):
            raise ValueError("varint past the end")
        b = data[at]
        at += 1
        value |= (b & 0x7F) << shift
        if not b & 0x80:
            return value, at
        shift += 7
        if shift > 35:
            raise ValueError("varint too long")


def signed(data, at):
    v, at = varint(data, at)
    return (v >> 1) ^ -(v & 1), at


def decode_outline(data):
    count, at = varint(data, 0)
    contours = []
    for _ in range(count):
        n, at = varint(data, at)
        if n == 0:
            contours.append("o")
            continue
        flags, at = varint(data, at)
        points = []
        x = y = 0
        for i in range(n):
            t = 0
            if flags & 2:
                t, at = varint(data, at)
            dx, at = signed(data, at)
            dy, at = signed(data, at)
            x, y = (dx, dy) if i == 0 else (x + dx, y + dy)
            points.append(f"{x},{y}" + (f":{t}" if t else ""))
        contours.append(("c" if flags & 1 else "o") + "".join(" " + p for p in points))
    if at != len(data):
        raise ValueError("bytes after the outline")
    return "|".join(contours)


def main():
    db = sqlite3.connect(f"file:{sys.argv[1]}?mode=ro", uri=True)
    for name, sql in db.execute(
        "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'galdrimon_bounds_%' ORDER BY rowid"
    ):
        print(f"table {name} {sql}")
    for key, value in db.execute("SELECT global_attrib_name, global_attrib_value FROM galdrimon_global ORDER BY rowid"):
        print(f"global {key}={value}:{type(value).__name__}")
    for layer_id, name in db.execute("SELECT layer_id, layer_name FROM galdrimon_layer ORDER BY layer_id"):
        print(f"layer {layer_id} {name}")
    for row in db.execute("SELECT id, layer_id, object_type, int_attrib, geometry FROM galdrimon_object ORDER BY id"):
        print(f"object {row[0]} {row[1]} {row[2]} {row[3]} {decode_outline(row[4])}")
    for row in db.execute("SELECT id, min_x, max_x, min_y, max_y FROM galdrimon_bounds ORDER BY id"):
        print("bounds " + " ".join(str(v) for v in row))
    for row in db.execute("SELECT id, attrib_name, attrib_value FROM galdrimon_attrib ORDER BY rowid"):
        print(f"attrib {row[0]} {row[1]}={row[2]}")
    print("integrity " + db.execute("PRAGMA integrity_check").fetchone()[0])


if __name__ == "__main__":
    main()
