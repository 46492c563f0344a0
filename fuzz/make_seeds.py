#!/usr/bin/env python3
"""Writes the fuzz targets' seed inputs into corpus/<target>/: a few valid inputs each, in the
record layouts the targets' comments describe. Run it again after changing a layout."""

import pathlib
import shutil
import struct

HERE = pathlib.Path(__file__).resolve().parent
SID, TOKEN = bytes([0x12, 0x34]), bytes([0xDE, 0xAD, 0xBE, 0xEF])


def header(kind, flag=0):
    return bytes([kind, flag]) + SID + TOKEN


def record(kind, data, lead=None):
    """[kind][length, 2 bytes][data]; `lead` replaces kind for the fragment target's clock step."""
    return bytes([kind if lead is None else lead]) + struct.pack(">H", len(data)) + data


def ipv4_tcp(payload, seq=1000, flags=0x10, src=1, dport=5201):
    tcp = struct.pack(">HHIIBBHHH", 40000 + src, dport, seq, 77, 5 << 4, flags, 65535, 0, 0)
    ip = struct.pack(">BBHHHBBH4s4s", 0x45, 0, 40 + len(payload), 1, 0x4000, 64, 6, 0,
                     bytes([10, 8, 0, src]), bytes([10, 8, 0, 2]))
    return ip + tcp + payload


def ipv6_tcp(payload, seq=1000, flags=0x10):
    tcp = struct.pack(">HHIIBBHHH", 40001, 443, seq, 5, 5 << 4, flags, 1000, 0, 0)
    ip = struct.pack(">IHBB", 6 << 28, 20 + len(payload), 6, 64) + bytes(15) + b"\x01" + bytes(15) + b"\x02"
    return ip + tcp + payload


def ipv4_udp(payload):
    udp = struct.pack(">HHHH", 5353, 53, 8 + len(payload), 0)
    ip = struct.pack(">BBHHHBBH4s4s", 0x45, 0, 28 + len(payload), 2, 0, 64, 17, 0,
                     bytes([10, 8, 0, 1]), bytes([10, 8, 0, 2]))
    return ip + udp + payload


def attribute(kind, value):
    return bytes([kind, len(value) + 2]) + value


OPENACK = header(18) + bytes(16) + attribute(4, bytes([10, 8, 0, 2])) + attribute(3, b"\x05\x78") \
    + attribute(5, bytes([10, 8, 0, 1])) + attribute(6, bytes([10, 8, 0, 1])) + attribute(8, b"\x01")


def fragment(packet_id, eop, data, offset=0):
    control = int(eop) | offset << 2 | len(data) << 15
    return header(34) + struct.pack(">I", packet_id) + struct.pack("<I", control) + data


def vnet(flags, gso, hdr_len, gso_size, csum_start, csum_offset):
    return struct.pack("<BBHHHH", flags, gso, hdr_len, gso_size, csum_start, csum_offset)


