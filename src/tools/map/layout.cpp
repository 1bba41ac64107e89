#include "tools/map/layout.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

#include "attr/attr.hpp"
#include "recordjar/decode/decode.hpp"

namespace tools::map {

namespace {

constexpr int kCompassCol[8] = {0, 1, 1, 1, 0, -1, -1, -1};
constexpr int kCompassRow[8] = {-1, -1, 0, 1, 1, 1, 0, -1};

// The cell that an exit in direction d points at. Up and down have no place on
// a flat grid; their rooms go diagonally beside, where the arrows point.
Cell step(Cell c, has::Direction d) {
  if (d < has::Direction::kUp)
    return {c.col + kCompassCol[static_cast<int>(d)], c.row + kCompassRow[static_cast<int>(d)]};
  return d == has::Direction::kUp ? Cell{c.col + 1, c.row - 1} : Cell{c.col - 1, c.row + 1};
}

std::int64_t key(Cell c) { return (static_cast<std::int64_t>(c.col) << 32) ^ static_cast<std::uint32_t>(c.row); }

// The cells of one connected part of a zone, laid out from (0, 0).
class Grid {
 public:
  bool Free(Cell c) const { return !used_.contains(key(c)); }
  void Take(Cell c) {
    used_.insert(key(c));
    minCol_ = std::min(minCol_, c.col);
    maxCol_ = std::max(maxCol_, c.col);
    minRow_ = std::min(minRow_, c.row);
    maxRow_ = std::max(maxRow_, c.row);
  }
  // want when free, else a free cell near both want and from (the room the
  // exit leaves), so that a room or stub moved aside stays beside the room it
  // belongs to and its bent line stays short. Rings of growing distance, each in
  // a fixed order, so that every run draws the same map.
  Cell Nearest(Cell want, Cell from) const {
    if (Free(want)) return want;
    const auto d2 = [](Cell a, Cell b) {
      return (a.col - b.col) * (a.col - b.col) + (a.row - b.row) * (a.row - b.row);
    };
    for (int r = 1;; ++r) {
      // The first ring with a free cell and the one beyond it: a cell one ring
      // further out may lie closer to from.
      std::optional<Cell> best;
      int bestScore = 0;
      for (int ring = r; ring <= r + 1; ++ring) {
        for (int dc = -ring; dc <= ring; ++dc) {
          for (int dr = -ring; dr <= ring; ++dr) {
            if (std::max(std::abs(dc), std::abs(dr)) != ring) continue;
            const Cell c{want.col + dc, want.row + dr};
            if (!Free(c)) continue;
            const int score = 2 * d2(c, want) + d2(c, from);
            if (!best || score < bestScore) {
              best = c;
              bestScore = score;
            }
          }
        }
        if (ring == r && !best) break;
      }
      if (best) return *best;
    }
  }
  int MinCol() const { return minCol_; }
  int MinRow() const { return minRow_; }
  int Cols() const { return maxCol_ - minCol_ + 1; }
  int Rows() const { return maxRow_ - minRow_ + 1; }

