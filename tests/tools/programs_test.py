#!/usr/bin/env python3
"""The checker and the map as builders run them: real programs, real zone files."""

import json
import os
import random
import re
import resource
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

CHECK, MAP, DATA = sys.argv[1:4]
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")
SVG = "{http://www.w3.org/2000/svg}"
DIRS = {"N": (0, -1), "E": (1, 0), "S": (0, 1), "W": (-1, 0)}
BACK = {"N": "S", "S": "N", "E": "W", "W": "E", "NE": "SW", "SW": "NE", "SE": "NW", "NW": "SE", "U": "D", "D": "U"}


def run(*args, memory=None):
    """memory: a cap on the program's address space, in bytes."""
    limit = None
    if memory is not None and not sanitized(args[0]):
        def limit():
            resource.setrlimit(resource.RLIMIT_AS, (memory, memory))
    return subprocess.run(list(args), capture_output=True, text=True, timeout=120, preexec_fn=limit)


def sanitized(program):
    """Whether the program is built with a sanitizer, which reserves far more
    address space than it uses, so that no cap on it can hold."""
    libs = subprocess.run(["ldd", program], capture_output=True, text=True).stdout
    return "libasan" in libs or "libtsan" in libs


def fixture(name):
    with open(os.path.join(FIXTURES, name), encoding="utf-8") as f:
        return f.read()


def write_zone(root, name, text):
    os.makedirs(os.path.join(root, "zones"), exist_ok=True)
    with open(os.path.join(root, "zones", name), "w") as f:
        f.write(text)


def fan_out(levels, fan):
    """A room holding a box of fan boxes of fan boxes ..., levels deep."""
    lines = ["Zone: Boxes", "Ref: BOXES", "%%", "Ref: ROOM", "Name: the box room", "Start:", "Exits:",
             "Inventory: L0", "%%"]
    for i in range(levels):
        lines += ["Ref: L%d" % i, "Name: a box", "Alias: BOX", "Narrative:"]
        if i + 1 < levels:
            lines.append("Inventory: " + " ".join(["L%d" % (i + 1)] * fan))
        lines.append("%%")
    return "\n".join(lines) + "\n"


def deep_chain(n):
    """A room holding a chain of n containers, each inside the one before."""
    lines = ["Zone: Chain", "Ref: CHAIN", "%%", "Ref: ROOM", "Name: the chain room", "Start:", "Exits:",
             "Inventory: C0", "%%"]
    for i in range(n):
        lines += ["Ref: C%d" % i, "Name: a box", "Alias: BOX", "Narrative:"]
        if i + 1 < n:
            lines.append("Inventory: C%d" % (i + 1))
        lines.append("%%")
    return "\n".join(lines) + "\n"


def write_world(root, rooms):
    """rooms: {ref: [(direction, ref), ...]}, both ways given by the caller."""
    os.makedirs(os.path.join(root, "zones"))
    lines = ["Zone: Generated", "Ref: GEN", "%%"]
    for i, (ref, exits) in enumerate(rooms.items()):
        lines += ["Ref: " + ref, "Name: Room " + ref.lower() + " of the generated maze"]
        if i == 0:
            lines.append("Start:")
        lines += ["Exits: " + " ".join(d + ">" + to for d, to in exits), "%%"]
    with open(os.path.join(root, "zones", "gen.zam"), "w") as f:
        f.write("\n".join(lines) + "\n")


def link(rooms, a, d, b):
    rooms[a].append((d, b))
    rooms[b].append((BACK[d], a))


