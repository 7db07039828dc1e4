/*
 * Reads and writes the pieces of the text form. The reader holds a view of the text still to come,
 * and each step cuts what it has taken off the front. The accept methods report a mismatch by
 * returning false, while the expect methods go through fail, which throws.
 */
#include "platform/runtime/Text.h"

#include <algorithm>

namespace Selto {

bool TextReader::atEnd() {
  // With only blanks left the search gives npos, which min turns into the whole rest.
  rest_.remove_prefix(std::min(rest_.find_first_not_of(" \t\n"), rest_.size()));
  return rest_.empty();
}

bool TextReader::accept(char punctuation) {
  if (atEnd() || rest_.front() != punctuation) return false;
  rest_.remove_prefix(1);
  return true;
}

void TextReader::expect(char punctuation) {
  if (!accept(punctuation)) fail(fmt::format("'{}'", punctuation));
}

bool TextReader::acceptWord(std::string_view expected) {
  // Tried on a copy, so that a mismatch leaves this reader where it was.
  TextReader ahead = *this;
  if (ahead.word() != expected) return false;
  *this = ahead;
  return true;
}

void TextReader::expectWord(std::string_view expected) {
  if (!acceptWord(expected)) fail(expected);
}

std::string_view TextReader::word() {
  if (atEnd()) return {};
  // Empty if punctuation comes next, and then nothing is taken.
  const std::string_view word = rest_.substr(0, rest_.find_first_of(" \t\n,:={}[]\""));
  rest_.remove_prefix(word.size());
  return word;
}

std::string TextReader::quoted() {
  expect('"');
  std::string text;
  for (size_t i = 0; i < rest_.size(); ++i) {
    if (rest_[i] == '"') {
      rest_.remove_prefix(i + 1);
      return text;
    }
    // The character after a backslash is taken as it is, so \" does not end the text.
    if (rest_[i] == '\\' && i + 1 < rest_.size()) ++i;
    text += rest_[i];
  }
  fail("a closing quote");
}

void TextReader::fail(std::string_view expected) const {
  throw std::range_error(fmt::format("expected {} before \"{}\"", expected, rest_.substr(0, 16)));
}

void writeQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (const char character : text) {
    if (character == '"' || character == '\\') out += '\\';
    out += character;
  }
  out += '"';
}

std::string_view takeFieldName(std::string_view& names) {
  const std::string_view name = names.substr(0, names.find_first_of(", "));
  // Skips the separator too, so "a, b" gives "a" and leaves "b"; after the last name the list is
  // empty.
  names.remove_prefix(std::min(names.find_first_not_of(", ", name.size()), names.size()));
  return name;
}

void raiseUnreadableField(std::string_view type, std::string_view field, const std::exception& cause) {
  throw std::range_error(fmt::format("{}.{}: {}", type, field, cause.what()));
}

}  // namespace Selto