 private:
  std::set<std::int64_t> used_;
  int minCol_ = 0, maxCol_ = 0, minRow_ = 0, maxRow_ = 0;
};

struct Part {
  Grid cells;
  std::vector<std::size_t> rooms;
  std::vector<std::size_t> stubs;
};

// The directions in which a location's doors stand.
std::set<has::Direction> doorDirections(const std::shared_ptr<has::Thing>& location) {
  std::set<has::Direction> dirs;
  const auto inv = attr::FindInventory(location);
  // The server lays out its live world after a reload, while players move
  // things in and out: the copies are taken under the location's lock.
  std::vector<std::shared_ptr<has::Thing>> contents, narratives;
  {
    const attr::LockSet lock({inv});
    contents = inv->Contents();
    narratives = inv->Narratives();
  }
  for (const auto& list : {contents, narratives}) {
    for (const auto& t : list) {
      if (const auto door = attr::FindDoor(t); door->Found()) dirs.insert(door->Direction());
    }
  }
  return dirs;
}

// The exits of a location that its record asks for and that lead nowhere, by
// direction, each with what it names, as the files write it. An exit that a
// later word of the same direction links is not broken.
std::map<has::Direction, std::string> brokenExits(const world::World& w, const zones::Location& l) {
  using recordjar::decode::PairList;
  std::map<has::Direction, std::string> broken;
  const auto* r = w.RecordAt(l.source);
  if (r == nullptr) return broken;
  const auto ex = attr::FindExits(l.thing);
  const auto words = [&](const std::string& field) {
    const auto it = r->fields.find(field);
    return PairList(it == r->fields.end() ? std::string_view() : std::string_view(it->second));
  };
  for (const auto& [word, target] : words("EXITS")) {
    const auto d = attr::NormalizeDirection(word);
    if (!target.empty() && d.Ok() && !ex->LeadsTo(d.direction)) broken.emplace(d.direction, target);
  }
  for (const auto& [word, target] : words("ZONELINKS")) {
    const auto d = attr::NormalizeDirection(word);
    if (target.empty() || !d.Ok() || ex->LeadsTo(d.direction)) continue;
    for (const auto& [zone, location] : PairList(target)) {
      if (!location.empty()) broken.emplace(d.direction, zone + "/" + location);
    }
  }
  return broken;
}

Panel layoutZone(const Places& w, const std::vector<const zones::Location*>& locations) {
  Panel panel;
  panel.zone = locations.front()->zone;
  panel.zoneName = locations.front()->zoneName;
  panel.file = locations.front()->source.file;

  std::unordered_map<const has::Inventory*, std::size_t> index;
  for (const auto* l : locations) {
    index.emplace(attr::FindInventory(l->thing).get(), panel.rooms.size());
    panel.rooms.push_back(Room{l, {}, world::IsStart(l->thing)});
  }
  const std::size_t n = panel.rooms.size();
  // Exits within the zone, both ways round, so that a room reached only by an
  // exit out of it is laid out beside the room it leads to.
  struct Link {
    std::size_t to;
    has::Direction d;
    bool outgoing;
  };
  std::vector<std::vector<Link>> links(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto ex = attr::FindExits(panel.rooms[i].location->thing);
    for (const has::Direction d : has::kAllDirections) {
      const auto it = index.find(ex->LeadsTo(d).get());
      if (it == index.end()) continue;
      links[i].push_back({it->second, d, true});
      links[it->second].push_back({i, d, false});
    }
  }
  for (auto& l : links) {
    std::stable_sort(l.begin(), l.end(), [](const Link& a, const Link& b) { return a.outgoing > b.outgoing; });
  }

  // Starts first, so that each part grows from where players arrive.
  std::vector<std::size_t> seeds(n);
  for (std::size_t i = 0; i < n; ++i) seeds[i] = i;
  std::stable_sort(seeds.begin(), seeds.end(),
                   [&](std::size_t a, std::size_t b) { return panel.rooms[a].start > panel.rooms[b].start; });

  std::vector<bool> placed(n, false);
  std::vector<Part> parts;
  std::map<std::pair<std::size_t, has::Direction>, std::size_t> stubOf;  // (room, direction) -> stub
  std::vector<std::map<has::Direction, std::string>> broken(n);
  if (w.brokenExits) {
    for (std::size_t i = 0; i < n; ++i) broken[i] = w.brokenExits(*panel.rooms[i].location);
  }
  for (const std::size_t seed : seeds) {
    if (placed[seed]) continue;
    Part& p = parts.emplace_back();
    const auto place = [&](std::size_t i, Cell want, Cell from) {
      const Cell c = p.cells.Nearest(want, from);
      panel.rooms[i].cell = c;
      p.cells.Take(c);
      p.rooms.push_back(i);
      placed[i] = true;
    };
    place(seed, {0, 0}, {0, 0});
    // Compass exits first: a room up or down a stair has no true place on the
    // grid, and takes what the compass leaves free.
    std::deque<std::size_t> queue{seed};
    std::deque<std::pair<std::size_t, Link>> stairs;
    for (;;) {
      if (queue.empty()) {
        if (stairs.empty()) break;
        const auto [i, l] = stairs.front();
        stairs.pop_front();
        if (placed[l.to]) continue;
        const has::Direction d = l.outgoing ? l.d : attr::Opposite(l.d);
        place(l.to, step(panel.rooms[i].cell, d), panel.rooms[i].cell);
        queue.push_back(l.to);
        continue;
      }
      const std::size_t i = queue.front();
      queue.pop_front();
      for (const auto& l : links[i]) {
        if (placed[l.to]) continue;
        if (l.d >= has::Direction::kUp) {
          stairs.emplace_back(i, l);
          continue;
        }
        const has::Direction d = l.outgoing ? l.d : attr::Opposite(l.d);
        place(l.to, step(panel.rooms[i].cell, d), panel.rooms[i].cell);
        queue.push_back(l.to);
      }
    }
    // Rooms first, then the stubs of exits into other zones, which give way.
    for (const std::size_t i : std::vector<std::size_t>(p.rooms)) {
      const auto ex = attr::FindExits(panel.rooms[i].location->thing);
      for (const has::Direction d : has::kAllDirections) {
        const auto to = ex->LeadsTo(d);
        if (!to || index.contains(to.get())) continue;
        const auto* target = w.locationOf(to);
        if (target == nullptr) continue;
        const Cell c = p.cells.Nearest(step(panel.rooms[i].cell, d), panel.rooms[i].cell);
        p.cells.Take(c);
        stubOf[{i, d}] = panel.stubs.size();
        p.stubs.push_back(panel.stubs.size());
        panel.stubs.push_back(Stub{target, c, false, ""});
      }
      for (const auto& [d, missing] : broken[i]) {
        const Cell c = p.cells.Nearest(step(panel.rooms[i].cell, d), panel.rooms[i].cell);
        p.cells.Take(c);
        stubOf[{i, d}] = panel.stubs.size();
        p.stubs.push_back(panel.stubs.size());
        panel.stubs.push_back(Stub{nullptr, c, true, missing});
      }
    }
  }

  // The parts side by side in rows, a free column and row between them.
  int widest = 0;
  for (const auto& p : parts) widest = std::max(widest, p.cells.Cols());
  const int limit = std::max(widest, 16);
  int col = 0, row = 0, rowHeight = 0;
  for (const auto& p : parts) {
    if (col > 0 && col + p.cells.Cols() > limit) {
      col = 0;
      row += rowHeight + 1;
      rowHeight = 0;
    }
    const int dc = col - p.cells.MinCol();
    const int dr = row - p.cells.MinRow();
    for (const std::size_t i : p.rooms)
      panel.rooms[i].cell = {panel.rooms[i].cell.col + dc, panel.rooms[i].cell.row + dr};
    for (const std::size_t s : p.stubs)
      panel.stubs[s].cell = {panel.stubs[s].cell.col + dc, panel.stubs[s].cell.row + dr};
    panel.cols = std::max(panel.cols, col + p.cells.Cols());
    panel.rows = std::max(panel.rows, row + p.cells.Rows());
    rowHeight = std::max(rowHeight, p.cells.Rows());
    col += p.cells.Cols() + 1;
  }

  // The lines: a passage both ways is one line, drawn from the room that comes
  // first; every other exit is a line of its own.
  std::vector<std::set<has::Direction>> doors(n);
  for (std::size_t i = 0; i < n; ++i) doors[i] = doorDirections(panel.rooms[i].location->thing);
  for (std::size_t i = 0; i < n; ++i) {
    const auto here = attr::FindInventory(panel.rooms[i].location->thing);
    const auto ex = attr::FindExits(panel.rooms[i].location->thing);
    for (const has::Direction d : has::kAllDirections) {
      const auto to = ex->LeadsTo(d);
      if (!to) {
        if (const auto s = stubOf.find({i, d}); s != stubOf.end()) {
          Exit e;
          e.from = i;
          e.direction = d;
          e.toStub = true;
          e.to = s->second;
          e.broken = true;
          e.door = doors[i].contains(d);
          e.straight = d < has::Direction::kUp && panel.stubs[s->second].cell == step(panel.rooms[i].cell, d);
          panel.exits.push_back(e);
        } else if (doors[i].contains(d)) {
          panel.loneDoors.push_back(LoneDoor{i, d});
        }
        continue;
      }
      const has::Direction back = attr::Opposite(d);
      Exit e;
      e.from = i;
      e.direction = d;
      e.door = doors[i].contains(d);
      if (const auto it = index.find(to.get()); it != index.end()) {
        const std::size_t j = it->second;
        e.to = j;
        e.twoWay = attr::FindExits(panel.rooms[j].location->thing)->LeadsTo(back) == here;
        if (e.twoWay && std::pair(j, back) < std::pair(i, d)) continue;
        e.door = e.door || (e.twoWay && doors[j].contains(back));
        e.straight = d < has::Direction::kUp && panel.rooms[j].cell == step(panel.rooms[i].cell, d);
      } else if (const auto s = stubOf.find({i, d}); s != stubOf.end()) {
        e.toStub = true;
        e.to = s->second;
        e.twoWay = attr::FindExits(panel.stubs[s->second].target->thing)->LeadsTo(back) == here;
        e.straight = d < has::Direction::kUp && panel.stubs[s->second].cell == step(panel.rooms[i].cell, d);
      } else {
        continue;
      }
      panel.exits.push_back(e);
    }
  }
  return panel;
}

}  // namespace

std::vector<Panel> Layout(const Places& places) {
  std::map<std::string, std::vector<const zones::Location*>> byZone;
  std::vector<std::string> order;
  for (const auto* l : places.locations) {
    auto& list = byZone[l->zone];
    if (list.empty()) order.push_back(l->zone);
    list.push_back(l);
  }
  std::vector<Panel> panels;
  for (const auto& zone : order) panels.push_back(layoutZone(places, byZone[zone]));
  return panels;
}

std::vector<Panel> Layout(const world::World& w) {
  Places places;
  for (const auto& l : w.Locations()) places.locations.push_back(&l);
  places.locationOf = [&w](const std::shared_ptr<has::Inventory>& inv) { return w.LocationOf(inv); };
  places.brokenExits = [&w](const zones::Location& l) { return brokenExits(w, l); };
  return Layout(places);
}

}  // namespace tools::map
