#!/usr/bin/env python3
"""Our tunnel next to raw veth and wireguard-go, from one anchors.sh results folder.

Usage: report.py RESULTS_DIR [OURS]   (OURS: the custom case's name, default "pelix")
"""
import csv
import statistics
import sys
from pathlib import Path

BUSY_DATAGRAMS_PER_S = 1000  # a sample counts as "under load" above this rate
OPENVPN = "ovpn-none"  # the latency anchor: a single loop per end


def median(values):
    values = [float(v) for v in values if v not in ("", None)]
    return statistics.median(values) if values else None


def throughput(results):
    """(case, test) -> medians of Gbit/s, loss %, tunnel CPU %."""
    rows = {}
    with open(results / "runs.csv") as f:
        for r in csv.DictReader(f):
            if r["proto"] in ("skipped", "unreachable"):
                continue
            test = "TCP" if r["proto"] == "tcp" else "UDP@" + r["offered"]
            rows.setdefault((r["case"], test), []).append(r)
    return {
        key: {
            "gbps": median(r["gbps"] for r in rs),
            "loss": median(r["loss_pct"] for r in rs),
            "cpu": median(r["tun_cpu_pct"] for r in rs),
            "retr": median(r["retrans"] for r in rs),
        }
        for key, rs in rows.items()
    }


def latency(results):
    """(case, "idle"|"tcp") -> medians over runs of p50 and p99 in ms."""
    rows = {}
    with open(results / "latency.csv") as f:
        for r in csv.DictReader(f):
            rows.setdefault((r["case"], r["load"]), []).append(r)
    return {
        key: {"p50": median(r["p50_ms"] for r in rs), "p99": median(r["p99_ms"] for r in rs)}
        for key, rs in rows.items()
    }


def allocations(log):
    """Allocations and datagrams summed over the samples taken under load."""
    samples = []
    for line in log.read_text().split("\n"):
        parts = line.split()
        if len(parts) == 4:
            samples.append([int(p) for p in parts])
    allocs = datagrams = seconds = 0
    for (t0, a0, i0, o0), (t1, a1, i1, o1) in zip(samples, samples[1:]):
        d = (i1 - i0) + (o1 - o0)
        if t1 > t0 and d * 1000 / (t1 - t0) >= BUSY_DATAGRAMS_PER_S:
            allocs += a1 - a0
            datagrams += d
            seconds += (t1 - t0) / 1000
    return allocs, datagrams, seconds


def fmt(v, pattern="{:.3f}"):
    return "-" if v is None else pattern.format(v)


def ratio(a, b):
    return "-" if a is None or not b else "{:.2f}x".format(a / b)


def main():
    results = Path(sys.argv[1])
    ours = sys.argv[2] if len(sys.argv) > 2 else "pelix"
    tp, lat = throughput(results), latency(results)
    tests = sorted({t for (c, t) in tp if c == ours}, key=lambda t: (t != "TCP", t))

    print(f"## {ours} against raw veth, wireguard-go and OpenVPN without cipher "
          f"(medians, one run: {results})\n")
    print("| test | ours Gbit/s | loss % | TCP retr | tunnel CPU % | veth Gbit/s | wggo Gbit/s "
          "| wggo loss % | ovpn Gbit/s | ovpn loss % | ours/veth | ours/wggo | ours/ovpn |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    for t in tests:
        o, b = tp.get((ours, t), {}), tp.get(("baseline", t), {})
        w, v = tp.get(("wggo", t), {}), tp.get((OPENVPN, t), {})
        print(f"| {t} | {fmt(o.get('gbps'))} | {fmt(o.get('loss'), '{:.2f}')} "
              f"| {fmt(o.get('retr'), '{:.0f}')} | {fmt(o.get('cpu'), '{:.0f}')} "
              f"| {fmt(b.get('gbps'))} | {fmt(w.get('gbps'))} | {fmt(w.get('loss'), '{:.2f}')} "
              f"| {fmt(v.get('gbps'))} | {fmt(v.get('loss'), '{:.2f}')} "
              f"| {ratio(o.get('gbps'), b.get('gbps'))} | {ratio(o.get('gbps'), w.get('gbps'))} "
              f"| {ratio(o.get('gbps'), v.get('gbps'))} |")

    print("\n| RTT ms | ours p50 | ours p99 | veth p50 | veth p99 | wggo p50 | wggo p99 "
          "| ovpn p50 | ovpn p99 | ours/ovpn p50 | ours/ovpn p99 |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    for load, label in (("idle", "idle"), ("tcp", "under 1 TCP stream")):
        cells = []
        for case in (ours, "baseline", "wggo", OPENVPN):
            v = lat.get((case, load), {})
            cells += [fmt(v.get("p50")), fmt(v.get("p99"))]
        o, v = lat.get((ours, load), {}), lat.get((OPENVPN, load), {})
        cells += [ratio(o.get("p50"), v.get("p50")), ratio(o.get("p99"), v.get("p99"))]
        print(f"| {label} | " + " | ".join(cells) + " |")

    print("\n| end | allocations under load | datagrams | seconds | allocations per datagram |")
    print("|---|---|---|---|---|")
    for side in ("client", "server"):
        log = results / ours / f"alloc-{side}.log"
        if not log.exists():
            print(f"| {side} | (no samples) | | | |")
            continue
        allocs, datagrams, seconds = allocations(log)
        per = "{:.6f}".format(allocs / datagrams) if datagrams else "-"
        print(f"| {side} | {allocs} | {datagrams} | {seconds:.0f} | {per} |")
    print("\n(datagrams: the UDP counters of each namespace, where a segmented send or a coalesced "
          "receive counts once, so per datagram on the wire the figure is lower still)")

    tcp, udp = tp.get((ours, "TCP"), {}), tp.get((ours, "UDP@1G"), {})
    wg_tcp = tp.get(("wggo", "TCP"), {}).get("gbps")
    veth_tcp = tp.get(("baseline", "TCP"), {}).get("gbps")
    idle, loaded = lat.get((ours, "idle"), {}), lat.get((ours, "tcp"), {})
    ovpn_idle = lat.get((OPENVPN, "idle"), {})

    def at_most(a, b, strictly=False):
        return a is not None and b is not None and (a < b if strictly else a <= b)

    goals = [
        ("TCP >= 2 Gbit/s", tcp.get("gbps") is not None and tcp["gbps"] >= 2),
        ("TCP >= 4x wireguard-go", bool(tcp.get("gbps") and wg_tcp and tcp["gbps"] >= 4 * wg_tcp)),
        ("TCP >= 0.5x veth", bool(tcp.get("gbps") and veth_tcp and tcp["gbps"] >= 0.5 * veth_tcp)),
        ("UDP 1G loss < 1 %", udp.get("loss") is not None and udp["loss"] < 1),
        ("idle RTT p50 <= OpenVPN's", at_most(idle.get("p50"), ovpn_idle.get("p50"))),
        ("idle RTT p99 < OpenVPN's", at_most(idle.get("p99"), ovpn_idle.get("p99"), True)),
        ("RTT p99 under TCP <= 2 ms", loaded.get("p99") is not None and loaded["p99"] <= 2),
    ]
    print("\ngoals: " + ", ".join(f"{name}: {'met' if ok else 'NOT met'}" for name, ok in goals))


if __name__ == "__main__":
    main()
