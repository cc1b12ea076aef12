#!/usr/bin/env python3
"""Generates geometry/EpsgTableData.cpp, the table of PROJ definitions by EPSG code.

The rows come from the PROJ database of Debian's proj-data package (/usr/share/proj/proj.db)
through the PROJ C library (libproj, called with ctypes):

  * every EPSG geographic 2D and projected coordinate reference system with a code from
    2000 up, deprecated ones included (old data still names them);
  * the ESRI geographic 2D systems with codes 104000 to 104305 (the ESRI-numbered
    geographic systems that map files and .prj translations name by code).

Each system is written as a PROJ.4 parameter string in the form of PROJ's old EPSG
initialisation file: "+type=crs" is dropped, ellipsoids PROJ knows by name are written by
name, the datums PROJ knows by name are written as "+datum=<name>", and a few codes keep
the definitions that stored maps were made with (OVERRIDES). Systems PROJ cannot write as a
PROJ string are left out.

The table is stored compactly: every distinct parameter ("+k=0.9996", "+units=m", ...) is
kept once, and each row is a run of two-character parameter numbers. Run:

    python3 scripts/generate_epsg_table.py > geometry/EpsgTableData.cpp
"""
import ctypes
import sqlite3
import sys

PROJ_DB = "/usr/share/proj/proj.db"
FIRST_CODE = 2000
LAST_CODE = 104305
ESRI_FIRST = 104000

# Rows whose text is fixed: they must come out exactly so.
REQUIRED = {
    2000: "+proj=tmerc +lat_0=0 +lon_0=-62 +k=0.9995000000000001 +x_0=400000 +y_0=0 +ellps=clrk80 +units=m +no_defs",
    4326: "+proj=longlat +datum=WGS84 +no_defs",
    27700: "+proj=tmerc +lat_0=49 +lon_0=-2 +k=0.9996012717 +x_0=400000 +y_0=-100000 +datum=OSGB36 +units=m +no_defs",
    32631: "+proj=utm +zone=31 +datum=WGS84 +units=m +no_defs",
    104305: "+proj=longlat +ellps=clrk80 +no_defs",
}

# Definitions kept from the table as maps have always been made with it, where PROJ now
# formats a number differently (0.9995 was stored through a binary double).
OVERRIDES = {
    2000: REQUIRED[2000],
}

# Ellipsoids that PROJ writes as "+a=... +rf=..." but that the old initialisation file wrote
# by name (Clarke 1880 (RGS) and (IGN)-like variants were all written as clrk80 there).
ELLIPSOID_NAMES = {
    "+a=6378249.145 +rf=293.465": "+ellps=clrk80",
    "+a=6378249.145 +rf=293.4663": "+ellps=clrk80",
}

# Geodetic datums (EPSG datum code) that PROJ still knows by name.
DATUM_NAMES = {
    "6277": "OSGB36",
    "6121": "GGRS87",
    "6314": "potsdam",
    "6223": "carthage",
    "6312": "hermannskogel",
    "6299": "ire65",
    "6272": "nzgd49",
}

ALPHABET = "".join(chr(c) for c in range(33, 127) if chr(c) not in "\"\\?")
BASE = len(ALPHABET)


def proj_library():
    p = ctypes.CDLL("libproj.so.25")
    p.proj_context_create.restype = ctypes.c_void_p
    p.proj_context_use_proj4_init_rules.argtypes = [ctypes.c_void_p, ctypes.c_int]
    p.proj_log_level.argtypes = [ctypes.c_void_p, ctypes.c_int]
    p.proj_create_from_database.restype = ctypes.c_void_p
    p.proj_create_from_database.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p,
                                            ctypes.c_int, ctypes.c_int, ctypes.c_void_p]
    p.proj_as_proj_string.restype = ctypes.c_char_p
    p.proj_as_proj_string.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p]
    p.proj_destroy.argtypes = [ctypes.c_void_p]
    return p


def systems(db):
    rows = []
    for table in ("geodetic_crs", "projected_crs"):
        extra = "and type = 'geographic 2D'" if table == "geodetic_crs" else ""
        for (code,) in db.execute(
                f"select code from {table} where auth_name = 'EPSG' {extra}"):
            if str(code).isdigit() and FIRST_CODE <= int(code) <= LAST_CODE:
                rows.append(("EPSG", int(code)))
    for (code,) in db.execute(
            "select code from geodetic_crs where auth_name = 'ESRI' and type = 'geographic 2D'"):
        if str(code).isdigit() and ESRI_FIRST <= int(code) <= LAST_CODE:
            rows.append(("ESRI", int(code)))
    return sorted(set(rows), key=lambda r: r[1])


