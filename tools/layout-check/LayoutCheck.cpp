// kelvane-layout-check ROOT: checks that the source tree under ROOT keeps its shape.
//  - Includes run downward only: app -> update, batch, res, platform; update -> platform;
//    batch -> platform; res -> platform; the command-line tool -> update, batch, platform;
//    the simulator includes only its own files.
//  - No include loop between files: a header and its source count as one unit.
//  - No product source over 400 lines.
//  - One platform class a header, with a source of the same name (an interface needs none).
// Prints one line per fault and exits with 1 when there is any.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Layer {
  std::string folder;
  std::set<std::string> mayInclude;
};

const std::vector<Layer> kLayers = {
    {"app", {"update", "batch", "res", "platform"}},
    {"update", {"platform"}},
    {"batch", {"platform"}},
    {"res", {"platform"}},
    {"platform", {}},
    {"cli", {"update", "batch", "platform"}},
    {"sim", {}},
};
constexpr std::size_t kLineLimit = 400;

// The layer that a path relative to the root lies in; empty when none.
std::string LayerOf(const std::string& path) {
  for (const Layer& layer : kLayers)
    if (path.rfind(layer.folder + "/", 0) == 0) return layer.folder;
  return {};
}

std::string UnitOf(const std::string& path) { return fs::path(path).replace_extension().generic_string(); }

struct Include {
  std::string target;  // relative to the root
  int line;
};

struct Source {
  std::vector<Include> includes;
  std::size_t lines = 0;
  int classes = 0;            // class definitions at namespace level
  bool pureVirtual = false;   // declares a pure virtual function
  bool functionBody = false;  // holds the body of a function
};

int g_faults = 0;

void Fault(const std::string& text) {
  std::cerr << "layout: " << text << '\n';
  ++g_faults;
}

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  return first == std::string::npos ? std::string() : text.substr(first);
}

// The file named by a line `#include "..."`, or empty.
std::string QuotedInclude(const std::string& line) {
  std::string rest = Trimmed(line);
  if (rest.rfind("#", 0) != 0) return {};
  rest = Trimmed(rest.substr(1));
  if (rest.rfind("include", 0) != 0) return {};
  rest = Trimmed(rest.substr(7));
  if (rest.empty() || rest[0] != '"') return {};
  const auto end = rest.find('"', 1);
  return end == std::string::npos ? std::string() : rest.substr(1, end - 1);
}

// A class defined at namespace level: "class Name ..." at the start of a line, not a
// declaration ending in ';'.
bool DefinesClass(const std::string& line) {
  std::string rest = line;
  if (rest.rfind("template", 0) == 0) {
    const auto close = rest.rfind('>');
    if (close == std::string::npos) return false;
    rest = Trimmed(rest.substr(close + 1));
  }
  return rest.rfind("class ", 0) == 0 && rest.find(';') == std::string::npos;
}

// The text after the last ')' of a line, without spaces and "const" / "override".
std::string AfterParameters(const std::string& line) {
  const auto close = line.rfind(')');
  if (close == std::string::npos) return {};
  std::string rest;
  for (char c : line.substr(close + 1))
    if (c != ' ' && c != '\t') rest += c;
  for (const std::string word : {"const", "override", "noexcept"})
    if (rest.rfind(word, 0) == 0) rest = rest.substr(word.size());
  return rest;
}

Source Read(const fs::path& root, const std::string& path) {
  Source source;
  std::ifstream in(root / path);
  std::string text;
  while (std::getline(in, text)) {
    ++source.lines;
    if (std::string target = QuotedInclude(text); !target.empty()) {
      // A path that names no layer is relative to the including file.
      if (LayerOf(target).empty() && target.find('/') == std::string::npos)
        target = (fs::path(path).parent_path() / target).lexically_normal().generic_string();
      source.includes.push_back({target, static_cast<int>(source.lines)});
    }
    if (DefinesClass(text)) ++source.classes;
    const std::string after = AfterParameters(text);
    if (after.rfind("=0;", 0) == 0) source.pureVirtual = true;
    if (after.rfind("{", 0) == 0 || after.rfind(":", 0) == 0) source.functionBody = true;
  }
  return source;
}

// Reports one include loop between units, if there is any.
void CheckLoops(const std::map<std::string, std::set<std::string>>& edges) {
  std::map<std::string, int> state;  // 0 unseen, 1 on the path, 2 done
  std::vector<std::string> path;
  std::function<bool(const std::string&)> visit = [&](const std::string& unit) {
    state[unit] = 1;
    path.push_back(unit);
    if (const auto it = edges.find(unit); it != edges.end()) {
      for (const std::string& next : it->second) {
        if (state[next] == 1) {
          std::string loop;
          for (auto p = std::find(path.begin(), path.end(), next); p != path.end(); ++p) loop += *p + " -> ";
          Fault("include loop: " + loop + next);
          return true;
        }
        if (state[next] == 0 && visit(next)) return true;
      }
    }
    path.pop_back();
    state[unit] = 2;
    return false;
  };
  for (const auto& [unit, targets] : edges)
    if (state[unit] == 0 && visit(unit)) return;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: kelvane-layout-check ROOT\n";
    return 2;
  }
  const fs::path root = argv[1];
  std::map<std::string, Source> sources;
  for (const Layer& layer : kLayers) {
    if (!fs::is_directory(root / layer.folder)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root / layer.folder)) {
      const std::string extension = entry.path().extension().string();
      if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp")) continue;
      const std::string path = fs::relative(entry.path(), root).generic_string();
      sources[path] = Read(root, path);
    }
  }

  std::map<std::string, std::set<std::string>> edges;
  for (const auto& [path, source] : sources) {
    const std::string from = LayerOf(path);
    const Layer& layer =
        *std::find_if(kLayers.begin(), kLayers.end(), [&](const Layer& l) { return l.folder == from; });
    for (const Include& include : source.includes) {
      const std::string to = LayerOf(include.target);
      const std::string where = path + ":" + std::to_string(include.line) + ": ";
      if (to.empty()) {
        Fault(where + "includes \"" + include.target + "\", which lies outside the product's folders");
        continue;
      }
      if (to != from && !layer.mayInclude.contains(to))
        Fault(where + from + "/ may not include " + to + "/ (\"" + include.target + "\")");
      if (!sources.contains(include.target)) Fault(where + "includes \"" + include.target + "\", which does not exist");
      if (UnitOf(include.target) != UnitOf(path)) edges[UnitOf(path)].insert(UnitOf(include.target));
    }
    if (source.lines > kLineLimit)
      Fault(path + " has " + std::to_string(source.lines) + " lines, more than " + std::to_string(kLineLimit));
    if (from == "platform" && path.ends_with(".h")) {
      if (source.classes > 1) Fault(path + " defines " + std::to_string(source.classes) + " classes; one a header");
      const std::string cpp = UnitOf(path) + ".cpp";
      // An interface (pure virtual functions, no bodies) has nothing to put into a source.
      const bool interface = source.pureVirtual && !source.functionBody;
      if (source.classes == 1 && !interface && !sources.contains(cpp))
        Fault(path + " defines a class but has no " + cpp);
    }
  }
  CheckLoops(edges);
  if (g_faults == 0) std::cout << "layout: " << sources.size() << " files keep the shape\n";
  return g_faults == 0 ? 0 : 1;
}
