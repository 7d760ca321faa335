"""What the Ardour test reads and writes in a saved session and its export, beside the Lua
phases (ardour-session.lua): the plug-ins' state blobs, the session range, the exported WAV.

    ardour_files.py set-game SESSION_DIR NAME GAME_JSON SECONDS
    ardour_files.py check-state SESSION_DIR NAME GAME_JSON MUSIK
    ardour_files.py check-wav FILE SECONDS RATE
"""
import base64
import json
import math
import re
import struct
import sys
import xml.etree.ElementTree as ElementTree
from pathlib import Path

import quirlo_blob

SUPERCLOCK_PER_SECOND = 282240000  # Ardour 7's audio time unit


def vst3_chunks(data):
    """The chunks of a VST3 preset stream, as Ardour stores a VST3 plug-in's state."""
    if data[:4] != b"VST3":
        raise ValueError("not a VST3 state stream")
    list_offset = struct.unpack_from("<q", data, 40)[0]
    if data[list_offset:list_offset + 4] != b"List":
        raise ValueError("no chunk list")
    count = struct.unpack_from("<i", data, list_offset + 4)[0]
    chunks = []
    for i in range(count):
        entry = list_offset + 8 + 20 * i
        offset, size = struct.unpack_from("<qq", data, entry + 4)
        chunks.append((data[entry:entry + 4], data[offset:offset + size]))
    return data[:48], chunks


def vst3_stream(header, chunks):
    out = bytearray(header)
    entries = b""
    for chunk_id, body in chunks:
        entries += chunk_id + struct.pack("<qq", len(out), len(body))
        out += body
    struct.pack_into("<q", out, 40, len(out))
    return bytes(out) + b"List" + struct.pack("<i", len(chunks)) + entries


def component_blob_xml(stream):
    _, chunks = vst3_chunks(stream)
    blob = quirlo_blob.blob_at_start(dict(chunks)[b"Comp"])
    return blob[0] if blob else None


def with_vst3_game(stream, game):
    header, chunks = vst3_chunks(stream)
    edited = []
    for chunk_id, body in chunks:
        edited.append((chunk_id, edit_blob_bytes(body, game) if chunk_id == b"Comp" else body))
    return vst3_stream(header, edited)


def edit_blob_bytes(data, game):
    xml_text, length = quirlo_blob.blob_at_start(data)
    element = ElementTree.fromstring(xml_text)
    element.set("game", game)
    return quirlo_blob.make_blob(ElementTree.tostring(element, encoding="unicode")) + data[length:]


def session_file(session_dir, name):
    return Path(session_dir) / (name + ".ardour")


def quirlo_processors(root):
    return [p for p in root.iter("Processor") if p.get("name") == "Quirlo"]


def lv2_state_file(session_dir, processor):
    state_dir = processor.find("lv2").get("state-dir")
    return Path(session_dir) / "plugins" / processor.get("id") / state_dir / "state.ttl"


def set_game(session_dir, name, game, seconds):
    """Gives both plug-ins a known game text through the state Ardour hands them on loading,
    and the session the range that an export covers."""
    path = session_file(session_dir, name)
    text = path.read_text(encoding="utf-8")
    root = ElementTree.fromstring(text)
    edited_lv2 = 0
    for processor in quirlo_processors(root):
        if processor.get("type") == "lv2":
            state = lv2_state_file(session_dir, processor)
            state_text, count = quirlo_blob.with_game(state.read_text(encoding="utf-8"), game)
            state.write_text(state_text, encoding="utf-8")
            edited_lv2 += count

    def replace_chunk(match):
        stream = base64.b64decode(match.group(1))
        return "<chunk>" + base64.b64encode(with_vst3_game(stream, game)).decode("ascii") + "</chunk>"

    text, edited_vst3 = re.subn(r"<chunk>([A-Za-z0-9+/=]+)</chunk>", replace_chunk, text)
    if edited_lv2 != 1 or edited_vst3 != 1:
        sys.exit(f"FAIL found {edited_lv2} LV2 and {edited_vst3} VST3 states to give a game text")

    session_range = (f'<Locations><Location id="9999999" name="session" start="a0" '
                     f'end="a{seconds * SUPERCLOCK_PER_SECOND}" flags="IsSessionRange" locked="0" '
                     f'timestamp="0" cue="0" section="0"/></Locations>')
    text, ranges = re.subn(r"<Locations/>|<Locations>.*?</Locations>", session_range, text, count=1, flags=re.S)
    if ranges != 1:
        sys.exit("FAIL no Locations in the session file")
    path.write_text(text, encoding="utf-8")


