"""Small Office containers made from scratch for the inspection tests and the
example: a bare vbaProject.bin (a compound file holding the dir, PROJECT,
_VBA_PROJECT and module streams), a ZIP package around it (bare, or a workbook
with its sheets), and an encrypted Office container. The module streams carry
source text only unless a test gives a module a compiled cache (`pcode_cache`),
which is laid out as a 32-bit VBA7 project stores it, with the project's
identifier table in _VBA_PROJECT."""

import io
import struct
import warnings
import zipfile

FREE = 0xFFFFFFFF
END_OF_CHAIN = 0xFFFFFFFE
FAT_SECTOR = 0xFFFFFFFD
NO_STREAM = 0xFFFFFFFF
SECTOR = 512
MINI_SECTOR = 64
MINI_CUTOFF = 4096


def ovba_compress(data: bytes) -> bytes:
    """An MS-OVBA compressed container made of literal tokens only: full
    4096-byte chunks are stored raw, the last one as a token chunk."""
    out = bytearray(b"\x01")
    for start in range(0, max(len(data), 1), 4096):
        chunk = data[start:start + 4096]
        if len(chunk) == 4096:
            out += struct.pack("<H", 0x3FFF) + chunk
            continue
        body = bytearray()
        for group in range(0, len(chunk), 8):
            body.append(0)  # eight literal tokens follow
            body += chunk[group:group + 8]
        if len(body) > 4096:
            raise ValueError("last chunk too long for literal tokens")
        out += struct.pack("<H", 0xB000 | (len(body) + 2 - 3)) + body
    if not data:
        return bytes(out[:1])
    return bytes(out)


