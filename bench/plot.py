"""docs/data/enumnic.svg: EnumNIC's cost against the number of adapters, for
Velkor and for the documented way of doing the same; docs/data/properties.svg:
every property of every adapter, velkorctl against ip and ethtool. From the
benchmarks' JSON output in docs/data/ (docs/performance.md, "The picture",
has the commands that make them). Needs Debian's python3-matplotlib; run by
hand, not by CI.

    python3 bench/plot.py [DATA_FOLDER]

Reads, each from one run:
    wine_bench.json      velkor_wine_bench.exe --json: EnumNIC and the documented call sequence under Wine
    tools_bench.json     velkorctl_vs_tools.py --adapters ... --json: velkorctl list --json and ip + ethtool
    live_bench.json      velkor_live_bench --benchmark_out_format=json: EnumNIC and the bare system calls
    show_bench.json      velkorctl_vs_tools.py --show --adapters ... --json: velkorctl -j show --all and ip + the
                         five ethtool reads
"""
import json
import os
import sys

import matplotlib

matplotlib.use("svg")
import matplotlib.pyplot as plt  # noqa: E402

# Same input, same picture: no date, no random ids in the SVG.
matplotlib.rcParams.update({"svg.hashsalt": "velkor", "svg.fonttype": "none", "font.size": 9,
                            "axes.spines.top": False, "axes.spines.right": False})
VELKOR, DOCUMENTED = "#1f5fa8", "#c0392b"


def load(folder, name):
    with open(os.path.join(folder, name)) as f:
        return json.load(f)


def wine(folder):
    results = load(folder, "wine_bench.json")["results"]
    return ([r["adapters"] for r in results], [r["EnumNIC"] for r in results], [r["floor"] for r in results])


def tools(folder, name="tools_bench.json"):
    results = load(folder, name)["results"]
    return ([r["adapters"] for r in results], [r["velkorctl"] for r in results], [r["tools"] for r in results])


def live(folder):
    """The medians of EnumNIC:Bare/N, whose counters hold both sides in µs."""
    rows = sorted((int(b["run_name"].split("/")[1]), b["EnumNIC us"] / 1e3, b["bare us"] / 1e3)
                  for b in load(folder, "live_bench.json")["benchmarks"]
                  if b["run_name"].startswith("EnumNIC:Bare/") and b.get("aggregate_name") == "median")
    return [r[0] for r in rows], [r[1] for r in rows], [r[2] for r in rows]


def panel(axes, title, series, ours, theirs):
    adapters, a, b = series
    axes.plot(adapters, b, "s--", color=DOCUMENTED, label=theirs)
    axes.plot(adapters, a, "o-", color=VELKOR, label=ours)
    for n, x, y in zip(adapters, a, b):
        axes.annotate(f"{x / y:.2f}×", (n, x), textcoords="offset points", xytext=(0, -13), ha="center",
                      fontsize=7, color=VELKOR)
    axes.set_xscale("log", base=2)
    axes.set_yscale("log")
    # Room below the lowest point for its ratio.
    axes.set_ylim(min(a + b) * 0.5, max(a + b) * 1.6)
    axes.set_xticks(adapters, [str(n) for n in adapters])
    axes.set_xlabel("adapters")
    axes.set_ylabel("ms per call (median)")
    axes.set_title(title, fontsize=9)
    axes.grid(True, which="major", linewidth=0.3)
    axes.legend(fontsize=7, loc="upper left", frameon=False)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "docs", "data")
    figure, (left, middle, right) = plt.subplots(1, 3, figsize=(11, 3.6), layout="constrained")
    panel(left, "Windows (Wine 8): EnumNIC", wine(folder), "Velkor.dll EnumNIC",
          "the documented call sequence")
    panel(middle, "Linux: the whole command", tools(folder), "velkorctl list --json",
          "ip -j -d link + ethtool -g per adapter")
    panel(right, "Linux: the library's scan", live(folder), "libVelkor EnumNIC",
          "the same system calls, bare")
    figure.suptitle("EnumNIC's cost against the number of adapters (the ratio under each point: Velkor ÷ the other)",
                    fontsize=9)
    save(figure, folder, "enumnic.svg")

    figure, axes = plt.subplots(1, 1, figsize=(5, 3.6), layout="constrained")
    panel(axes, "Linux: every property of every adapter (veths)", tools(folder, "show_bench.json"),
          "velkorctl -j show --all", "ip -j -d link + ethtool -k, -l, -c, -a, -g per adapter")
    figure.suptitle("The ratio under each point: velkorctl ÷ the tools", fontsize=9)
    save(figure, folder, "properties.svg")


def save(figure, folder, name):
    out = os.path.join(folder, name)
    figure.savefig(out, metadata={"Date": None, "Creator": "bench/plot.py"})
    print(f"wrote {os.path.relpath(out)}")


if __name__ == "__main__":
    main()