def ring(n):
    """A square ring: a quarter of the rooms each going east, south, west and north."""
    rooms = {"R%d" % i: [] for i in range(n)}
    for i in range(n):
        link(rooms, "R%d" % i, "ESWN"[i * 4 // n], "R%d" % ((i + 1) % n))
    return rooms


def grid(side):
    rooms = {"G%d_%d" % (x, y): [] for y in range(side) for x in range(side)}
    for y in range(side):
        for x in range(side):
            if x + 1 < side:
                link(rooms, "G%d_%d" % (x, y), "E", "G%d_%d" % (x + 1, y))
            if y + 1 < side:
                link(rooms, "G%d_%d" % (x, y), "S", "G%d_%d" % (x, y + 1))
    return rooms


def tangle(n, seed):
    """Rooms hung on earlier rooms in random directions: many want the same cell."""
    rng = random.Random(seed)
    rooms = {"T%d" % i: [] for i in range(n)}
    used = {"T0": set()}
    for i in range(1, n):
        a = "T%d" % rng.randrange(i)
        free = [d for d in BACK if d not in used[a]]
        if not free:
            a, free = "T%d" % (i - 1), [d for d in BACK if d not in used["T%d" % (i - 1)]]
        d = rng.choice(free)
        b = "T%d" % i
        used[a].add(d)
        used[b] = {BACK[d]}
        link(rooms, a, d, b)
    return rooms


def zone_locations(data):
    """The number of records with an Exits line in the world's zone files."""
    count = 0
    for name in os.listdir(os.path.join(data, "zones")):
        if name.endswith(".zam"):
            with open(os.path.join(data, "zones", name), encoding="utf-8") as f:
                count += len(re.findall(r"(?im)^\s*exits:", f.read()))
    return count


def boxes(svg_text):
    root = ET.fromstring(svg_text)
    rooms, others = [], []
    for g in root.iter(SVG + "g"):
        cls = g.get("class", "").split()
        if "room" in cls or "stub" in cls:
            rect = g.find(SVG + "rect")
            box = tuple(float(rect.get(k)) for k in ("x", "y", "width", "height"))
            (rooms if "room" in cls else others).append((g.get("id"), box))
    return rooms, others


def overlap(a, b):
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]


class Map(unittest.TestCase):
    def assert_readable(self, data, want_rooms):
        out = run(MAP, data)
        self.assertEqual(out.returncode, 0, out.stderr)
        rooms, stubs = boxes(out.stdout)  # parses, or fails the test
        self.assertEqual(len(rooms), want_rooms)
        self.assertEqual(len({r[0] for r in rooms}), want_rooms, "room ids are unique")
        # Sorted by x, so that only boxes that may meet are compared.
        every = sorted(rooms + stubs, key=lambda r: r[1][0])
        for i, (ida, a) in enumerate(every):
            for idb, b in every[i + 1:]:
                if b[0] >= a[0] + a[2]:
                    break
                self.assertFalse(overlap(a, b), "%s overlaps %s" % (ida, idb))
        return out.stdout

    def test_default_world(self):
        svg = self.assert_readable(DATA, zone_locations(DATA))
        self.assertIn("The Village Green", svg)

    def test_generated_worlds(self):
        for name, rooms in [("ring", ring(400)), ("grid", grid(20)), ("tangle", tangle(400, 7))]:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                write_world(root, rooms)
                self.assert_readable(root, len(rooms))

    def test_mistakes_in_red(self):
        out = run(MAP, os.path.join(FIXTURES, "mistakes"))
        self.assertEqual(out.returncode, 0, out.stderr)
        zone = next(g for g in ET.fromstring(out.stdout).iter(SVG + "g") if g.get("id") == "zone-TINKER")
        broken = sorted(g.find(SVG + "title").text for g in zone.iter(SVG + "g") if g.get("class") == "stub broken")
        self.assertEqual(broken, ["leads nowhere: KINDLEWICK/ROW does not exist",
                                  "leads nowhere: LANE does not exist"])
        lines = [p for p in zone.iter(SVG + "path") if "broken" in p.get("class", "").split()]
        self.assertEqual(len(lines), 2)
        # The door on the one-way passage to the shed, its other side on the
        # shed's west wall, and the trapdoor over no exit down.
        doors = [p.get("class") for p in zone.iter(SVG + "path") if p.get("class", "").startswith("door")]
        self.assertEqual(doors, ["door onesided"] * 3)

    def test_cannot_run(self):
        out = run(MAP, "/nonexistent/world")
        self.assertEqual(out.returncode, 2)
        self.assertIn("cannot read /nonexistent/world", out.stderr)
        self.assertEqual(out.stdout, "")


class Check(unittest.TestCase):
    LINE = re.compile(r"^[^:\s]+(:\d+)?: (error|warning): \S.*$")

    def test_default_world_has_no_errors(self):
        out = run(CHECK, DATA)
        self.assertEqual(out.returncode, 0, out.stdout)
        for line in out.stdout.splitlines():
            self.assertRegex(line, self.LINE)
            self.assertIn(": warning: ", line)

    def test_errors_and_json(self):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "zones"))
            with open(os.path.join(root, "zones", "bad.zam"), "w") as f:
                f.write("Zone: Bad\nRef: BAD\n%%\nRef: A\nName: A\nStart:\nExits: N>B\n%%\n")
            text = run(CHECK, root)
            self.assertEqual(text.returncode, 1)
            self.assertEqual(text.stdout, "bad.zam:7: error: exit north leads to B, which is no location in this zone\n"
                             "bad.zam:7: warning: location A has no exits\n")
            # A zone file named on its own is checked the same way.
            self.assertEqual(run(CHECK, os.path.join(root, "zones", "bad.zam")).stdout, text.stdout)
            js = run(CHECK, "--json", root)
            self.assertEqual(js.returncode, 1)
            self.assertEqual([json.loads(l) for l in js.stdout.splitlines()], [
                {"file": "bad.zam", "line": 7, "level": "error",
                 "message": "exit north leads to B, which is no location in this zone"},
                {"file": "bad.zam", "line": 7, "level": "warning", "message": "location A has no exits"},
            ])

    def test_player_states_are_read_and_left_alone(self):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "zones"))
            with open(os.path.join(root, "zones", "z.zam"), "w") as f:
                f.write("Zone: Z\nRef: Z\n%%\nRef: A\nName: A\nStart:\nExits: N>A\n%%\n")
            states = {
                "good.state.zam": " Location.Ref: A\nLocation.Zone: Z\nVersion: 1\n%%\nEnd: 0\n%%\n",
                "gone.state.zam": " Location.Ref: B\nLocation.Zone: Z\nVersion: 1\n%%\nEnd: 0\n%%\n",
                "cut.state.zam": "Version: 1\n%%\nThing: 1\nIn: 0\nName: a lamp\n",
                "odd.state.zam": "Version: 1\n%%\nThing: 1\nIn: 0\nStart:\n%%\nEnd: 1\n%%\n",
            }
            os.makedirs(os.path.join(root, "players"))
            for name, text in states.items():
                with open(os.path.join(root, "players", name), "w") as f:
                    f.write(text)
            out = run(CHECK, root)
            self.assertEqual(out.returncode, 1)
            self.assertEqual(out.stdout.splitlines()[-3:], [
                "players/cut.state.zam: error: broken player state: cut short: no closing record; "
                "the server sets it aside and the player enters with nothing",
                "players/gone.state.zam:1: warning: saved location Z/B no longer exists: the player enters at a start",
                "players/odd.state.zam:3: error: broken player state: unknown attribute START; "
                "the server sets it aside and the player enters with nothing",
            ])
            self.assertEqual(sorted(os.listdir(os.path.join(root, "players"))), sorted(states))
            for name, text in states.items():
                with open(os.path.join(root, "players", name)) as f:
                    self.assertEqual(f.read(), text)
    def test_mistakes_at_their_lines(self):
        world = os.path.join(FIXTURES, "mistakes")
        text = run(CHECK, world)
        self.assertEqual(text.returncode, 1)
        self.assertEqual(text.stdout, fixture("mistakes.txt"))
        js = run(CHECK, "--json", world)
        self.assertEqual(js.stdout, fixture("mistakes.jsonl"))
        for line in js.stdout.splitlines():
            message = json.loads(line)["message"]
            self.assertEqual(message, message.strip())

    # Zone files from someone else: what they would make is refused where it
    # passes the limits, in the memory and time that the file itself needs.
    def test_hostile_files(self):
        cases = [
            ("boxes.zam", fan_out(10, 10),
             "boxes.zam:8: error: cannot put L0 into ROOM: the zone would place more than 20000 things\n"),
            ("chain.zam", deep_chain(20000),
             "chain.zam:8: error: cannot put C0 into ROOM: one copy is 20000 levels deep, and things nest at most 16\n"),
        ]
        for name, text, want in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                write_zone(root, name, text)
                out = run(CHECK, root, memory=1 << 30)
                self.assertEqual((out.returncode, out.stderr), (1, ""))
                self.assertEqual(out.stdout, name + ":7: warning: location ROOM has no exits\n" + want)

    def test_cannot_run(self):
        for args in (["/nonexistent/world"], ["--bogus"], [tempfile.gettempdir() + "/hearth-no-such-dir"]):
            with self.subTest(args):
                out = run(CHECK, *args)
                self.assertEqual(out.returncode, 2)
                self.assertTrue(out.stderr.startswith("hearth-check: "), out.stderr)
        with tempfile.TemporaryDirectory() as root:
            out = run(CHECK, root)
            self.assertEqual(out.returncode, 2)
            self.assertIn("no zone files (*.zam) in", out.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