def compound_file(streams: dict) -> bytes:
    """A version 3 compound file holding `streams` ({"VBA/dir": bytes, ...});
    storages are made from the path parts."""
    # Directory nodes: (name, type, data, children); type 1 storage, 2 stream, 5 root.
    nodes = [["Root Entry", 5, b"", []]]

    def storage(path_parts):
        current = 0
        for part in path_parts:
            found = next((c for c in nodes[current][3] if nodes[c][1] == 1 and nodes[c][0] == part),
                         None)
            if found is None:
                nodes.append([part, 1, b"", []])
                found = len(nodes) - 1
                nodes[current][3].append(found)
            current = found
        return current

    for path, data in streams.items():
        parts = path.split("/")
        parent = storage(parts[:-1])
        nodes.append([parts[-1], 2, bytes(data), []])
        nodes[parent][3].append(len(nodes) - 1)

    mini_stream = bytearray()
    mini_fat = []
    starts = [END_OF_CHAIN] * len(nodes)
    for k, (_, kind, data, _) in enumerate(nodes):
        if kind != 2 or not data or len(data) >= MINI_CUTOFF:
            continue
        first = len(mini_stream) // MINI_SECTOR
        count = (len(data) + MINI_SECTOR - 1) // MINI_SECTOR
        starts[k] = first
        mini_fat += [first + i + 1 if i + 1 < count else END_OF_CHAIN for i in range(count)]
        mini_stream += data + b"\0" * (count * MINI_SECTOR - len(data))

    chains = []  # (first sector, sector count, bytes)
    next_sector = 0

    def plan(data):
        nonlocal next_sector
        count = (len(data) + SECTOR - 1) // SECTOR
        first = next_sector if count else END_OF_CHAIN
        chains.append((first, count, data))
        next_sector += count
        return first

    big_starts = {}
    for k, (_, kind, data, _) in enumerate(nodes):
        if kind == 2 and len(data) >= MINI_CUTOFF:
            big_starts[k] = plan(data)
    mini_stream_start = plan(bytes(mini_stream))
    mini_fat_bytes = b"".join(struct.pack("<I", v) for v in mini_fat)
    mini_fat_start = plan(mini_fat_bytes)
    directory_start = next_sector  # written below, after the links are known
    directory_sectors = (len(nodes) * 128 + SECTOR - 1) // SECTOR
    next_sector += directory_sectors
    fat_count = 1
    while fat_count * (SECTOR // 4) < next_sector + fat_count:
        fat_count += 1
    if fat_count > 109:
        raise ValueError("fixture too large")
    fat_start = next_sector
    total = next_sector + fat_count

    fat = [FREE] * (fat_count * SECTOR // 4)
    for first, count, _ in chains:
        for i in range(count):
            fat[first + i] = first + i + 1 if i + 1 < count else END_OF_CHAIN
    for i in range(directory_sectors):
        fat[directory_start + i] = directory_start + i + 1 if i + 1 < directory_sectors else END_OF_CHAIN
    for i in range(fat_count):
        fat[fat_start + i] = FAT_SECTOR

    # Each storage's children as a balanced tree, all black.
    left = [NO_STREAM] * len(nodes)
    right = [NO_STREAM] * len(nodes)
    child = [NO_STREAM] * len(nodes)

    def balance(kids, lo, hi):
        mid = (lo + hi) // 2
        node = kids[mid]
        if lo < mid:
            left[node] = balance(kids, lo, mid)
        if mid + 1 < hi:
            right[node] = balance(kids, mid + 1, hi)
        return node

    for k, node in enumerate(nodes):
        if node[3]:
            child[k] = balance(node[3], 0, len(node[3]))

    directory = bytearray()
    for k, (name, kind, data, _) in enumerate(nodes):
        encoded = name.encode("utf-16-le")
        entry = bytearray(128)
        entry[0:len(encoded)] = encoded
        struct.pack_into("<HBB", entry, 64, len(encoded) + 2, kind, 1)
        struct.pack_into("<III", entry, 68, left[k], right[k], child[k])
        if kind == 5:
            first, size = (mini_stream_start if mini_stream else END_OF_CHAIN), len(mini_stream)
        elif kind == 2:
            first = big_starts.get(k, starts[k]) if data else END_OF_CHAIN
            size = len(data)
        else:
            first, size = 0, 0
        struct.pack_into("<IQ", entry, 116, first, size)
        directory += entry

    header = bytearray(SECTOR)
    header[0:8] = b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"
    struct.pack_into("<HHHHH", header, 24, 0x3E, 3, 0xFFFE, 9, 6)
    struct.pack_into("<IIIIIIII", header, 44, fat_count, directory_start, 0, MINI_CUTOFF,
                     mini_fat_start if mini_fat else END_OF_CHAIN,
                     (len(mini_fat_bytes) + SECTOR - 1) // SECTOR, END_OF_CHAIN, 0)
    for i in range(109):
        struct.pack_into("<I", header, 76 + 4 * i, fat_start + i if i < fat_count else FREE)

    body = bytearray(total * SECTOR)
    for first, count, data in chains:
        if count:
            body[first * SECTOR:first * SECTOR + len(data)] = data
    body[directory_start * SECTOR:directory_start * SECTOR + len(directory)] = directory
    fat_bytes = b"".join(struct.pack("<I", v) for v in fat)
    body[fat_start * SECTOR:fat_start * SECTOR + len(fat_bytes)] = fat_bytes
    return bytes(header + body)


def _record(record_id: int, data: bytes) -> bytes:
    return struct.pack("<HI", record_id, len(data)) + data


def _dir_stream(project_name: bytes, code_page: int, modules) -> bytes:
    out = bytearray()
    out += _record(0x0001, struct.pack("<I", 1))  # SYSKIND: 32-bit Windows
    out += _record(0x004A, struct.pack("<I", 0x3A))
    out += _record(0x0002, struct.pack("<I", 0x409))
    out += _record(0x0014, struct.pack("<I", 0x409))
    out += _record(0x0003, struct.pack("<H", code_page))
    out += _record(0x0004, project_name)
    out += _record(0x0005, b"") + _record(0x0040, b"")
    out += _record(0x0006, b"") + _record(0x003D, b"")
    out += _record(0x0007, struct.pack("<I", 0))
    out += _record(0x0008, struct.pack("<I", 0))
    out += struct.pack("<HIIH", 0x0009, 4, 0x5B09A6C1, 6)
    out += _record(0x000F, struct.pack("<H", len(modules)))
    out += _record(0x0013, struct.pack("<H", 0xFFFF))
    for module in modules:
        stream = module["stream"]
        out += _record(0x0019, module.get("name_bytes", module["name"].encode("cp1252", "replace")))
        if "name" in module and module.get("unicode_name", True):
            out += _record(0x0047, module["name"].encode("utf-16-le"))
        out += _record(0x001A, stream.encode("ascii")) + _record(0x0032, stream.encode("utf-16-le"))
        out += _record(0x001C, b"") + _record(0x0048, b"")
        # The text offset: the source follows the compiled cache, if any.
        out += _record(0x0031, struct.pack("<I", len(module.get("cache", b""))))
        out += _record(0x001E, struct.pack("<I", 0))
        out += _record(0x002C, struct.pack("<H", 0xFFFF))
        out += _record(0x0021 if module.get("procedural", True) else 0x0022, b"")
        out += struct.pack("<HI", 0x002B, 0)
    out += struct.pack("<HI", 0x0010, 0)
    return bytes(out)


def _vba_project_stream(identifiers) -> bytes:
    """The _VBA_PROJECT stream of version 0xB2: its header alone, or with
    `identifiers` the header, empty reference, class and module tables and
    the identifier table holding those names in order."""
    out = bytearray(struct.pack("<HHBH", 0x61CC, 0x00B2, 0, 3))
    if not identifiers:
        return bytes(out)
    out += bytes(30 - len(out))
    out += struct.pack("<HH", 0, 0)            # 30: no references
    out += struct.pack("<HHH", 0, 0, 0)        # 34: class table, compile pairs
    out += struct.pack("<HHH", 0xFFFF, 0xFFFF, 0)  # 40: type info, description, help
    out += bytes(0x64) + struct.pack("<H", 0)  # no module descriptors
    out += bytes(6) + struct.pack("<I", 0)     # an empty table before the identifiers
    count = len(identifiers)
    # No leading junk entries: as many identifiers as the counts say.
    out += bytes(6) + struct.pack("<HHH", count, count, 0) + bytes(4)
    for name in identifiers:
        encoded = name.encode("cp1252")
        out += bytes([len(encoded), 0x04]) + encoded + bytes(4)
    return bytes(out)


# The stored opcode numbers of the instructions `pcode_cache` writes, as a
# 32-bit VBA7 project stores them.
_OPCODES = {"Ld": 0x20, "ArgsCall": 0x41, "EndSub": 0x6F, "FuncDefn": 0x96, "LitStr": 0xB6,
            "QuoteRem": 0xE0}


def _identifier_word(index: int) -> int:
    """The word that names entry `index` of the project's identifier table
    (a VBA7 table counts four entries ahead of it)."""
    return 2 * (index + 4 + 256)


def pcode_cache(lines) -> bytes:
    """A module's compiled performance cache as Office lays it out: a header
    that locates the procedure declaration table, the table, the 0xCAFE line
    map and the code. `lines` holds one list of instructions per line; an
    instruction is ("FuncDefn", identifier index), ("ArgsCall", identifier
    index, argument count), ("Ld", identifier index), ("LitStr", text),
    ("QuoteRem", text) or ("EndSub",)."""
    table = bytearray()
    codes = []
    for line in lines:
        code = bytearray()
        for mnemonic, *operands in line:
            code += struct.pack("<H", _OPCODES[mnemonic])
            if mnemonic == "FuncDefn":
                code += struct.pack("<I", len(table))
                table += struct.pack("<HHI", 0x110C, _identifier_word(operands[0]), 0xFFFFFFFF)
                table += bytes(8)
            elif mnemonic == "ArgsCall":
                code += struct.pack("<HH", _identifier_word(operands[0]), operands[1])
            elif mnemonic == "Ld":
                code += struct.pack("<H", _identifier_word(operands[0]))
            elif mnemonic in ("LitStr", "QuoteRem"):
                if mnemonic == "QuoteRem":
                    code += struct.pack("<H", 0)  # the apostrophe's column
                payload = operands[0].encode("cp1252")
                code += struct.pack("<H", len(payload)) + payload + bytes(len(payload) % 2)
        codes.append(bytes(code))
    # 01 16, the layout, a byte, three fields, then the position of the block
    # before the table: 8 bytes, 01 01, the table's length and the table.
    cache = bytearray(b"\x01\x16" + struct.pack("<HB", 1, 6) + b"\xff" * 12 + struct.pack("<I", 0x25))
    cache += bytes(0x25 - len(cache))
    cache += struct.pack("<II", 7, 0xFFFFFFFF) + b"\x01\x01" + struct.pack("<I", len(table)) + table
    cache += b"\x11" * max(8, 0x3C - len(cache))
    struct.pack_into("<I", cache, 0x19, len(cache) - 0x3C)  # where the line map stands
    records = bytearray()
    area = bytearray()
    for code in codes:
        records += struct.pack("<IHHI", 0, len(code), 0, len(area))
        area += code
    cache += struct.pack("<HHH", 0xCAFE, 0x0007, len(codes)) + records + bytes(10) + area
    return bytes(cache + b"\x22" * 4)


def encrypt_project_value(data: bytes, seed=0x0E, project_key=0xDF) -> str:
    """`data` encrypted as the VBA editor stores CMG, DPB and GC: seed,
    version 2, project key, (seed & 6) / 2 ignored bytes, a 32-bit length and
    the data, each byte masked by the two encrypted and the one plain byte
    before it; as upper-case hexadecimal text."""
    version_enc, key_enc = seed ^ 2, seed ^ project_key
    out = bytearray([seed, version_enc, key_enc])
    state = [version_enc, key_enc, project_key]  # encrypted two before, one before, plain before

    def put(plain):
        encrypted = plain ^ ((state[0] + state[2]) & 0xFF)
        out.append(encrypted)
        state[:] = [state[1], encrypted, plain]

    for plain in bytes((seed & 6) // 2) + struct.pack("<I", len(data)) + data:
        put(plain)
    return out.hex().upper()


# What the editor writes into every project it saves without a password:
# protection state 0, no password (one zero byte), visible (0xFF).
OPEN_PROJECT_LINES = ['CMG="0705D8E3D8EDDBF1DBF1DBF1DBF1"', 'DPB="0E0CD1ECDFF4E7F5E7F5E7"',
                      'GC="1517CAF1D6F9D7F9D706"']
# A project locked for viewing with a password: protected by the editor, a
# 29-byte password hash, not visible.
LOCKED_PROJECT_LINES = ['CMG="%s"' % encrypt_project_value(bytes([4, 0, 0, 0])),
                        'DPB="%s"' % encrypt_project_value(b"\xff" * 4 + bytes(range(0x31, 0x49)) + b"\0"),
                        'GC="%s"' % encrypt_project_value(b"\0")]


def vba_project(modules, project_name=b"VBAProject", code_page=1252, locked=False,
                project_stream_name=True, identifiers=(), saved_by_editor=False) -> bytes:
    """A bare vbaProject.bin. Each module is a dict with "stream" (the stream
    name), "source" (text), optionally "source_bytes" (the text as stored,
    in place of "source" in Windows-1252), "name" (Unicode module name),
    "name_bytes" (the code-page name record as stored), "procedural" and
    "cache" (the compiled cache before the source, see `pcode_cache`, whose
    names are entries of `identifiers`). A `locked` project has a password
    and is hidden; one `saved_by_editor` carries the protection values of a
    project without either."""
    streams = {"VBA/dir": ovba_compress(_dir_stream(project_name, code_page, modules)),
               "VBA/_VBA_PROJECT": _vba_project_stream(identifiers)}
    lines = ['ID="{00000000-0000-0000-0000-000000000000}"']
    for module in modules:
        stored = module.get("source_bytes") or module["source"].encode("cp1252")
        streams["VBA/" + module["stream"]] = module.get("cache", b"") + ovba_compress(stored)
        lines.append(("Module=" if module.get("procedural", True) else "Document=") + module["stream"])
    if project_stream_name:
        lines.append('Name="VBAProject"')
    if locked:
        lines += LOCKED_PROJECT_LINES
    elif saved_by_editor:
        lines += OPEN_PROJECT_LINES
    lines += ["", "[Host Extender Info]", ""]
    streams["PROJECT"] = "\r\n".join(lines).encode("ascii")
    return compound_file(streams)


GREETING_MODULE = {
    "name": "Greeting",
    "stream": "Greeting",
    "source": 'Attribute VB_Name = "Greeting"\r\n'
              "Option Explicit\r\n"
              "Public Sub Hello()\r\n"
              '    MsgBox "Hello from " & Application.Name\r\n'
              "End Sub\r\n",
}

# A module without procedures: with no compiled cache there is nothing to
# compare, so the project is clean.
CONSTANTS_MODULE = {
    "name": "Constants",
    "stream": "Constants",
    "source": 'Attribute VB_Name = "Constants"\r\n'
              "Option Explicit\r\n"
              "Public Const APP_TITLE As String = \"Fixture\"\r\n",
}


def sample_project(**options) -> bytes:
    return vba_project([GREETING_MODULE, CONSTANTS_MODULE], **options)


def package(entries: dict) -> bytes:
    """A ZIP archive of the given {name: bytes} entries, in that order."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in entries.items():
            archive.writestr(name, data)
    return buffer.getvalue()


def workbook_without_relationships(project: bytes, relationships=None) -> bytes:
    """A macro-enabled workbook package whose package relationships part is
    missing (or, given `relationships`, holds those unreadable bytes), so only
    its entry name leads to the VBA project."""
    entries = {"[Content_Types].xml": b"<Types/>"}
    if relationships is not None:
        entries["_rels/.rels"] = relationships
    entries.update({"xl/workbook.xml": b"<workbook/>", "xl/vbaProject.bin": project})
    return package(entries)


SHEET_RELATIONSHIP_TYPES = {
    "worksheet": "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet",
    "macrosheet": "http://schemas.microsoft.com/office/2006/relationships/xlMacrosheet",
}


def workbook_package(project: bytes, sheets, duplicate_project=None) -> bytes:
    """A macro-enabled workbook: its relationships, a workbook part naming
    `sheets` (a list of (name, kind, part XML) with kind "worksheet" or
    "macrosheet") and the VBA project part. With `duplicate_project`, a
    second entry xl/vbaProject.bin holding it follows the first."""
    main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    pkg = "http://schemas.openxmlformats.org/package/2006/relationships"
    sheet_elements, sheet_rels, entries = [], [], {}
    for i, (name, kind, xml) in enumerate(sheets, 1):
        sheet_elements.append(f'<sheet name="{name}" sheetId="{i}" r:id="rId{i}"/>')
        sheet_rels.append(f'<Relationship Id="rId{i}" Type="{SHEET_RELATIONSHIP_TYPES[kind]}" '
                          f'Target="sheets/sheet{i}.xml"/>')
        entries[f"xl/sheets/sheet{i}.xml"] = xml.encode("utf-8") if isinstance(xml, str) else xml
    sheet_rels.append('<Relationship Id="rIdVba" '
                      'Type="http://schemas.microsoft.com/office/2006/relationships/vbaProject" '
                      'Target="vbaProject.bin"/>')
    head = {
        "[Content_Types].xml": b"<Types/>",
        "_rels/.rels": (f'<Relationships xmlns="{pkg}"><Relationship Id="rId1" '
                        f'Type="{rel}/officeDocument" Target="xl/workbook.xml"/></Relationships>').encode(),
        "xl/workbook.xml": (f'<workbook xmlns="{main}" xmlns:r="{rel}"><sheets>{"".join(sheet_elements)}'
                            f'</sheets></workbook>').encode(),
        "xl/_rels/workbook.xml.rels": f'<Relationships xmlns="{pkg}">{"".join(sheet_rels)}</Relationships>'.encode(),
    }
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in {**head, **entries}.items():
            archive.writestr(name, data)
        archive.writestr("xl/vbaProject.bin", project)
        if duplicate_project is not None:
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")  # zipfile warns of the duplicate name
                archive.writestr("xl/vbaProject.bin", duplicate_project)
    return buffer.getvalue()


def worksheet_xml(cells_xml: str, root="worksheet", root_namespace=None) -> str:
    """A sheet part whose sheetData holds `cells_xml` (rows and cells). The
    root is worksheet in SpreadsheetML, or e.g. xm:macrosheet in Excel's own
    namespace, as Excel writes an Excel 4.0 macro sheet."""
    main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
    if root_namespace is None:
        return f'<{root} xmlns="{main}"><sheetData>{cells_xml}</sheetData></{root}>'
    return (f'<xm:{root} xmlns="{main}" xmlns:xm="{root_namespace}"><sheetData>{cells_xml}</sheetData>'
            f'</xm:{root}>')


def encrypted_container() -> bytes:
    """What an Office file saved with a password is: a compound file with the
    encryption description and the encrypted package."""
    return compound_file({"EncryptionInfo": b"\x04\x00\x04\x00" + b"\0" * 60,
                          "EncryptedPackage": b"\x10" + b"\0" * 200})
