#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into corpus/<target>/ (run once; the seeds are
kept in the tree). Small, hand-made files that reach the interesting paths: OpenDML AVI with
one and two RIFF forms, a super index naming one standard index many times, a legacy AVI,
Matroska headers with and without the MP3 label, settings files good and bad, task records,
command lines."""
import json
import os
import struct
import base64

HERE = os.path.dirname(os.path.abspath(__file__))


def out(target, name, data):
    folder = os.path.join(HERE, 'corpus', target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)


def chunk(code, data):
    pad = b'\0' if len(data) % 2 else b''
    return code + struct.pack('<I', len(data)) + data + pad


def lst(kind, list_type, body):
    return kind + struct.pack('<I', len(body) + 4) + list_type + body


def avih(flags, frames):
    return struct.pack('<14I', 40000, 0, 0, flags, frames, 0, 1, 0, 16, 16, 0, 0, 0, 0)


def super_index(entries, slots=4):
    head = struct.pack('<HBBI4sIII', 4, 0, 0, len(entries), b'00dc', 0, 0, 0)
    body = b''.join(struct.pack('<QII', pos, size, 1) for pos, size in entries)
    return head + body + b'\0' * 16 * (slots - len(entries))


def standard_index(base, entries):
    head = struct.pack('<HBBI4sQI', 2, 0, 1, len(entries), b'00dc', base, 0)
    return head + b''.join(struct.pack('<II', off, size) for off, size in entries)


def opendml(frames_per_form, super_entries_for=None):
    """Builds an OpenDML file; the super index is patched once positions are known."""
    slots = max(4, len(frames_per_form) if super_entries_for is None else super_entries_for)
    hdrl_body = chunk(b'avih', avih(0x900, sum(len(f) for f in frames_per_form)))
    strl = chunk(b'strh', b'vids' + b'\0' * 52) + chunk(b'indx', super_index([], slots))
    hdrl_body += lst(b'LIST', b'strl', strl)
    hdrl_body += lst(b'LIST', b'odml', chunk(b'dmlh', struct.pack('<I', 3) + b'\0' * 244))
    hdrl = lst(b'LIST', b'hdrl', hdrl_body)
    data = bytearray()
    indexes = []
    for form, frames in enumerate(frames_per_form):
        riff_start = len(data)
        header_len = 12 + (len(hdrl) if form == 0 else 0)
        movi_pos = riff_start + header_len
        base = movi_pos + 8
        body = bytearray()
        entries = []
        for size in frames:
            at = movi_pos + 12 + len(body)
            body += chunk(b'00dc', b'v' * size)
            entries.append((at + 8 - base, size))
        ix_pos = movi_pos + 12 + len(body)
        body += chunk(b'ix00', standard_index(base, entries))
        indexes.append((ix_pos, 32 + 8 * len(entries)))
        movi = lst(b'LIST', b'movi', bytes(body))
        form_body = (hdrl if form == 0 else b'') + movi
        data += lst(b'RIFF', b'AVI ' if form == 0 else b'AVIX', form_body)
    # Fill the super index.
    indx_at = data.find(b'indx')
    if super_entries_for is None:
        entries = indexes
    else:
        entries = [indexes[0]] * super_entries_for  # every entry names the same index
    data[indx_at + 8:indx_at + 8 + 24 + 16 * len(entries)] = super_index(entries, slots)[:24 + 16 * len(entries)]
    return bytes(data)


def avi_seeds():
    t = 'avi_finisher_fuzz'
    out(t, 'one_riff', b'\x01' + opendml([[10, 7, 12]]))
    out(t, 'two_riffs', b'\x01' + opendml([[10, 12], [14]]))
    out(t, 'mode0_three_riffs', b'\x00' + opendml([[4], [6], [8]]))
    out(t, 'one_index_named_many_times', b'\x02' + opendml([[3] * 40], super_entries_for=64))
    legacy = lst(b'RIFF', b'AVI ', lst(b'LIST', b'hdrl', chunk(b'avih', avih(0x910, 1))) +
                 lst(b'LIST', b'movi', chunk(b'00dc', b'x' * 5)) +
                 chunk(b'idx1', struct.pack('<4sIII', b'00dc', 0x10, 4, 5)))
    out(t, 'legacy', b'\x01' + legacy)
    truncated = opendml([[10, 7]])
    out(t, 'truncated', b'\x01' + truncated[:len(truncated) - 30])


def mkv_seeds():
    t = 'matroska_patch_fuzz'
    ebml = bytes.fromhex('1a45dfa3a34286810142f7810142f2810442f381084282886d6174726f736b61')
    track = b'\x86\x89A_MS/ACM\x00\x63\xa2\x9e\x55' + b'\x00' * 29
    out(t, 'acm_mp3', ebml + b'\x16\x54\xae\x6b' + track + b'\x00' * 64)
    out(t, 'acm_other_tag', ebml + b'\x86\x89A_MS/ACM\x00\x63\xa2\x9e\x61' + b'\x00' * 40)
    out(t, 'two_tracks', ebml + track + track)
    out(t, 'short', b'A_MS/ACM\x00\x63\xa2\x9e\x55')


def store_seeds():
    t = 'store_loader_fuzz'
    key = 'Software\\Quillmar Systems\\Tessaly\\Settings'
    good = {'format': 'tessaly-registry-1', 'keys': [
        {'path': 'Software', 'values': []},
        {'path': key, 'values': [
            {'name': 'Version', 'type': 'dword', 'data': 6},
            {'name': 'Output Folder', 'type': 'string', 'data': '/home/user/Videos'},
            {'name': 'Raw', 'type': 'string', 'base64': base64.b64encode(b'caf\xe9').decode()},
            {'name': 'Task Count', 'type': 'dword', 'data': 1},
            {'name': 'Task_0', 'type': 'bytes', 'base64': base64.b64encode(b'\0' * 32).decode()},
        ]}]}
    text = json.dumps(good, indent=4).encode()
    out(t, 'good', text)
    out(t, 'missing_brace', text[:-2])
    out(t, 'truncated', text[:len(text) // 2])
    out(t, 'empty', b'')
    out(t, 'garbage', bytes(range(256)))
    out(t, 'other_format', b'{"format": "something-else", "keys": []}')
    bad_value = json.loads(text)
    bad_value['keys'][1]['values'].append({'name': 'Odd', 'type': 'qword', 'data': 1})
    out(t, 'one_bad_value', json.dumps(bad_value).encode())


def task_seeds():
    t = 'task_record_fuzz'
    record = bytearray(3424)
    struct.pack_into('<I', record, 0, 1)
    path = b'/home/user/clip.mkv'
    record[4:4 + len(path)] = path
    status = b'Created "clip-hd.mkv"'
    record[2084:2084 + len(status)] = status
    struct.pack_into('<d', record, 3392, 12.5)
    out(t, 'one_record', b'\x02' + bytes(record))
    out(t, 'two_records', b'\x03' + bytes(record) + b'\x05' + bytes(record))
    full = bytearray(b'\xff' * 3424)
    out(t, 'no_terminators', b'\x01' + bytes(full))
    out(t, 'short_values', b'\xfa' + b'a' * 100 + b'\xfb' + b'b' * 50)


def command_line_seeds():
    t = 'command_line_fuzz'
    def args(*a):
        return b'\0'.join(x.encode() for x in a)
    out(t, 'convert', args('--format', 'X264-MKV', '--resolution', '720p', '-o', '/tmp/out', 'a.mkv'))
    out(t, 'options_end', args('--overwrite', '--', '--help', '-o'))
    out(t, 'value_as_option', args('-o', '--help', 'clip.avi'))
    out(t, 'numbers', args('--aspect', '3', '--border', '6', '--interlacing', '2', '--log-mask', '0x7', 'f'))
    out(t, 'desktop', args('-L', '-V', '0x10', '-F', '/home/u/log.xml', '/ND', '-A'))
    out(t, 'escapes', args('name\nstatus=Created', 'back\\slash\r'))


avi_seeds()
mkv_seeds()
store_seeds()
task_seeds()
command_line_seeds()
