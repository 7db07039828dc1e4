// The code in the documents is quoted from sources that the build compiles: each block of C++ in the README and in
// docs/ must be, character for character, a snippet of a file under examples/ or sim/, and each snippet must be quoted.
//
// A snippet is marked in its file by the lines "// snippet: NAME" and "// snippet end". It may come in pieces under
// one name, such as its includes at the top of the file and its code inside a function: the document shows the pieces
// one after the other, with one empty line between them, and each piece without the indentation that it has in common.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path sourceFolder = SOURCE_FOLDER;

struct Snippet {
  fs::path file;
  std::string where;
  std::vector<std::string> pieces;
  bool quoted = false;

  std::string text() const {
    std::string joined;
    for (const std::string& piece : pieces) joined += (joined.empty() ? "" : "\n\n") + piece;
    return joined;
  }
};

struct Block {
  std::string where;
  std::string text;
};

std::vector<std::string> linesOf(const fs::path& file) {
  std::ifstream stream(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

std::string trimmed(const std::string& line) {
  const size_t first = line.find_first_not_of(' ');
  return first == std::string::npos ? "" : line.substr(first);
}

std::string dedented(const std::vector<std::string>& lines) {
  size_t indent = std::string::npos;
  for (const std::string& line : lines) {
    if (!trimmed(line).empty()) indent = std::min(indent, line.find_first_not_of(' '));
  }
  std::string text;
  for (const std::string& line : lines) {
    text += (text.empty() ? "" : "\n") + (trimmed(line).empty() ? "" : line.substr(indent));
  }
  return text;
}

std::string place(const fs::path& file, size_t index) {
  return fs::relative(file, sourceFolder).string() + ":" + std::to_string(index + 1);
}

/// By name. A marker out of place is a failure.
std::map<std::string, Snippet> snippets() {
  const std::string begin = "// snippet: ";
  const std::string end = "// snippet end";
  std::map<std::string, Snippet> found;
  for (const char* folder : {"examples", "sim"}) {
    for (const auto& entry : fs::recursive_directory_iterator(sourceFolder / folder)) {
      const fs::path& file = entry.path();
      if (file.extension() != ".cpp" && file.extension() != ".h") continue;
      const std::vector<std::string> lines = linesOf(file);
      std::string name;
      std::vector<std::string> piece;
      for (size_t index = 0; index < lines.size(); ++index) {
        const std::string line = trimmed(lines[index]);
        if (line.starts_with(begin)) {
          EXPECT_EQ(name, "") << place(file, index) << ": a snippet begins within another";
          name = line.substr(begin.size());
          Snippet& snippet = found[name];
          EXPECT_TRUE(snippet.file.empty() || snippet.file == file)
              << place(file, index) << ": the snippet " << name << " is also in " << snippet.where;
          if (snippet.file.empty()) {
            snippet.file = file;
            snippet.where = place(file, index);
          }
        } else if (line == end) {
          EXPECT_NE(name, "") << place(file, index) << ": a snippet ends that has not begun";
          if (!name.empty()) found[name].pieces.push_back(dedented(piece));
          name.clear();
          piece.clear();
        } else if (!name.empty()) {
          piece.push_back(lines[index]);
        }
      }
      EXPECT_EQ(name, "") << fs::relative(file, sourceFolder).string() << ": the snippet does not end";
    }
  }
  return found;
}

std::vector<Block> codeBlocks() {
  std::vector<fs::path> documents{sourceFolder / "README.md"};
  for (const auto& entry : fs::directory_iterator(sourceFolder / "docs")) {
    if (entry.path().extension() == ".md") documents.push_back(entry.path());
  }
  std::vector<Block> blocks;
  for (const fs::path& document : documents) {
    const std::vector<std::string> lines = linesOf(document);
    for (size_t index = 0; index < lines.size(); ++index) {
      if (lines[index] != "```cpp") continue;
      Block block{place(document, index), ""};
      std::vector<std::string> code;
      while (++index < lines.size() && lines[index] != "```") code.push_back(lines[index]);
      EXPECT_LT(index, lines.size()) << block.where << ": the block does not end";
      for (const std::string& line : code) block.text += (block.text.empty() ? "" : "\n") + line;
      blocks.push_back(block);
    }
  }
  return blocks;
}

TEST(Documents, QuoteOnlyCodeThatIsCompiled) {
  std::map<std::string, Snippet> sources = snippets();
  const std::vector<Block> blocks = codeBlocks();
  ASSERT_FALSE(sources.empty());
  ASSERT_FALSE(blocks.empty());

  for (const Block& block : blocks) {
    bool found = false;
    for (auto& [name, snippet] : sources) {
      if (snippet.text() != block.text) continue;
      snippet.quoted = found = true;
    }
    EXPECT_TRUE(found) << block.where << ": this block is no snippet. It begins:\n"
                       << block.text.substr(0, block.text.find('\n', 200));
  }
  for (const auto& [name, snippet] : sources) {
    EXPECT_TRUE(snippet.quoted) << snippet.where << ": the snippet " << name << " is quoted nowhere as it stands:\n"
                                << snippet.text();
  }
}

}  // namespace