def check_state(session_dir, name, game, musik):
    """The state each plug-in wrote when the reopened session was saved again."""
    root = ElementTree.parse(session_file(session_dir, name)).getroot()
    failures = []
    blobs = {}
    for processor in quirlo_processors(root):
        kind = processor.get("type")
        if kind == "lv2":
            found = quirlo_blob.find_blobs(lv2_state_file(session_dir, processor).read_text(encoding="utf-8"))
            blobs[kind] = found[0][4] if len(found) == 1 else None
        elif kind == "vst3":
            blobs[kind] = component_blob_xml(base64.b64decode(processor.find("vst3/chunk").text))
    for kind in ("lv2", "vst3"):
        xml_text = blobs.get(kind)
        if xml_text is None:
            failures.append(f"{kind}: no state blob of the plug-in in the saved session")
            continue
        element = ElementTree.fromstring(xml_text)
        saved_game = element.get("game") or ""
        if not saved_game or json.loads(saved_game) != json.loads(game):
            failures.append(f"{kind}: the game text did not survive: {saved_game!r}")
        values = {p.get("id"): float(p.get("value")) for p in element.iter("PARAM")}
        # "musik" as set, "geraeusche" untouched at its default; "pegel" follows its automation.
        for level, expected in (("musik", musik), ("geraeusche", 1.0)):
            if abs(values.get(level, -1) - expected) > 1e-3:
                failures.append(f"{kind}: {level} is {values.get(level)} in the plug-in's state, not {expected}")
    for failure in failures:
        print("FAIL " + failure)
    return not failures


def check_wav(path, seconds, rate):
    """The export: the session range's length, stereo, floating point, every sample finite."""
    data = Path(path).read_bytes()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        sys.exit(f"FAIL {path} is no WAV file")
    position, fmt, samples = 12, None, None
    while position + 8 <= len(data):
        chunk_id, size = data[position:position + 4], struct.unpack_from("<I", data, position + 4)[0]
        body = data[position + 8:position + 8 + size]
        if chunk_id == b"fmt ":
            fmt = struct.unpack_from("<HHIIHH", body, 0)
        elif chunk_id == b"data":
            samples = body
        position += 8 + size + (size & 1)
    if fmt is None or samples is None:
        sys.exit("FAIL the export has no format or no data")
    tag, channels, file_rate, _, _, bits = fmt
    if tag == 0xFFFE:
        tag = struct.unpack_from("<H", data, data.index(b"fmt ") + 8 + 24)[0]
    failures = []
    if (tag, bits, channels, file_rate) != (3, 32, 2, rate):
        failures.append(f"the export is format {tag}, {bits} bits, {channels} channels at {file_rate} Hz")
    frames = len(samples) // (4 * channels)
    if frames != seconds * rate:
        failures.append(f"the export holds {frames} frames, not {seconds * rate}")
    values = struct.unpack(f"<{len(samples) // 4}f", samples[:len(samples) // 4 * 4])
    bad = sum(1 for v in values if not math.isfinite(v))
    if bad:
        failures.append(f"the export holds {bad} samples that are NaN or infinite")
    peak = max((abs(v) for v in values), default=0.0)
    print(f"export: {frames} frames, peak {peak:.3f}")
    for failure in failures:
        print("FAIL " + failure)
    return not failures


if __name__ == "__main__":
    command, arguments = sys.argv[1], sys.argv[2:]
    if command == "set-game":
        set_game(arguments[0], arguments[1], arguments[2], int(arguments[3]))
    elif command == "check-state":
        sys.exit(0 if check_state(arguments[0], arguments[1], arguments[2], float(arguments[3])) else 1)
    elif command == "check-wav":
        sys.exit(0 if check_wav(arguments[0], int(arguments[1]), int(arguments[2])) else 1)
    else:
        sys.exit(__doc__)
