"""Source units for the analysis tests: an exported module's text with its
VB_Name (and a class header for .cls), and its analysis document."""

import json

from vba_vantrel import _native


def analyze(units):
    return json.loads(_native.analyze_sources_json(units))


def unit(file_name, *lines):
    name = file_name.split(".")[0]
    header = ""
    if file_name.endswith(".cls"):
        header = ("VERSION 1.0 CLASS\r\nBEGIN\r\n  MultiUse = -1  'True\r\nEND\r\n")
    return (file_name,
            header + f'Attribute VB_Name = "{name}"\r\n' + "".join(line + "\r\n" for line in lines))
