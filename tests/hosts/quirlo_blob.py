"""The plug-in's state blob as hosts store it: the framework's binary XML (magic, length, UTF-8
text, a closing zero byte) around a <Quirlo .../> element, written into a host's files as the
framework's own base64 text ("<length>.<digits>", 6 bits per character, least significant bit
first) or, inside a VST3 component stream, as plain bytes under the host's own base64."""
import base64
import re
import struct
import xml.etree.ElementTree as ElementTree

MAGIC = 0x21324356
JUCE_DIGITS = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
JUCE_TOKEN = re.compile(r"([0-9]+)\.([A-Za-z0-9+.]{8,})")
STANDARD_TOKEN = re.compile(r"[A-Za-z0-9+/]{16,}={0,2}")


def juce_b64_decode(token):
    size_text, digits = token.split(".", 1)
    size = int(size_text)
    value = 0
    for i, char in enumerate(digits):
        value |= JUCE_DIGITS.index(char) << (6 * i)
    return (value & ((1 << (8 * size)) - 1)).to_bytes(size, "little")


def juce_b64_encode(data):
    value = int.from_bytes(data, "little")
    count = (len(data) * 8 + 5) // 6
    return str(len(data)) + "." + "".join(JUCE_DIGITS[(value >> (6 * i)) & 63] for i in range(count))


def blob_at_start(data):
    """(xml text, blob length) when the bytes begin with a blob, else None."""
    if len(data) < 9 or struct.unpack_from("<I", data, 0)[0] != MAGIC:
        return None
    length = struct.unpack_from("<I", data, 4)[0]
    end = 8 + length + 1
    if end > len(data) or data[end - 1] != 0:
        return None
    return data[8:8 + length].decode("utf-8"), end


def make_blob(xml_text):
    text = xml_text.encode("utf-8")
    return struct.pack("<II", MAGIC, len(text)) + text + b"\0"


def find_blobs(text):
    """Every blob in a host's file: (start, end, decoder, encoder, decoded bytes, xml, blob length)."""
    found = []
    for match in JUCE_TOKEN.finditer(text):
        try:
            data = juce_b64_decode(match.group(0))
        except (ValueError, OverflowError):
            continue
        blob = blob_at_start(data)
        if blob:
            found.append((match.start(), match.end(), juce_b64_encode, data) + blob)
    for match in STANDARD_TOKEN.finditer(text):
        token = match.group(0)
        try:
            data = base64.b64decode(token + "=" * (-len(token) % 4), validate=True)
        except ValueError:
            continue
        blob = blob_at_start(data)
        if blob:
            found.append((match.start(), match.end(), lambda d: base64.b64encode(d).decode("ascii"), data) + blob)
    return found


def game_of(xml_text):
    return ElementTree.fromstring(xml_text).get("game")


def with_game(text, game):
    """The file's text with the game attribute of every blob in it replaced."""
    blobs = find_blobs(text)
    for start, end, encode, data, xml_text, length in sorted(blobs, reverse=True):
        element = ElementTree.fromstring(xml_text)
        element.set("game", game)
        replacement = make_blob(ElementTree.tostring(element, encoding="unicode")) + data[length:]
        text = text[:start] + encode(replacement) + text[end:]
    return text, len(blobs)