PACKET = ipv4_udp(bytes(range(20)))
WHOLE = bytes(range(256)) * 4
SEEDS = {
    "openack": {
        "accepting": OPENACK,
        "two_dns_servers": header(18) + bytes(16) + attribute(4, bytes([10, 0, 0, 9]))
        + attribute(5, bytes([1, 1, 1, 1, 8, 8, 8, 8])),
        "attribute_past_end": OPENACK + bytes([4, 9, 10]),
        "attribute_length_one": OPENACK[:24] + bytes([4, 1]) + OPENACK[24:],
    },
    "receive_dispatch": {
        # state, then [kind][length][datagram]; kind 2 stamps SID and Token, 4 the checksum
        "awaiting_answer_error": b"\x00" + record(0, header(17) + bytes(16) + b"invpass\x00"),
        "awaiting_answer_openack": b"\x00" + record(6, OPENACK),
        "logged_in_echo_and_close": b"\x01" + record(2, header(22)) + record(6, header(23) + bytes(16)),
        "forwarding_data_and_fragments": b"\x02" + record(2, header(20) + PACKET)
        + record(2, header(24, 1) + PACKET) + record(2, fragment(7, True, WHOLE[512:]))
        + record(2, fragment(7, False, WHOLE[:512])) + record(1, header(20) + PACKET),
        "stopped_data": b"\x03" + record(2, header(20) + PACKET) + record(2, header(22)),
    },
    "fragments": {
        # [clock step, ms][length][datagram]
        "two_halves": record(0, fragment(1, True, WHOLE[300:]), lead=0)
        + record(0, fragment(1, False, WHOLE[:300]), lead=5),
        "stale_half": record(0, fragment(2, False, WHOLE[:100]), lead=0)
        + record(0, fragment(2, True, WHOLE[100:200]), lead=150),
        "nine_packets": b"".join(record(0, fragment(i, False, WHOLE[:40]), lead=1) for i in range(9))
        + record(0, fragment(0, True, WHOLE[:40]), lead=1),
    },
    "vnet_header": {
        # [room per packet, 2 bytes][virtio_net_hdr][packet]
        "plain": struct.pack(">H", 1500) + vnet(0, 0, 0, 0, 0, 0) + PACKET,
        "udp_checksum_left": struct.pack(">H", 1500) + vnet(1, 0, 0, 0, 20, 6) + PACKET,
        "tcp4_super_packet": struct.pack(">H", 1500) + vnet(1, 1, 40, 100, 20, 16)
        + ipv4_tcp(WHOLE[:350]),
        "tcp6_super_packet": struct.pack(">H", 1500) + vnet(1, 4, 60, 300, 40, 16)
        + ipv6_tcp(WHOLE[:1000]),
    },
    "tcp_merge": {
        # [kind][length][bytes]; kind 1 makes lengths and checksums right, 2 continues a flow
        "one_flow": record(1, ipv4_tcp(WHOLE[:100])) + b"".join(record(3, WHOLE[:100]) for _ in range(3))
        + record(3, WHOLE[:40]),
        "two_flows_and_udp": record(1, ipv4_tcp(WHOLE[:200], src=1)) + record(1, ipv4_tcp(WHOLE[:200], src=3))
        + record(3, WHOLE[:200]) + record(1, ipv4_udp(WHOLE[:30])) + record(1, ipv6_tcp(WHOLE[:500]))
        + record(3, WHOLE[:500]),
        "push_ends": record(1, ipv4_tcp(WHOLE[:100])) + record(1, ipv4_tcp(WHOLE[:100], seq=1100, flags=0x18))
        + record(1, ipv4_tcp(WHOLE[:100], seq=1200)),
    },
    "configs_json": {
        "one_profile": b'[{"id":"a1","name":"\xe7\xbe\x8e\xe5\x9b\xbd","serverAddr":"vpn.example.com:8443",'
        b'"interfaceName":"","username":"u","encrypted":true,"mtu":1400,"keepAlive":false,'
        b'"createdAt":1700000000000,"updatedAt":1700000000123}]',
        "fallbacks_and_escapes": b'[{"id":"b","name":"x\\"y\\u0001\\ud83d\\ude00","serverAddr":"[::1]:1",'
        b'"username":"","mtu":null,"createdAt":-1,"updatedAt":2.5}]',
        "empty": b"[]",
    },
    "ui_hints": {
        "shipped": (HERE.parent / "client/assets/config/ui_hints.json").read_bytes(),
        "limits": b'{"splash_min_ms":10000,"default_mtu":576.0,"name_presets":[" ","a"],"brand_name":" b "}',
    },
    "log_mask": {
        # [form][text]: even forms UTF-8, odd ones raw UTF-16
        "keys": b"\x00login pwd=hunter2 ok PassWord=x1\ttoken=a=b&c",
        "near_misses": b"\x00token =abc tokens=abc password: abc pwd= x userpwd=abc",
        "utf16": b"\x01" + "password=密码\u3000下一个 tOkEn=\ud800x".encode("utf-16-le", "surrogatepass"),
    },
}

for target, seeds in SEEDS.items():
    folder = HERE / "corpus" / target
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    for name, data in seeds.items():
        (folder / name).write_bytes(data)