def datum_of(db, auth, code):
    row = db.execute("select datum_auth_name, datum_code from geodetic_crs where auth_name = ? and code = ?",
                     (auth, str(code))).fetchone()
    if row is None:
        row = db.execute(
            "select g.datum_auth_name, g.datum_code from projected_crs p join geodetic_crs g "
            "on g.auth_name = p.geodetic_crs_auth_name and g.code = p.geodetic_crs_code "
            "where p.auth_name = ? and p.code = ?", (auth, str(code))).fetchone()
    return row


def definition(p, ctx, db, auth, code):
    if code in OVERRIDES:
        return OVERRIDES[code]
    obj = p.proj_create_from_database(ctx, auth.encode(), str(code).encode(), 3, 0, None)
    if not obj:
        return None
    text = p.proj_as_proj_string(ctx, obj, 1, None)
    p.proj_destroy(obj)
    if not text:
        return None
    text = text.decode()
    params = [t for t in text.split() if t != "+type=crs"]
    named = []
    i = 0
    while i < len(params):
        pair = " ".join(params[i:i + 2])
        if pair in ELLIPSOID_NAMES:
            named.append(ELLIPSOID_NAMES[pair])
            i += 2
        else:
            named.append(params[i])
            i += 1
    text = " ".join(named)
    datum = datum_of(db, auth, code)
    if datum and datum[0] == "EPSG" and str(datum[1]) in DATUM_NAMES and "+datum=" not in text:
        params = text.split()
        out = []
        placed = False
        for t in params:
            if t.startswith(("+ellps=", "+a=", "+b=", "+rf=", "+towgs84=")):
                if not placed:
                    out.append("+datum=" + DATUM_NAMES[str(datum[1])])
                    placed = True
                continue
            out.append(t)
        text = " ".join(out)
    return text


def encode(number):
    return ALPHABET[number // BASE] + ALPHABET[number % BASE]


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def main():
    db = sqlite3.connect(PROJ_DB)
    p = proj_library()
    ctx = p.proj_context_create()
    p.proj_log_level(ctx, 0)
    table = []
    for auth, code in systems(db):
        text = definition(p, ctx, db, auth, code)
        if text:
            table.append((code, text))
    for code, text in REQUIRED.items():
        got = dict(table).get(code)
        if got != text:
            sys.exit(f"code {code}: got {got!r}, expected {text!r}")

    params = {}
    for _, text in table:
        for t in text.split():
            params.setdefault(t, len(params))
    if len(params) > BASE * BASE:
        sys.exit("too many distinct parameters for two-character numbers")

    out = sys.stdout
    out.write("// Generated by scripts/generate_epsg_table.py from the PROJ database; do not edit.\n")
    out.write(f"// {len(table)} coordinate reference systems, {len(params)} distinct parameters.\n")
    out.write('#include "geometry/EpsgTableData.h"\n\nnamespace Galdrimon::EpsgTable\n{\n\n')
    out.write(f"const uint32_t KAlphabetBase = {BASE};\n")
    out.write(f"const char KAlphabet[] = {c_string(ALPHABET)};\n\n")
    out.write(f"const size_t KParameterCount = {len(params)};\n")
    out.write("// The distinct parameters, each ended by a NUL.\nconst char KParameters[] =\n")
    line = ""
    for t in params:
        piece = t + "\\0"
        if len(line) + len(piece) > 110:
            out.write(f'    "{line}"\n')
            line = ""
        line += piece.replace('"', '\\"')
    out.write(f'    "{line}";\n\n')
    out.write(f"const size_t KRowCount = {len(table)};\n")
    out.write("// Code and the position of the row's first parameter number in KRowParameters.\n")
    out.write("const TRow KRows[] = {\n")
    position = 0
    line = ""
    for code, text in table:
        piece = f"{{{code},{position}}},"
        if len(line) + len(piece) > 110:
            out.write(f"    {line}\n")
            line = ""
        line += piece
        position += len(text.split())
    out.write(f"    {line}\n    {{0,{position}}}}};\n\n")
    out.write("// Two characters per parameter number.\nconst char KRowParameters[] =\n")
    line = ""
    for _, text in table:
        piece = "".join(encode(params[t]) for t in text.split())
        for ch in piece:
            line += ch
            if len(line) >= 110:
                out.write(f'    "{line}"\n')
                line = ""
    out.write(f'    "{line}";\n\n')
    out.write("} // namespace Galdrimon::EpsgTable\n")


if __name__ == "__main__":
    main()
