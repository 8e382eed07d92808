#!/usr/bin/env python3
"""Builds data/catalog.tsv.gz, the deep-sky catalogue shipped with KELDARY.

Source: OpenNGC (NGC and IC objects with Messier cross-identifications and
common names, CC-BY-SA-4.0), as Debian ships it in the package kstars-data:
/usr/share/kstars/OpenNGC.kscat, an SQLite file.

Columns written: name, common, type, ra_deg, dec_deg, mag, size_arcmin,
catalog, rank. The name is the preferred designation (the Messier number where
there is one, so NGC 224 is written "M 31"); Messier objects rank before NGC
before IC. Objects of unknown type (OpenNGC's duplicate and non-existent
entries) are left out so a cone search does not offer one object twice.

Usage: tools/make_catalog.py [SOURCE] [OUTPUT]
"""
import csv
import gzip
import io
import re
import sqlite3
import sys
from pathlib import Path

SOURCE = "/usr/share/kstars/OpenNGC.kscat"
OUTPUT = Path(__file__).resolve().parent.parent / "data" / "catalog.tsv.gz"

# KStars object-type codes used in OpenNGC.kscat.
TYPES = {
    0: "Star",
    3: "Open cluster",
    4: "Globular cluster",
    5: "Nebula",
    6: "Planetary nebula",
    7: "Supernova remnant",
    8: "Galaxy",
    13: "Asterism",
    14: "Galaxy cluster",
    17: "Multiple star",
}
RANKS = {"Messier": 0, "NGC": 1, "IC": 2}
CROSS_ID = re.compile(r"^(PGC|UGC|NGC|IC|M)\s?\d+\s*[A-Za-z]?$")


def number(value):
    if value is None:
        return ""
    return repr(round(float(value), 6))


def catalog_of(name):
    if name.startswith("M "):
        return "Messier"
    if name.startswith("NGC "):
        return "NGC"
    if name.startswith("IC "):
        return "IC"
    raise ValueError(f"unexpected designation {name!r}")


def rows(source):
    con = sqlite3.connect(f"file:{source}?mode=ro", uri=True)
    query = ("SELECT name, long_name, type, ra, dec, magnitude, major_axis "
             "FROM cat ORDER BY ra, dec, name")
    for name, long_name, kind, ra, dec, mag, major in con.execute(query):
        if kind not in TYPES:
            continue
        name = " ".join(name.split())
        parts = [p.strip() for p in (long_name or "").split(",")]
        common = ", ".join(p for p in parts if p and not CROSS_ID.match(p))
        catalog = catalog_of(name)
        yield {
            "name": name,
            "common": common,
            "type": TYPES[kind],
            "ra_deg": number(float(ra) % 360.0),
            "dec_deg": number(dec),
            "mag": number(mag),
            "size_arcmin": number(major),
            "catalog": catalog,
            "rank": RANKS[catalog],
        }


def natural(name):
    return [int(t) if t.isdigit() else t for t in re.split(r"(\d+)", name)]


def main(argv):
    source = argv[1] if len(argv) > 1 else SOURCE
    output = Path(argv[2]) if len(argv) > 2 else OUTPUT
    data = sorted(rows(source), key=lambda r: (r["rank"], natural(r["name"])))
    text = io.StringIO()
    fields = ["name", "common", "type", "ra_deg", "dec_deg", "mag", "size_arcmin", "catalog", "rank"]
    writer = csv.DictWriter(text, fieldnames=fields, delimiter="\t", lineterminator="\n")
    writer.writeheader()
    writer.writerows(data)
    # mtime=0 keeps the file byte-identical between runs on the same source.
    with open(output, "wb") as raw, gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=0) as gz:
        gz.write(text.getvalue().encode("utf-8"))
    print(f"wrote {len(data)} objects to {output}")


if __name__ == "__main__":
    main(sys.argv)
