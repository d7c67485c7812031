"""Prints an XLSX workbook as JSON, as openpyxl reads it.

openpyxl parses the sheets with a strict XML parser, so a workbook whose XML
is not well-formed fails here. Cell texts are shown as spreadsheet programs
show them: openpyxl leaves the format's escapes "_xHHHH_" (a character by its
code) in place, so they are decoded here, left to right as Excel does.

Usage: read_workbook.py FILE
Output: {"sheets": [names], "<sheet>": {"freeze": cell or null,
         "filter": range or null, "widths": {column letter: width},
         "cells": [[{"value": text or null, "bold": bool, "wrap": bool}...]...]}}
"""
import json
import re
import sys

import openpyxl


ESCAPE = re.compile("_x([0-9A-Fa-f]{4})_")


def shown(value):
    if not isinstance(value, str):
        return value
    return ESCAPE.sub(lambda match: chr(int(match.group(1), 16)), value)


def describe(sheet):
    return {
        "freeze": sheet.freeze_panes,
        "filter": sheet.auto_filter.ref,
        "widths": {
            letter: dimension.width
            for letter, dimension in sorted(sheet.column_dimensions.items())
            if dimension.customWidth
        },
        "cells": [
            [
                {
                    "value": shown(cell.value),
                    "bold": bool(cell.font and cell.font.b),
                    "wrap": bool(cell.alignment and cell.alignment.wrap_text),
                }
                for cell in row
            ]
            for row in sheet.iter_rows()
        ],
    }


def main():
    workbook = openpyxl.load_workbook(sys.argv[1])
    result = {"sheets": workbook.sheetnames}
    for sheet in workbook.worksheets:
        result[sheet.title] = describe(sheet)
    json.dump(result, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
