#!/usr/bin/python3
"""Writes DejaVu Sans with its kern table renamed (so that only GPOS kerns): make_gpos_only.py OUT."""
import sys

from fontTools.ttLib import TTFont
from fontTools.ttLib.tables.DefaultTable import DefaultTable

font = TTFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")
renamed = DefaultTable("xern")
renamed.data = font.getTableData("kern")
del font["kern"]
font["xern"] = renamed
font.save(sys.argv[1])
